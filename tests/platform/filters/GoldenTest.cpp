// Golden pictures: each look on the made-up 160 x 120 portrait against a PNG kept in
// golden/, within 5 levels and with under 0.01 % of samples more than 2 levels off (room
// for the AVX2 and baseline builds to round apart).
//
// To make them anew after an intended change: tests/platform/filters/update-golden.sh
// (runs these tests with QV_UPDATE_GOLDEN=1, which writes the PNGs instead of comparing).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/filters/Filter.h"
#include "platform/filters/LookGroup.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/net/DecodedImage.h"
#include "tests/platform/filters/Pictures.h"
#include "tests/support/TestImages.h"

namespace kit::filters {
namespace {

namespace fs = std::filesystem;

// The golden/ folder beside this file: QV_GOLDEN_DIR, else found from the source
// tree's resources folder.
fs::path goldenFolder() {
    if (const char* dir = std::getenv("QV_GOLDEN_DIR"); dir && *dir) return dir;
    return fs::path(Bundle::main().resourcePath()).parent_path() / "tests/platform/filters/golden";
}

RgbaImage throughFilter(const char* name, const RgbaImage& input) {
    auto f = Filter::named(name);
    f->setValue("inputImage", std::make_shared<const RgbaImage>(input));
    return *f->outputImage(Context(1));
}

struct GoldenCase {
    const char* file;
    std::function<RgbaImage(const RgbaImage&)> render;
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, LookMatchesItsPicture) {
    const GoldenCase& c = GetParam();
    const RgbaImage actual = c.render(test::portrait(160, 120));
    const fs::path path = goldenFolder() / c.file;
    if (const char* update = std::getenv("QV_UPDATE_GOLDEN"); update && *update == '1') {
        std::vector<uint8_t> rgba(actual.data(), actual.data() + size_t(actual.stride()) * actual.height());
        ASSERT_TRUE(files::writeFileAtomic(path.string(), kit::test::pngBytes(actual.width(), actual.height(), rgba)))
            << path;
        GTEST_SKIP() << "wrote " << path;
    }
    auto bytes = files::readFile(path.string());
    ASSERT_TRUE(bytes) << "no golden picture at " << path << " (see update-golden.sh)";
    auto decoded = decodeImage(*bytes);
    ASSERT_TRUE(decoded) << path;
    const RgbaImage expected = RgbaImage::fromDecoded(*decoded);
    const test::Difference d = test::compare(actual, expected);
    ASSERT_TRUE(d.sameExtent) << c.file;
    EXPECT_LE(d.largest, 5) << c.file;
    EXPECT_LT(double(d.beyond2), 0.0001 * double(d.samples)) << c.file << ": " << d.beyond2 << " samples beyond 2";
}

INSTANTIATE_TEST_SUITE_P(
    Looks, Golden,
    ::testing::Values(
        GoldenCase{"beauty.png", [](const RgbaImage& in) { return beautyLook().apply(in, Context(1)); }},
        GoldenCase{"whitening.png", [](const RgbaImage& in) { return whiteningLook().apply(in, Context(1)); }},
        GoldenCase{"black-and-white.png",
                   [](const RgbaImage& in) { return blackAndWhiteLook().apply(in, Context(1)); }},
        GoldenCase{"vignette.png", [](const RgbaImage& in) { return vignetteLook().apply(in, Context(1)); }},
        GoldenCase{"nostalgia.png", [](const RgbaImage& in) { return nostalgiaLook().apply(in, Context(1)); }},
        GoldenCase{"sketch.png", [](const RgbaImage& in) { return sketchLook().apply(in, Context(1)); }},
        GoldenCase{"photo-effect-instant.png",
                   [](const RgbaImage& in) { return throughFilter("CIPhotoEffectInstant", in); }}),
    [](const auto& info) {
        std::string n = info.param.file;
        n = n.substr(0, n.find('.'));
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

}  // namespace
}  // namespace kit::filters
