/*
 * Sends the fields of the prepay call, the trace id among them, to the payment server for signing.
 */
#include "core/requests/WxPaySignReq.h"

#include "core/config/QvConfigService.h"
#include "core/user/QvConfigPlist.h"

std::string WxPaySignReq::getRelativeURLPath() const { return QvConfigService::payServer() + "/wx_genSign"; }

void WxPaySignReq::sign(const Arg& noncestr, const Arg& package, const Arg& timestamp, const Arg& traceid) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "noncestr", noncestr);
    putParam(p, "package", package);
    putParam(p, "timestamp", timestamp);
    putParam(p, "traceid", traceid);
    // Put without a check, so the key is there even when the setting is empty.
    p["appid"] = QvConfigPlist::text("wechatAppId");
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
