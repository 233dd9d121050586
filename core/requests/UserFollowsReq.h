#pragma once
// The users a user follows: "%@/user_follow_list" on the main server.

#include "core/request/RequestBase.h"

class UserFollowsReq : public RequestBase {
public:
    QV_REQUEST_TYPE("userFollowList")
    std::string getRelativeURLPath() const override;
    // Puts "uid", "cursor", "relative" and "count", each when given.
    void getUserFollowsReqWithUserId(const Arg& userId, const Arg& cursor, const Arg& relative, const Arg& count);
    std::string className() const override { return "UserFollowsReq"; }
};
