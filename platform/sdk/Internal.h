#pragma once
// What the stand-ins share among themselves and nobody else includes.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sdk/StandIn.h"
#include "platform/sdk/StandInRecord.h"

namespace kit::sdk::detail {

// Each stand-in drops its in-memory state and rebuilds its script from `settings`
// (its own section of the "sdkStandIns" dictionary; null for the built-in defaults).
void resetMap(const nlohmann::json& settings);
void resetAnalytics(const nlohmann::json& settings);
void resetWeChat(const nlohmann::json& settings);
void resetAlipay(const nlohmann::json& settings);
void resetShare(const nlohmann::json& settings);
void resetPush(const nlohmann::json& settings);
void resetStore(const nlohmann::json& settings);
void resetAlbum(const nlohmann::json& settings);
void resetDeviceIdentifier(const nlohmann::json& settings);

// Readers of a settings dictionary that fall back when the key is absent or of
// another type.
std::string text(const nlohmann::json& settings, const char* key, const std::string& fallback);
double number(const nlohmann::json& settings, const char* key, double fallback);
bool flag(const nlohmann::json& settings, const char* key, bool fallback);

// Percent-escapes every byte outside letters, digits and "-._~".
std::string percentEscape(std::string_view text);
std::string percentUnescape(std::string_view text);
// The query of a URL ("a=1&b=x") as an object of texts, unescaped.
nlohmann::json queryOf(std::string_view url);

// A payment vendor's notification to the merchant's server: POSTs `fields` as a form to
// `url` with "sign", the lower-case hex HMAC-SHA256 under `key` of the fields written
// "k=v" joined by "&" in the given order; `done` hears on the main thread whether the
// server took it (an envelope with "state" 1). Without a key or a web address nothing
// is sent and done(false) runs at once. Recorded as `sdk` "notify" (without the signature).
void notifyPayment(const std::string& sdk, const std::string& url,
                   const std::vector<std::pair<std::string, std::string>>& fields, const std::string& key,
                   std::function<void(bool delivered)> done);
std::string paymentNotifySign(const std::string& key, const std::string& message);

}  // namespace kit::sdk::detail
