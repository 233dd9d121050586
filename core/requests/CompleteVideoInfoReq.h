#pragma once
// Completes an uploaded video file: "%@/video_complete" on the upload server.

#include "core/request/RequestBase.h"

class CompleteVideoInfoReq : public RequestBase {
public:
    QV_REQUEST_TYPE("completeVideoInfoReq")
    std::string getRelativeURLPath() const override;
    // Puts "file_uuid", "movie_type", "effect", "effectDetailList", "direction", "mirror",
    // "fullfile_md5", "record_start_latitude", "record_start_longitude", "record_start_address",
    // "record_start_time", "record_stop_latitude", "record_stop_longitude", "record_stop_address",
    // "record_stop_time", "is_from_album" and "record_soft", each when given. Never answered from the
    // response cache, never stored there.
    void completeVideoInfoReq(const Arg& fileUuid, const Arg& movie_type, const Arg& effect,
                              const Arg& effectDetailList, const Arg& direction, const Arg& mirror,
                              const Arg& fullfile_md5, const Arg& record_start_latitude,
                              const Arg& record_start_longitude, const Arg& record_start_address,
                              const Arg& record_start_time, const Arg& record_stop_latitude,
                              const Arg& record_stop_longitude, const Arg& record_stop_address,
                              const Arg& record_stop_time, const Arg& is_from_album, const Arg& record_soft);
    std::string className() const override { return "CompleteVideoInfoReq"; }
};
