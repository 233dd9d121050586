#pragma once
// Has the payment server sign the prepay call of the chat platform's pay: "%@/wx_genSign" on the
// payment server.

#include "core/request/RequestBase.h"

class WxPaySignReq : public RequestBase {
public:
    QV_REQUEST_TYPE("sign")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "noncestr", "package", "timestamp", "traceid", "appid" (the
    // chat platform's application id, always). Never answered from the response cache, never stored
    // there.
    void sign(const Arg& noncestr, const Arg& package, const Arg& timestamp, const Arg& traceid);
    std::string className() const override { return "WxPaySignReq"; }
};
