#pragma once
// Has the payment server sign an order for the payment vendor: "%@/zfb_genSign" on the payment
// server.

#include "core/request/RequestBase.h"

class AliPayReq : public RequestBase {
public:
    QV_REQUEST_TYPE("alipay")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "uid" (the signed-in user), "pid", "partner", "seller_id",
    // "out_trade_no", "subject", "body", "total_fee", "notify_url" (the payment callback, always),
    // "service" = "mobile.securitypay.pay", "payment_type", "_input_charset" = "utf-8", "it_b_pay",
    // "show_url" and "return_url" (the payment vendor's site, always), "device" (the device kind,
    // always), "platform" = "ios", "channel" (of the configuration). Never answered from the response
    // cache, never stored there.
    void alipay(const Arg& pid, const Arg& partner, const Arg& sellerId, const Arg& tradeNo, const Arg& subject,
                const Arg& body, const Arg& totalFee, const Arg& paymentType, const Arg& itBPay);
    std::string className() const override { return "AliPayReq"; }
};
