#pragma once
// Helpers of the chat platform's pay: digests, JSON text, and the device's IP address as the chat platform's pay service asks for it in an order
// ("spbill_create_ip"), and as the device report carries it.

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>
#include <string_view>

class TenpayUtil {
public:
    // Lower-case hex digests of the text's UTF-8 bytes: MD5 (32 digits), SHA-1 (40).
    static std::string md5(std::string_view text);
    static std::string sha1(std::string_view text);
    // The value as indented JSON text.
    static std::string toJson(const nlohmann::json& value);

    // "<interface>/<family>" -> address of the interfaces that are up ("en0" stands
    // for the primary interface; "ipv4" or "ipv6").
    static std::map<std::string, std::string> getIPAddresses();
    // The first address present of "en0" then "pdp_ip0", each in the preferred family
    // first; "0.0.0.0" when there is none. Never fails.
    static std::string getIPAddress(bool preferIPv4);
    // The same choice among given addresses.
    static std::string getIPAddress(const std::map<std::string, std::string>& addresses, bool preferIPv4);
};
