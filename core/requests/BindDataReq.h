#pragma once
// Which outside accounts the signed-in user has bound: "%@/user_thirdpart_status" on the account
// server.

#include "core/request/RequestBase.h"

class BindDataReq : public RequestBase {
public:
    QV_REQUEST_TYPE("user_thirdpart_status")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "quvela_userid" (the signed-in user; whenever there is one,
    // the empty text included).
    void getUserThirdStatus();
    std::string className() const override { return "BindDataReq"; }
};
