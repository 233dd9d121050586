#pragma once
// What the stand-ins share among themselves and nobody else includes.

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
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

// Asks the vendor's server (vendorServer() + `path`, a POSTed form of `fields`, with
// `headers`); `done` hears on the main thread its answer when it accepted (an envelope with
// "state" 1), else nothing (refused, unreachable, or no vendor server). Recorded (the
// fields, not the headers) as `sdk` "vendor".
void askVendor(const std::string& sdk, const std::string& path,
               const std::vector<std::pair<std::string, std::string>>& fields,
               std::function<void(const std::optional<nlohmann::json>& reply)> done,
               const std::vector<std::pair<std::string, std::string>>& headers = {});

}  // namespace kit::sdk::detail
