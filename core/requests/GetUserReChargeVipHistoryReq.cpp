/*
 * Fetches a stretch of the VIP purchase records.
 */
#include "core/requests/GetUserReChargeVipHistoryReq.h"

#include "core/config/QvConfigService.h"

std::string GetUserReChargeVipHistoryReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/getUserReChargeVipHistory";
}

void GetUserReChargeVipHistoryReq::getUserReChargeVipHistoryWithCount(const Arg& count, const Arg& cursor) {
    nlohmann::json p = nlohmann::json::object();
    // Both arguments are of type Arg, so passing cursor before count compiles but mixes up the two
    // values.
    putParam(p, "cursor", cursor);
    putParam(p, "count", count);
    send(std::move(p));
}
