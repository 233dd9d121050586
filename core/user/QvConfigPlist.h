#pragma once
// The bundle resource "Config.plist": default server addresses, header values,
// switches and the application's settings (signing secret, reachability host, SDK
// keys). Read once per application context and kept for it.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

class QvConfigPlist {
public:
    // The whole dictionary (an empty object when the resource is missing or broken).
    static const nlohmann::json& values();
    static std::string text(const std::string& key);
    static int64_t integer(const std::string& key);
    static double number(const std::string& key);
    static bool flag(const std::string& key);
    // The 113-character secret of the request signature and the signed web links.
    static std::string signSecret();

    // Tests: the value of `key` replaced (null removes it) for the application context.
    static void setForTesting(const std::string& key, const nlohmann::json& value);
};
