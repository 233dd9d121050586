/*
 * Asks the current configuration server for the configuration, reading the server's address anew
 * on each call.
 */
#include "core/config/GetConfigReq.h"

#include "core/config/QvConfigService.h"

std::string GetConfigReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/config"; }

void GetConfigReq::getConfig(const Arg& uid) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "uid", uid);
    send(std::move(p));
}
