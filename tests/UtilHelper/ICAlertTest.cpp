/*
 * Checks the relative-time texts, the validators, the tag list and the UUIDs of ICAlert. The time
 * cases write a moment as local text at an offset from the virtual clock and let ICAlert read it
 * back, so clock and zone must be fixed first. The validator cases are tables of texts with the
 * expected answer. One case swaps the process-wide ICU library names and has to put them back
 * before others run.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "UtilHelper/Other/ICAlert.h"
#include "UtilHelper/Other/QvText.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/IcuLibrary.h"
#include "tests/support/TestEnv.h"

namespace {

using Text = std::optional<std::string>;

// Relative-time texts are measured against the virtual clock (1700000000 at the
// start of each case).
class RelativeTime : public kit::test::TestEnv {
protected:
    // The local time text of now + offset seconds.
    static std::string at(double offset) {
        // The text holds whole seconds and no zone, so it means the intended moment only while the
        // same zone is set.
        return QvText::formatDate(kit::Clock::now() + offset, "yyyy-MM-dd HH:mm:ss");
    }
    // The zone is chosen after the base set-up, so this choice is the one in force when the case
    // starts.
    void SetUp() override {
        TestEnv::SetUp();
        kit::test::setTimeZone("Asia/Shanghai");
    }
};

TEST_F(RelativeTime, CompareCurrentTimeAtItsBoundaries) {
    // Amounts are cut down, not rounded: 59 minutes 59 seconds is still 59 minutes, and 1439
    // minutes is 23 hours. Days begin at 1440 minutes, so 3000 minutes, or 50 hours, gives 2 days.
    const std::pair<double, const char*> cases[] = {
        {-30, "刚刚"},          {-59, "刚刚"},          {-60, "1分钟前"},       {-(59 * 60 + 59), "59分钟前"},
        {-3600, "1小时前"},     {-1439 * 60, "23小时前"}, {-1440 * 60, "1天前"},  {-3000 * 60, "2天前"},
        {3600, "刚刚"},         // a future time
    };
    for (const auto& [offset, text] : cases) EXPECT_EQ(ICAlert::compareCurrentTime(at(offset)), text) << offset;
    // Text that is present but unreadable counts as "just now"; the format error text is kept for
    // empty or absent input.
    EXPECT_EQ(ICAlert::compareCurrentTime(Text("not a date")), "刚刚");
    EXPECT_EQ(ICAlert::compareCurrentTime(Text("")), "时间格式错误");
    EXPECT_EQ(ICAlert::compareCurrentTime(std::nullopt), "时间格式错误");
}

TEST_F(RelativeTime, TimeTextsWithTOrAZone) {
    // 1700000000 is 2023-11-15 06:13:20 in Shanghai and 2023-11-14 22:13:20 UTC.
    EXPECT_EQ(ICAlert::compareCurrentTime(Text("2023-11-15T06:03:20")), "10分钟前");
    // A zone in the text overrides the local one: 22:03:20 UTC is ten minutes before the clock's
    // 22:13:20 UTC.
    EXPECT_EQ(ICAlert::compareCurrentTime(Text("2023-11-14 22:03:20 +0000")), "10分钟前");
    EXPECT_EQ(ICAlert::compareCurrentTime(Text("2023-11-14T22:03:20+00:00")), "10分钟前");
    // 00:13:20 at +0500 is 19:13:20 UTC on the day before, three hours back.
    EXPECT_EQ(ICAlert::compareCurrentTime(Text("2023-11-15 00:13:20 +0500")), "3小时前");
}

TEST_F(RelativeTime, LocalTextsWestOfGreenwich) {
    kit::test::setTimeZone("America/New_York");  // 2023-11-14 17:13:20 there
    EXPECT_EQ(ICAlert::compareCurrentTime(Text("2023-11-14 16:13:20")), "1小时前");
    EXPECT_EQ(ICAlert::compareCurrentTime(Text("2023-11-14 22:13:20 +0000")), "刚刚");
    // The wish time lies ahead: from 17:13:20 to 19:43:20 is two and a half hours, cut to 2.
    EXPECT_EQ(ICAlert::compareCurrentTimeForWish(Text("2023-11-14 19:43:20")), "2小时");
}

TEST_F(RelativeTime, CompareCurrentTimeForWish) {
    // This one counts the time left until a future moment. From 1440 minutes on there is no text
    // at all, and one second past the moment already reads as timed out.
    const std::pair<double, Text> cases[] = {
        {30, "0分钟"},  {59 * 60 + 59, "59分钟"}, {3600, "1小时"}, {150 * 60, "2小时"},
        {1439 * 60, "23小时"}, {1440 * 60, std::nullopt}, {2 * 86400, std::nullopt}, {-1, "已超时"},
    };
    for (const auto& [offset, text] : cases) EXPECT_EQ(ICAlert::compareCurrentTimeForWish(at(offset)), text) << offset;
    EXPECT_EQ(ICAlert::compareCurrentTimeForWish(Text("")), "很多天前");
    // Unreadable text counts as the present moment, which leaves 0 minutes.
    EXPECT_EQ(ICAlert::compareCurrentTimeForWish(Text("garbage")), "0分钟");
}

TEST_F(RelativeTime, CompareWishTimeToNow) {
    // This one looks back, so a future time is the error case. Past a day it gives none, where
    // compareCurrentTime would count days.
    const std::pair<double, Text> cases[] = {
        {60, "时间格式错误"}, {0, "0分钟前"}, {-600, "10分钟前"}, {-90 * 60, "1小时前"},
        {-1439 * 60, "23小时前"}, {-25 * 3600, std::nullopt},
    };
    for (const auto& [offset, text] : cases) EXPECT_EQ(ICAlert::compareWishTimeToNow(at(offset)), text) << offset;
    EXPECT_EQ(ICAlert::compareWishTimeToNow(std::nullopt), "时间格式错误");
}

TEST_F(RelativeTime, TextsFollowTheClock) {
    // The text is kept while the clock moves on: 600 + 3600 seconds make 70 minutes, which is cut
    // to one hour.
    std::string tenMinutesAgo = at(-600);
    EXPECT_EQ(ICAlert::compareCurrentTime(tenMinutesAgo), "10分钟前");
    advance(3600);
    EXPECT_EQ(ICAlert::compareCurrentTime(tenMinutesAgo), "1小时前");
}

TEST_F(RelativeTime, CurrentDateInTheLocalZone) {
    // One moment falls on different days in the two zones, so the date must come from the local
    // zone and not from UTC.
    EXPECT_EQ(ICAlert::getCurrentDate(), (std::array<int, 3>{2023, 11, 15}));
    kit::test::setTimeZone("America/New_York");
    EXPECT_EQ(ICAlert::getCurrentDate(), (std::array<int, 3>{2023, 11, 14}));
    // Second 0 is 19:00 on the last day of 1969 in New York.
    EXPECT_EQ(ICAlert::getCurrentDate(0), (std::array<int, 3>{1969, 12, 31}));
}

TEST(ICAlertRestTime, Boundaries) {
    // 7300 seconds are two hours and 100 seconds; the rest below the largest unit is dropped.
    const std::pair<long, const char*> cases[] = {
        {0, "不到一分钟"}, {59, "不到一分钟"}, {60, "1分钟"}, {3599, "59分钟"}, {3600, "1小时"}, {7300, "2小时"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(ICAlert::restTime(seconds), text) << seconds;
}

// The text is optional so that a table can also hold the absent value.
struct Check {
    Text text;
    bool ok;
};

TEST(ICAlertValidators, Mobile) {
    // The third digit decides: 147 and 170 pass, 154 and 171 do not. "15,12345678" has the right
    // length, so the comma alone must be enough to refuse it.
    const Check cases[] = {
        {"13812345678", true},  {"14712345678", true},  {"15012345678", true},  {"17012345678", true},
        {"17612345678", true},  {"18012345678", true},  {"15412345678", false}, {"17112345678", false},
        {"1381234567", false},  {"138123456789", false}, {"15,12345678", false}, {std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ICAlert::isValidateMobile(c.text), c.ok) << c.text.value_or("<none>");
}

TEST(ICAlertValidators, TextClasses) {
    // True means that the text passes: Chinese characters up to U+9FA5, letters, digits, "_" and
    // "-". A blank or "!" fails it, as does having no text.
    const Check spechars[] = {
        {"张三_abc-1", true}, {"龥", true}, {"\xe9\xbe\xa6", false} /* U+9FA6 */, {"张三!", false},
        {"a b", false},      {"", false},  {std::nullopt, false},
    };
    for (const auto& c : spechars) EXPECT_EQ(ICAlert::isHaveSpechars(c.text), c.ok) << c.text.value_or("<none>");

    // Narrower than the class above, since "_" is refused here.
    const Check other[] = {{"abc张", true}, {"9", true}, {"a_b", false}, {"a b", false}, {"", false}};
    for (const auto& c : other) EXPECT_EQ(ICAlert::isHaveOtherStr(c.text), c.ok) << *c.text;

    const Check letters[] = {{"abcXYZ", true}, {"ab1", false}, {"", false}, {"é", false}};
    for (const auto& c : letters) EXPECT_EQ(ICAlert::isAllLetter(c.text), c.ok) << *c.text;

    // Unlike the other classes, this one accepts empty and absent text.
    const Check numbers[] = {
        {"123", true}, {"", true}, {std::nullopt, true}, {"１２", true} /* full-width digits */,
        {"1a2", false}, {"a12", false}, {"12 ", false},
    };
    for (const auto& c : numbers) EXPECT_EQ(ICAlert::isPureNumandCharacters(c.text), c.ok) << c.text.value_or("<none>");

    EXPECT_TRUE(ICAlert::validateEmail(Text("a@b.cn")));
    EXPECT_FALSE(ICAlert::validateEmail(Text("a@b")));
    EXPECT_FALSE(ICAlert::validateEmail(std::nullopt));
}

