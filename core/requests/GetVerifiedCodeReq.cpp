/*
 * Asks the main server for a verification code for a phone number.
 */
#include "core/requests/GetVerifiedCodeReq.h"

#include "core/config/QvConfigService.h"

std::string GetVerifiedCodeReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/get_verified_code";
}

void GetVerifiedCodeReq::getVerifiedCodeWithPhoneNumber(const Arg& phoneNumber, const Arg& type) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "phone_number", phoneNumber);
    putParam(p, "type", type);
    // Each call has to reach the server; a cached reply would mean no new code was requested.
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
