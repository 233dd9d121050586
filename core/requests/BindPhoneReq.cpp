/*
 * Sends a phone number with its verification code to the account server.
 */
#include "core/requests/BindPhoneReq.h"

#include "core/config/QvConfigService.h"

std::string BindPhoneReq::getRelativeURLPath() const { return QvConfigService::httpServer() + "/bind_phone"; }

void BindPhoneReq::bindPhone(const Arg& phoneNumber, const Arg& verificationCode) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "phoneNumber", phoneNumber);
    putParam(p, "verificationCode", verificationCode);
    // Set before send, so that offline no stored reply passes for a new binding.
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
