/*
 * Sends a like for one video, with the cache switched off before the request goes out.
 */
#include "core/requests/LikeVideoReq.h"

#include "core/config/QvConfigService.h"

std::string LikeVideoReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/like_video"; }

void LikeVideoReq::likeVideoWithType(const Arg& type, const Arg& blogId, const Arg& userId, const Arg& tId) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "type", type);
    putParam(p, "blog_id", blogId);
    putParam(p, "user_id", userId);
    putParam(p, "tid", tId);
    // Must come before send, or the request would go out with the cache setting it had before.
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
