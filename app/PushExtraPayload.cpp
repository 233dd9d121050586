/*
 * Turns the "extra" value of a push into a target to open. extraText first brings the value to
 * text, whether it arrived as a string or as nested JSON, and parse then reads that text as a
 * dictionary and accepts it by type.
 */
#include "app/PushExtraPayload.h"

#include <nlohmann/json.hpp>

#include "UtilHelper/Other/QvUtil.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"

namespace {

// Cuts blanks at both ends but keeps inner ones: for " a b\n" begin is 1 and end is 3, so three
// characters, "a b", remain. Text of blanks alone gives "".
std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    auto begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos) return "";
    auto end = text.find_last_not_of(blanks);
    return text.substr(begin, end - begin + 1);
}

}  // namespace

std::string PushExtraPayload::extraText(const nlohmann::json& notification) {
    const nlohmann::json* extra = kit::member(notification, "extra");
    if (!extra || extra->is_null()) return "";
    if (extra->is_string()) return extra->get<std::string>();
    return kit::toJsonText(*extra);
}

std::optional<PushExtraPayload> PushExtraPayload::parse(const std::optional<std::string>& extra) {
    auto dict = QvUtil::dictionaryWithJsonString(extra);
    if (!dict || !dict->is_object()) return std::nullopt;
    if (kit::isMissing(*dict, "type") || kit::isMissing(*dict, "data")) return std::nullopt;
    const std::string type = kit::jsonText(*dict, "type");
    const std::string data = kit::jsonText(*dict, "data");
    if (type == "video") return PushExtraPayload{Kind::Video, data};
    // A push is outside input: an activity opens only a web address (http or https
    // exactly, with a host), never another scheme that merely begins with "http".
    if (type == "activity") {
        std::string address = trimmed(data);
        if (kit::isWebAddress(address)) return PushExtraPayload{Kind::Activity, address};
    }
    // Reached by an unknown type and by an activity whose address was refused.
    return std::nullopt;
}
