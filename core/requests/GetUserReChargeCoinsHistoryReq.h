#pragma once
// The coin recharge records: "%@/getUserReChargeCoinsHistory" on the main server.

#include "core/request/RequestBase.h"

class GetUserReChargeCoinsHistoryReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getUserReChargeCoinsHistory")
    std::string getRelativeURLPath() const override;
    // Puts "cursor" and "count", each when given.
    void getUserReChargeCoinsHistoryWithCount(const Arg& count, const Arg& cursor);
    std::string className() const override { return "GetUserReChargeCoinsHistoryReq"; }
};
