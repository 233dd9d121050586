// Colours, geometry, UTF-16 text helpers, attributed text and text measurement.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace kit {
namespace {

// The wanted values spell out what parseHex accepts: spaces around the text, an optional "#" or
// "0x", and 3, 4, 6 or 8 digits. In the short forms each digit is doubled, so "#f008" reads as ff,
// 00, 00 and alpha 88. Alpha comes last. Other lengths, such as the five digits of "#12345", and
// non-hex letters give no value.
TEST(Color, ParsesHexForms) {
    struct Case {
        const char* text;
        std::optional<Color> want;
    } cases[] = {
        {"2b2138", Color::rgb(0x2b, 0x21, 0x38)},
        {"#FF4D84", Color::rgb(255, 0x4d, 0x84)},
        {"  #1E97DE ", Color::rgb(0x1e, 0x97, 0xde)},
        {"fff", Color::rgb(255, 255, 255)},
        {"#f008", Color::rgb(255, 0, 0, 0x88 / 255.0)},
        {"11223380", Color::rgb(0x11, 0x22, 0x33, 0x80 / 255.0)},
        {"0xa8a8a8", Color::rgb(0xa8, 0xa8, 0xa8)},
        {"", std::nullopt},
        {"#12345", std::nullopt},
        {"zzzzzz", std::nullopt},
        {"#", std::nullopt},
    };
    for (auto& c : cases) {
        auto got = Color::parseHex(c.text);
        // Stops here on a mismatch, because the block below reads c.want after checking only got.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got) {
            // The channels are fractions of 255, so they are compared with a small tolerance.
            EXPECT_NEAR(got->r, c.want->r, 1e-9) << c.text;
            EXPECT_NEAR(got->g, c.want->g, 1e-9) << c.text;
            EXPECT_NEAR(got->b, c.want->b, 1e-9) << c.text;
            EXPECT_NEAR(got->a, c.want->a, 1e-9) << c.text;
        }
    }
}

TEST(Color, HexWithAlphaKeepsEightDigitAlphaAndGivesClearForGarbage) {
    // The second argument fills in the alpha only when the text carries none. With eight digits
    // the text's own alpha wins: 80 gives 128 / 255, about 0.502, not 0.7.
    EXPECT_DOUBLE_EQ(Color::hex("2b2138", 0.7).a, 0.7);
    EXPECT_DOUBLE_EQ(Color::hex("0x2b2138", 0.7).a, 0.7);
    EXPECT_NEAR(Color::hex("2b213880", 0.7).a, 0x80 / 255.0, 1e-9);
    // Unlike parseHex, hex has no way to report failure, so unreadable text turns into the clear
    // colour.
    EXPECT_TRUE(Color::hex("not a colour").isClear());
}

TEST(Geometry, RectContainsIsHalfOpenAndIntersectionIsExact) {
    // Covers x and y from 10 up to 30. The left and top edges belong to the rectangle, the right
    // and bottom ones do not, so two rectangles side by side never both claim a point.
    Rect r{10, 10, 20, 20};
    EXPECT_TRUE(r.contains(Point{10, 10}));
    EXPECT_FALSE(r.contains(Point{30, 20}));
    EXPECT_FALSE(r.contains(Point{20, 30}));
    // The overlap runs in x from 20 to 30 and in y from 10 to 15, which gives 10 by 5.
    EXPECT_EQ(r.intersection({20, 0, 100, 15}), (Rect{20, 10, 10, 5}));
    // The two rectangles meet only at the corner (30, 30), which counts as no overlap.
    EXPECT_TRUE(r.intersection({30, 30, 5, 5}).isEmpty());
    // The insets are given as top, left, bottom, right: x is 10 + 2, y is 10 + 1, the width 20 - 2
    // - 4 = 14 and the height 20 - 1 - 3 = 16.
    EXPECT_EQ(r.inset({1, 2, 3, 4}), (Rect{12, 11, 14, 16}));
}

TEST(Geometry, TransformRoundTrips) {
    // Unequal scales together with a rotation make the order of the steps matter, so an inverse
    // that undid them in the wrong order would miss the starting point.
    auto t = AffineTransform::scale(2, 3).rotated(0.5).translated(10, -4);
    Point p{3, 7};
    Point back = t.inverted().apply(t.apply(p));
    EXPECT_NEAR(back.x, p.x, 1e-9);
    EXPECT_NEAR(back.y, p.y, 1e-9);
}

TEST(TextUtf16, LengthsAndOffsetsCountSurrogatePairs) {
    const std::string s = "a中😀b";  // 1 + 1 + 2 + 1 units
    EXPECT_EQ(text::utf16Length(s), 5u);
    EXPECT_EQ(text::codePointCount(s), 4u);
    EXPECT_EQ(text::utf8Offset(s, 2), 4u);           // after "a中"
    // Ranges are a start and a length in UTF-16 units. The emoji starts at unit 2 and takes both
    // units of its surrogate pair.
    EXPECT_EQ(text::substr(s, {2, 2}), "😀");
    EXPECT_EQ(*text::replace(s, {1, 3}, "X"), "aXb");
    // An empty range at the very end, unit 5 of 5, is valid and appends.
    EXPECT_EQ(*text::replace(s, {5, 0}, "!"), "a中😀b!");
    // Units 4 to 6 run past the length of 5. Such a range is refused rather than clamped, and so
    // is an empty one that starts beyond the end.
    EXPECT_FALSE(text::replace(s, {4, 2}, "").has_value());
    EXPECT_FALSE(text::replace(s, {6, 0}, "").has_value());
}

