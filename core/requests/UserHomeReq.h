#pragma once
// The page of one user: "%@/get_profile" on the main server.

#include "core/request/RequestBase.h"

class UserHomeReq : public RequestBase {
public:
    QV_REQUEST_TYPE("UserHome")
    std::string getRelativeURLPath() const override;
    // Puts "quvela_userid", "count", "day_count", "relative" and "compressd", each when given.
    void getUserHomeUserId(const Arg& userId, const Arg& count, const Arg& dayCount, const Arg& relative,
                           const Arg& compressd);
    std::string className() const override { return "UserHomeReq"; }
};
