/*
 * Fetches recommended users with fixed paging, so the caller chooses just the position.
 */
#include "core/requests/GetReFocusListReq.h"

#include "core/config/QvConfigService.h"

std::string GetReFocusListReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/recomment_hot_user";
}

void GetReFocusListReq::getReFocusList(const Arg& cursor) {
    nlohmann::json p = nlohmann::json::object();
    p["relative"] = "after";
    p["type"] = "top";
    // The number is sent as the text "15", not as a JSON number.
    p["count"] = "15";
    putParam(p, "cursor", cursor);
    send(std::move(p));
}
