#pragma once
// Whether the user may upload: "%@/get_userAuthorityState" on the account server.

#include "core/request/RequestBase.h"

class CheckUploadAuthorReq : public RequestBase {
public:
    QV_REQUEST_TYPE("checkUploadAuthorReq")
    std::string getRelativeURLPath() const override;
    // Puts "authorityType", each when given.
    void checkUploadAuthor(const Arg& authorityType);
    std::string className() const override { return "CheckUploadAuthorReq"; }
};
