#pragma once
// Has the payment server sign the final pay request; traceid is not sent: "%@/wx_genSign" on the
// payment server.

#include "core/request/RequestBase.h"

class WxPayFinalSignReq : public RequestBase {
public:
    QV_REQUEST_TYPE("finalSign")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "noncestr", "package", "timestamp", "prepayid", "partnerid",
    // "appid" (the chat platform's application id, always). Never answered from the response cache,
    // never stored there.
    void sign(const Arg& noncestr, const Arg& package, const Arg& timestamp, const Arg& traceid, const Arg& prepayid,
              const Arg& partnerid);
    std::string className() const override { return "WxPayFinalSignReq"; }
};
