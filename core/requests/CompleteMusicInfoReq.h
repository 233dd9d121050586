#pragma once
// Completes an uploaded music file: "%@/audio_complete" on the upload server.

#include "core/request/RequestBase.h"

class CompleteMusicInfoReq : public RequestBase {
public:
    QV_REQUEST_TYPE("completeMusicInfoReq")
    std::string getRelativeURLPath() const override;
    // Puts "file_uuid", "audio_type", "fullfile_md5" and "song_name", each when given. Never answered
    // from the response cache, never stored there.
    void completeMusicInfoReq(const Arg& fileUuid, const Arg& audio_type, const Arg& fullfile_md5,
                              const Arg& song_name);
    std::string className() const override { return "CompleteMusicInfoReq"; }
};
