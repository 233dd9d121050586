/*
 * Offers text matching, date conversion, trimming, escaping, hex and ordering on UTF-8 strings.
 * The regex and date functions convert to UTF-16 and call ICU through a table of function
 * pointers; when that table cannot be had they return false, an empty string, no value or zeros.
 * Compiled patterns sit in one cache shared by all threads, while formatters and calendars are
 * made anew for each call, so they follow the current time zone. The escaping, hex, validation and
 * comparison functions work on bytes alone and need no ICU.
 */
#include "UtilHelper/Other/QvText.h"

#include <unicode/utf16.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/foundation/IcuLibrary.h"

namespace {

using kit::IcuCalls;
using kit::IcuLibrary;
using Regex = std::unique_ptr<URegularExpression, decltype(IcuCalls::uregex_close)>;
using DateFormat = std::unique_ptr<UDateFormat, decltype(IcuCalls::udat_close)>;
using Calendar = std::unique_ptr<UCalendar, decltype(IcuCalls::ucal_close)>;

// Patterns are few and fixed; compile each once. A compiled pattern is never matched
// itself: each match works on a clone, which shares the pattern and may be made on any
// thread.
const URegularExpression* compiledPattern(const IcuCalls& icu, std::string_view pattern) {
    // The lock covers lookup, compilation and insertion. The pointer returned stays good after it
    // is released, because map nodes do not move and nothing is ever erased.
    static std::mutex mutex;
    static std::map<std::string, Regex, std::less<>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(pattern);
    if (it != cache.end()) return it->second.get();
    const std::u16string source = kit::utf16FromUtf8(pattern);
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    // (A length of 0 is refused; the empty pattern is given as an empty terminated text.)
    Regex compiled(icu.uregex_open(source.c_str(), source.empty() ? -1 : static_cast<int32_t>(source.size()), 0,
                                   &parseError, &status),
                   icu.uregex_close);
    // A pattern that does not compile is cached as null, so it is not tried again and fullMatch
    // keeps answering false for it.
    if (U_FAILURE(status)) compiled.reset();
    return cache.emplace(std::string(pattern), std::move(compiled)).first->second.get();
}

// The device's current time zone, looked up afresh each time so that a change of $TZ
// takes effect at once.
std::optional<std::u16string> hostTimeZone(const IcuCalls& icu) {
    return kit::icuText([&](UChar* out, int32_t capacity, UErrorCode* status) {
        return icu.ucal_getHostTimeZone(out, capacity, status);
    });
}

// A formatter for the pattern in the device's current time zone.
DateFormat makeFormatter(const IcuCalls& icu, std::string_view pattern) {
    // Starts out empty but with its deleter set; each failure below returns it empty, which
    // callers must test for.
    DateFormat formatter(nullptr, icu.udat_close);
    const auto zone = hostTimeZone(icu);
    if (!zone) return formatter;
    const std::u16string source = kit::utf16FromUtf8(pattern);
    UErrorCode status = U_ZERO_ERROR;
    // UDAT_PATTERN in both style places makes ICU use the given pattern. The fixed POSIX locale
    // keeps digits and month names independent of the device's language.
    formatter.reset(icu.udat_open(UDAT_PATTERN, UDAT_PATTERN, "en_US_POSIX", zone->data(),
                                  static_cast<int32_t>(zone->size()), source.data(),
                                  static_cast<int32_t>(source.size()), &status));
    if (U_FAILURE(status)) formatter.reset();
    return formatter;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool QvText::fullMatch(std::string_view pattern, std::string_view text) {
    // Ill-formed text is refused before the conversion to UTF-16, so a match is only ever judged
    // on well-formed input.
    if (!isValidUTF8(text)) return false;
    const IcuCalls* icu = kit::icuCalls(IcuLibrary::i18n);
    if (!icu) return false;
    const URegularExpression* compiled = compiledPattern(*icu, pattern);
    if (!compiled) return false;
    const std::u16string input = kit::utf16FromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    Regex matcher(icu->uregex_clone(compiled, &status), icu->uregex_close);
    if (U_FAILURE(status)) return false;
    // ICU keeps a pointer to this text and does not copy it, so input must live until the match is
    // done.
    icu->uregex_setText(matcher.get(), input.data(), static_cast<int32_t>(input.size()), &status);
    // The whole text has to match, so patterns need no anchors. ICU calls do nothing once status
    // holds a failure, which lets one check at the end cover both steps.
    bool matched = icu->uregex_matches(matcher.get(), -1, &status);
    return U_SUCCESS(status) && matched;
}

std::string QvText::formatDate(double seconds, std::string_view pattern) {
    const IcuCalls* icu = kit::icuCalls(IcuLibrary::i18n);
    if (!icu) return {};
    DateFormat formatter = makeFormatter(*icu, pattern);
    if (!formatter) return {};
    const auto out = kit::icuText([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
        // ICU dates count milliseconds since 1970, hence the factor here and the division in
        // parseDate.
        return icu->udat_format(formatter.get(), seconds * 1000.0, buffer, capacity, nullptr, status);
    });
    return out ? kit::utf8FromUtf16(*out) : std::string();
}

std::optional<double> QvText::parseDate(std::string_view text, std::string_view pattern) {
    const IcuCalls* icu = kit::icuCalls(IcuLibrary::i18n);
    if (!icu) return std::nullopt;
    DateFormat formatter = makeFormatter(*icu, pattern);
    if (!formatter) return std::nullopt;
    const std::u16string input = kit::utf16FromUtf8(text);
    int32_t position = 0;
    UErrorCode status = U_ZERO_ERROR;
    UDate date = icu->udat_parse(formatter.get(), input.data(), static_cast<int32_t>(input.size()), &position, &status);
    // ICU stops quietly at the first character it cannot use. Comparing the position with the
    // length rejects a date followed by further text.
    if (U_FAILURE(status) || position != static_cast<int32_t>(input.size())) return std::nullopt;
    return date / 1000.0;
}

std::optional<double> QvText::parseTimeText(std::string text) {
    for (char& c : text)
        if (c == 'T') c = ' ';
    // "2024-05-01T10:00:00 +0800" takes the zoned pattern and means 02:00 UTC; without a plus sign
    // the text is read in the device's time zone.
    const bool zoned = text.find('+') != std::string::npos;
    return parseDate(text, zoned ? "yyyy-MM-dd HH:mm:ss Z" : "yyyy-MM-dd HH:mm:ss");
}

std::array<int, 3> QvText::yearMonthDay(double seconds) {
    const IcuCalls* icu = kit::icuCalls(IcuLibrary::i18n);
    if (!icu) return {0, 0, 0};
    const auto zone = hostTimeZone(*icu);
    if (!zone) return {0, 0, 0};
    UErrorCode status = U_ZERO_ERROR;
    Calendar calendar(icu->ucal_open(zone->data(), static_cast<int32_t>(zone->size()), "en_US_POSIX", UCAL_GREGORIAN,
                                     &status),
                      icu->ucal_close);
    if (U_FAILURE(status)) return {0, 0, 0};
    UCalendar* c = calendar.get();
    icu->ucal_setMillis(c, seconds * 1000.0, &status);
    int year = icu->ucal_get(c, UCAL_YEAR, &status);
    constexpr int kBeforeChrist = 0;  // the Gregorian calendar's first era
    // ICU counts years before Christ upward from 1, so 1 BC becomes year 0 and 2 BC becomes -1.
    if (icu->ucal_get(c, UCAL_ERA, &status) == kBeforeChrist) year = 1 - year;
    // ICU numbers January as 0.
    int month = icu->ucal_get(c, UCAL_MONTH, &status) + 1;
    int day = icu->ucal_get(c, UCAL_DATE, &status);
    if (U_FAILURE(status)) return {0, 0, 0};
    return {year, month, day};
}

std::string QvText::trimmed(std::string_view text, const std::function<bool(int32_t)>& drop) {
    const std::u16string units = kit::utf16FromUtf8(text);
    const auto length = static_cast<int32_t>(units.size());
    const char16_t* s = units.data();
    auto at = [&](int32_t i) {
        UChar32 c;
        // Reads a full code point even when it takes two UTF-16 units, so drop sees the character
        // and not half of a surrogate pair.
        U16_GET(s, 0, i, length, c);
        return c;
    };
    int32_t begin = 0, end = length;
    while (begin < end && drop(at(begin))) U16_FWD_1(s, begin, length);
    // Here end moves only after drop has accepted the character before it. If the first loop
    // consumed everything, begin equals end and the result is empty.
    while (end > begin) {
        int32_t previous = end;
        U16_BACK_1(s, 0, previous);
        if (!drop(at(previous))) break;
        end = previous;
    }
    return kit::utf8FromUtf16(std::u16string_view(units).substr(size_t(begin), size_t(end - begin)));
}

std::string QvText::percentEscape(std::string_view text, std::string_view keep) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Letters and digits are compared by ASCII range, so the C locale has no say. Bytes from
        // 0x80 up are escaped even if keep lists them: "é" becomes "%C3%A9".
        bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || isDigit(c) ||
                     (byte < 0x80 && keep.find(c) != std::string_view::npos);
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> QvText::percentUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the sign. "%41" gives 4 * 16 + 1 = 65, an "A", while "%4" at
        // the end fails the whole text.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexDigit(text[i + 1]);
        int lo = hexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Checked on the finished bytes, since one character may span several escapes: "%C3%A9"
    // passes, "%C3" alone does not.
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

bool QvText::isValidUTF8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t extra;
        uint32_t cp;
        // The lead byte fixes the length. 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could
        // only start overlong forms, and anything above 0xF4 would pass U+10FFFF, so they all fall
        // to the last branch.
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The index i + extra is that of the sequence's last byte, so a sequence cut off by the
        // end of the text is refused before it is read.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E4 B8 80 goes from 0x4 over 0x138 to 0x4E00.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses values written with more bytes than they need, such as E0 80 80, and also
        // surrogates and values beyond U+10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string QvText::hex(std::string_view bytes, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        // The high half comes first and zeros are kept, so the byte 0x0F gives "0f" and the output
        // is exactly twice as long as the input.
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

// Orders texts with digit runs compared by value, so "file2" comes before "file10". Returns -1, 0
// or 1, with 0 only for identical texts.
int QvText::numericCompare(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            size_t startA = i, startB = j;
            while (i < a.size() && isDigit(a[i])) ++i;
            while (j < b.size() && isDigit(b[j])) ++j;
            std::string_view runA = a.substr(startA, i - startA);
            std::string_view runB = b.substr(startB, j - startB);
            while (runA.size() > 1 && runA.front() == '0') runA.remove_prefix(1);
            while (runB.size() > 1 && runB.front() == '0') runB.remove_prefix(1);
            // With leading zeros gone, the longer run is the larger number. No run is converted to
            // an integer, so its length cannot cause an overflow.
            if (runA.size() != runB.size()) return runA.size() < runB.size() ? -1 : 1;
            int c = runA.compare(runB);
            if (c != 0) return c < 0 ? -1 : 1;
            // Equal values go on after both runs, which may have had different lengths, as in
            // "007" and "7"; that is why i and j advance separately.
            continue;
        }
        // Compared as unsigned, so bytes of non-ASCII characters sort after ASCII ones whether
        // char is signed or not.
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[j]);
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One text ran out first; the one with characters left sorts later.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    // Reached when the texts differ at most in leading zeros. The plain byte comparison settles
    // it, putting "007" before "7".
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
