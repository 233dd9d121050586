#pragma once
// The account that receives an exchange: "%@/getUserRechargeAccountInfo" on the main server.

#include "core/request/RequestBase.h"

class GetUserRechargeAccountInfoReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getUserRechargeAccountInfo")
    std::string getRelativeURLPath() const override;
    // No parameters: hands the request on and leaves params as they were.
    void getUserRechargeAccountInfo();
    std::string className() const override { return "GetUserRechargeAccountInfoReq"; }
};
