/*
 * Publishes a video that is named by its uuid, together with its description, its flags, an
 * optional audio track and the place and time of its start and stop. One call gathers it all in a
 * single JSON object, turns the cache off and sends.
 */
#include "core/requests/PublishVideoReq.h"

#include "core/config/QvConfigService.h"

std::string PublishVideoReq::getRelativeURLPath() const {
    return QvConfigService::httpUploadServer() + "/video_publish";
}

// Fifteen arguments of one type, told apart only by position. The start and stop groups each run
// latitude, longitude, address, time; a value passed one place off compiles and lands under the
// neighbouring key.
void PublishVideoReq::publishVideo(const Arg& videoUuid, const Arg& video_desc, const Arg& is_public,
                                   const Arg& is_post_sina, const Arg& is_show_gps, const Arg& is_need_audio,
                                   const Arg& audio_uuid, const Arg& publish_start_latitude,
                                   const Arg& publish_start_longitude, const Arg& publish_start_address,
                                   const Arg& publish_start_time, const Arg& publish_stop_latitude,
                                   const Arg& publish_stop_longitude, const Arg& publish_stop_address,
                                   const Arg& publish_stop_time) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "video_uuid", videoUuid);
    putParam(p, "video_desc", video_desc);
    putParam(p, "is_public", is_public);
    putParam(p, "is_post_sina", is_post_sina);
    putParam(p, "is_show_gps", is_show_gps);
    putParam(p, "is_need_audio", is_need_audio);
    putParam(p, "audio_uuid", audio_uuid);
    putParam(p, "publish_start_latitude", publish_start_latitude);
    putParam(p, "publish_start_longitude", publish_start_longitude);
    putParam(p, "publish_start_address", publish_start_address);
    putParam(p, "publish_start_time", publish_start_time);
    putParam(p, "publish_stop_latitude", publish_stop_latitude);
    putParam(p, "publish_stop_longitude", publish_stop_longitude);
    putParam(p, "publish_stop_address", publish_stop_address);
    putParam(p, "publish_stop_time", publish_stop_time);
    // Has to be set before send hands the request on.
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
