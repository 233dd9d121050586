/*
 * Builds the address from the configuration in force at the time of the call and hands the channel
 * to the common send.
 */
#include "core/config/VersionControl.h"

#include "core/config/QvConfigService.h"

std::string VersionControl::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/version_control";
}

void VersionControl::versionControl() {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "channel", QvConfigService::channel());
    send(std::move(p));
}
