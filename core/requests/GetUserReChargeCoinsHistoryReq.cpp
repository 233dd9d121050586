/*
 * Fetches a stretch of the coin recharge records.
 */
#include "core/requests/GetUserReChargeCoinsHistoryReq.h"

#include "core/config/QvConfigService.h"

std::string GetUserReChargeCoinsHistoryReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/getUserReChargeCoinsHistory";
}

void GetUserReChargeCoinsHistoryReq::getUserReChargeCoinsHistoryWithCount(const Arg& count, const Arg& cursor) {
    nlohmann::json p = nlohmann::json::object();
    // Put order has no effect on the body, since nlohmann::json by default keeps object keys
    // sorted.
    putParam(p, "cursor", cursor);
    putParam(p, "count", count);
    send(std::move(p));
}
