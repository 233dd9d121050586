#include "platform/net/ImageCache.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/net/HttpClient.h"
#include "tests/support/Await.h"
#include "tests/support/FailingAllocations.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/HeldReply.h"
#include "tests/support/TestEnv.h"
#include "tests/support/TestImages.h"
#include "tests/support/UserFolder.h"

namespace kit {
namespace {

using test::Arrival;
using test::CannedReply;
using test::FixtureServer;
using test::jpegBytes;
using test::pngBytes;
namespace fs = std::filesystem;

// A 2x1 PNG: opaque red, then blue at half opacity.
std::string twoPixelPng() { return pngBytes(2, 1, {255, 0, 0, 255, 0, 0, 255, 128}); }

test::PngKind pngKind(int colorType, int bitDepth, bool interlaced = false, double gamma = 0,
                      std::vector<std::vector<uint8_t>> palette = {}, std::vector<uint16_t> transparent = {}) {
    return {colorType, bitDepth, interlaced, gamma, std::move(palette), std::move(transparent)};
}

uint8_t channel(uint32_t px, int shift) { return uint8_t((px >> shift) & 0xFF); }

TEST(ImageDecoding, DecodesPngAndJpegIntoPremultipliedArgb) {
    std::string error;
    auto png = decodeImage(twoPixelPng(), &error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(png->width, 2);
    EXPECT_EQ(png->height, 1);
    EXPECT_EQ(png->stride(), 8);
    EXPECT_EQ(png->pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(png->pixel(1, 0), 0x80000080u);  // blue premultiplied by 128/255
    EXPECT_FALSE(png->opaque);

    auto jpeg = decodeImage(jpegBytes(16, 8, 0, 200, 40), &error);
    ASSERT_TRUE(jpeg) << error;
    EXPECT_EQ(jpeg->width, 16);
    EXPECT_EQ(jpeg->height, 8);
    uint32_t px = jpeg->pixel(7, 3);
    EXPECT_EQ(channel(px, 24), 255);
    EXPECT_NEAR(channel(px, 16), 0, 4);
    EXPECT_NEAR(channel(px, 8), 200, 4);
    EXPECT_NEAR(channel(px, 0), 40, 4);
    EXPECT_TRUE(jpeg->opaque);  // a JPEG has no alpha: it hides what lies under it
}

TEST(ImageDecoding, RejectsWhatItCannotDecode) {
    std::string png = twoPixelPng();
    std::string jpeg = jpegBytes(8, 8, 1, 2, 3);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "<html>not found</html>"},
        {"gif", "GIF89a\1\0\1\0"},
        {"cut PNG", png.substr(0, png.size() / 2)},
        {"cut JPEG", jpeg.substr(0, 40)},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(decodeImage(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// A decode told to stop gives up before its next row, whatever the picture: the worker goes
// back to the pictures still wanted. Untold, the same bytes decode.
TEST(ImageDecoding, StopsWhenToldBeforeItsNextRow) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"PNG", test::blackPng(64, 48)},
        {"interlaced PNG averaged down", test::pngOfKind(64, 48, pngKind(PNG_COLOR_TYPE_RGB, 8, true),
                                                          [](int x, int y, int) { return unsigned((x + y) & 255); })},
        {"JPEG", jpegBytes(64, 48, 10, 20, 30)},
    };
    const ImageFit small{8, 6};
    for (const auto& c : cases) {
        std::atomic<bool> stop{false};
        std::string error;
        EXPECT_TRUE(decodeImage(c.bytes, &error, small, &stop)) << c.name << ": " << error;
        stop = true;
        EXPECT_FALSE(decodeImage(c.bytes, &error, small, &stop)) << c.name;
        EXPECT_NE(error.find("stopped"), std::string::npos) << c.name << ": " << error;
    }
}

// Pictures from outside declare their size in a header of a few bytes: those over the
// pixel budget are refused before anything is allocated for them.
TEST(ImageDecoding, RefusesPicturesOverThePixelBudget) {
    ASSERT_EQ(imagePixelBudget(), 4096u * 4096u);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"JPEG declaring 32000x32000", test::jpegDeclaring(32000, 32000)},
        {"PNG of 30000x30000", test::blackPng(30000, 30000)},
        {"PNG of 4097x4096", test::blackPng(4097, 4096)},
    };
    for (const auto& c : cases) {
        ASSERT_LT(c.bytes.size(), 200u * 1024) << c.name;
        std::string error;
        EXPECT_FALSE(decodeImage(c.bytes, &error)) << c.name;
        EXPECT_NE(error.find("too large"), std::string::npos) << c.name << ": " << error;
    }
    auto edge = decodeImage(test::blackPng(4096, 4096));
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->pixel(4095, 4095), 0xFF000000u);

    // The budget is a setting (of this case's context).
    setImagePixelBudget(16 * 16);
    EXPECT_TRUE(decodeImage(jpegBytes(16, 16, 1, 2, 3)));
    EXPECT_FALSE(decodeImage(jpegBytes(17, 16, 1, 2, 3)));
    setImagePixelBudget(0);  // 0 gives the default
    EXPECT_EQ(imagePixelBudget(), kDefaultImagePixelBudget);
}

// A sequential JPEG decoded at a reduced scale for the size it is shown at holds the
// pixels of that scale: a photo of a modern camera, over the budget at full size, is
// decoded for its fit. What holds every pixel it declares (a PNG, a progressive JPEG, a
// JPEG at full size) is still refused, and so is a header of more than 16 times the
// budget (the work of reading its blocks), whatever its scale.
TEST(ImageDecoding, AJpegDecodedScaledDownIsHeldToTheBudgetAtItsScale) {
    ASSERT_EQ(imagePixelBudget(), 4096u * 4096u);
    const std::string photo = jpegBytes(8000, 8000, 60, 140, 210);
    const ImageFit wall{640, 640};
    std::string error;
    auto decoded = decodeImage(photo, &error, wall);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->sourceWidth, 8000);
    EXPECT_EQ(decoded->width, 1000) << "an eighth";
    EXPECT_EQ(decoded->height, 1000);
    const uint32_t px = decoded->pixel(500, 500);
    EXPECT_NEAR(int((px >> 16) & 0xFF), 60, 4);
    EXPECT_NEAR(int(px & 0xFF), 210, 4);
    EXPECT_GT(decodingBytes(photo, wall), 0u);
    EXPECT_LT(decodingBytes(photo, wall), 16u << 20);

    // The rule at a budget of 64 x 64 pixels (16 times that: 256 x 256).
    setImagePixelBudget(64 * 64);
    const ImageFit small{32, 32};
    struct Case {
        const char* name;
        std::string bytes;
        ImageFit fit;
        bool decoded;
    } cases[] = {
        {"sequential JPEG, scaled", jpegBytes(256, 256, 1, 2, 3), small, true},
        {"sequential JPEG, full size", jpegBytes(256, 256, 1, 2, 3), {}, false},
        {"sequential JPEG, a fit that needs more", jpegBytes(256, 256, 1, 2, 3), {200, 200}, false},
        {"sequential JPEG past 16 budgets", jpegBytes(257, 256, 1, 2, 3), small, false},
        {"progressive JPEG", jpegBytes(256, 256, 1, 2, 3, test::JpegScans::Progressive), small, false},
        {"baseline JPEG, a scan per component", jpegBytes(256, 256, 1, 2, 3, test::JpegScans::OnePerComponent), small,
         false},
        {"PNG", test::blackPng(256, 256), small, false},
        {"JPEG declaring 32000x32000", test::jpegDeclaring(32000, 32000), small, false},
    };
    for (const auto& c : cases) {
        std::string why;
        auto image = decodeImage(c.bytes, &why, c.fit);
        EXPECT_EQ(bool(image), c.decoded) << c.name << ": " << why;
        EXPECT_EQ(decodingBytes(c.bytes, c.fit) > 0, c.decoded) << c.name;
        if (!c.decoded) {
            EXPECT_TRUE(isSizeRefusal(why)) << c.name << ": " << why;
        }
    }
    std::string damaged;
    EXPECT_FALSE(decodeImage(std::string("\x89PNG\r\n\x1a\n") + std::string(40, 'x'), &damaged));
    EXPECT_FALSE(isSizeRefusal(damaged)) << damaged;
    setImagePixelBudget(0);
}

