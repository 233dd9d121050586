/*
 * Asks for one page of the users that a given user follows, continued from a cursor.
 */
#include "core/requests/UserFollowsReq.h"

#include "core/config/QvConfigService.h"

std::string UserFollowsReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/user_follow_list"; }

void UserFollowsReq::getUserFollowsReqWithUserId(const Arg& userId, const Arg& cursor, const Arg& relative,
                                                 const Arg& count) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "uid", userId);
    putParam(p, "cursor", cursor);
    putParam(p, "relative", relative);
    putParam(p, "count", count);
    // cacheType is left as it stands on the object, since this request only reads.
    send(std::move(p));
}
