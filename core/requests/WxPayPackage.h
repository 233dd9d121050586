#pragma once
// Has the payment server make the package of a chat-platform payment:
// "%@/wx_genPackage" on the payment server.

#include "core/request/RequestBase.h"

class WxPayPackage : public RequestBase {
public:
    QV_REQUEST_TYPE("package")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "uid" (the signed-in user), "product" and
    // "attach" (both the product), "platform" = "ios", "channel" (of the configuration),
    // "bank_type" = "WX", "fee_type" = "1", "input_charset" = "UTF-8", "notify_url" (the
    // payment server's "/wx_Callback", always), "partner" (whenever given, the empty text
    // included), "spbill_create_ip" (the device's address, IPv4 preferred, always),
    // "device" (the device model, always), "body" (subject), "out_trade_no" (tno) and
    // "total_fee" (the decimal price in whole cents). Never answered from the response
    // cache, never stored there.
    void wxPackage(const Arg& product, const Arg& subject, const Arg& tno, const Arg& price, const Arg& partnerId);
    std::string className() const override { return "WxPayPackage"; }
};
