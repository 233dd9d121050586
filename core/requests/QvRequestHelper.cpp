/*
 * Static helpers without state of their own: one puts parameters, one lowers text, one gathers
 * device facts into JSON text and one reads a price by integer arithmetic, so no floating-point
 * error can creep in.
 */
#include "core/requests/QvRequestHelper.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <limits>

#include "UtilHelper/Other/TenpayUtil.h"
#include "core/request/RequestService.h"
#include "core/user/QvLocationService.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Reachability.h"

// An absent value leaves params untouched, including anything already under the key.
void QvRequestHelper::putGiven(nlohmann::json& params, const char* key, const Arg& value) {
    if (value) params[key] = *value;
}

std::string QvRequestHelper::lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string QvRequestHelper::deviceReport(const Arg& nickName, const std::optional<Arg>& phone) {
    auto& reachability = kit::Reachability::shared();
    // The network type is asked for only when the request host can be reached.
    std::string network =
        reachability.isReachable(RequestService::reachabilityHost()) ? reachability.networkType() : "unknow";
    // The ordered type keeps the keys in the order written here; plain nlohmann::json would sort
    // them.
    nlohmann::ordered_json report;
    report["QuvelaVersion"] = kit::Bundle::main().version();
    report["NetworkType"] = network;
    report["UserNickName"] = nickName.value_or("");
    report["ApiVersion"] = kit::Device::systemVersion();
    report["DeviceModel"] = kit::Device::model();
    report["IPAdress"] = TenpayUtil::getIPAddress(true);
    report["City"] = QvLocationService::getCity();
    // Two levels of absence: no outer value leaves the key out, while an outer value holding
    // nothing writes the empty text.
    if (phone) report["Phone"] = phone->value_or("");
    // Bytes that are not valid UTF-8 are replaced; the default handler would throw.
    return report.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<int64_t> QvRequestHelper::priceInCents(std::string_view price) {
    size_t i = 0;
    while (i < price.size() && std::isspace(static_cast<unsigned char>(price[i]))) ++i;
    bool negative = false;
    if (i < price.size() && (price[i] == '+' || price[i] == '-')) negative = price[i++] == '-';
    // Leaves room for whole * 100 plus up to 100 cents, so the total below can't overflow.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 100 - 1;
    int64_t whole = 0;
    for (; i < price.size() && std::isdigit(static_cast<unsigned char>(price[i])); ++i) {
        whole = whole * 10 + (price[i] - '0');
        if (whole > kMax) return std::nullopt;
    }
    int64_t cents = 0;
    if (i < price.size() && price[i] == '.') {
        ++i;
        int digits = 0;
        for (; i < price.size() && std::isdigit(static_cast<unsigned char>(price[i])); ++i, ++digits) {
            int d = price[i] - '0';
            // Two decimals are kept, the third only rounds and later ones are ignored: "0.999"
            // gives 99 + 1 = 100, "0.0049" gives 0.
            if (digits < 2) {
                cents = cents * 10 + d;
            } else if (digits == 2 && d >= 5) {
                cents += 1;  // rounds half away from zero on the magnitude
            }
        }
        // A single decimal means tenths: the 5 of "12.5" becomes 50 cents.
        if (digits == 1) cents *= 10;
    }
    int64_t total = whole * 100 + cents;
    return negative ? -total : total;
}