// A JPEG is seen as its Exif orientation says (a phone stores a portrait photo sideways,
// tagged 6: turn it a quarter clockwise): decoded upright, whatever the byte order of its
// Exif segment, its header's size upright too, and scaled down for a fit of the upright
// picture. Exif data that is damaged or lies leaves the picture as stored.
TEST(ImageDecoding, AJpegComesUprightAsItsOrientationTagSays) {
    // Stored 64 x 32 in quarters: red, green above blue, white.
    enum Colour { R, G, B, W };
    const uint8_t rgb[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const std::string stored = test::jpegPicture(64, 32, [&](int y, uint8_t* px) {
        for (int x = 0; x < 64; ++x) std::memcpy(px + x * 3, rgb[(y < 16 ? 0 : 2) + (x < 32 ? 0 : 1)], 3);
    });
    // The colour in the middle of each quarter of the decoded picture.
    auto quarters = [&](const DecodedImage& image, std::vector<Colour>& seen) {
        seen.clear();
        for (int q = 0; q < 4; ++q) {
            const uint32_t px = image.pixel(image.width * (1 + 2 * (q % 2)) / 4, image.height * (1 + 2 * (q / 2)) / 4);
            int best = 0, bestDistance = 1 << 30;
            for (int c = 0; c < 4; ++c) {
                const int d = std::abs(int(channel(px, 16)) - rgb[c][0]) + std::abs(int(channel(px, 8)) - rgb[c][1]) +
                              std::abs(int(channel(px, 0)) - rgb[c][2]);
                if (d < bestDistance) best = c, bestDistance = d;
            }
            EXPECT_LT(bestDistance, 60);
            seen.push_back(Colour(best));
        }
    };
    struct Case {
        int orientation;
        std::vector<Colour> quarters;  // top left, top right, bottom left, bottom right
    } cases[] = {
        {1, {R, G, B, W}}, {2, {G, R, W, B}}, {3, {W, B, G, R}}, {4, {B, W, R, G}},
        {5, {R, B, G, W}}, {6, {B, R, W, G}}, {7, {W, G, B, R}}, {8, {G, W, R, B}},
    };
    for (const auto& c : cases) {
        for (bool intel : {false, true}) {
            const std::string bytes = test::withExifOrientation(stored, c.orientation, intel);
            const bool turned = c.orientation >= 5;
            std::string error;
            auto image = decodeImage(bytes, &error);
            ASSERT_TRUE(image) << c.orientation << ": " << error;
            EXPECT_EQ(image->width, turned ? 32 : 64) << c.orientation;
            EXPECT_EQ(image->height, turned ? 64 : 32) << c.orientation;
            EXPECT_EQ(image->sourceWidth, image->width) << c.orientation;
            int width = 0, height = 0;
            ASSERT_TRUE(readImageSize(bytes, width, height));
            EXPECT_EQ(width, image->width) << c.orientation;
            EXPECT_EQ(height, image->height) << c.orientation;
            std::vector<Colour> seen;
            quarters(*image, seen);
            EXPECT_EQ(seen, c.quarters) << "orientation " << c.orientation << (intel ? ", Intel" : ", Motorola");
        }
    }

    // A photo stored 800 x 600, seen 600 x 800, for a fit of 75 x 100: an eighth, upright.
    const std::string photo = test::withExifOrientation(jpegBytes(800, 600, 0, 200, 40), 6);
    auto small = decodeImage(photo, nullptr, {75, 100});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 75);
    EXPECT_EQ(small->height, 100);
    EXPECT_EQ(small->sourceWidth, 600);
    EXPECT_EQ(small->sourceHeight, 800);
    EXPECT_GE(decodingBytes(photo, {75, 100}), 75u * 100 * 4 * 2) << "the picture and its turned copy";
    EXPECT_LE(decodingBytes(photo, {75, 100}), 75u * 100 * 4 * 2 + 256 * 1024);

    // Damaged or lying Exif data: the picture as stored. (The TIFF data begins 12 bytes
    // in: the start marker, the segment's marker and length, "Exif" and two zeros.)
    auto withSegment = [&](const std::string& data) {
        std::string segment = "\xFF\xE1";
        segment += char((data.size() + 2) >> 8);
        segment += char((data.size() + 2) & 0xFF);
        return stored.substr(0, 2) + segment + data + stored.substr(2);
    };
    auto changed = [](std::string bytes, std::vector<size_t> at, char value) {
        for (size_t i : at) bytes[i] = value;
        return bytes;
    };
    const std::string six = test::withExifOrientation(stored, 6);
    struct Damaged {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"not 42", changed(six, {15}, 43)},
        {"IFD0 past the segment", changed(six, {16, 17, 18}, '\xFF')},
        {"more entries than the segment holds",
         changed(test::withExif(stored, {{0x0100, 4, 1, 64}, {0x0101, 4, 1, 32}}), {20, 21}, '\xFF')},
        {"an orientation of 9", test::withExifOrientation(stored, 9)},
        {"an orientation of 0", test::withExifOrientation(stored, 0)},
        {"the orientation as a LONG", test::withExif(stored, {{0x0112, 4, 1, 6}})},
        {"two orientations", test::withExif(stored, {{0x0112, 3, 2, 6}})},
        {"a segment shorter than a TIFF header", withSegment(std::string("Exif\0\0MM\0*", 10))},
        {"XMP, not Exif", withSegment("http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') + "<x:xmpmeta/>")},
    };
    for (const auto& d : damaged) {
        std::string error;
        auto image = decodeImage(d.bytes, &error);
        ASSERT_TRUE(image) << d.name << ": " << error;
        EXPECT_EQ(image->width, 64) << d.name;
        std::vector<Colour> seen;
        quarters(*image, seen);
        EXPECT_EQ(seen, (std::vector<Colour>{R, G, B, W})) << d.name;
    }
}

// Memory running out while decoding is a failed decode like any other: an error, and the
// process goes on. A large picture averaged down holds its output and a row or two, never
// the whole picture.
TEST(ImageDecoding, RunningOutOfMemoryIsAFailedDecode) {
    const std::string large = test::blackPng(4096, 4096);
    struct Case {
        const char* name;
        std::string bytes;
        ImageFit fit;
    } cases[] = {
        {"PNG", test::blackPng(2048, 2048), {}},  // 16 MB of pixels
        {"JPEG", jpegBytes(2048, 2048, 1, 2, 3), {}},
        {"PNG averaged down to 16 MB", large, {2048, 2048}},
    };
    for (const auto& c : cases) {
        {
            test::FailingAllocations full(8u << 20);
            std::string error;
            EXPECT_FALSE(decodeImage(c.bytes, &error, c.fit)) << c.name;
            EXPECT_NE(error.find("memory"), std::string::npos) << c.name << ": " << error;
            EXPECT_GT(test::FailingAllocations::refused(), 0u) << c.name;
        }
        EXPECT_TRUE(decodeImage(c.bytes, nullptr, c.fit)) << c.name;
    }
    {
        test::FailingAllocations tight(1u << 20);  // 64 MB to decode whole
        std::string error;
        auto cover = decodeImage(large, &error, {360, 480});
        ASSERT_TRUE(cover) << error;
        EXPECT_EQ(cover->width, 480);
        EXPECT_EQ(test::FailingAllocations::refused(), 0u);
    }
    // An interlaced one holds the sums of its output (4 MB), not its whole (16 MB).
    const std::string interlaced =
        test::pngOfKind(2048, 2048, pngKind(PNG_COLOR_TYPE_GRAY, 1, true), [](int x, int, int) { return unsigned(x & 1); });
    test::FailingAllocations tight(8u << 20);
    std::string error;
    auto cover = decodeImage(interlaced, &error, {360, 480});
    ASSERT_TRUE(cover) << error;
    EXPECT_EQ(cover->width, 480);
    EXPECT_EQ(test::FailingAllocations::refused(), 0u);
}

// A large JPEG is decoded no larger than what it is shown at needs; it remembers its
// size in the file.
TEST(ImageDecoding, DecodesLargeJpegsScaledDownToTheirFit) {
    const std::string jpeg = jpegBytes(800, 600, 0, 200, 40);
    struct Case {
        ImageFit fit;
        int width, height;
    } cases[] = {
        {{}, 800, 600},          // not known: full size
        {{100, 75}, 100, 75},    // 1/8
        {{101, 60}, 200, 150},   // 2/8: the smallest that covers it
        {{60, 300}, 400, 300},   // 4/8
        {{2000, 2000}, 800, 600},  // never larger than the file
    };
    for (const auto& c : cases) {
        std::string error;
        auto image = decodeImage(jpeg, &error, c.fit);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->width, c.width) << c.fit.width;
        EXPECT_EQ(image->height, c.height) << c.fit.width;
        EXPECT_EQ(image->sourceWidth, 800);
        EXPECT_EQ(image->sourceHeight, 600);
        EXPECT_NEAR(channel(image->pixel(c.width / 2, c.height / 2), 8), 200, 4);
    }
}

