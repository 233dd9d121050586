/*
 * Asks for one page of received gifts. No user id is put in the body, only the cursor and the
 * count.
 */
#include "core/requests/getUserReceivedGiftHistoryReq.h"

#include "core/config/QvConfigService.h"

std::string getUserReceivedGiftHistoryReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/getUserReceivedGiftHistory";
}

void getUserReceivedGiftHistoryReq::getUserReceivedGiftHistoryWithCount(const Arg& count, const Arg& cursor) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "cursor", cursor);
    putParam(p, "count", count);
    send(std::move(p));
}
