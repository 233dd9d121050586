/*
 * Signs a device token with the relay's key and sends it as a request, taking address, key and
 * hash from IXTNotification.
 */
#include "app/PushRegister.h"

#include "app/IXTNotification.h"

std::string PushRegister::getRelativeURLPath() const { return IXTNotification::relayRegisterAddress(); }

std::string PushRegister::md5(const std::string& text) { return IXTNotification::md5(text); }

void PushRegister::pushRegister(const std::string& token) {
    const int32_t appkey = IXTNotification::relayAppKey();
    nlohmann::json p = nlohmann::json::object();
    p["appkey"] = appkey;
    p["token"] = token;
    // The sign covers the same appkey and token that are sent.
    p["sign"] = md5(IXTNotification::signText(appkey, token, IXTNotification::relayKey()));
    send(std::move(p));
}