// A picture far larger than its fit (a PNG has no scaled decoding) is averaged down to the
// size that covers the fit, in proportion; one not much larger stays whole.
TEST(ImageDecoding, PicturesFarLargerThanTheirFitAreAveragedDown) {
    // Columns alternately opaque white and transparent: averaged, half-transparent grey.
    std::vector<uint8_t> stripes;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            for (uint8_t c : x % 2 ? std::vector<uint8_t>{0, 0, 0, 0} : std::vector<uint8_t>{255, 255, 255, 255})
                stripes.push_back(c);
    const std::string png = pngBytes(400, 300, stripes);
    struct Case {
        ImageFit fit;
        int width, height;
    } cases[] = {
        {{}, 400, 300},          // not known: full size
        {{40, 40}, 54, 40},      // covers 40 x 40, in proportion
        {{100, 10}, 100, 75},
        {{250, 180}, 400, 300},  // less than four times the pixels of 250 x 188: whole
    };
    for (const auto& c : cases) {
        std::string error;
        auto image = decodeImage(png, &error, c.fit);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(image->width, c.width) << c.fit.width;
        EXPECT_EQ(image->height, c.height) << c.fit.width;
        EXPECT_EQ(image->sourceWidth, 400);
        EXPECT_EQ(image->sourceHeight, 300);
        if (image->isReduced()) {
            const uint32_t px = image->pixel(c.width / 2, c.height / 2);
            EXPECT_NEAR(channel(px, 24), 128, 20) << "about half covered (3 or 4 of 7 columns)";
            EXPECT_NEAR(channel(px, 16), channel(px, 24), 1) << "premultiplied white";
        }
    }
}

// The picture as libpng's simplified reader decodes it whole (8-bit sRGB with straight
// alpha, in the bytes of a native ARGB32 word), premultiplied.
Bitmap decodedWholeByLibpng(const std::string& bytes) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    Bitmap out;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return out;
    png.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    out.width = int(png.width);
    out.height = int(png.height);
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    if (!png_image_finish_read(&png, nullptr, out.pixels.data(), 0, nullptr)) return {};
    for (uint32_t& px : out.pixels)
        px = DecodedImage::premultiplied(uint8_t(px >> 24), uint8_t(px >> 16), uint8_t(px >> 8), uint8_t(px));
    return out;
}

// Each pixel of `width` x `height` the rounded mean of the pixels of `image` it covers.
Bitmap averaged(const Bitmap& image, int width, int height) {
    Bitmap out;
    out.width = width;
    out.height = height;
    for (int oy = 0; oy < height; ++oy) {
        for (int ox = 0; ox < width; ++ox) {
            const int x0 = ox * image.width / width, x1 = (ox + 1) * image.width / width;
            const int y0 = oy * image.height / height, y1 = (oy + 1) * image.height / height;
            const unsigned n = unsigned((x1 - x0) * (y1 - y0));
            uint32_t px = 0;
            for (int shift : {24, 16, 8, 0}) {
                unsigned sum = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) sum += channel(image.pixel(x, y), shift);
                px |= ((sum + n / 2) / n) << shift;
            }
            out.pixels.push_back(px);
        }
    }
    return out;
}

// The largest difference of one channel between two pictures of one size.
int largestDifference(const Bitmap& a, const Bitmap& b) {
    int most = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {24, 16, 8, 0})
            most = std::max(most, std::abs(int(channel(a.pixels[i], shift)) - int(channel(b.pixels[i], shift))));
    return most;
}

// A PNG is decoded row by row, and one far larger than its fit is averaged down as its rows
// come: for every kind of PNG (grey, palettes, 16 bits, transparency, a gamma of its own,
// interlacing) it shows what libpng's own reader decodes whole shows, and averaged down
// what that whole picture averaged down shows.
TEST(ImageDecoding, PngsOfEveryKindShowWhatTheWholePictureShows) {
    std::vector<std::vector<uint8_t>> palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back({uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i * i), uint8_t(i < 4 ? i * 60 : 255)});
    struct Case {
        const char* name;
        test::PngKind kind;
        bool opaque;  // known to have no transparent pixel
    } cases[] = {
        {"grey, 1 bit", pngKind(PNG_COLOR_TYPE_GRAY, 1), true},
        {"grey, 4 bits, interlaced", pngKind(PNG_COLOR_TYPE_GRAY, 4, true), true},
        {"grey with a transparent value", pngKind(PNG_COLOR_TYPE_GRAY, 8, false, 0, {}, {100}), false},
        {"grey, 16 bits, no gamma (taken as linear)", pngKind(PNG_COLOR_TYPE_GRAY, 16), true},
        {"grey and alpha", pngKind(PNG_COLOR_TYPE_GRAY_ALPHA, 8), false},
        {"RGB with a gamma of 1.0", pngKind(PNG_COLOR_TYPE_RGB, 8, false, 1.0), true},
        {"RGB, 16 bits, a transparent value",
         pngKind(PNG_COLOR_TYPE_RGB, 16, false, 0, {}, {257 * 40, 257 * 90, 257 * 140}), false},
        {"RGBA", pngKind(PNG_COLOR_TYPE_RGB_ALPHA, 8), false},
        {"RGBA, 16 bits, gamma 1/2.2", pngKind(PNG_COLOR_TYPE_RGB_ALPHA, 16, false, 1 / 2.2), false},
        {"RGBA, interlaced", pngKind(PNG_COLOR_TYPE_RGB_ALPHA, 8, true), false},
        {"palette of 4 bits, partly transparent", pngKind(PNG_COLOR_TYPE_PALETTE, 4, false, 0, palette), false},
    };
    // Sizes and fits averaged down: odd proportions, and pictures so small that some of an
    // interlaced picture's seven passes are empty.
    struct Shape {
        int width, height;
        ImageFit fit;
        int outWidth, outHeight;
    } shapes[] = {{301, 203, {40, 40}, 60, 40}, {301, 203, {37, 9}, 37, 25}, {301, 203, {13, 77}, 115, 77},
                 {5, 3, {1, 1}, 2, 1},         {3, 17, {1, 1}, 1, 6}};
    for (const auto& c : cases) {
        const int scale = c.kind.bitDepth == 16 ? 257 : 1;  // 16-bit samples span the range too
        auto sample = [&](int x, int y, int ch) {
            if (c.kind.colorType == PNG_COLOR_TYPE_PALETTE) return unsigned((x / 3 + y / 2) % 16);
            if (ch == 0 && c.kind.transparent.size() == 1 && (x + y) % 5 == 0) return unsigned(c.kind.transparent[0]);
            if (c.kind.transparent.size() == 3 && (x * y) % 7 == 0) return unsigned(c.kind.transparent[size_t(ch)]);
            return unsigned(x * 37 + y * 11 + ch * 71 + (x * y) % 29) * unsigned(scale) + unsigned((x ^ y) & 0xFF);
        };
        for (const auto& size : shapes) {
            const std::string png = test::pngOfKind(size.width, size.height, c.kind, sample);
            ASSERT_FALSE(png.empty()) << c.name;
            const Bitmap whole = decodedWholeByLibpng(png);
            ASSERT_EQ(whole.width, size.width) << c.name;
            std::string error;
            auto full = decodeImage(png, &error);
            ASSERT_TRUE(full) << c.name << ": " << error;
            ASSERT_EQ(full->width, size.width) << c.name;
            ASSERT_EQ(full->height, size.height) << c.name;
            EXPECT_EQ(largestDifference(*full, whole), 0) << c.name << ", " << size.width << "x" << size.height;
            EXPECT_EQ(full->opaque, c.opaque) << c.name;

            auto small = decodeImage(png, &error, size.fit);
            ASSERT_TRUE(small) << c.name << ": " << error;
            ASSERT_EQ(small->width, size.outWidth) << c.name;
            ASSERT_EQ(small->height, size.outHeight) << c.name;
            EXPECT_EQ(small->sourceWidth, size.width) << c.name;
            EXPECT_EQ(small->opaque, c.opaque) << c.name;
            EXPECT_LE(largestDifference(*small, averaged(whole, size.outWidth, size.outHeight)), 1)
                << c.name << ", " << size.width << "x" << size.height << " to " << size.outWidth;
        }
    }
}

