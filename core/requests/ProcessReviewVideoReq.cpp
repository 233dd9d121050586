/*
 * Sends a moderation verdict in the name of the signed-in user, whom the method looks up itself
 * instead of taking from the caller.
 */
#include "core/requests/ProcessReviewVideoReq.h"

#include "core/config/QvConfigService.h"
#include "core/requests/QvRequestHelper.h"
#include "core/user/QvCurrentUserInfo.h"

std::string ProcessReviewVideoReq::getRelativeURLPath() const {
    return QvConfigService::shareServer() + "/review/process";
}

void ProcessReviewVideoReq::processReview(const Arg& videoId, const Arg& action, const Arg& op, const Arg& author) {
    nlohmann::json p = nlohmann::json::object();
    // Read at the time of the call; with no user id the key is left out and the request still goes
    // out.
    QvRequestHelper::putGiven(p, "uid", QvCurrentUserInfo::getQvUserId());
    putParam(p, "videoId", videoId);
    putParam(p, "action", action);
    putParam(p, "op", op);
    putParam(p, "author", author);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
