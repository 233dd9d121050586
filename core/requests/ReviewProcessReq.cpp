/*
 * Sends a moderation verdict on a video. Unlike ProcessReviewVideoReq, which has the same path on
 * another server, it takes the uid from the caller and names the video "vid".
 */
#include "core/requests/ReviewProcessReq.h"

#include "core/config/QvConfigService.h"
#include "core/requests/QvRequestHelper.h"

std::string ReviewProcessReq::getRelativeURLPath() const { return QvConfigService::flipServer() + "/review/process"; }

void ReviewProcessReq::reviewProcessWithVid(const Arg& vid, const Arg& action, const Arg& op, const Arg& uid) {
    nlohmann::json p = nlohmann::json::object();
    QvRequestHelper::putGiven(p, "vid", vid);
    QvRequestHelper::putGiven(p, "action", action);
    QvRequestHelper::putGiven(p, "op", op);
    QvRequestHelper::putGiven(p, "uid", uid);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