// What a decode holds at once, read from the header before it begins: the picture it hands
// out and the rows it works on, the sums of every output pixel of an interlaced PNG, the
// coefficients of a JPEG of several scans (progressive, or baseline with a scan for each
// component) at each component's sampling, whatever its scale. Three large PNGs averaged
// down for a cover fit the budget of the image cache's decodes together.
TEST(ImageDecoding, WhatADecodeHoldsIsKnownFromTheHeader) {
    const std::string large = test::blackPng(4096, 4096);
    const std::string interlaced = test::pngOfKind(2048, 2048, pngKind(PNG_COLOR_TYPE_GRAY, 1, true),
                                                   [](int, int, int) { return 0u; });
    struct Case {
        const char* name;
        std::string bytes;
        ImageFit fit;
        uint64_t atLeast, atMost;
    } cases[] = {
        {"a PNG, whole", test::pngBytes(400, 300, 1, 2, 3), {}, 400 * 300 * 4, 400 * 300 * 4 + 64 * 1024},
        {"4096x4096 PNG for a cover", large, {360, 480}, 480 * 480 * 4, 480 * 480 * 4 + 512 * 1024},
        {"interlaced PNG for a cover", interlaced, {360, 480}, 480 * 480 * 4 * 5, 480 * 480 * 4 * 5 + 512 * 1024},
        {"JPEG at 1/8", test::jpegBytes(800, 600, 1, 2, 3), {100, 75}, 100 * 75 * 4, 100 * 75 * 4 + 256 * 1024},
        // Two bytes a coefficient: the brightness at full size, the two colours at half.
        {"progressive JPEG at 1/8", test::jpegBytes(800, 600, 1, 2, 3, test::JpegScans::Progressive), {100, 75},
         800 * 600 * 2 * 3 / 2, 800 * 600 * 2 * 3 / 2 + 256 * 1024},
        {"baseline JPEG, a full-size scan per component, at 1/8",
         test::jpegBytes(800, 600, 1, 2, 3, test::JpegScans::OnePerComponent), {100, 75}, 800 * 600 * 2 * 3,
         800 * 600 * 2 * 3 + 256 * 1024},
        {"not a picture", "not a picture", {}, 0, 0},
        {"over the pixel budget", test::blackPng(30000, 30000), {360, 480}, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_GE(decodingBytes(c.bytes, c.fit), c.atLeast) << c.name;
        EXPECT_LE(decodingBytes(c.bytes, c.fit), c.atMost) << c.name;
    }
    EXPECT_LE(ImageCache::kDecodeThreads * decodingBytes(large, {360, 480}), ImageCache::kDecodingBytes);
    EXPECT_LE(ImageCache::kDecodeThreads * decodingBytes(interlaced, {360, 480}), ImageCache::kDecodingBytes);

    // The progressive JPEG decodes too, at its scale.
    auto image = decodeImage(test::jpegBytes(800, 600, 0, 200, 40, test::JpegScans::Progressive), nullptr, {100, 75});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 100);
    EXPECT_NEAR(channel(image->pixel(50, 37), 8), 200, 4);
}

class ImageCacheTest : public test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        cache = std::make_unique<ImageCache>(client);
    }
    void TearDown() override {
        cache.reset();
        TestEnv::TearDown();
    }

    FixtureServer server;
    HttpClient client;
    std::unique_ptr<ImageCache> cache;
    int targetA = 0, targetB = 0;
};

