#pragma once
// The chat platform's access token, through the payment server: "%@/wx_gettoken" on the payment
// server.

#include "core/request/RequestBase.h"

class WxPayTokenReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getToken")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "appid" (the chat platform's application id, always). Never
    // answered from the response cache, never stored there.
    void getToken();
    std::string className() const override { return "WxPayTokenReq"; }
};
