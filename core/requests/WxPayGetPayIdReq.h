#pragma once
// Asks the chat platform's pay API for a prepay id: "/pay/genprepay" on the outside pay
// host (setting "wxPayApiHost"), over https, with the access token in the address; a
// whole base address in the setting "wxPayApiBase" replaces "https://" + host (the
// stand-in on loopback).
// Being an outside host, the call carries none of the product's common headers, no
// signature and no referer tag.

#include "core/request/RequestBase.h"

class WxPayGetPayIdReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getPayId")

    std::optional<std::string> accessToken;

    // initWithDelegate, then the token, then the address again so that it carries the
    // token.
    WxPayGetPayIdReq& initWithAccessToken(const Arg& accessToken, std::weak_ptr<RequestDelegate> delegate);
    // The absolute address with the token (escaped) as the "access_token" query value.
    std::string getRelativeURLPath() const override;
    // Puts "appid" (the chat platform's application id, always), "noncestr" when given,
    // "timestamp" (the text's integer value as a number) when given, "traceid", "package"
    // and "app_signature" when given, and "sign_method" = "sha1". Never answered from the
    // response cache, never stored there.
    void getPayId(const Arg& noncestr, const Arg& package, const Arg& timestamp, const Arg& traceid,
                  const Arg& appSignature);
    std::string className() const override { return "WxPayGetPayIdReq"; }
};
