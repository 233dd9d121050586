// The looks' maths on pixels whose results are known: the skin mix and brightening, the
// beauty look as a whole, the colour matrices, the vignette, and the edge kernels.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/filters/LookGroup.h"
#include "tests/platform/filters/Pictures.h"

namespace kit::filters {
namespace {

using test::flat;
using test::level;

double brightened(double x) { return std::log(1.0 + 0.2 * x) / std::log(1.2); }

// Built on the first call and then shared by the tests here, so they must not leave state in it
// that another test would notice.
Context& oneThread() {
    static Context context(1);
    return context;
}

// ---- the skin mix, one pixel at a time ------------------------------------------------------

struct MixCase {
    const char* name;
    float origin[3];
    float bilateral[3];
    float edge;
    float intensity;
    bool smoothed;  // expected: the mix of origin and bilateral, else the origin alone
};

class SkinMix : public ::testing::TestWithParam<MixCase> {};

TEST_P(SkinMix, BrightensTheMixOrTheOrigin) {
    const MixCase& c = GetParam();
    // One pixel, opaque in both pictures; the kernel takes a pointer per channel, so each array
    // element acts as a row of length 1.
    float o[4] = {c.origin[0], c.origin[1], c.origin[2], 1}, b[4] = {c.bilateral[0], c.bilateral[1], c.bilateral[2], 1};
    float edge = c.edge, out[4];
    // Bilateral channels come first, then the edge, then the origin. All are float pointers, so a
    // swapped order would still compile.
    kernels::SkinMixRows rows{&b[0], &b[1], &b[2], &b[3], &edge, &o[0], &o[1], &o[2], &o[3]};
    kernels::skinMixRow(rows, &out[0], &out[1], &out[2], &out[3], 1, c.intensity);
    for (int k = 0; k < 3; ++k) {
        // Intensity 0 gives the origin and 1 the bilateral. For the skin case's red at 0.5: 0.5 *
        // (0.8 - 0.7) + 0.7 = 0.75, which is then brightened.
        double pre = c.smoothed ? (1 - c.intensity) * (o[k] - b[k]) + b[k] : o[k];
        EXPECT_NEAR(out[k], brightened(pre), 1e-5) << c.name << " channel " << k;
    }
    EXPECT_FLOAT_EQ(out[3], 1.0f);
}

// In the unsmoothed cases the bilateral differs from the origin, so a pixel mixed by mistake shows
// up. Black would turn into 0.15 before brightening instead of staying 0.
INSTANTIATE_TEST_SUITE_P(
    Pixels, SkinMix,
    ::testing::Values(
        // White fails the spread test and stays 1.0; black stays 0.
        MixCase{"white", {1, 1, 1}, {0.8f, 0.8f, 0.8f}, 0, 0.5f, false},
        MixCase{"black", {0, 0, 0}, {0.3f, 0.3f, 0.3f}, 0, 0.5f, false},
        // Mid-grey: log(1.1) / log(1.2) = 0.52276.
        MixCase{"mid grey", {0.5f, 0.5f, 0.5f}, {0.3f, 0.6f, 0.2f}, 0, 0.5f, false},
        MixCase{"skin", {0.8f, 0.6f, 0.5f}, {0.7f, 0.5f, 0.4f}, 0, 0.5f, true},
        MixCase{"skin on an edge", {0.8f, 0.6f, 0.5f}, {0.7f, 0.5f, 0.4f}, 0.2f, 0.5f, false},
        MixCase{"skin, intensity 0", {0.8f, 0.6f, 0.5f}, {0.7f, 0.5f, 0.4f}, 0, 0.0f, true},
        MixCase{"skin, intensity 1", {0.8f, 0.6f, 0.5f}, {0.7f, 0.5f, 0.4f}, 0, 1.0f, true},
        // Each colour test on its own: red too low, blue above red, red and green too close.
        MixCase{"dark red", {0.37f, 0.2f, 0.1f}, {0.5f, 0.3f, 0.2f}, 0, 0.5f, false},
        MixCase{"bluish", {0.6f, 0.3f, 0.65f}, {0.5f, 0.3f, 0.2f}, 0, 0.5f, false},
        MixCase{"yellowish", {0.8f, 0.76f, 0.4f}, {0.5f, 0.3f, 0.2f}, 0, 0.5f, false}),
    [](const auto& info) {
        std::string n = info.param.name;
        // gtest accepts only letters, digits and underscores in these names, so "skin, intensity
        // 0" becomes skin__intensity_0. Names must still differ after the replacement.
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(Brighten, MatchesTheLogarithmAcrossTheRange) {
    // 1001 points with both ends included; the assertion stops at the first one that is off.
    for (int i = 0; i <= 1000; ++i) ASSERT_NEAR(kernels::brighten(i / 1000.f), brightened(i / 1000.0), 1e-6) << i;
    EXPECT_NEAR(kernels::brighten(0.5f), 0.522758, 1e-5);
}

// ---- the beauty look as a whole ---------------------------------------------------------------

TEST(BeautyLook, WhiteStaysWhiteAndGreyIsBrightenedThenScaled) {
    LookGroup look = beautyLook();
    RgbaImage white = look.apply(flat(24, 16, 1, 1, 1), oneThread());
    // 0.5 is stored as level 128. Brightened that is 0.5247, times 1.1 is 0.5772, so level 147 is
    // expected.
    RgbaImage grey = look.apply(flat(24, 16, 0.5, 0.5, 0.5), oneThread());
    // Grey: brightened, then brightness x1.1; saturation leaves grey alone.
    const int expected = level(brightened(128 / 255.0) * 1.1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            // Alpha is checked along with the colours. White brightens to 1.0, and the brightness
            // factor then pushes it past the top, so it has to clamp and not wrap.
            for (int c = 0; c < 4; ++c) ASSERT_EQ(white.pixel(x, y)[c], 255) << x << "," << y;
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(grey.pixel(x, y)[c], expected, 1) << x << "," << y;
        }
}

// Noisy skin with a sharp step inside it (so there are skin pixels on an edge).
RgbaImage noisySkinWithStep() {
    RgbaImage image(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool left = x < 32;
            double r = left ? 0.85 : 0.62, g = left ? 0.62 : 0.38, b = left ? 0.5 : 0.28;
            // Small enough that every pixel still passes isSkin: at worst red on the right falls
            // to 0.58 while green rises to 0.42, a gap of 0.16 against the required 0.0588.
            const double n = 0.04;
            image.setPixel(x, y, level(r + n * test::noise(x, y, 0)), level(g + n * test::noise(x, y, 1)),
                           level(b + n * test::noise(x, y, 2)));
        }
    return image;
}

// The skin rule written out a second time, independent of the kernel: minimum levels, red above
// blue, enough spread, and red apart from green. Skin of 0.85, 0.62, 0.5 has a spread of 0.35 and
// a red-green gap of 0.23; any grey fails because its spread is 0.
bool isSkin(const uint8_t* p) {
    float r = p[0] / 255.f, g = p[1] / 255.f, b = p[2] / 255.f;
    float hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
    return r > 0.3725f && g > 0.1568f && b > 0.0784f && r > b && hi - lo > 0.0588f && std::fabs(r - g) > 0.0588f;
}

class BeautyIntensity : public ::testing::TestWithParam<double> {};

// Every pixel of the skin mix is checked against the look's own blur and edge
// pictures: smoothed by the intensity on skin away from edges, the origin elsewhere.
TEST_P(BeautyIntensity, SmoothsSkinAwayFromEdgesOnly) {
    const double intensity = GetParam();
    const RgbaImage input = noisySkinWithStep();
    LookGroup look = beautyLook(intensity);
    // The terminal picks the stage whose picture apply returns: 0 the blur, 1 the edges, 2 the
    // skin mix. It stays set on the look, so each apply needs its own setTerminal before it.
    look.setTerminal(0);
    const RgbaImage blurred = look.apply(input, oneThread());
    look.setTerminal(1);
    const RgbaImage edges = look.apply(input, oneThread());
    look.setTerminal(2);
    const RgbaImage mixed = look.apply(input, oneThread());
    int onEdge = 0, smoothedAway = 0;
    for (int y = 0; y < input.height(); ++y)
        for (int x = 0; x < input.width(); ++x) {
            const uint8_t* o = input.pixel(x, y);
            const bool edge = edges.pixel(x, y)[0] == 255;
            // The expected value below looks only at the edge flag, so it would be wrong for a
            // pixel that is not skin.
            ASSERT_TRUE(isSkin(o));
            onEdge += edge;
            for (int c = 0; c < 3; ++c) {
                const double origin = o[c] / 255.0, blur = blurred.pixel(x, y)[c] / 255.0;
                const double pre = edge ? origin : (1 - intensity) * (origin - blur) + blur;
                // The blur went through 8 bits here and not inside the look: 1 level of slack.
                ASSERT_NEAR(mixed.pixel(x, y)[c], brightened(pre) * 255.0, 1.2)
                    << "pixel " << x << "," << y << " channel " << c << (edge ? " on an edge" : "");
                // Counts channels, not pixels, where the blur moved the value by more than two
                // levels. Without enough of them the mix would equal the origin at any intensity
                // and the check above would prove little.
                smoothedAway += !edge && std::fabs(origin - blur) > 2 / 255.0;
            }
        }
    // The step runs down 48 rows, so this asks for nearly one edge pixel a row.
    EXPECT_GE(onEdge, 40) << "the step is found as an edge";
    EXPECT_GT(smoothedAway, 1000) << "the noise differs from its blur";
}

// The two ends and the middle: the origin kept, an even mix, and the blur alone.
INSTANTIATE_TEST_SUITE_P(Intensities, BeautyIntensity, ::testing::Values(0.0, 0.5, 1.0));

// ---- colour matrices ------------------------------------------------------------------------------

// Every colour of a 16-level grid, one a pixel.
RgbaImage colourGrid() {
    RgbaImage image(64, 64);
    // The low four bits of i are red, the next four green, the top four blue, and 17 stretches
    // 0..15 to 0..255. Pixel 291 (0x123) lies at 35,4 and holds 51, 34, 17.
    for (int i = 0; i < 4096; ++i)
        image.setPixel(i % 64, i / 64, uint8_t((i & 15) * 17), uint8_t(((i >> 4) & 15) * 17), uint8_t((i >> 8) * 17));
    return image;
}

struct MatrixCase {
    const char* name;
    // A factory, so the look is built when the test runs and not when the cases are registered.
    std::function<LookGroup()> look;
    // Three rows of red, green and blue weights, one row per output channel, then three offsets on
    // the 0..1 scale.
    std::array<double, 12> matrix;  // the published matrix, in doubles
};

class ColourMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(ColourMatrix, MatchesItsMatrixWithinTwoLevels) {
    const MatrixCase& c = GetParam();
    const RgbaImage input = colourGrid();
    const RgbaImage out = c.look().apply(input, oneThread());
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* p = input.pixel(x, y);
            for (int k = 0; k < 3; ++k) {
                const double* m = &c.matrix[size_t(3 * k)];
                // Only the weighted sum is divided by 255, as the offset is already in 0..1. Sepia
                // on white gives 1.351 for red, which level clamps to 255, and 0.937 for blue,
                // which is 239.
                double v = (m[0] * p[0] + m[1] * p[1] + m[2] * p[2]) / 255.0 + c.matrix[size_t(9 + k)];
                ASSERT_NEAR(out.pixel(x, y)[k], level(v), 2) << c.name << " at " << int(p[0]) << "," << int(p[1])
                                                             << "," << int(p[2]);
            }
            ASSERT_EQ(out.pixel(x, y)[3], 255);
        }
}

// Wraps one stage as a whole look, so it runs through the same apply as the ready-made looks.
LookGroup single(Stage stage) {
    LookGroup look;
    look.addStage("only", stage);
    return look;
}

const std::array<double, 12> kGrey{0.2125, 0.7154, 0.0721, 0.2125, 0.7154, 0.0721, 0.2125, 0.7154, 0.0721, 0, 0, 0};
// The red and green rows add up to more than 1, so bright colours also exercise the clamp. The
// grey rows above add up to 1 and keep white white.
const std::array<double, 12> kSepia{0.393, 0.769, 0.189, 0.349, 0.686, 0.168, 0.272, 0.534, 0.131, 0, 0, 0};

// The HSB case at saturation 0 cannot share kGrey, as its weights differ: pure red gives about 79
// here and 54 there, far beyond the two levels allowed.
INSTANTIATE_TEST_SUITE_P(
    Looks, ColourMatrix,
    ::testing::Values(MatrixCase{"grey", [] { return single(GrayscaleStage{}); }, kGrey},
                      MatrixCase{"sepia", [] { return single(SepiaStage{}); }, kSepia},
                      MatrixCase{"brightness", [] { return single(BrightnessStage{0.1}); },
                                 {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.1, 0.1, 0.1}},
                      // HSB with saturation 1 and no hue turn is brightness alone.
                      MatrixCase{"hsb brightness", [] { return single(HsbStage{0, 1.0f, 0.8f}); },
                                 {0.8, 0, 0, 0, 0.8, 0, 0, 0, 0.8, 0, 0, 0}},
                      // Saturation 0 leaves the luminance (linear weights).
                      MatrixCase{"hsb saturation 0", [] { return single(HsbStage{0, 0.0f, 1.0f}); },
                                 {0.3086, 0.6094, 0.082, 0.3086, 0.6094, 0.082, 0.3086, 0.6094, 0.082, 0, 0, 0}}),
    [](const auto& info) {
        std::string n = info.param.name;
        // Only spaces are replaced, so a new case name must hold nothing else that gtest rejects.
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

// On a flat picture the blur changes nothing, so a whole look is its terminal matrix.
TEST(SmoothedLooks, OnAFlatColourAreTheirTerminalStage) {
    const RgbaImage input = flat(40, 30, 0.7, 0.5, 0.3);
    struct Case {
        LookGroup look;
        std::array<double, 12> matrix;
    } cases[] = {{blackAndWhiteLook(), kGrey}, {nostalgiaLook(), kSepia}};
    for (Case& c : cases) {
        RgbaImage out = c.look.apply(input, oneThread());
        // The expectation starts from the stored bytes, because level has already rounded 0.7, 0.5
        // and 0.3.
        const uint8_t* p = input.pixel(0, 0);
        for (int k = 0; k < 3; ++k) {
            const double* m = &c.matrix[size_t(3 * k)];
            EXPECT_NEAR(out.pixel(20, 15)[k], level((m[0] * p[0] + m[1] * p[1] + m[2] * p[2]) / 255.0), 2);
        }
    }
    RgbaImage white = whiteningLook().apply(input, oneThread());
    // An offset of 0.1 is 25.5 levels; the tolerance of 1 accepts rounding either way. Red stays
    // near 204, clear of the clamp.
    EXPECT_NEAR(white.pixel(3, 3)[0], input.pixel(0, 0)[0] + 25.5, 1);
}

// ---- vignette, edges, blur, sketch ------------------------------------------------------------------

TEST(Vignette, LeavesTheCentreAndDarkensTheCorners) {
    RgbaImage out = single(VignetteStage{}).apply(flat(100, 80, 0.8, 0.8, 0.8), oneThread());
    EXPECT_EQ(out.pixel(50, 40)[0], level(0.8));
    // The corner pixel's centre lies 0.7 from the middle: smoothstep(0.3, 0.75, 0.7).
    const double dx = 0.5 - 0.5 / 100, dy = 0.5 - 0.5 / 80, d = std::sqrt(dx * dx + dy * dy);
    // The smoothstep by hand: d is about 0.699, t 0.887 and w 0.965, which leaves about 7 of the
    // 204 levels.
    const double t = (d - 0.3) / 0.45, w = t * t * (3 - 2 * t);
    EXPECT_NEAR(out.pixel(0, 0)[0], 0.8 * (1 - w) * 255, 1);
    EXPECT_LT(out.pixel(99, 79)[1], out.pixel(80, 60)[1]);
}

// A white square on black.
RgbaImage square() {
    RgbaImage image = flat(48, 48, 0, 0, 0);
    for (int y = 16; y < 32; ++y)
        for (int x = 16; x < 32; ++x) image.setPixel(x, y, 255, 255, 255);
    return image;
}

TEST(CannyEdges, OutlineASquareAndNothingElse) {
    RgbaImage edges = single(CannyEdgeStage{}).apply(square(), oneThread());
    int on = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const int v = edges.pixel(x, y)[0];
            ASSERT_TRUE(v == 0 || v == 255);
            // The outline runs between pixels 15 and 16 and between 31 and 32. The band takes
            // three pixels on either side of it: 13 to 18 and 29 to 34.
            const bool nearBorder = x >= 13 && x <= 34 && y >= 13 && y <= 34 && !(x >= 19 && x <= 28 && y >= 19 && y <= 28);
            if (v) {
                ++on;
                EXPECT_TRUE(nearBorder) << "edge at " << x << "," << y;
            }
        }
    // Thinned: one or two pixels wide along the 64-pixel outline.
    EXPECT_GE(on, 50);
    EXPECT_LE(on, 140);
    // An edge may settle on either side of the boundary. Values are 0 or 255, so the OR is 255
    // when at least one of the two rows is set. The range keeps clear of the corners.
    for (int x = 18; x < 30; ++x) EXPECT_EQ(edges.pixel(x, 15)[0] | edges.pixel(x, 16)[0], 255) << x;
}

TEST(Bilateral, SmoothsNoiseButKeepsAStrongStep) {
    RgbaImage input(64, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            double base = x < 32 ? 0.3 : 0.8;
            uint8_t v = level(base + 0.03 * test::noise(x, y, 0));
            input.setPixel(x, y, v, v, v);
        }
    RgbaImage out = single(BilateralStage{4.0}).apply(input, oneThread());
    // Standard deviation of the red channel, from the mean of the squares less the square of the
    // mean. The outer four rows are left out.
    auto spread = [](const RgbaImage& im, int x0, int x1) {
        double sum = 0, sq = 0;
        int n = 0;
        for (int y = 4; y < 28; ++y)
            for (int x = x0; x < x1; ++x) {
                double v = im.pixel(x, y)[0];
                sum += v;
                sq += v * v;
                ++n;
            }
        return std::sqrt(sq / n - (sum / n) * (sum / n));
    };
    // Columns 4 to 27 stop short of the step at 32, so the figure measures noise and not the step.
    EXPECT_LT(spread(out, 4, 28), 0.5 * spread(input, 4, 28));
    for (int y = 0; y < 32; ++y) {
        // The two columns that touch the step. A plain blur would draw both towards the middle,
        // about 140, instead of leaving them near 76 and 204.
        EXPECT_NEAR(out.pixel(31, y)[0], 0.3 * 255, 6) << y;
        EXPECT_NEAR(out.pixel(32, y)[0], 0.8 * 255, 6) << y;
    }
}

TEST(Sketch, DrawsDarkLinesOnWhite) {
    RgbaImage out = sketchLook().apply(square(), oneThread());
    // Outside and inside the square both come out white, though one was black: only the change
    // between them is drawn.
    EXPECT_EQ(out.pixel(5, 5)[0], 255);
    EXPECT_EQ(out.pixel(24, 24)[0], 255);
    // The line covers both sides of the boundary, the first white column and the last black one.
    EXPECT_EQ(out.pixel(16, 24)[0], 0);
    EXPECT_EQ(out.pixel(15, 24)[1], 0);
}

}  // namespace
}  // namespace kit::filters
