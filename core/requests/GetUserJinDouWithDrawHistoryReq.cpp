/*
 * Fetches a stretch of the gold-bean withdrawal records.
 */
#include "core/requests/GetUserJinDouWithDrawHistoryReq.h"

#include "core/config/QvConfigService.h"

std::string GetUserJinDouWithDrawHistoryReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/getUserJinDouWithDrawHistory";
}

void GetUserJinDouWithDrawHistoryReq::getUserJinDouWithDrawHistoryWithCount(const Arg& count, const Arg& cursor) {
    nlohmann::json p = nlohmann::json::object();
    // The arguments arrive as count, then cursor, the reverse of these two lines; keep that in
    // mind when calling.
    putParam(p, "cursor", cursor);
    putParam(p, "count", count);
    send(std::move(p));
}
