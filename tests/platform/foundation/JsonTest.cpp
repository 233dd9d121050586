/*
 * Checks the JSON helpers against nlohmann values in three ways. The value readers take any kind
 * of value and yield a converted result or a fallback, and the member readers must give the same
 * answers once that value sits inside an object. Parsing reports bad or too deeply nested input as
 * an empty optional, never as an exception, and writing turns a value back into text. The depth
 * tests build their input with a small generator, so they follow the limit constant.
 */
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace kit {
namespace {

// One input value with the answer expected from each reader. The answers are independent: the text
// "YES" reads as true although its integer is 0, so a flag can't be derived from the integer.
struct Reading {
    const char* what;
    Json value;
    bool missing;
    std::string text;
    int64_t integer;
    double real;
    bool flag;
};

// Every reader on every kind of value: numbers or numeric text are read, anything
// else gives the fallback (0, "", false) and nothing throws.
TEST(JsonReadersTest, AcceptNumbersAndNumericTextAndNeverThrow) {
    // Integers out of range are clamped and fractions cut towards zero: 18446744073709551615 and
    // 1e30 both read as the int64 maximum, 2.5 as 2 and "-3.75" as -3. Text is read up to the
    // first character that doesn't fit, so " 12abc" gives 12, yet its text comes back whole,
    // leading space included.
    const Reading table[] = {
        {"null", nullptr, true, "", 0, 0, false},
        {"empty text", "", true, "", 0, 0, false},
        {"integer", 42, false, "42", 42, 42, true},
        {"negative", -7, false, "-7", -7, -7, true},
        {"unsigned", 18446744073709551615ull, false, "18446744073709551615", std::numeric_limits<int64_t>::max(),
         18446744073709551615.0, true},
        {"huge double", 1e30, false, "1e+30", std::numeric_limits<int64_t>::max(), 1e30, true},
        {"huge negative double", -1e30, false, "-1e+30", std::numeric_limits<int64_t>::min(), -1e30, true},
        {"whole double", 3.0, false, "3", 3, 3, true},
        {"fraction", 2.5, false, "2.5", 2, 2.5, true},
        {"true", true, false, "1", 1, 1, true},
        {"false", false, false, "0", 0, 0, false},
        {"numeric text", " 12abc", false, " 12abc", 12, 12, true},
        {"signed text", "-3.75", false, "-3.75", -3, -3.75, true},
        {"word", "abc", false, "abc", 0, 0, false},
        {"YES", "YES", false, "YES", 0, 0, true},
        {"huge text", "99999999999999999999999", false, "99999999999999999999999",
         std::numeric_limits<int64_t>::max(), 1e23, true},
        {"array", Json::array({1, 2}), false, "[1,2]", 0, 0, false},
        {"object", Json{{"a", 1}}, false, "{\"a\":1}", 0, 0, false},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(isMissing(r.value), r.missing);
        EXPECT_EQ(textValue(r.value), r.text);
        EXPECT_EQ(intValue(r.value), r.integer);
        EXPECT_DOUBLE_EQ(doubleValue(r.value), r.real);
        EXPECT_EQ(boolValue(r.value), r.flag);

        // The same through an object's member, and with the member absent.
        Json object{{"k", r.value}};
        // Null and empty text count as missing even when the key is present, so a present key
        // alone doesn't make a member usable.
        EXPECT_EQ(isMissing(object, "k"), r.missing);
        EXPECT_EQ(jsonText(object, "k"), r.text);
        EXPECT_EQ(jsonInt(object, "k"), r.integer);
        EXPECT_DOUBLE_EQ(jsonDouble(object, "k"), r.real);
        EXPECT_EQ(jsonBool(object, "k"), r.flag);
        EXPECT_TRUE(isMissing(object, "absent"));
        EXPECT_EQ(jsonInt(object, "absent", 5), 5);
        EXPECT_EQ(jsonText(object, "absent", "(null)"), "(null)");
        EXPECT_EQ(jsonOptText(object, "absent"), std::nullopt);

        // A value that is no object has no members.
        EXPECT_EQ(member(r.value, "k"), nullptr);
        EXPECT_EQ(jsonText(r.value, "k", "fallback"), "fallback");
        EXPECT_EQ(jsonInt(r.value, "k", 9), 9);
        EXPECT_FALSE(jsonBool(r.value, "k"));
    }
    // The optional reader is where null and empty text part ways: null gives no value, while empty
    // text is returned as a real, empty string.
    EXPECT_EQ(jsonOptText(Json{{"k", nullptr}}, "k"), std::nullopt);
    EXPECT_EQ(jsonOptText(Json{{"k", ""}}, "k"), "");
}

TEST(JsonReadersTest, ParseAndWrite) {
    // The extra parentheses are needed because the preprocessor would split the macro's arguments
    // at the comma inside the braces.
    EXPECT_EQ(parseJson("{\"state\":1}"), (Json{{"state", 1}}));
    EXPECT_EQ(parseJson("\"text\""), Json("text"));
    EXPECT_EQ(parseJson("{\"state\":"), std::nullopt);
    EXPECT_EQ(parseJson(""), std::nullopt);
    EXPECT_EQ(parseJson("<html>"), std::nullopt);
    EXPECT_EQ(toJsonText(Json{{"a", "小"}}), "{\"a\":\"小\"}");
    // The byte 0xFF can't occur in valid UTF-8, and nlohmann's default dump throws on it. The
    // expected bytes EF BF BD are U+FFFD, the replacement character.
    EXPECT_EQ(toJsonText(Json(std::string("bad \xff"))), "\"bad \xEF\xBF\xBD\"");  // replaced, no throw
}

// `levels` arrays (or objects "{"r":…}") around `inner`.
std::string nested(int levels, bool objects = false, const std::string& inner = "1") {
    // For example, nested(2, true) gives {"r":{"r":1}}, and zero levels give the inner text alone.
    const std::string open = objects ? "{\"r\":" : "[", close = objects ? "}" : "]";
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += inner;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}

// A document nested deeper than the limit is refused before it is built, so that
// reading, copying or writing it can never overflow the stack.
TEST(JsonReadersTest, DocumentsNestedTooDeeplyAreRefused) {
    // Wrapping adds a level: 3000 objects inside the "reason" member make a depth of 3001. The
    // fixed-size cases therefore expect a limit below that, while the others move with the
    // constant.
    const int limit = kJsonMaxDepth;
    struct Case {
        const char* what;
        std::string text;
        bool parses;
    } cases[] = {
        {"arrays at the limit", nested(limit), true},
        {"arrays one deeper", nested(limit + 1), false},
        {"a reply a few thousand deep", "{\"state\":1,\"d\":" + nested(5000) + "}", false},
        {"objects at the limit", nested(limit, true), true},
        {"objects one deeper", nested(limit + 1, true), false},
        {"brackets inside texts do not count", "[\"" + nested(500) + "\"]", true},
        {"an escaped quote keeps the text open", "[\"\\\"" + nested(500) + "\"]", true},
        {"a deep reason", "{\"state\":0,\"reason\":" + nested(3000, true) + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each text here is well-formed JSON, so depth is the only ground for refusal and the
        // quick depth check must agree with the parser.
        EXPECT_EQ(jsonDepthWithin(c.text), c.parses);
        auto parsed = parseJson(c.text);
        EXPECT_EQ(parsed.has_value(), c.parses);
        if (parsed) {
            EXPECT_FALSE(toJsonText(*parsed).empty());
        }
    }
    // The second argument replaces the default limit, and the limit is inclusive: 10 levels pass
    // at 10, 11 don't.
    EXPECT_TRUE(parseJson(nested(10), 10));
    EXPECT_FALSE(parseJson(nested(11), 10));
}

TEST(JsonReadersTest, ScalarTextTakesNoStructures) {
    // Unlike jsonText, which writes an array out as "[1,2]", this reader gives nothing for arrays
    // and objects. Numbers and booleans still become text, true as "1", and null is treated like
    // an absent member.
    Json reply = {{"t", "失败"}, {"n", 7}, {"b", true}, {"a", Json::array({"x"})}, {"o", {{"k", 1}}}, {"z", nullptr}};
    EXPECT_EQ(jsonScalarText(reply, "t"), "失败");
    EXPECT_EQ(jsonScalarText(reply, "n"), "7");
    EXPECT_EQ(jsonScalarText(reply, "b"), "1");
    EXPECT_EQ(jsonScalarText(reply, "a"), std::nullopt);
    EXPECT_EQ(jsonScalarText(reply, "o"), std::nullopt);
    EXPECT_EQ(jsonScalarText(reply, "z"), std::nullopt);
    EXPECT_EQ(jsonScalarText(reply, "missing"), std::nullopt);
}

}  // namespace
}  // namespace kit
