#pragma once
// Sets the avatar: "%@/upload_avatar" on the main server.

#include "core/request/RequestBase.h"

class UploadAvatarReq : public RequestBase {
public:
    QV_REQUEST_TYPE("UploadAvatar")
    std::string getRelativeURLPath() const override;
    // Puts "file" whenever given, the empty text included. Never answered from the response cache,
    // never stored there.
    void uploadAvatarForFile(const Arg& file);
    std::string className() const override { return "UploadAvatarReq"; }
};
