/*
 * Reports one play of a video by a user to the main server, past the response cache so that a
 * repeated play is sent again.
 */
#include "core/requests/VideoPlayReq.h"

#include "core/config/QvConfigService.h"

std::string VideoPlayReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/play_video"; }

void VideoPlayReq::recordPlayCount(const Arg& blogId, const Arg& userId) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "blog_id", blogId);
    putParam(p, "user_id", userId);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
