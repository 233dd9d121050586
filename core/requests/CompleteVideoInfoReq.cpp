/*
 * Tells the upload server that a video file is complete and describes it: how it was made, its
 * checksum, and where and when recording started and stopped. One call gathers these values into a
 * JSON object, turns caching off and sends it.
 */
#include "core/requests/CompleteVideoInfoReq.h"

#include "core/config/QvConfigService.h"

std::string CompleteVideoInfoReq::getRelativeURLPath() const {
    return QvConfigService::httpUploadServer() + "/video_complete";
}

// All seventeen arguments share the type Arg, so two swapped values still compile and end up under
// the wrong keys. Check the order at the call site against this list, above all for the start and
// stop groups, which run latitude, longitude, address, time.
void CompleteVideoInfoReq::completeVideoInfoReq(const Arg& fileUuid, const Arg& movie_type, const Arg& effect,
                                                const Arg& effectDetailList, const Arg& direction, const Arg& mirror,
                                                const Arg& fullfile_md5, const Arg& record_start_latitude,
                                                const Arg& record_start_longitude, const Arg& record_start_address,
                                                const Arg& record_start_time, const Arg& record_stop_latitude,
                                                const Arg& record_stop_longitude, const Arg& record_stop_address,
                                                const Arg& record_stop_time, const Arg& is_from_album,
                                                const Arg& record_soft) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "file_uuid", fileUuid);
    putParam(p, "movie_type", movie_type);
    putParam(p, "effect", effect);
    putParam(p, "effectDetailList", effectDetailList);
    putParam(p, "direction", direction);
    putParam(p, "mirror", mirror);
    putParam(p, "fullfile_md5", fullfile_md5);
    putParam(p, "record_start_latitude", record_start_latitude);
    putParam(p, "record_start_longitude", record_start_longitude);
    putParam(p, "record_start_address", record_start_address);
    putParam(p, "record_start_time", record_start_time);
    putParam(p, "record_stop_latitude", record_stop_latitude);
    putParam(p, "record_stop_longitude", record_stop_longitude);
    putParam(p, "record_stop_address", record_stop_address);
    putParam(p, "record_stop_time", record_stop_time);
    putParam(p, "is_from_album", is_from_album);
    putParam(p, "record_soft", record_soft);
    // Set ahead of send so that the request already carries it when it is passed on.
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
