/*
 * Packs a purchase receipt with the user and device data and posts it to the payment server.
 */
#include "core/requests/ApplePayReq.h"

#include "UtilHelper/Other/QvUtil.h"
#include "core/config/QvConfigService.h"
#include "core/requests/QvRequestHelper.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Json.h"

std::string ApplePayReq::getRelativeURLPath() const { return QvConfigService::payServer() + "/charge"; }

void ApplePayReq::applePay(const Arg& chargeType, const Arg& product, const Arg& receipt, const Arg& transcationid) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "uid", QvCurrentUserInfo::getQvUserId());
    // Tested here because the value is dereferenced for the conversion: "ABC" goes out as "abc",
    // and a missing type leaves the key out.
    if (!kit::isMissing(chargeType)) p["charge_type"] = QvRequestHelper::lowercase(*chargeType);
    p["device"] = QvUtil::getDeviceName();
    p["platform"] = "ios";
    putParam(p, "channel", QvConfigService::channel());
    putParam(p, "product", product);
    putParam(p, "receipt", receipt);
    putParam(p, "transcationid", transcationid);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    // Set before send and in lower case, since getDataFromServer accepts exactly "post" or "get".
    requestMethod = "post";            // kept out of the address: the receipt goes in the body
    send(std::move(p));
}