TEST_F(ImageCacheTest, RefusesAddressesThatAreNotHttpOrHttps) {
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/a.png", "FILE:/tmp/x.png", "", "/a.png",
                            "data:image/png;base64,AAAA", "http:/a.png"}) {
        bool called = false;
        cache->load(url, &targetA, [&](const ImageCache::Result& r) {
            called = true;
            EXPECT_FALSE(r.ok());
            EXPECT_NE(r.error.find("http"), std::string::npos);
        });
        EXPECT_TRUE(called) << url;  // at once, without the network
    }
    drain();
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ImageCacheTest, SecondLoadComesFromMemoryThenFromDisk) {
    server.reply("GET", "/avatar.png", CannedReply::text(twoPixelPng(), "image/png"));
    const std::string url = server.url("/avatar.png");

    Arrival<ImageCache::Result> first;
    cache->load(url, &targetA, first.callback());
    EXPECT_FALSE(first.arrived());
    ASSERT_TRUE(first.wait());
    ASSERT_TRUE(first.value().ok()) << first.value().error;
    EXPECT_EQ(first.value().source, ImageCache::Source::Network);
    EXPECT_EQ(first.value().image->pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(first.thread(), std::this_thread::get_id());
    EXPECT_TRUE(files::exists(ImageCache::diskPath(url)));
    EXPECT_TRUE(ImageCache::diskPath(url).starts_with(files::cachesPath() + "/"));

    Arrival<ImageCache::Result> second;
    cache->load(url, &targetB, second.callback());
    ASSERT_TRUE(second.arrived());  // inside load()
    EXPECT_EQ(second.value().source, ImageCache::Source::Memory);
    EXPECT_EQ(second.value().image, first.value().image);

    cache->clearMemory();
    Arrival<ImageCache::Result> third;
    cache->load(url, &targetB, third.callback());
    ASSERT_TRUE(third.wait());
    EXPECT_EQ(third.value().source, ImageCache::Source::Disk);
    EXPECT_EQ(third.value().image->pixels, first.value().image->pixels);

    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ImageCacheTest, NewerLoadForTheSameTargetReplacesThePendingOne) {
    test::HeldReply oldReply;  // old.jpg answers once the newer loads came
    server.reply("GET", "/old.jpg", oldReply.reply(CannedReply::text(jpegBytes(4, 4, 255, 0, 0), "image/jpeg")));
    server.reply("GET", "/new.jpg", CannedReply::text(jpegBytes(4, 4, 0, 0, 255), "image/jpeg"));
    server.reply("GET", "/other.jpg", CannedReply::text(jpegBytes(4, 4, 0, 255, 0), "image/jpeg"));

    Arrival<ImageCache::Result> old, fresh, other;
    cache->load(server.url("/old.jpg"), &targetA, old.callback());
    ASSERT_TRUE(test::runMainUntil([&] { return oldReply.arrived() == 1; }));  // old.jpg is on its way
    cache->load(server.url("/new.jpg"), &targetA, fresh.callback());
    cache->load(server.url("/other.jpg"), &targetB, other.callback());
    ASSERT_TRUE(fresh.wait());
    ASSERT_TRUE(fresh.value().ok());
    EXPECT_NEAR(channel(fresh.value().image->pixel(0, 0), 0), 255, 4);
    ASSERT_TRUE(other.wait());
    oldReply.release();
    ASSERT_TRUE(test::runMainUntilQuiescent());  // the replaced load's answer, if still awaited, came back
    EXPECT_FALSE(old.arrived());
}

TEST_F(ImageCacheTest, LoadsOfOneAddressShareOneDownload) {
    test::HeldReply cover;  // the second load comes while the first one's download is on its way
    server.reply("GET", "/cover.jpg", cover.reply(CannedReply::text(jpegBytes(4, 4, 9, 9, 9), "image/jpeg")));
    Arrival<ImageCache::Result> a, b;
    cache->load(server.url("/cover.jpg"), &targetA, a.callback());
    cache->load(server.url("/cover.jpg"), &targetB, b.callback());
    cover.release();
    ASSERT_TRUE(a.wait());
    ASSERT_TRUE(b.wait());
    EXPECT_EQ(a.value().image, b.value().image);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(ImageCacheTest, FailedDownloadsReportWhy) {
    server.reply("GET", "/page.png", CannedReply::text("<html></html>", "text/html"));
    struct Case {
        std::string path, inError;
    } cases[] = {{"/missing.png", "404"}, {"/page.png", "format"}};
    for (const auto& c : cases) {
        Arrival<ImageCache::Result> r;
        cache->load(server.url(c.path), nullptr, r.callback());
        ASSERT_TRUE(r.wait());
        EXPECT_FALSE(r.value().ok());
        EXPECT_NE(r.value().error.find(c.inError), std::string::npos) << r.value().error;
        EXPECT_FALSE(files::exists(ImageCache::diskPath(server.url(c.path))));
    }
}

// What does not decode fails and is not kept; a kept file that no longer decodes (one
// kept before the budget, say) is dropped when read, and the address asked again.
TEST_F(ImageCacheTest, RefusedPicturesFailAndAreNotKeptOnDisk) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"/declares-32000.jpg", test::jpegDeclaring(32000, 32000)},
        {"/huge.png", test::blackPng(30000, 30000)},
        {"/garbage.png", std::string("\x89PNG\r\n\x1a\n") + std::string(300, 'x')},
    };
    for (const auto& c : cases) {
        server.reply("GET", c.name, CannedReply::text(c.bytes, "image/png"));
        const std::string url = server.url(c.name);
        Arrival<ImageCache::Result> fresh;
        cache->load(url, &targetA, fresh.callback());
        ASSERT_TRUE(fresh.wait()) << c.name;
        EXPECT_FALSE(fresh.value().ok()) << c.name;
        EXPECT_FALSE(fresh.value().error.empty()) << c.name;
        EXPECT_FALSE(files::exists(ImageCache::diskPath(url))) << c.name;
        EXPECT_FALSE(cache->memoryImage(url)) << c.name;

        // The same bytes kept by an older version.
        ASSERT_TRUE(files::writeFileAtomic(ImageCache::diskPath(url), c.bytes));
        server.clearRequests();
        Arrival<ImageCache::Result> kept;
        cache->load(url, &targetA, kept.callback());
        ASSERT_TRUE(kept.wait()) << c.name;
        EXPECT_FALSE(kept.value().ok()) << c.name;
        EXPECT_FALSE(files::exists(ImageCache::diskPath(url))) << c.name;
        EXPECT_EQ(server.requestCount(), 1u) << c.name;
    }
}

// A picture that runs out of memory on its worker fails its load and is not kept; the
// next load, with memory, shows it.
TEST_F(ImageCacheTest, APictureThatRunsOutOfMemoryFailsItsLoadAndIsNotKept) {
    server.reply("GET", "/cover.png", CannedReply::text(test::blackPng(2048, 2048), "image/png"));
    const std::string url = server.url("/cover.png");
    {
        test::FailingAllocations full(8u << 20);
        Arrival<ImageCache::Result> failed;
        cache->load(url, &targetA, failed.callback());
        ASSERT_TRUE(failed.wait());
        EXPECT_FALSE(failed.value().ok());
        EXPECT_NE(failed.value().error.find("memory"), std::string::npos) << failed.value().error;
    }
    EXPECT_FALSE(files::exists(ImageCache::diskPath(url)));
    EXPECT_FALSE(cache->memoryImage(url));
    Arrival<ImageCache::Result> again;
    cache->load(url, &targetA, again.callback());
    ASSERT_TRUE(again.wait());
    EXPECT_TRUE(again.value().ok()) << again.value().error;
}

// Loads of one address share one decoded picture: a smaller one when every load knows
// its fit, the full one for a load that does not; the memory serves whoever it covers.
TEST_F(ImageCacheTest, OneDecodedPictureServesEveryLoadItCovers) {
    server.reply("GET", "/photo.jpg", CannedReply::text(jpegBytes(800, 600, 9, 9, 9), "image/jpeg"));
    const std::string url = server.url("/photo.jpg");
    Arrival<ImageCache::Result> a, b, full;
    cache->load(url, &targetA, a.callback(), {100, 75});
    cache->load(url, &targetB, b.callback(), {90, 70});
    int targetC = 0;
    cache->load(url, &targetC, full.callback());  // joins the small one under way
    ASSERT_TRUE(a.wait());
    ASSERT_TRUE(b.wait());
    ASSERT_TRUE(full.wait());
    ASSERT_TRUE(a.value().ok() && b.value().ok() && full.value().ok());
    EXPECT_EQ(a.value().image, b.value().image);
    EXPECT_EQ(a.value().image->width, 100);
    EXPECT_EQ(full.value().image->width, 800);
    EXPECT_EQ(server.requestCount(), 1u);

    // The full picture in memory serves a small fit; nothing smaller replaces it.
    Arrival<ImageCache::Result> again;
    cache->load(url, &targetA, again.callback(), {100, 75});
    ASSERT_TRUE(again.arrived());
    EXPECT_EQ(again.value().image, full.value().image);
    EXPECT_EQ(cache->memoryImage(url), full.value().image);
}

