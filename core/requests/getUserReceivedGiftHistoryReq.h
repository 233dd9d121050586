#pragma once
// The records of received gifts: "%@/getUserReceivedGiftHistory" on the main server.

#include "core/request/RequestBase.h"

class getUserReceivedGiftHistoryReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getUserReceivedGiftHistory")
    std::string getRelativeURLPath() const override;
    // Puts "cursor" and "count", each when given.
    void getUserReceivedGiftHistoryWithCount(const Arg& count, const Arg& cursor);
    std::string className() const override { return "getUserReceivedGiftHistoryReq"; }
};