TEST(TextUtf16, InvalidBytesDecodeAsReplacementWithoutOverrun) {
    std::string bad = "ab\xE4\xB8";  // a truncated three-byte sequence
    // Each of the two stray bytes counts as one code point of its own, next to "a" and "b".
    EXPECT_EQ(text::codePointCount(bad), 4u);
    size_t pos = 2;
    // A bad byte moves the position on by one only, from 2 to 3, so a decoding loop makes progress
    // and stays within the string.
    EXPECT_EQ(text::decode(bad, pos), char32_t(0xFFFD));
    EXPECT_EQ(pos, 3u);
}

TEST(AttributedText, SpansResolveOverlappingRuns) {
    AttributedString s("我同意用户协议");
    TextAttributes red;
    red.color = Color::red();
    // Units 3 to 7, the last four of the seven characters.
    s.addAttributes({3, 4}, red);
    TextAttributes under;
    under.underline = true;
    s.addAttributes({5, 10}, under);  // clamped to the end
    auto spans = s.spans(Font::system(12), Color::black());
    // The runs cut the text at units 3 and 5: black, red, then red with an underline. The begin
    // and end of a span are byte offsets, 0, 9, 15 and 21 here, as each character takes three
    // bytes.
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(s.text().substr(spans[0].begin, spans[0].end - spans[0].begin), "我同意");
    EXPECT_EQ(spans[0].color, Color::black());
    EXPECT_EQ(spans[1].color, Color::red());
    EXPECT_FALSE(spans[1].underline);
    EXPECT_TRUE(spans[2].underline);
    // The later run sets only the underline, so the red from the earlier run shows through.
    EXPECT_EQ(spans[2].color, Color::red());
    EXPECT_EQ(s.text().substr(spans[2].begin), "协议");
}

TEST(TextMeasure, ChineseTextHasAPlausibleSize) {
    Font f = Font::named("FZLTHJW--GB1-0", 14);
    Size one = measureText("亲,网络异常,请重试", f);
    // Ten characters of 14 points, most of them full width, on one line.
    EXPECT_GT(one.width, 14 * 6);
    EXPECT_LT(one.width, 14 * 11);
    EXPECT_GE(one.height, 14);
    EXPECT_LT(one.height, 14 * 2);
    Size wrapped = measureText("亲,网络异常,请重试", f, 60);
    EXPECT_LE(wrapped.width, 60);
    // Eight full-width characters of 14 points need about 112 points, so a width of 60 forces at
    // least two lines.
    EXPECT_GE(wrapped.height, 2 * one.height);
    Size capped = measureText("亲,网络异常,请重试", f, 60, 2);
    // The last argument caps the number of lines. The strict comparison holds only if the free
    // layout needs more than two.
    EXPECT_LT(capped.height, wrapped.height);
    // Empty text measures zero in height as well, not one empty line.
    EXPECT_EQ(measureText("", f), (Size{0, 0}));
}

TEST(TextMeasure, LatinWordsWrapWholeAndHardBreaksCount) {
    Font f = Font::system(10);
    Size s = measureText("hello world", f, 40);
    EXPECT_LE(s.width, 40);
    // No width is given, so the three lines come from the line breaks alone. The tolerance of 1
    // leaves room for rounding.
    Size lines = measureText("a\nb\nc", f);
    EXPECT_NEAR(lines.height, 3 * measureText("a", f).height, 1);
}

TEST(ImageTest, ReadsSizesFromHeadersAndMissingNamesAreEmpty) {
    // A PNG header for 4 x 6 pixels.
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x06", 24);
    // The data ends after the width and height fields, so the size has to come from the header
    // without any pixels. At scale 2, 4 by 6 pixels become 2 by 3 points.
    Image img = Image::fromData(png, 2);
    ASSERT_FALSE(img.isEmpty());
    EXPECT_EQ(img.size(), (Size{2, 3}));
    EXPECT_TRUE(Image::fromData("not an image").isEmpty());
    EXPECT_TRUE(Image::named("no_such_image_anywhere").isEmpty());
    EXPECT_TRUE(Image::named("").isEmpty());
    Image clear = Image::solid(Color::clear(), {1, 1}, 2);
    // One point at scale 2 is two pixels, while size() stays in points.
    EXPECT_EQ(clear.pixelWidth(), 2);
    EXPECT_EQ(clear.size(), (Size{1, 1}));
    ASSERT_NE(clear.bitmap(), nullptr);
    EXPECT_EQ(clear.bitmap()->pixels[0], 0u);
}

}  // namespace
}  // namespace kit
