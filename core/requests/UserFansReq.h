#pragma once
// The fans of a user: "%@/user_fans_list" on the main server.

#include "core/request/RequestBase.h"

class UserFansReq : public RequestBase {
public:
    QV_REQUEST_TYPE("userFansList")
    std::string getRelativeURLPath() const override;
    // Puts "uid", "cursor", "relative" and "count", each when given.
    void getUserFansReqWithUserId(const Arg& userId, const Arg& cursor, const Arg& relative, const Arg& count);
    std::string className() const override { return "UserFansReq"; }
};
