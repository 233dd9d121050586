/*
 * Checks how Chinese, Latin and mixed names become sort keys and letter sections. The lookup of a
 * single character's initial comes first, then the key of a whole name, read from
 * ReturnSortChineseArrar with a one-name list so that no ordering is involved. The later cases
 * pass several names and compare the section letters, the grouped names and the flat list, all of
 * which follow from those keys. The cases share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UtilHelper/Other/ChineseString.h"

namespace {

using Names = std::vector<std::string>;

// The lookup takes one UTF-16 unit. 0x4DFF and 0x9FA6 lie just outside the range 0x4E00 to 0x9FA5,
// and 0xD83D with 0xDE00 are the two halves of a surrogate pair, so they all give '#'.
TEST(HanziInitialLetter, TellingRows) {
    const std::pair<char16_t, char> cases[] = {
        {u'一', 'y'}, {u'丁', 'd'}, {u'三', 's'}, {u'张', 'z'}, {u'李', 'l'}, {u'王', 'w'},
        {u'阿', 'a'}, {u'的', 'd'}, {u'龥', 'y'}, {u'周', 'z'}, {u'兙', 's'},
        {u'A', '#'},  {u'1', '#'},  {u' ', '#'},  {0x4DFF, '#'}, {0x9FA6, '#'}, {0xD83D, '#'}, {0xDE00, '#'},
    };
    for (const auto& [unit, letter] : cases) EXPECT_EQ(hanziInitialLetter(unit), letter) << int(unit);
}

// No pinyin syllable begins with i, u or v, so one of these letters would mean a wrong reading.
// ASSERT stops at the first bad character instead of reporting up to 20902 of them.
TEST(HanziInitialLetter, EveryIdeographHasALetterOtherThanIUV) {
    for (char16_t unit = 0x4E00; unit <= 0x9FA5; ++unit) {
        char letter = hanziInitialLetter(unit);
        ASSERT_TRUE(letter >= 'a' && letter <= 'z' && letter != 'i' && letter != 'u' && letter != 'v')
            << std::hex << int(unit) << " " << letter;
    }
}

TEST(ChineseStringSort, KeysOfChineseLatinAndMixedNames) {
    // The key has one character per UTF-16 unit, so "😀" gives "##". A name of Latin letters alone
    // is capitalised instead, while one digit turns the whole of "Tom2" into "####".
    const std::pair<const char*, const char*> cases[] = {
        {"张三", "ZS"}, {"李四", "LS"}, {"Tom", "Tom"}, {"tom", "Tom"}, {"TOM", "Tom"}, {"123", "###"},
        {"王五", "WW"}, {"A张", "#Z"},  {"Tom2", "####"}, {" 张三 ", "ZS"}, {"\t张三\n", "ZS"},
        {"\xe9\xbe\xa5", "Y"} /* U+9FA5 */, {"\xe9\xbe\xa6", "#"} /* U+9FA6 */, {"😀", "##"}, {"   ", ""},
    };
    for (const auto& [name, key] : cases) {
        auto sorted = ChineseString::ReturnSortChineseArrar({name});
        ASSERT_EQ(sorted.size(), 1u);
        EXPECT_EQ(sorted[0].pinYin, key) << name;
    }
}

