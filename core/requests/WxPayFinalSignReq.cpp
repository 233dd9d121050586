/*
 * Sends the fields of the final pay request to the payment server for signing. WxPaySignReq uses
 * the same address, but this request carries the prepay and partner ids in place of the trace id.
 */
#include "core/requests/WxPayFinalSignReq.h"

#include "core/config/QvConfigService.h"
#include "core/user/QvConfigPlist.h"

std::string WxPayFinalSignReq::getRelativeURLPath() const { return QvConfigService::payServer() + "/wx_genSign"; }

void WxPayFinalSignReq::sign(const Arg& noncestr, const Arg& package, const Arg& timestamp, const Arg& traceid,
                             const Arg& prepayid, const Arg& partnerid) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "noncestr", noncestr);
    putParam(p, "package", package);
    putParam(p, "timestamp", timestamp);
    putParam(p, "prepayid", prepayid);
    putParam(p, "partnerid", partnerid);
    // Read from the settings, so callers do not pass it.
    p["appid"] = QvConfigPlist::text("wechatAppId");
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
