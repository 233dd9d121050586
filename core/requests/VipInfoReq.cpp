/*
 * Asks the main server for the VIP state of the user with the given id.
 */
#include "core/requests/VipInfoReq.h"

#include "core/config/QvConfigService.h"

std::string VipInfoReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/vip_info"; }

void VipInfoReq::getVipInfoForUserId(const Arg& uid) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "uid", uid);
    send(std::move(p));
}
