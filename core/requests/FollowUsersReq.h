#pragma once
// Follows several users (ids each followed by ","): "%@/follow_users" on the main server.

#include "core/request/RequestBase.h"

class FollowUsersReq : public RequestBase {
public:
    QV_REQUEST_TYPE("followUsers")
    std::string getRelativeURLPath() const override;
    // Puts "to_user_ids", each when given. Never answered from the response cache, never stored there.
    void followUsersFor(const Arg& toUserIds);
    std::string className() const override { return "FollowUsersReq"; }
};
