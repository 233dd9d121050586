#pragma once
// The records of gold-bean withdrawals: "%@/getUserJinDouWithDrawHistory" on the main server.

#include "core/request/RequestBase.h"

class GetUserJinDouWithDrawHistoryReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getUserJinDouWithDrawHistory")
    std::string getRelativeURLPath() const override;
    // Puts "cursor" and "count", each when given.
    void getUserJinDouWithDrawHistoryWithCount(const Arg& count, const Arg& cursor);
    std::string className() const override { return "GetUserJinDouWithDrawHistoryReq"; }
};
