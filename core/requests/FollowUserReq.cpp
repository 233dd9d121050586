/*
 * Changes the follow relation between two users, in the direction chosen by type.
 */
#include "core/requests/FollowUserReq.h"

#include "core/config/QvConfigService.h"

std::string FollowUserReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/follow_user"; }

void FollowUserReq::followUserType(const Arg& type, const Arg& currentUserId, const Arg& toUserId) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "type", type);
    // The argument order is current user, then target; swapping them would reverse who follows
    // whom.
    putParam(p, "to_user_id", toUserId);
    putParam(p, "from_user_id", currentUserId);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
