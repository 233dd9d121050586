/*
 * Sends the call that withdraws a like from a video.
 */
#include "core/requests/CancelVideoLikeReq.h"

#include "core/config/QvConfigService.h"

std::string CancelVideoLikeReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/cancel_like_video";
}

void CancelVideoLikeReq::cancelVideoLikeWithblogId(const Arg& blogId, const Arg& withUserId) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "blog_id", blogId);
    // The argument named withUserId travels under the key "tid", so look for that name in the
    // server's traffic.
    putParam(p, "tid", withUserId);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
