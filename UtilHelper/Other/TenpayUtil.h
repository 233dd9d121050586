#pragma once
// Helpers of the chat platform's pay: digests, JSON text, and the device's IP address as the chat platform's pay service asks for it in an order
// ("spbill_create_ip"), and as the device report carries it.

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/HttpRequest.h"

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

    // A JSON call of the chat platform's pay API: `method` ("GET" or "POST") to `url`,
    // `data` as a UTF-8 body ("Content-Type: text/json", "charset: UTF-8"; none for a
    // GET), 5 seconds at most, no redirect followed, none of the application's own
    // headers. Refused (nothing) for another method.
    static std::optional<kit::HttpRequest> jsonRequest(const std::string& url, const std::string& method,
                                                       const std::string& data);
    // The same call made synchronously: the answer parsed as JSON, or nothing (no answer,
    // a failure, a timeout, not JSON). It blocks the calling thread, so it is for worker
    // threads only: on the main thread it refuses at once (nothing, no call made) rather
    // than freeze the screens.
    static std::optional<nlohmann::json> httpSendJson(const std::string& url, const std::string& method,
                                                      const std::string& data);
};
