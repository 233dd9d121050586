/*
 * Checks, splits and words short texts, leaving patterns, dates, digests and Base64 to the
 * neighbouring helpers and choosing an answer from their results. The three time comparisons share
 * one path: secondsFromNow gives a signed distance, positive for the future, wholeMinutes cuts it
 * to minutes, and the thresholds 59 and 1439 separate minutes, hours and a full day or more.
 */
#include "UtilHelper/Other/ICAlert.h"

#include <cmath>
#include <cstdio>

#include "UtilHelper/Other/Base64.h"
#include "UtilHelper/Other/Digests.h"
#include "UtilHelper/Other/QvText.h"
#include "UtilHelper/Other/QvUtil.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/IcuLibrary.h"

namespace {

bool matches(const char* pattern, const std::optional<std::string>& text) {
    return text && QvText::fullMatch(pattern, *text);
}

// Seconds from now to the moment a time text names; a text that does not parse
// counts as the present moment.
double secondsFromNow(const std::string& time) {
    // An unparsed time yields a distance of 0, so compareCurrentTime answers "刚刚" and not its
    // format error.
    auto moment = QvText::parseTimeText(time);
    double now = kit::Clock::now();
    return (moment ? *moment : now) - now;
}

long wholeMinutes(double seconds) {
    // Truncation goes toward zero, so 119 seconds count as 1 minute. The bounds keep the cast
    // defined, as a double outside the range of long may not be converted.
    double minutes = std::trunc(seconds / 60.0);
    if (minutes > 1e15) return static_cast<long>(1e15);
    if (minutes < -1e15) return static_cast<long>(-1e15);
    return static_cast<long>(minutes);
}

std::string format(const char* pattern, long value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

std::optional<std::vector<std::string>> ICAlert::getTagsArray(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string inner;
    // Shorter texts leave inner empty, and the loop below then returns one empty part. "[{a},{b}]"
    // becomes "{a},{b}" and splits into "{a" and "{b}", because the separator takes the closing
    // brace of the parts before it.
    if (text.size() > 2) {
        for (char c : text.substr(1, text.size() - 2))
            if (c != ' ' && c != ']' && c != '[') inner += c;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = inner.find("},", start);
        if (at == std::string::npos) {
            parts.push_back(inner.substr(start));
            break;
        }
        parts.push_back(inner.substr(start, at - start));
        start = at + 2;
    }
    return parts;
}

std::array<int, 3> ICAlert::getCurrentDate() { return getCurrentDate(kit::Clock::now()); }
std::array<int, 3> ICAlert::getCurrentDate(double date) { return QvText::yearMonthDay(date); }

bool ICAlert::validateEmail(const std::optional<std::string>& text) {
    return matches(R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4})", text);
}

bool ICAlert::isValidateMobile(const std::optional<std::string>& text) {
    return matches(R"(^((13[0-9])|(15[^4,\D])|(17[0,6-8])|(147)|(18[0,0-9]))\d{8}$)", text);
}

bool ICAlert::isHaveSpechars(const std::optional<std::string>& text) {
    // True means that the text holds nothing but these characters; an empty text fails.
    return matches("^[A-Za-z0-9一-龥_-]+$", text);
}

bool ICAlert::isPureNumandCharacters(const std::optional<std::string>& text) {
    if (!text) return true;
    // Decimal digits of any script (Unicode category Nd; ASCII's where ICU cannot be loaded)
    // are trimmed from both ends.
    const kit::IcuCalls* icu = kit::icuCalls(kit::IcuLibrary::uc);
    // Digits between other characters stay, so "1a2" leaves "a" and fails, while "123" leaves
    // nothing and passes.
    return QvText::trimmed(*text, [icu](int32_t c) { return icu ? bool(icu->u_isdigit(c)) : c >= '0' && c <= '9'; })
        .empty();
}

bool ICAlert::isAllLetter(const std::optional<std::string>& text) { return matches("^[A-Za-z]+$", text); }

bool ICAlert::isHaveOtherStr(const std::optional<std::string>& text) {
    return matches("[a-zA-Z0-9一-龥][a-zA-Z0-9一-龥]*", text);
}

std::string ICAlert::compareCurrentTime(const std::optional<std::string>& time) {
    if (!time || time->empty()) return "时间格式错误";
    double d = secondsFromNow(*time);
    // Future moments land here too. For a time 11100 seconds ago m is 185, and 185 / 60 gives
    // "3小时前".
    if (d > -60) return "刚刚";
    long m = wholeMinutes(-d);
    if (m <= 59) return format("%ld分钟前", m);
    if (m <= 1439) return format("%ld小时前", m / 60);
    return format("%ld天前", m / 1440);
}

std::optional<std::string> ICAlert::compareCurrentTimeForWish(const std::optional<std::string>& time) {
    if (!time || time->empty()) return "很多天前";
    double d = secondsFromNow(*time);
    if (d < 0) return "已超时";
    long m = wholeMinutes(d);
    if (m <= 59) return format("%ld分钟", m);
    if (m <= 1439) return format("%ld小时", m / 60);
    // A day or more ahead has no wording, so the caller gets no value.
    return std::nullopt;
}

std::optional<std::string> ICAlert::compareWishTimeToNow(const std::optional<std::string>& time) {
    if (!time || time->empty()) return "时间格式错误";
    double d = secondsFromNow(*time);
    // A future moment gets the same text as a missing one.
    if (d > 0) return "时间格式错误";
    long m = wholeMinutes(-d);
    if (m <= 59) return format("%ld分钟前", m);
    if (m <= 1439) return format("%ld小时前", m / 60);
    return std::nullopt;
}

std::string ICAlert::restTime(long seconds) {
    // Zero and negative remainders end here as well.
    if (seconds <= 59) return "不到一分钟";
    if (seconds <= 3599) return format("%ld分钟", seconds / 60);
    return format("%ld小时", seconds / 3600);
}

void ICAlert::LantitudeLongitudeDist(double, double) {}

std::string ICAlert::getVersion() { return kit::Bundle::main().shortVersion(); }

std::string ICAlert::getUniqueStrByUUID() { return QvUtil::stringWithNewUUID(); }

std::string ICAlert::hmac_sha1(std::string_view key, std::string_view text) {
    // The raw 20 bytes are encoded, not their hex form, which makes 28 characters.
    return NSData_NSDataBase64Additions::base64Encoding(QvDigest::hmacSha1(key, text));
}
