#pragma once
// Text helpers the utility classes share: whole-text regular expressions (ICU, so
// that ranges such as "一-龥" work), dates in the device's time zone, percent
// escaping, hex and the numeric-aware key order.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QvText {
public:
    // True when the whole of `text` matches `pattern` (ICU syntax, UTF-8). An invalid
    // pattern or invalid UTF-8 never matches. Compiled patterns are cached; any
    // thread may call.
    static bool fullMatch(std::string_view pattern, std::string_view text);

    // The moment `seconds` since 1970 written with the date pattern (Unicode
    // date-format syntax, "yyyy-MM-dd HH:mm:ss") in the device's time zone. The zone
    // is read from the environment ($TZ, else the system's) on every call.
    static std::string formatDate(double seconds, std::string_view pattern);
    // Reads `text` with the date pattern in the device's time zone (a zone in the
    // text wins); nullopt when it does not parse.
    static std::optional<double> parseDate(std::string_view text, std::string_view pattern);
    // A server's time text: each "T" read as a space; with a "+" in it read as
    // "yyyy-MM-dd HH:mm:ss Z" (the zone it names), otherwise as "yyyy-MM-dd HH:mm:ss" in
    // the device's time zone; nullopt when it does not read so.
    static std::optional<double> parseTimeText(std::string text);
    // Gregorian year, month (1-12) and day of the moment in the device's time zone.
    static std::array<int, 3> yearMonthDay(double seconds);

    // The text without the characters at both ends for which `drop` holds (a code point;
    // ill-formed UTF-8 is read as U+FFFD).
    static std::string trimmed(std::string_view text, const std::function<bool(int32_t)>& drop);

    // Percent-escapes every byte of the UTF-8 text as "%XX" (upper-case hex) except
    // ASCII letters, digits and the characters of `keep`.
    static std::string percentEscape(std::string_view text, std::string_view keep);
    // Replaces every "%XX" escape by its byte; nullopt when a "%" is not followed by
    // two hex digits or the result is not valid UTF-8.
    static std::optional<std::string> percentUnescape(std::string_view text);
    static bool isValidUTF8(std::string_view text);

    // The bytes as hex, two digits each.
    static std::string hex(std::string_view bytes, bool upperCase = false);

    // Compares runs of decimal digits by their numeric value and every other
    // character by its code (upper case before lower case): "item2" < "item10".
    // Texts that compare equal that way fall back to the plain byte order.
    static int numericCompare(std::string_view a, std::string_view b);
};