// Without ICU's libraries the checks fail as they do when ICU reports an error, and the
// loader names the library: no pattern matches and no date is written or read; without
// its common library only ASCII digits count. Its own files bring everything back.
TEST(ICAlertValidators, WithoutIcuNothingMatchesAndOnlyAsciiDigitsCount) {
    using kit::IcuLibrary;
    // The real names are read first, because they are needed to restore the loader at the end.
    const std::string uc = kit::icuLibraryFile(IcuLibrary::uc), i18n = kit::icuLibraryFile(IcuLibrary::i18n);
    EXPECT_EQ(i18n.rfind("libicui18n.so.", 0), 0u) << i18n;
    // Results are collected in variables and compared after the real names are back, so that no
    // check runs while ICU is out of reach.
    kit::setIcuLibraryFile(IcuLibrary::i18n, "libicui18n-missing.so.0");
    const std::string why = kit::loadIcuLibrary(IcuLibrary::i18n);
    const bool matched = ICAlert::validateEmail(Text("a@b.cn"));
    const std::string written = QvText::formatDate(0, "yyyy");
    const auto read = QvText::parseDate("1970", "yyyy");
    const auto day = QvText::yearMonthDay(0);
    const bool wideDigits = ICAlert::isPureNumandCharacters(Text("１２"));  // libicuuc is there
    // Both libraries are out of reach from here on. Full-width digits need ICU's character data,
    // while ASCII digits must still be recognised.
    kit::setIcuLibraryFile(IcuLibrary::uc, "libicuuc-missing.so.0");
    const bool wideWithoutIcu = ICAlert::isPureNumandCharacters(Text("１２"));
    const bool asciiWithoutIcu = ICAlert::isPureNumandCharacters(Text("12"));
    kit::setIcuLibraryFile(IcuLibrary::uc, uc);
    kit::setIcuLibraryFile(IcuLibrary::i18n, i18n);

    EXPECT_EQ(why.rfind("cannot load libicui18n (libicui18n-missing.so.0): ", 0), 0u) << why;
    EXPECT_FALSE(matched);
    // Failure shows as a neutral value: empty text, none, or a date of three zeros.
    EXPECT_EQ(written, "");
    EXPECT_EQ(read, std::nullopt);
    EXPECT_EQ(day, (std::array<int, 3>{0, 0, 0}));
    EXPECT_TRUE(wideDigits);
    EXPECT_FALSE(wideWithoutIcu);
    EXPECT_TRUE(asciiWithoutIcu);
    EXPECT_TRUE(ICAlert::validateEmail(Text("a@b.cn")));
    // This case sets no zone, so second 0 may fall in 1969 or in 1970.
    EXPECT_GE(QvText::yearMonthDay(0)[0], 1969);
}

TEST(ICAlertTags, SplitsTheTagList) {
    using List = std::vector<std::string>;
    // The first and last characters are dropped and the rest is split between tags, which costs
    // the first tag its "}" while the last one keeps it.
    EXPECT_EQ(ICAlert::getTagsArray("[{a},{b}]"), (List{"{a", "{b}"}));
    EXPECT_EQ(ICAlert::getTagsArray("[ {x:1}, {y:2} ]"), (List{"{x:1", "{y:2}"}));
    EXPECT_EQ(ICAlert::getTagsArray(""), std::nullopt);
    EXPECT_EQ(ICAlert::getTagsArray("x"), (List{""}));  // too short to drop two characters
}

TEST(ICAlertUuid, StandardForm) {
    std::string uuid = ICAlert::getUniqueStrByUUID();
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_TRUE(QvText::fullMatch("[0-9A-F-]{36}", uuid)) << uuid;
}

}  // namespace
