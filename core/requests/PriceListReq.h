#pragma once
// The prices of coins and VIP: "%@/price_list" on the main server.

#include "core/request/RequestBase.h"

class PriceListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("PriceList")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "platform" = "ios".
    void getPriceList();
    std::string className() const override { return "PriceListReq"; }
};
