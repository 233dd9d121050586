#pragma once
// ICAlert: text, date and validation helpers (class methods only, no state). The
// one-second prompt and the image and attributed-text helpers live with the screens.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ICAlert {
public:
    // The empty text gives none; otherwise the first and last characters are dropped,
    // every " ", "]" and "[" removed and the rest split at each "},".
    static std::optional<std::vector<std::string>> getTagsArray(std::string_view text);

    // Year, month and day (Gregorian, device's time zone) of now or of a moment in
    // seconds since 1970.
    static std::array<int, 3> getCurrentDate();
    static std::array<int, 3> getCurrentDate(double date);

    // Whole-text checks.
    static bool validateEmail(const std::optional<std::string>& text);
    static bool isValidateMobile(const std::optional<std::string>& text);
    static bool isHaveSpechars(const std::optional<std::string>& text);
    // YES when nothing is left after removing decimal digits from both ends (the empty
    // and the absent text included).
    static bool isPureNumandCharacters(const std::optional<std::string>& text);
    static bool isAllLetter(const std::optional<std::string>& text);
    static bool isHaveOtherStr(const std::optional<std::string>& text);

    // How long ago / until a time text ("yyyy-MM-dd HH:mm:ss", a "T" read as a blank,
    // a zone after "+" honoured), measured against kit::Clock.
    static std::string compareCurrentTime(const std::optional<std::string>& time);
    static std::optional<std::string> compareCurrentTimeForWish(const std::optional<std::string>& time);
    static std::optional<std::string> compareWishTimeToNow(const std::optional<std::string>& time);
    // A remaining time in seconds: "不到一分钟", "%ld分钟" or "%ld小时".
    static std::string restTime(long seconds);

    // Computes nothing and returns no value.
    static void LantitudeLongitudeDist(double lat, double other_Lat);

    // The application's short version ("CFBundleShortVersionString").
    static std::string getVersion();

    // A new UUID in its standard text form (36 characters, upper-case hex).
    static std::string getUniqueStrByUUID();
    // HMAC-SHA1 (RFC 2104) of the text's UTF-8 bytes with the key's, as Base64 text
    // without line breaks.
    static std::string hmac_sha1(std::string_view key, std::string_view text);
};
