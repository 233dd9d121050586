#pragma once
// Hands an in-app purchase receipt to the payment server: "%@/charge" on the payment server.

#include "core/request/RequestBase.h"

class ApplePayReq : public RequestBase {
public:
    QV_REQUEST_TYPE("recharge")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "uid" (the signed-in user), "charge_type" (in lower case),
    // "device" (the device kind, always), "platform" = "ios", "channel" (of the configuration),
    // "product", "receipt", "transcationid". Never answered from the response cache, never stored
    // there. Always a POST form.
    void applePay(const Arg& chargeType, const Arg& product, const Arg& receipt, const Arg& transcationid);
    std::string className() const override { return "ApplePayReq"; }
};
