/*
 * Asks the outside pay host for a prepay id. Call initWithAccessToken first, because the token
 * travels in the address and not in the body, then getPayId to build the body and send it.
 */
#include "core/requests/WxPayGetPayIdReq.h"

#include "UtilHelper/Other/QvText.h"
#include "core/user/QvConfigPlist.h"
#include "platform/foundation/Json.h"

WxPayGetPayIdReq& WxPayGetPayIdReq::initWithAccessToken(const Arg& token, std::weak_ptr<RequestDelegate> d) {
    initWithDelegate(std::move(d));
    accessToken = token;
    // The address is built from accessToken, so the token must be stored before this line.
    setMyRelativeURLPath(getRelativeURLPath());
    return *this;
}

std::string WxPayGetPayIdReq::getRelativeURLPath() const {
    // A whole base address ("wxPayApiBase") stands in for the https host where one is set.
    std::string base = QvConfigPlist::text("wxPayApiBase");
    // Slashes at the end are cut off next, so a base ending in "/" does not give
    // "//pay/genprepay".
    if (base.empty()) base = "https://" + QvConfigPlist::text("wxPayApiHost");
    while (!base.empty() && base.back() == '/') base.pop_back();
    // Without a token the address still ends in an empty "access_token=".
    return base + "/pay/genprepay?access_token=" + QvText::percentEscape(accessToken.value_or(""), "-._~");
}

void WxPayGetPayIdReq::getPayId(const Arg& noncestr, const Arg& package, const Arg& timestamp, const Arg& traceid,
                                const Arg& appSignature) {
    nlohmann::json p = nlohmann::json::object();
    p["appid"] = QvConfigPlist::text("wechatAppId");
    putParam(p, "noncestr", noncestr);
    // The text "1400000000" goes out as the number 1400000000.
    if (!kit::isMissing(timestamp)) p["timestamp"] = kit::integerValue(*timestamp);
    putParam(p, "traceid", traceid);
    putParam(p, "package", package);
    putParam(p, "app_signature", appSignature);
    p["sign_method"] = "sha1";
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
