/*
 * Fetches the gift catalogue for a given platform and version; both come from the caller, with no
 * default here.
 */
#include "core/requests/GetGiftListReq.h"

#include "core/config/QvConfigService.h"

std::string GetGiftListReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/gift_list"; }

void GetGiftListReq::getGiftList(const Arg& platform, const Arg& version) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "platform", platform);
    putParam(p, "version", version);
    send(std::move(p));
}
