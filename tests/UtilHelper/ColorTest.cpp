/*
 * Checks two hex colour readers and the text form of a colour. colorWithHexString takes 3, 4, 6 or
 * 8 digits once "#" is removed and gives no colour for the other lengths tried here.
 * colorFromHexString takes its alpha as an argument and still returns a colour for empty or
 * unreadable text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "UtilHelper/Other/QvUtil.h"
#include "UtilHelper/Other/UIColor_Extension.h"
#include "platform/ui/Color.h"

namespace {

// An absent colour means that the text must be refused.
struct HexCase {
    const char* text;
    std::optional<kit::Color> colour;
};

TEST(ColorWithHexString, FormsLengthsAndBadInput) {
    const kit::Color white(1, 1, 1, 1);
    // Short forms double each digit, so "a8f" reads as AA, 88, FF. In "0F00" the digits are alpha
    // 0, red F, green 0 and blue 0.
    const HexCase cases[] = {
        {"fff", white},
        {"#FFF", white},
        {"FFFFFF", white},
        {"#ffffffff", white},
        {"0F00", kit::Color(1, 0, 0, 0)},                  // alpha first
        {"80FF0000", kit::Color(1, 0, 0, 128 / 255.0)},
        {"#00000000", kit::Color(0, 0, 0, 0)},
        {"##000000", kit::Color(0, 0, 0, 1)},              // every "#" goes
        {"2b2138", kit::Color(43 / 255.0, 33 / 255.0, 56 / 255.0, 1)},
        {"#2B2138", kit::Color(43 / 255.0, 33 / 255.0, 56 / 255.0, 1)},
        {"a8f", kit::Color(0xAA / 255.0, 0x88 / 255.0, 1, 1)},
        {"12345", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"1234567", std::nullopt},
        {"FFFFFFFFF", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto colour = UIColor_Extension::colorWithHexString(c.text);
        // Presence is compared first, so that a refused text never reaches the component checks,
        // which dereference both optionals.
        ASSERT_EQ(colour.has_value(), c.colour.has_value());
        if (!colour) continue;
        EXPECT_DOUBLE_EQ(colour->r, c.colour->r);
        EXPECT_DOUBLE_EQ(colour->g, c.colour->g);
        EXPECT_DOUBLE_EQ(colour->b, c.colour->b);
        EXPECT_DOUBLE_EQ(colour->a, c.colour->a);
    }
}

TEST(ColorWithHexString, ComponentsAndDescription) {
    // The numbers are start, length and component index. A single digit is doubled: "F" becomes
    // FF, which is 255 / 255.
    EXPECT_DOUBLE_EQ(UIColor_Extension::colorComponentFrom("F", 0, 1, 1), 1.0);
    EXPECT_DOUBLE_EQ(UIColor_Extension::colorComponentFrom("80", 0, 2, 0), 128 / 255.0);
    EXPECT_DOUBLE_EQ(UIColor_Extension::colorComponentFrom("FF", 0, 2, 4), 0.0);  // no such component
    EXPECT_DOUBLE_EQ(UIColor_Extension::colorComponentFrom("FF", 5, 2, 1), 0.0);  // outside the text
    EXPECT_EQ(UIColor_Extension::stringWithColor(kit::Color(1, 1, 1, 1)), "[255,255,255,1.000000]");
    // Alpha 0x80 is 128 / 255, written with six decimals, while red, green and blue are written on
    // the 0 to 255 scale.
    EXPECT_EQ(UIColor_Extension::stringWithColor(UIColor_Extension::colorWithHexString("802b2138")),
              "[43,33,56,0.501961]");
    EXPECT_EQ(UIColor_Extension::stringWithColor(std::nullopt), "");
}

TEST(QvUtilColour, ColorFromHexStringReadsRRGGBB) {
    kit::Color c = QvUtil::colorFromHexString("#2b2138", 0.7);
    EXPECT_DOUBLE_EQ(c.r * 255, 43);
    EXPECT_DOUBLE_EQ(c.g * 255, 33);
    EXPECT_DOUBLE_EQ(c.b * 255, 56);
    EXPECT_DOUBLE_EQ(c.a, 0.7);
    EXPECT_EQ(QvUtil::colorFromHexString("2B2138", 1), QvUtil::colorFromHexString("##2b2138", 1));
    // Text without a hex digit counts as the number 0, which is black, and the alpha passed in
    // still applies.
    EXPECT_EQ(QvUtil::colorFromHexString("", 1), kit::Color(0, 0, 0, 1));
    EXPECT_EQ(QvUtil::colorFromHexString("zz", 0.5), kit::Color(0, 0, 0, 0.5));
    EXPECT_EQ(QvUtil::colorFromHexString("FFFFFFFFFFFF", 1), kit::Color(1, 1, 1, 1));  // saturates
}

}  // namespace
