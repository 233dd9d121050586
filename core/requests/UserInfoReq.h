#pragma once
// The signed-in user's own profile: "%@/get_profile" on the main server.

#include "core/request/RequestBase.h"

class UserInfoReq : public RequestBase {
public:
    QV_REQUEST_TYPE("CurrentUserInfo")
    std::string getRelativeURLPath() const override;
    // No parameters: hands the request on and leaves params as they were.
    void getCurrentUserInfo();
    std::string className() const override { return "UserInfoReq"; }
};
