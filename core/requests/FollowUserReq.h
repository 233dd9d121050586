#pragma once
// Follows ("add") or unfollows ("delete") a user: "%@/follow_user" on the main server.

#include "core/request/RequestBase.h"

class FollowUserReq : public RequestBase {
public:
    QV_REQUEST_TYPE("FollowUser")
    std::string getRelativeURLPath() const override;
    // Puts "type", "to_user_id" and "from_user_id", each when given. Never answered from the response
    // cache, never stored there.
    void followUserType(const Arg& type, const Arg& currentUserId, const Arg& toUserId);
    std::string className() const override { return "FollowUserReq"; }
};
