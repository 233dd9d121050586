/*
 * Collects the fields of a payment order from the caller, the configuration, the signed-in user
 * and the device, and sends them to the payment server. Some fields are fixed values, and the
 * price is converted from a decimal text to cents.
 */
#include "core/requests/WxPayPackage.h"

#include "UtilHelper/Other/TenpayUtil.h"
#include "core/config/QvConfigService.h"
#include "core/requests/QvRequestHelper.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Json.h"

std::string WxPayPackage::getRelativeURLPath() const { return QvConfigService::payServer() + "/wx_genPackage"; }

void WxPayPackage::wxPackage(const Arg& product, const Arg& subject, const Arg& tno, const Arg& price,
                             const Arg& partnerId) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "uid", QvCurrentUserInfo::getQvUserId());
    // Both keys carry the same text, and both are left out when no product is given.
    if (!kit::isMissing(product)) {
        p["product"] = *product;
        p["attach"] = *product;
    }
    p["platform"] = "ios";
    putParam(p, "channel", QvConfigService::channel());
    p["bank_type"] = "WX";
    p["fee_type"] = "1";
    p["input_charset"] = "UTF-8";
    // The callback address is on the same server that receives this request.
    p["notify_url"] = QvConfigService::payServer() + "/wx_Callback";
    QvRequestHelper::putGiven(p, "partner", partnerId);
    p["spbill_create_ip"] = TenpayUtil::getIPAddress(true);
    p["device"] = kit::Device::model();
    putParam(p, "body", subject);
    putParam(p, "out_trade_no", tno);
    // The amount goes out as text, so a price of "12.5" becomes "1250". A price that yields no
    // cents value leaves "total_fee" out, and the request is still sent.
    if (!kit::isMissing(price)) {
        // Exact decimal: "12.5" is 1250 cents, not the whole-yuan part times 100.
        if (auto cents = QvRequestHelper::priceInCents(*price)) p["total_fee"] = std::to_string(*cents);
    }
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