// A fast scroll through many large pictures: every cell asked for its picture, and most of
// them took another address (or went) before their picture was decoded. The decodes of the
// loads no one waits for are dropped before they start, the pictures of the views on
// screen (drawn: prioritize) begin before those of views still waiting off screen, and a
// few decoders do the work: the thread count stays flat however many pictures wait.
//
// Every decode stands still at its picture's pixels (held) until the test lets it go, so
// what the decoders take next is seen whatever the machine's speed: a decoder that finishes
// while another is descheduled takes the next picture as the cache orders them, and the
// order of the pictures' arrival would tell that only on a machine that is never slow.
TEST_F(ImageCacheTest, AfterAFastScrollThePicturesOnScreenDecodeFirstOnFewThreads) {
    constexpr int kViews = 40;
    constexpr int kWidth = 2048;
    // Picture i is 2048 x (2048 + i), some 16 MB once decoded: the size of its pixels says
    // whose decode stands at them.
    auto pictureOf = [](size_t pixelBytes) {
        const size_t row = size_t(kWidth) * 4;
        return pixelBytes % row == 0 ? int(pixelBytes / row) - kWidth : -1;
    };
    std::vector<std::string> urls;
    for (int i = 0; i < kViews; ++i) {
        urls.push_back(server.url("/cover-" + std::to_string(i) + ".png"));
        const std::string path = ImageCache::diskPath(urls.back());
        files::createFolder(path.substr(0, path.rfind('/')));
        ASSERT_TRUE(files::writeFileAtomic(path, test::blackPng(kWidth, kWidth + i)));  // kept from an earlier visit
    }
    const size_t threadsBefore = Thread::running();
    std::optional<test::HeldAllocations> held(std::in_place, size_t(8) << 20);
    auto heldPictures = [&] {
        std::vector<int> pictures;
        for (size_t bytes : held->waiting()) pictures.push_back(pictureOf(bytes));
        return pictures;
    };
    int views[kViews] = {};
    std::vector<int> arrived;
    for (int i = 0; i < kViews; ++i) {
        cache->load(urls[size_t(i)], &views[i], [&arrived, i](const ImageCache::Result& r) {
            EXPECT_TRUE(r.ok()) << r.error;
            arrived.push_back(i);
        });
    }
    // The decoders took pictures while the cells asked; each stands at its picture's pixels.
    const size_t decoders = cache->decodeCounts().peakThreads;
    ASSERT_GE(decoders, 1u);
    ASSERT_LE(decoders, ImageCache::kDecodeThreads);
    size_t threadsPeak = threadsBefore;
    auto heldNow = [&](size_t count) {
        return test::runMainUntil([&] {
            threadsPeak = std::max(threadsPeak, Thread::running());
            return held->waiting().size() == count;
        });
    };
    ASSERT_TRUE(heldNow(decoders));

    // Where the scroll stopped: four views on screen (drawn); the twelve newest still wait
    // off screen; the others were reused.
    const std::vector<int> shown = {3, 10, 17, 24};
    std::vector<int> offScreen;
    for (int i = 0; i < kViews; ++i) {
        if (std::find(shown.begin(), shown.end(), i) != shown.end()) {
            cache->prioritize(&views[i]);
        } else if (i >= 28) {
            offScreen.push_back(i);
        } else {
            cache->cancel(&views[i]);
        }
    }
    auto among = [](const std::vector<int>& these, int i) { return std::find(these.begin(), these.end(), i) != these.end(); };
    // What had begun when the scroll stopped: the decodes standing still, no other.
    std::vector<int> begun = heldPictures();
    const size_t begunAtStop = begun.size();
    EXPECT_EQ(cache->decodeCounts().begun, begunAtStop);
    auto left = [&](const std::vector<int>& these) {
        return size_t(std::count_if(these.begin(), these.end(), [&](int i) { return !among(begun, i); }));
    };
    // Round after round, what the decoders take next once those standing go on: the
    // pictures on screen not begun yet, and only once every one of them has begun, others.
    for (int round = 1; left(shown) > 0; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_LE(round, kViews);
        held->letWaitingThrough();
        ASSERT_TRUE(heldNow(std::min(decoders, left(shown) + left(offScreen))));
        const std::vector<int> taken = heldPictures();
        begun.insert(begun.end(), taken.begin(), taken.end());
        for (int i : taken) {
            EXPECT_TRUE(among(shown, i) || among(offScreen, i)) << "the decode of a reused view's picture " << i << " began";
            if (among(offScreen, i)) {
                EXPECT_EQ(left(shown), 0u) << "off-screen " << i << " began before one on screen";
            }
        }
    }
    held.reset();  // the rest decode freely
    auto all = [&](const std::vector<int>& these) {
        return std::all_of(these.begin(), these.end(), [&](int i) { return among(arrived, i); });
    };
    ASSERT_TRUE(test::runMainUntil([&] {
        threadsPeak = std::max(threadsPeak, Thread::running());
        return all(shown) && all(offScreen);
    }, 60));
    ASSERT_TRUE(dispatch::waitUntilWorkersIdle(30));
    EXPECT_EQ(arrived.size(), shown.size() + offScreen.size());  // nothing for the views reused

    const auto counts = cache->decodeCounts();
    EXPECT_LE(counts.peakThreads, ImageCache::kDecodeThreads);
    EXPECT_LE(threadsPeak, threadsBefore + ImageCache::kDecodeThreads + 2);
    // The 24 reused views' decodes never ran, but for those begun before the scroll stopped.
    const auto reusedBegun = size_t(std::count_if(begun.begin(), begun.begin() + long(begunAtStop),
                                                  [&](int i) { return !among(shown, i) && !among(offScreen, i); }));
    EXPECT_EQ(counts.begun, shown.size() + offScreen.size() + reusedBegun);
}

// A list's covers queued on the main thread, kept on disk from an earlier visit, wake the
// decoders without the main thread waiting for them: the pool takes their work by a post
// that never waits (a condition variable's signal may wait until the threads it woke
// before have run: 24-42 ms on the main thread as the user's videos queued their covers
// beside a busy disk). What the main thread does meanwhile, queueing and taking the
// pictures, signals no condition variable; every cover comes.
TEST_F(ImageCacheTest, CoversQueuedOnTheMainThreadWakeTheDecodersWithoutWaitingForThem) {
    constexpr int kCovers = 24;
    std::vector<std::string> urls;
    for (int i = 0; i < kCovers; ++i) {
        urls.push_back(server.url("/list-cover-" + std::to_string(i) + ".png"));
        const std::string path = ImageCache::diskPath(urls.back());
        files::createFolder(path.substr(0, path.rfind('/')));
        ASSERT_TRUE(files::writeFileAtomic(path, test::blackPng(64, 64)));
    }
    int views[kCovers] = {};
    int arrived = 0;
    const uint64_t wakes = dispatch::blockingWakesOnThisThread();
    // In bursts, as a list lays out its cells, with the decoders of the last burst running
    // or falling asleep.
    for (int burst = 0; burst < kCovers; burst += 6) {
        for (int i = burst; i < burst + 6; ++i)
            cache->load(urls[size_t(i)], &views[i], [&arrived](const ImageCache::Result& r) {
                EXPECT_TRUE(r.ok()) << r.error;
                EXPECT_EQ(r.source, ImageCache::Source::Disk);
                ++arrived;
            });
        drain();
    }
    ASSERT_TRUE(test::runMainUntil([&] { return arrived == kCovers; }, 60));
    EXPECT_EQ(dispatch::blockingWakesOnThisThread() - wakes, 0u);
    EXPECT_EQ(cache->decodeCounts().begun, uint64_t(kCovers));
    EXPECT_EQ(server.requestCount(), 0u);
}

