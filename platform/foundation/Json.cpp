/*
 * Turns JSON values into text, integers, doubles and flags, choosing the conversion by the type a
 * value really has. Lookups by key go through member(), whose null result stands both for a
 * lacking key and for a value that is no object; the readers built on it then pass the found value
 * to the matching converter or return their fallback. Text asked for as a number goes on to the
 * string parsers, which give zero or false, not the fallback, when they find nothing usable.
 * Incoming text enters through parseJson(), which measures the nesting before it builds anything.
 */
#include "platform/foundation/Json.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace kit {

bool isMissing(const Json* value) { return value == nullptr || isMissing(*value); }

// Zero, false, an empty array and an empty object count as present; only null, a discarded parse
// result and empty text are missing.
bool isMissing(const Json& value) {
    if (value.is_null() || value.is_discarded()) return true;
    if (value.is_string()) return value.get_ref<const std::string&>().empty();
    return false;
}

bool isMissing(const Json& object, std::string_view key) { return isMissing(member(object, key)); }
bool isMissing(const std::optional<std::string>& text) { return !text || text->empty(); }
bool isMissing(const std::string& text) { return text.empty(); }
bool isMissing(const char* text) { return text == nullptr || *text == '\0'; }

// The pointer refers into `object`, so it holds only while that object lives and the member is not
// erased.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end()) return nullptr;
    return &*it;
}

namespace {
std::string formatDouble(double d) {
    // Whole numbers print without a fraction: 3.0 gives "3", where dump() would give "3.0". The
    // 1e15 bound keeps the cast well inside long long, so 2.5 and 1e20 both go to dump().
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        return std::to_string(static_cast<long long>(d));
    }
    Json j = d;
    return j.dump();
}
}  // namespace

std::string textValue(const Json& value, const std::string& fallback) {
    switch (value.type()) {
        case Json::value_t::string: return value.get<std::string>();
        case Json::value_t::number_integer: return std::to_string(value.get<int64_t>());
        case Json::value_t::number_unsigned: return std::to_string(value.get<uint64_t>());
        case Json::value_t::number_float: return formatDouble(value.get<double>());
        case Json::value_t::boolean: return value.get<bool>() ? "1" : "0";
        case Json::value_t::array:
        case Json::value_t::object: return toJsonText(value);
        // Null, discarded and binary values end here.
        default: return fallback;
    }
}

std::string jsonText(const Json& object, std::string_view key, const std::string& fallback) {
    const Json* v = member(object, key);
    return v ? textValue(*v, fallback) : fallback;
}

std::optional<std::string> jsonOptText(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    // Empty text that is present still gives an engaged optional holding "", so a caller can tell
    // it from an absent or null member.
    if (!v || v->is_null() || v->is_discarded()) return std::nullopt;
    return textValue(*v);
}

std::optional<std::string> jsonScalarText(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    // Structures are turned away first, because jsonOptText() would serialise them.
    if (!v || v->is_structured()) return std::nullopt;
    return jsonOptText(object, key);
}

// Reading stops at the first character that is no digit: " -42px" gives -42, while "abc" or a lone
// "-" gives 0.
int64_t integerValue(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    int64_t v = 0;
    bool any = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        any = true;
        int d = s[i++] - '0';
        // The test comes before the multiplication because signed overflow is undefined. With v =
        // 922337203685477580, a next digit 7 still fits and gives INT64_MAX, but 8 lowers the
        // bound to 922337203685477579 and the result saturates.
        if (v > (INT64_MAX - d) / 10) return neg ? INT64_MIN : INT64_MAX;  // saturate
        v = v * 10 + d;
    }
    if (!any) return 0;
    return neg ? -v : v;
}

double doubleValue(std::string_view s) {
    // strtod() needs a terminating NUL, which a string_view does not promise.
    std::string t(s);
    const char* p = t.c_str();
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    char* end = nullptr;
    double d = std::strtod(p, &end);
    // No number at all gives 0, and so does an infinite or NaN result: "1e999" becomes 0 here,
    // whereas integerValue() saturates.
    if (end == p || !std::isfinite(d)) return 0;
    return d;
}

bool boolValue(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
    // Only leading digits count, so "-1" is true, while "no" and "0.5" both read as 0 and are
    // false.
    return integerValue(s.substr(i)) != 0;
}

int64_t intValue(const Json& value, int64_t fallback) {
    switch (value.type()) {
        case Json::value_t::number_integer: return value.get<int64_t>();
        case Json::value_t::number_unsigned: {
            uint64_t u = value.get<uint64_t>();
            return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);  // saturate
        }
        case Json::value_t::number_float: {
            double d = value.get<double>();
            if (!std::isfinite(d)) return fallback;
            // Saturate: converting a double beyond the range of int64 is undefined.
            if (d >= 9223372036854775808.0) return INT64_MAX;
            // The bounds differ in form because 2^63 lies one past INT64_MAX, while -2^63 is
            // INT64_MIN itself and converts exactly.
            if (d < -9223372036854775808.0) return INT64_MIN;
            // The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
            return static_cast<int64_t>(d);
        }
        case Json::value_t::boolean: return value.get<bool>() ? 1 : 0;
        // Text without a number gives 0, not `fallback`.
        case Json::value_t::string: return integerValue(value.get_ref<const std::string&>());
        default: return fallback;
    }
}

double doubleValue(const Json& value, double fallback) {
    switch (value.type()) {
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return value.get<double>();
        case Json::value_t::boolean: return value.get<bool>() ? 1 : 0;
        // The explicit string_view picks the text parser; a plain std::string would convert
        // equally well to Json and make the call ambiguous.
        case Json::value_t::string: return doubleValue(std::string_view(value.get_ref<const std::string&>()));
        default: return fallback;
    }
}

bool boolValue(const Json& value, bool fallback) {
    switch (value.type()) {
        case Json::value_t::boolean: return value.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return value.get<double>() != 0;
        case Json::value_t::string: return boolValue(std::string_view(value.get_ref<const std::string&>()));
        default: return fallback;
    }
}

int64_t jsonInt(const Json& object, std::string_view key, int64_t fallback) {
    const Json* v = member(object, key);
    return v ? intValue(*v, fallback) : fallback;
}
double jsonDouble(const Json& object, std::string_view key, double fallback) {
    const Json* v = member(object, key);
    return v ? doubleValue(*v, fallback) : fallback;
}
bool jsonBool(const Json& object, std::string_view key, bool fallback) {
    const Json* v = member(object, key);
    return v ? boolValue(*v, fallback) : fallback;
}

// Only nesting is judged. Bracket kinds are not paired and an unclosed text still passes, since
// the parser reports such errors. With maxDepth 1, "[[1]]" fails at the second bracket, but a
// bracket inside a quoted text is not counted.
bool jsonDepthWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // the escaped character cannot end the text
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                if (++depth > maxDepth) return false;
                break;
            case ']':
            case '}': --depth; break;
            default: break;
        }
    }
    return true;
}

std::optional<Json> parseJson(std::string_view text, int maxDepth) {
    if (!jsonDepthWithin(text, maxDepth)) return std::nullopt;
    // With exceptions off, a syntax error comes back as a discarded value, which the next line
    // turns into nullopt.
    Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::string toJsonText(const Json& value, bool pretty) {
    // The replace handler matters: by default dump() throws on invalid UTF-8. An indent of -1
    // means compact output.
    return value.dump(pretty ? 4 : -1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kit
