/*
 * Asks for the price list; the caller passes nothing.
 */
#include "core/requests/PriceListReq.h"

#include "core/config/QvConfigService.h"

std::string PriceListReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/price_list"; }

void PriceListReq::getPriceList() {
    nlohmann::json p = nlohmann::json::object();
    // A fixed value, so it is put on every call.
    p["platform"] = "ios";
    send(std::move(p));
}
