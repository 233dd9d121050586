// The edit screen's fourteen filter rows: each row's filter made (the five filter files
// among the resources read), and each one's output on a fixed generated frame compared
// with its golden image in tests/capture/screens/golden (within 5 levels, and under
// 0.01 % of the samples more than 2 levels off).
//
// After changing a look or a filter file, regenerate the golden images with
//   QV_REGENERATE_GOLDEN=1 build/dev/tests/capture_screens_tests --gtest_filter='QvFilterGolden*'
// and look at them before committing.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "capture/screens/QvFilter.h"
#include "tests/support/TestEnv.h"

using namespace kit;

namespace {

// Renders a synthetic 64x48 frame through the filter of each built-in row and checks the result
// twice: against the input, to see that the filter acts, and against a stored PNG, to see that its
// look has not moved. The frame is computed from coordinates alone, so the PNGs stay comparable
// between runs. The cairo helpers carry images to and from disk, and one per-sample comparison
// serves both checks. With the regenerate variable set, the output is written instead of compared
// with the PNG. A second test covers filter creation by type and name.
constexpr int kW = 64, kH = 48;

// A fixed frame: a hue ramp across, darker downwards, with a grey ramp in the bottom
// rows and a skin-coloured patch, so every part of a look's curve is exercised.
filters::ImagePtr goldenInput() {
    auto img = std::make_shared<filters::RgbaImage>(kW, kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // h stays below 6 (5.91 at x = 63) and v falls from 1.0 to about 0.31. At x = 8, y =
            // 24: h = 0.75, v = 0.65, so case 0 gives (1, 0.75, 0), stored as 166, 124, 0.
            double h = 6.0 * x / kW, v = 1.0 - 0.7 * y / kH;
            double f = h - std::floor(h);
            double rgb[3];
            switch (int(h) % 6) {
            case 0: rgb[0] = 1, rgb[1] = f, rgb[2] = 0; break;
            case 1: rgb[0] = 1 - f, rgb[1] = 1, rgb[2] = 0; break;
            case 2: rgb[0] = 0, rgb[1] = 1, rgb[2] = f; break;
            case 3: rgb[0] = 0, rgb[1] = 1 - f, rgb[2] = 1; break;
            case 4: rgb[0] = f, rgb[1] = 0, rgb[2] = 1; break;
            default: rgb[0] = 1, rgb[1] = 0, rgb[2] = 1 - f; break;
            }
            uint8_t c[3];
            for (int i = 0; i < 3; ++i) c[i] = uint8_t(std::lround(rgb[i] * v * 255));
            // The grey ramp and the patch overwrite the hue colour, so they must come after it.
            // Dividing by kW - 1 makes the ramp reach both 0 and 255.
            if (y >= kH - 8) c[0] = c[1] = c[2] = uint8_t(x * 255 / (kW - 1));
            if (x >= 4 && x < 16 && y >= 8 && y < 20) c[0] = 224, c[1] = 172, c[2] = 140;
            img->setPixel(x, y, c[0], c[1], c[2]);
        }
    }
    return img;
}

// The row's identity is the file name, so a changed identity needs a new golden image.
std::string goldenPath(const std::string& identity) {
    return std::string(QV_CAPTURE_GOLDEN_DIR) + "/" + identity + ".png";
}

bool writePng(const filters::RgbaImage& img, const std::string& path) {
    auto argb = img.toPremultipliedARGB32();
    // Cairo draws on argb's memory without copying it, so argb must outlive the surface.
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(argb.data()),
                                                             CAIRO_FORMAT_ARGB32, img.width(), img.height(),
                                                             img.width() * 4);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

std::optional<filters::RgbaImage> readPng(const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // On failure cairo returns an error surface, not null, and it is destroyed like any other.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return std::nullopt;
    }
    cairo_surface_flush(s);
    // The surface owns these pixels, so they are converted before it is destroyed.
    auto img = filters::RgbaImage::fromPremultipliedARGB32(
        reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s)), cairo_image_surface_get_width(s),
        cairo_image_surface_get_height(s), cairo_image_surface_get_stride(s));
    cairo_surface_destroy(s);
    return img;
}

