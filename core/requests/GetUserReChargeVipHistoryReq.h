#pragma once
// The VIP purchase records: "%@/getUserReChargeVipHistory" on the main server.

#include "core/request/RequestBase.h"

class GetUserReChargeVipHistoryReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getUserReChargeVipHistory")
    std::string getRelativeURLPath() const override;
    // Puts "cursor" and "count", each when given.
    void getUserReChargeVipHistoryWithCount(const Arg& count, const Arg& cursor);
    std::string className() const override { return "GetUserReChargeVipHistoryReq"; }
};
