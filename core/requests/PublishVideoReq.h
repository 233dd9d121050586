#pragma once
// Publishes an uploaded video: "%@/video_publish" on the upload server.

#include "core/request/RequestBase.h"

class PublishVideoReq : public RequestBase {
public:
    QV_REQUEST_TYPE("publishVideoReq")
    std::string getRelativeURLPath() const override;
    // Puts "video_uuid", "video_desc", "is_public", "is_post_sina", "is_show_gps", "is_need_audio",
    // "audio_uuid", "publish_start_latitude", "publish_start_longitude", "publish_start_address",
    // "publish_start_time", "publish_stop_latitude", "publish_stop_longitude", "publish_stop_address"
    // and "publish_stop_time", each when given. Never answered from the response cache, never stored
    // there.
    void publishVideo(const Arg& videoUuid, const Arg& video_desc, const Arg& is_public, const Arg& is_post_sina,
                      const Arg& is_show_gps, const Arg& is_need_audio, const Arg& audio_uuid,
                      const Arg& publish_start_latitude, const Arg& publish_start_longitude,
                      const Arg& publish_start_address, const Arg& publish_start_time, const Arg& publish_stop_latitude,
                      const Arg& publish_stop_longitude, const Arg& publish_stop_address, const Arg& publish_stop_time);
    std::string className() const override { return "PublishVideoReq"; }
};
