/*
 * Asks for the adverts of one place: the type goes into a new JSON object, which send takes over.
 */
#include "core/requests/HotHeadAdvReq.h"

#include "core/config/QvConfigService.h"

std::string HotHeadAdvReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/get_advertisement"; }

void HotHeadAdvReq::getHeadAdvList(const Arg& type) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "type", type);
    send(std::move(p));
}
