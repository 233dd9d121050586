/*
 * Follows several users with one call.
 */
#include "core/requests/FollowUsersReq.h"

#include "core/config/QvConfigService.h"

std::string FollowUsersReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/follow_users"; }

void FollowUsersReq::followUsersFor(const Arg& toUserIds) {
    nlohmann::json p = nlohmann::json::object();
    // The ids go out as the single value passed in; nothing is joined or split here.
    putParam(p, "to_user_ids", toUserIds);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
