#pragma once
// The journal of the stand-ins: every call of every stand-in with its arguments, in
// call order. Tests read it; the stand-ins write it from any thread.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kit::sdk {

struct Call {
    std::string sdk;   // "map", "analytics", "wechat", "alipay", "qq", "share", "push", "store", ...
    std::string name;  // the call, as the application spells it ("start", "event", ...)
    nlohmann::json args = nlohmann::json::object();
    double time = 0;   // kit::Clock::now() at the call
};

class Record {
public:
    static void add(std::string sdk, std::string name, nlohmann::json args = nlohmann::json::object());
    // Every call, or those of one stand-in, or of one stand-in and call name.
    static std::vector<Call> calls(std::string_view sdk = {}, std::string_view name = {});
    // "sdk.name" of every call (of one stand-in when given), in order.
    static std::vector<std::string> names(std::string_view sdk = {});
    // The last call of that name, or a call with an empty `sdk` when there is none.
    static Call last(std::string_view sdk, std::string_view name);
    static size_t count(std::string_view sdk, std::string_view name);
    static void clear();
};

}  // namespace kit::sdk