struct Difference {
    int largest = 0;
    // Counts colour samples, not pixels: one pixel can add up to three.
    long beyond2 = 0;
    long samples = 0;
};

// Walks a's size, so b must be at least as large; callers assert the sizes first. Alpha is not
// compared.
Difference compare(const filters::RgbaImage& a, const filters::RgbaImage& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                int diff = std::abs(int(a.pixel(x, y)[c]) - int(b.pixel(x, y)[c]));
                d.largest = std::max(d.largest, diff);
                d.beyond2 += diff > 2;
                ++d.samples;
            }
    return d;
}

class QvFilterGoldenTest : public test::TestEnv {};

TEST_F(QvFilterGoldenTest, EveryRowHasItsFilterAndMatchesItsGoldenImage) {
    auto rows = QvFilter::builtInRows();
    ASSERT_EQ(rows.size(), 14u);
    // Only the variable's presence counts: even a value of 0 regenerates.
    const bool regenerate = std::getenv("QV_REGENERATE_GOLDEN") != nullptr;
    // The "x" is a placeholder that parent_path() drops, leaving the directory.
    if (regenerate) std::filesystem::create_directories(std::filesystem::path(goldenPath("x")).parent_path());
    auto input = goldenInput();
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = *rows[i];
        SCOPED_TRACE(row.filterIdentity);
        ASSERT_TRUE(row.mFilter) << "row " << i << " has no filter";
        EXPECT_EQ(row.mFilter->isEmpty(), i == 0);
        auto out = row.mFilter->imageByProcessingImage(input, 0);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->width(), kW);
        ASSERT_EQ(out->height(), kH);
        // Every look changes the picture; the empty row leaves it alone.
        Difference fromInput = compare(*out, *input);
        if (i == 0)
            EXPECT_EQ(fromInput.largest, 0);
        else
            EXPECT_GT(fromInput.largest, 8);
        if (regenerate) {
            ASSERT_TRUE(writePng(*out, goldenPath(row.filterIdentity)));
            continue;
        }
        auto golden = readPng(goldenPath(row.filterIdentity));
        ASSERT_TRUE(golden) << "no golden image " << goldenPath(row.filterIdentity);
        ASSERT_EQ(golden->width(), kW);
        ASSERT_EQ(golden->height(), kH);
        Difference d = compare(*out, *golden);
        EXPECT_LE(d.largest, 5);
        // The frame has 64 * 48 * 3 = 9216 samples, so one sample beyond 2 levels gives 0.000109
        // and already fails.
        EXPECT_LE(double(d.beyond2) / double(d.samples), 0.0001);
    }
}

TEST_F(QvFilterGoldenTest, FiltersAreMadeByTypeAndAMissingFileGivesNone) {
    EXPECT_EQ(QvFilter::createFilter(QvFilterTypeNone, "empty")->name, "#nofilter");
    EXPECT_TRUE(QvFilter::createFilter(QvFilterTypeNone, "empty")->isEmpty());
    EXPECT_TRUE(QvFilter::createFilter(QvFilterTypeCoreImage, "CIPhotoEffectNoir"));
    EXPECT_FALSE(QvFilter::createFilter(QvFilterTypeCoreImage, "CINoSuchFilter"));
    EXPECT_FALSE(QvFilter::createFilter(QvFilterTypeBundleFile, "filter-999"));
    // The same name succeeds below as a bundle file, so here it is the type that is refused.
    EXPECT_FALSE(QvFilter::createFilter(1004, "filter-033"));
    auto fromFile = QvFilter::createFilter(QvFilterTypeBundleFile, "filter-033");
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->name, "filter-033");
    EXPECT_TRUE(fromFile->enabled);
    ASSERT_TRUE(fromFile->CIFilter());
    EXPECT_EQ(fromFile->CIFilter()->name(), "CIColorCube");
    EXPECT_EQ(fromFile->CIFilter()->number("inputCubeDimension"), 16);
}

}  // namespace
