#pragma once
// Pieces shared by the request classes: the put of the few parameters that skip the
// presence test, the device report of private messages and feedback and the price of
// a payment order in cents.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/request/RequestBase.h"

class QvRequestHelper {
public:
    using Arg = RequestBase::Arg;

    // Puts the value whenever it is given, the empty text included.
    static void putGiven(nlohmann::json& params, const char* key, const Arg& value);
    // ASCII letters in lower case, every other byte as it is.
    static std::string lowercase(std::string_view text);
    // The device report "userinfo" as JSON text, written by the JSON writer so that any
    // quote or backslash in a value is escaped: "QuvelaVersion", "NetworkType",
    // "UserNickName", "ApiVersion", "DeviceModel", "IPAdress", "City" and, when `phone`
    // is given, "Phone". An absent value is written as the empty text.
    static std::string deviceReport(const Arg& nickName, const std::optional<Arg>& phone = std::nullopt);
    // The price text read as a decimal and turned into whole cents exactly ("12.5" gives
    // 1250, "0.5" gives 50): leading white space, an optional sign, digits and an
    // optional fraction, whatever follows ignored; a text without digits gives 0 and a
    // third decimal rounds half away from zero. nullopt when the amount does not fit.
    static std::optional<int64_t> priceInCents(std::string_view price);
};
