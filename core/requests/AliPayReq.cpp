/*
 * Collects the caller's order values, the settings and the device data into one parameter object
 * and sends it to the payment server for signing.
 */
#include "core/requests/AliPayReq.h"

#include "UtilHelper/Other/QvUtil.h"
#include "core/config/QvConfigService.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"

std::string AliPayReq::getRelativeURLPath() const { return QvConfigService::payServer() + "/zfb_genSign"; }

void AliPayReq::alipay(const Arg& pid, const Arg& partner, const Arg& sellerId, const Arg& tradeNo, const Arg& subject,
                       const Arg& body, const Arg& totalFee, const Arg& paymentType, const Arg& itBPay) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "uid", QvCurrentUserInfo::getQvUserId());
    putParam(p, "pid", pid);
    putParam(p, "partner", partner);
    putParam(p, "seller_id", sellerId);
    putParam(p, "out_trade_no", tradeNo);
    putParam(p, "subject", subject);
    putParam(p, "body", body);
    putParam(p, "total_fee", totalFee);
    // Assigned directly, not through putParam, so the key is present whatever the setting holds.
    p["notify_url"] = QvConfigPlist::text("alipayNotifyUrl");
    p["service"] = "mobile.securitypay.pay";
    putParam(p, "payment_type", paymentType);
    p["_input_charset"] = "utf-8";
    putParam(p, "it_b_pay", itBPay);
    p["show_url"] = QvConfigPlist::text("alipaySiteHost");
    p["return_url"] = QvConfigPlist::text("alipaySiteHost");
    p["device"] = QvUtil::getDeviceName();
    p["platform"] = "ios";
    putParam(p, "channel", QvConfigService::channel());
    // Must be set before send, because RequestService reads it when it chooses between cache and
    // server. Offline, the call then ends in the offline error and not in an earlier order's
    // signature.
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