// The cells that left the screen took other addresses while the largest pictures the budget
// lets through were decoding: those decodes stop mid-way (nothing of them
// is kept, on disk or in memory), and the picture of the view on screen is decoded at once
// instead of after them. The server answers the large pictures together, late.
TEST_F(ImageCacheTest, DecodesOfPicturesNoLongerWantedStopForThoseOnScreen) {
    // A decode that takes long on any build: 16384 rows to read and average down, far
    // more than the 10 ms between two looks below even with the compiler's best.
    setImagePixelBudget(16384ull * 16384ull);
    const std::string large = test::blackPng(16384, 16384);
    test::HeldReply held;
    server.reply("GET", "/shown.png", CannedReply::text(twoPixelPng(), "image/png"));
    const ImageFit fit{180, 240};  // a cover: the large ones are averaged down as they decode
    constexpr size_t kLarge = ImageCache::kDecodeThreads;
    int gone[kLarge] = {};
    std::vector<std::string> urls;
    for (size_t i = 0; i < kLarge; ++i) {
        const std::string path = "/large-" + std::to_string(i) + ".png";
        server.handle("GET", path, [held, large](const test::RecordedRequest&) {
            return held.wait(CannedReply::text(large, "image/png"));
        });
        urls.push_back(server.url(path));
        cache->load(urls.back(), &gone[i], [](const ImageCache::Result&) { ADD_FAILURE() << "a load cancelled ran"; },
                    fit);
    }
    ASSERT_TRUE(test::runMainUntil([&] { return held.arrived() == int(kLarge); }, 30));
    held.release();
    // A decoder takes a large one (looked at every 10 ms: far less than such a decode), the
    // others may too.
    ASSERT_TRUE(test::runMainUntil([&] { return cache->decodeCounts().begun > 0; }, 60));
    for (size_t i = 0; i < kLarge; ++i) cache->cancel(&gone[i]);
    Arrival<ImageCache::Result> shown;
    cache->load(server.url("/shown.png"), &targetA, shown.callback(), fit);
    ASSERT_TRUE(shown.wait());
    EXPECT_TRUE(shown.value().ok()) << shown.value().error;
    ASSERT_TRUE(dispatch::waitUntilWorkersIdle(60));
    for (const auto& url : urls) {
        EXPECT_FALSE(files::exists(ImageCache::diskPath(url))) << url;
        EXPECT_FALSE(cache->memoryImage(url, fit)) << url;
    }
    EXPECT_LE(cache->decodeCounts().begun, kLarge + 1);
}

// A feed of covers that are baseline JPEGs with a full-size scan for each component:
// libjpeg keeps every coefficient of such a picture (24 MB at 2048 x 2048) whatever the
// scale it decodes at, and the budget of decodes under way counts them, so that no more of
// them decode at once than the budget holds.
TEST_F(ImageCacheTest, CoversOfJpegsInScansOfTheirOwnDecodeWithinTheBudget) {
    const std::string cover = test::jpegBytes(2048, 2048, 200, 120, 40, test::JpegScans::OnePerComponent);
    const uint64_t coefficients = 2048ull * 2048 * 3 * 2;
    ASSERT_GT(ImageCache::kDecodeThreads * coefficients, ImageCache::kDecodingBytes) << "more than fit at once";
    const ImageFit fit{180, 240};
    constexpr int kCovers = 6;
    int views[kCovers] = {};
    int arrived = 0;
    for (int i = 0; i < kCovers; ++i) {
        const std::string url = server.url("/scans-" + std::to_string(i) + ".jpg");
        const std::string path = ImageCache::diskPath(url);
        files::createFolder(path.substr(0, path.rfind('/')));
        ASSERT_TRUE(files::writeFileAtomic(path, cover));  // kept from an earlier visit
        cache->load(url, &views[i], [&arrived, fit](const ImageCache::Result& r) {
            ASSERT_TRUE(r.ok()) << r.error;
            EXPECT_GE(r.image->width, fit.width);
            ++arrived;
        }, fit);
    }
    ASSERT_TRUE(test::runMainUntil([&] { return arrived == kCovers; }, 120));
    const auto counts = cache->decodeCounts();
    ASSERT_GE(counts.peakDecodes, 1u);
    // What the decodes under way were counted for covers what they held ...
    EXPECT_GE(counts.peakBytes, counts.peakDecodes * coefficients);
    // ... and stayed within the budget.
    EXPECT_LE(counts.peakBytes, ImageCache::kDecodingBytes);
    EXPECT_LE(counts.peakDecodes * coefficients, ImageCache::kDecodingBytes);
}

TEST_F(ImageCacheTest, MemoryKeepsTheMostRecentlyUsedWithinItsLimit) {
    server.reply("GET", "/a.png", CannedReply::text(twoPixelPng(), "image/png"));
    server.reply("GET", "/b.png", CannedReply::text(twoPixelPng(), "image/png"));
    cache->setMemoryLimit(8);  // one 2x1 picture
    for (const char* path : {"/a.png", "/b.png"}) {
        Arrival<ImageCache::Result> r;
        cache->load(server.url(path), nullptr, r.callback());
        ASSERT_TRUE(r.wait());
    }
    EXPECT_EQ(cache->memoryBytes(), 8u);
    EXPECT_FALSE(cache->memoryImage(server.url("/a.png")));
    EXPECT_TRUE(cache->memoryImage(server.url("/b.png")));
}

// A holder of a picture, as an image view is: on screen or not.
struct TestHolder : ImageHolder {
    std::shared_ptr<const DecodedImage> image;
    bool onScreen = false;
    bool isShowingImage(const DecodedImage* i) const override { return onScreen && image.get() == i; }
    void releaseImage(const DecodedImage* i) override {
        if (image.get() == i) image.reset();
    }
};

// The budget counts the pictures their holders keep too: past it, the least recently used
// of those not on screen go, from the cache and from their holders; those on screen stay.
TEST_F(ImageCacheTest, OneBudgetCoversThePicturesHoldersKeep) {
    const char* paths[] = {"/a.png", "/b.png", "/c.png", "/d.png", "/e.png"};
    for (const char* path : paths) server.reply("GET", path, CannedReply::text(twoPixelPng(), "image/png"));
    cache->setMemoryLimit(3 * 8);  // three 2x1 pictures
    std::vector<std::shared_ptr<TestHolder>> holders;
    auto load = [&](const char* path) {
        Arrival<ImageCache::Result> r;
        cache->load(server.url(path), nullptr, r.callback());
        ASSERT_TRUE(r.wait()) << path;
        ASSERT_TRUE(r.value().ok()) << path;
        auto holder = std::make_shared<TestHolder>();
        holder->image = r.value().image;
        cache->hold(holder->image, holder);
        holders.push_back(holder);
    };
    load("/a.png");
    holders[0]->onScreen = true;  // a: shown, kept whatever its age
    load("/b.png");
    load("/c.png");
    auto held = [&](size_t i) { return holders[i]->image != nullptr; };
    cache->touch(holders[1]->image.get());  // b drawn: c is now the least recently used
    load("/d.png");
    EXPECT_FALSE(held(2));
    EXPECT_TRUE(held(1));
    cache->touch(holders[1]->image.get());  // and again: d is now older than b
    load("/e.png");
    EXPECT_TRUE(held(0)) << "on screen";
    EXPECT_TRUE(held(1)) << "used recently";
    EXPECT_FALSE(held(3)) << "least recently used";
    EXPECT_TRUE(held(4)) << "the newest";
    EXPECT_LE(cache->memoryBytes(), 3u * 8u);
    EXPECT_FALSE(cache->memoryImage(server.url("/c.png")));
    EXPECT_TRUE(cache->memoryImage(server.url("/e.png")));

    // A holder gone counts no more; one that keeps a picture keeps it whole.
    holders[4].reset();
    const auto kept = holders[1]->image;
    cache->clearMemory();
    EXPECT_EQ(cache->memoryBytes(), 2u * 8u);
    EXPECT_EQ(kept->pixel(0, 0), 0xFFFF0000u);
}