// The first character of a name reads as a surname: 曾 is céng in a word but Zēng as a
// name; a two-character surname goes before its first character alone; elsewhere in the
// name the character keeps its common reading.
TEST(ChineseStringSort, AFirstCharacterTakesItsSurnameReading) {
    const std::pair<const char*, const char*> cases[] = {
        {"曾小明", "ZXM"}, {"单田芳", "STF"}, {"解缙", "XJ"},   {"查理", "ZL"},   {"仇英", "QY"},
        {"区小明", "OXM"}, {"朴树", "PS"},    {"翟志刚", "ZZG"}, {"覃", "Q"},      {"秘书", "BS"},
        {"召南", "SN"},    {"种师道", "CSD"}, {"繁钦", "PQ"},    {"句践", "GJ"},   {"折克行", "SKX"},
        {"隗嚣", "WX"},    {"佴", "N"},       {"重耳", "CE"},    {"祭遵", "ZZ"},   {"郇", "X"},
        {"乜", "N"},       {"粘", "N"},       {"蕃", "P"},       {"单于", "CY"},   {"尉迟恭", "YCG"},
        {"尉缭", "WL"},    {"万俟", "MQ"},    {"万里", "WL"},    {"澹台灭明", "TTMM"},
        {"小曾", "XC"},    {"阿曾", "AC"},    {" 曾 ", "Z"},     {"A曾", "#C"},    {"曾2", "Z#"},
    };
    for (const auto& [name, key] : cases) {
        auto sorted = ChineseString::ReturnSortChineseArrar({name});
        ASSERT_EQ(sorted.size(), 1u);
        EXPECT_EQ(sorted[0].pinYin, key) << name;
    }
    // By their common readings 曾 and 查 would both fall under C. As surnames they give ZXM and ZL,
    // which leaves 陈晨 alone there.
    Names names = {"曾小明", "陈晨", "查理", "单田芳", "邓丽"};
    EXPECT_EQ(ChineseString::IndexArray(names), (Names{"C", "D", "S", "Z"}));
    EXPECT_EQ(ChineseString::LetterSortArray(names),
              (std::vector<Names>{{"陈晨"}, {"邓丽"}, {"单田芳"}, {"查理", "曾小明"}}));  // ZL < ZXM
}

TEST(ChineseStringSort, SectionsOfTheTellingExample) {
    Names names = {"张三", "李四", "Tom", "123", "王五"};
    // "#" comes first because its code is below that of the letters.
    EXPECT_EQ(ChineseString::IndexArray(names), (Names{"#", "L", "T", "W", "Z"}));
    EXPECT_EQ(ChineseString::LetterSortArray(names),
              (std::vector<Names>{{"123"}, {"李四"}, {"Tom"}, {"王五"}, {"张三"}}));
    EXPECT_EQ(ChineseString::SortArray(names), (Names{"123", "李四", "Tom", "王五", "张三"}));
}

TEST(ChineseStringSort, TrimmedNamesAndMixedSections) {
    // "tom" is filed under T by its capitalised key, but the section returns the name as it was
    // typed. Outer blanks, in contrast, are gone from the returned name.
    Names names = {" 张三 ", "tom", "Tom2", "周山", "阿里", "Bob", "bill"};
    EXPECT_EQ(ChineseString::IndexArray(names), (Names{"#", "A", "B", "T", "Z"}));
    auto sections = ChineseString::LetterSortArray(names);
    ASSERT_EQ(sections.size(), 5u);
    EXPECT_EQ(sections[0], (Names{"Tom2"}));
    EXPECT_EQ(sections[1], (Names{"阿里"}));
    EXPECT_EQ(sections[2], (Names{"bill", "Bob"}));  // keys "Bill" < "Bob"
    EXPECT_EQ(sections[3], (Names{"tom"}));
    EXPECT_EQ(sections[4], (Names{"张三", "周山"}));  // equal keys keep the input order
}

TEST(ChineseStringSort, EmptyInputsAndBlankNames) {
    EXPECT_TRUE(ChineseString::IndexArray({}).empty());
    EXPECT_TRUE(ChineseString::LetterSortArray({}).empty());
    // A name that is blank after trimming has no letter; it joins "#".
    Names names = {"123", "  ", "李四"};
    EXPECT_EQ(ChineseString::IndexArray(names), (Names{"#", "L"}));
    // The empty key sorts before "###", so the blank name leads the section, and both names share
    // one "#" instead of opening two.
    EXPECT_EQ(ChineseString::LetterSortArray(names), (std::vector<Names>{{"", "123"}, {"李四"}}));
}

TEST(ChineseStringSort, RemoveSpecialCharacterKeepsEveryText) {
    for (const char* text : {"", "abc", "张三!@#", " x "}) EXPECT_EQ(ChineseString::RemoveSpecialCharacter(text), text);
}

}  // namespace
