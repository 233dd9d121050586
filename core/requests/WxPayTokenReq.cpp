/*
 * Asks the payment server for the pay token of the configured application, past the response cache
 * so that no stored token is handed back.
 */
#include "core/requests/WxPayTokenReq.h"

#include "core/config/QvConfigService.h"
#include "core/user/QvConfigPlist.h"

std::string WxPayTokenReq::getRelativeURLPath() const { return QvConfigService::payServer() + "/wx_gettoken"; }

void WxPayTokenReq::getToken() {
    nlohmann::json p = nlohmann::json::object();
    p["appid"] = QvConfigPlist::text("wechatAppId");
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