// As a large video decoder opens, the shared cache gives back every picture not on screen,
// its own and its holders', however far under its budget; the picture on screen stays
// whole. One let go comes again from the disk when it is shown, without a download.
TEST_F(ImageCacheTest, TheSharedCacheGivesBackWhatIsNotOnScreenAsALargeDecoderOpens) {
    ImageCache& shared = ImageCache::shared();
    const char* paths[] = {"/shown.png", "/kept.png", "/held.png"};
    for (const char* path : paths) server.reply("GET", path, CannedReply::text(twoPixelPng(), "image/png"));
    std::vector<std::shared_ptr<TestHolder>> holders;
    for (const char* path : paths) {
        Arrival<ImageCache::Result> r;
        shared.load(server.url(path), nullptr, r.callback());
        ASSERT_TRUE(r.wait()) << path;
        ASSERT_TRUE(r.value().ok()) << path;
        auto holder = std::make_shared<TestHolder>();
        holder->image = r.value().image;
        shared.hold(holder->image, holder);
        holders.push_back(holder);
    }
    holders[0]->onScreen = true;
    holders[1].reset();  // the cache's own reference alone
    ASSERT_EQ(shared.memoryBytes(), 3u * 8u);

    NotificationCenter::defaultCenter().post(kLargeDecoderWillOpenNotification);
    EXPECT_EQ(shared.memoryBytes(), 8u) << "what is not on screen was kept";
    EXPECT_TRUE(holders[0]->image) << "the picture on screen was let go";
    EXPECT_EQ(holders[0]->image->pixel(0, 0), 0xFFFF0000u);
    EXPECT_FALSE(holders[2]->image) << "a holder off screen kept its picture";
    EXPECT_FALSE(shared.memoryImage(server.url("/kept.png")));
    EXPECT_TRUE(shared.memoryImage(server.url("/shown.png")));

    const size_t downloads = server.requestCount();
    Arrival<ImageCache::Result> again;
    shared.load(server.url("/held.png"), nullptr, again.callback());
    ASSERT_TRUE(again.wait());
    ASSERT_TRUE(again.value().ok());
    EXPECT_EQ(again.value().image->pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(server.requestCount(), downloads);
    EXPECT_EQ(shared.memoryBytes(), 2u * 8u);
}

// Downloaded files go by age (from their last use, on the virtual clock), then, over
// the size limit, least recently used first down to half the limit.
TEST_F(ImageCacheTest, DiskKeepsRecentlyUsedFilesWithinAgeAndSize) {
    constexpr double kDay = 24 * 3600;
    const double start = Clock::now();
    for (const char* path : {"/a.png", "/b.png", "/c.png"}) {
        server.reply("GET", path, CannedReply::text(twoPixelPng(), "image/png"));
    }
    auto load = [&](const char* path, ImageCache::Source expected) {
        Arrival<ImageCache::Result> r;
        cache->load(server.url(path), nullptr, r.callback());
        ASSERT_TRUE(r.wait()) << path;
        ASSERT_TRUE(r.value().ok()) << path << ": " << r.value().error;
        EXPECT_EQ(r.value().source, expected) << path;
    };
    load("/a.png", ImageCache::Source::Network);  // day 0
    Clock::setVirtualNow(start + kDay);
    load("/b.png", ImageCache::Source::Network);  // day 1
    Clock::setVirtualNow(start + 2 * kDay);
    load("/c.png", ImageCache::Source::Network);  // day 2
    Clock::setVirtualNow(start + 3 * kDay);
    cache->clearMemory();
    load("/a.png", ImageCache::Source::Disk);  // used again on day 3
    const uint64_t size = files::fileSize(ImageCache::diskPath(server.url("/a.png")));
    ASSERT_GT(size, 0u);

    // Within a week, all stay.
    auto cleaning = cache->cleanDisk();
    EXPECT_EQ(cleaning.removedFiles, 0u);
    EXPECT_EQ(cleaning.keptBytes, 3 * size);

    // Over the size limit: b and c (used least recently) go, a stays.
    cache->setDiskLimits(7 * kDay, 2 * size);
    cleaning = cache->cleanDisk();
    EXPECT_EQ(cleaning.removedFiles, 2u);
    EXPECT_EQ(cleaning.keptBytes, size);
    EXPECT_TRUE(files::exists(ImageCache::diskPath(server.url("/a.png"))));
    EXPECT_FALSE(files::exists(ImageCache::diskPath(server.url("/b.png"))));
    EXPECT_FALSE(files::exists(ImageCache::diskPath(server.url("/c.png"))));

    // A week after its last use, a goes too; a later load downloads it again.
    Clock::setVirtualNow(start + 10.5 * kDay);
    cleaning = cache->cleanDisk();
    EXPECT_EQ(cleaning.removedFiles, 1u);
    EXPECT_EQ(cleaning.keptBytes, 0u);
    cache->clearMemory();
    load("/a.png", ImageCache::Source::Network);
    EXPECT_EQ(server.requestCount(), 4u);

    cache->clearDisk();
    EXPECT_EQ(cache->cleanDisk().removedFiles, 0u);  // no folder: nothing to do
}

// The cache's folder, or the caches folder above it, a link to a folder of the user's:
// cleaning and clearing the disk remove nothing there, however old its files are.
TEST_F(ImageCacheTest, TheDiskCleaningRemovesNothingBehindALink) {
    const fs::path caches = fs::path(files::dataRoot()) / "Library" / "Caches";
    for (const char* link : {"images", ""}) {
        SCOPED_TRACE(*link ? "Caches/images a link" : "Caches a link");
        test::UserFolder user;
        user.put("images/old.png", "the user's");
        fs::remove_all(caches);
        fs::create_directories(caches.parent_path());
        if (*link) {
            fs::create_directories(caches);
            fs::create_symlink(user.path(), caches / link);
        } else {
            fs::create_symlink(user.path(), caches);
        }
        Clock::setVirtualNow(Clock::now() + 30 * 24 * 3600.0);  // every file there a month old
        cache->setDiskLimits(7 * 24 * 3600.0, 0);
        EXPECT_EQ(cache->cleanDisk().removedFiles, 0u);
        cache->clearDisk();
        EXPECT_EQ(user.contents(), user.made);
    }
}

TEST_F(ImageCacheTest, TheSharedCacheCleansItsDiskBeforeTheApplicationEnds) {
    ImageCache& shared = ImageCache::shared();
    server.reply("GET", "/old.png", CannedReply::text(twoPixelPng(), "image/png"));
    Arrival<ImageCache::Result> r;
    shared.load(server.url("/old.png"), nullptr, r.callback());
    ASSERT_TRUE(r.wait());
    const std::string old = ImageCache::diskPath(server.url("/old.png"));
    shared.cleanDisk();  // used now: kept
    ASSERT_TRUE(files::exists(old));
    Clock::setVirtualNow(Clock::now() + 8 * 24 * 3600.0);
    NotificationCenter::defaultCenter().post(UIApplicationWillTerminateNotification);
    EXPECT_FALSE(files::exists(old));
}

// A quit while pictures load: the end of the context drops every pending load (no
// completion runs), stops the downloads and waits for the decodes under way, so that no
// worker of the cache still runs (hashing an address, decoding) once it has ended.
TEST_F(ImageCacheTest, TheEndOfTheContextCancelsLoadsAndJoinsItsWorkers) {
    test::HeldReply held;
    server.handle("GET", "/held.png", [held](const test::RecordedRequest&) {
        return held.wait(CannedReply::text(twoPixelPng(), "image/png"));
    });
    for (int i = 0; i < 20; ++i)
        server.reply("GET", "/p" + std::to_string(i) + ".png", CannedReply::text(twoPixelPng(), "image/png"));
    int completions = 0;
    {
        AppContext context;
        ImageCache& shared = ImageCache::shared();
        shared.load(server.url("/held.png"), nullptr, [&](const ImageCache::Result&) { ++completions; });
        for (int i = 0; i < 20; ++i)
            shared.load(server.url("/p" + std::to_string(i) + ".png"), nullptr,
                        [&](const ImageCache::Result&) { ++completions; });
        ASSERT_TRUE(test::runMainUntil([&] { return held.arrived() == 1; }));
        const int before = completions;
        context.end();
        EXPECT_EQ(Thread::running(&context), 0u);
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(completions, before);  // nothing came back after the end began
        EXPECT_LT(completions, 21);
    }
    held.release();
}

}  // namespace
}  // namespace kit
