// Filters by name: the registry, inputs with their kinds and defaults, copies, and the
// affine, compositing, tone-curve and photo-effect filters.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/filters/Filter.h"
#include "tests/platform/filters/Pictures.h"

namespace kit::filters {
namespace {

// Taken by value and moved on: a temporary is handed over without copying its pixels, while a
// named image such as `ramp` is copied and stays usable by the test.
ImagePtr shared(RgbaImage image) { return std::make_shared<const RgbaImage>(std::move(image)); }

TEST(FilterRegistry, KnowsTheFiltersTheLooksUseByName) {
    for (const char* name : {"CIColorCube", "CIAffineTransform", "CISourceOverCompositing", "CILinearToSRGBToneCurve",
                             "CISRGBToneCurveToLinear", "CIPhotoEffectChrome", "CIPhotoEffectFade",
                             "CIPhotoEffectInstant", "CIPhotoEffectNoir", "CIPhotoEffectProcess",
                             "CIPhotoEffectTransfer"}) {
        auto f = Filter::named(name);
        // Fatal, because the next lines dereference the filter; an unknown name gives a null
        // result, as checked after the loop.
        ASSERT_TRUE(f) << name;
        EXPECT_EQ(f->name(), name);
        EXPECT_FALSE(f->displayName().empty());
    }
    EXPECT_FALSE(Filter::named("CINoSuchFilter"));
    EXPECT_FALSE(Filter::named(""));
}

TEST(FilterInputs, HaveKindsDefaultsAndRefuseWhatDoesNotFit) {
    auto f = Filter::named("CIColorCube");
    EXPECT_EQ(f->inputKeys(), (std::vector<std::string>{"inputImage", "inputCubeDimension", "inputCubeData"}));
    EXPECT_EQ(f->number("inputCubeDimension"), 2.0);
    EXPECT_EQ(f->inputKind("inputCubeData"), InputKind::Data);
    // An unknown key has no kind, and setting it below is refused as well.
    EXPECT_FALSE(f->inputKind("inputRadius"));

    EXPECT_FALSE(f->setValue("inputCubeDimension", Vector{{1, 2}}));  // a vector for a number
    EXPECT_FALSE(f->setValue("inputRadius", 3.0));                     // no such input
    // Both refusals must leave the earlier value, here the default 2, in place.
    EXPECT_EQ(f->number("inputCubeDimension"), 2.0);
    EXPECT_TRUE(f->setValue("inputCubeDimension", 64.0));
    EXPECT_EQ(f->number("inputCubeDimension"), 64.0);
    EXPECT_TRUE(f->setValue("inputCubeDimension", Value{}));  // nothing clears
    // Clearing leaves the input empty and doesn't bring the default back; setDefaults does that.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(f->value("inputCubeDimension")));
    f->setDefaults();
    EXPECT_EQ(f->number("inputCubeDimension"), 2.0);

    auto affine = Filter::named("CIAffineTransform");
    // The six numbers a, b, c, d, tx, ty mean x' = a x + c y + tx and y' = b x + d y + ty, so this
    // default moves nothing.
    EXPECT_EQ(std::get<Vector>(affine->value("inputTransform")), (Vector{{1, 0, 0, 1, 0, 0}}));
}

// Changing the copy must not reach the source: f keeps its scale of 2 while c takes the shift of
// 5.
TEST(FilterCopy, IsIndependentOfItsSource) {
    auto f = Filter::named("CIAffineTransform");
    f->setValue("inputTransform", Vector{{2, 0, 0, 2, 0, 0}});
    auto c = f->copy();
    c->setValue("inputTransform", Vector{{1, 0, 0, 1, 5, 5}});
    EXPECT_EQ(std::get<Vector>(f->value("inputTransform")).values[0], 2);
    EXPECT_EQ(std::get<Vector>(c->value("inputTransform")).values[4], 5);
    EXPECT_EQ(c->name(), "CIAffineTransform");
}

TEST(FilterOutput, IsNothingWithoutAnInputImage) {
    // Going through the registry's own list brings a newly registered filter under this rule
    // without a change here.
    for (const std::string& name : Filter::names()) EXPECT_FALSE(Filter::named(name)->outputImage()) << name;
}

// ---- affine ---------------------------------------------------------------------------------

struct AffineCase {
    const char* name;
    // Transforms act on pixel edges, not indices. In the mirror x' = 20 - x, so pixel 3, spanning
    // 3 to 4, lands on 16 to 17 and is pixel 16, not 17.
    Vector transform;
    Region extent;  // of the 20 x 10 input's output
    // (x, y) of the output that shows input pixel (3, 2)
    int x, y;
};

class Affine : public ::testing::TestWithParam<AffineCase> {};

TEST_P(Affine, MovesPixelsExactlyAndPlacesTheExtent) {
    const AffineCase& c = GetParam();
    auto input = shared(test::portrait(20, 10));
    auto f = Filter::named("CIAffineTransform");
    f->setValue("inputImage", input);
    f->setValue("inputTransform", c.transform);
    ImagePtr out = f->outputImage();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->extent(), c.extent);
    const uint8_t* want = input->pixel(3, 2);
    // pixel() counts from the image's own corner, so the extent's origin is taken off: the moved
    // pixel (10, -2) is read at (10 - 7, -2 + 4) = (3, 2).
    const uint8_t* got = out->pixel(c.x - c.extent.x, c.y - c.extent.y);
    // Equality is exact because the cases map whole pixels onto whole pixels, leaving nothing to
    // blend.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], want[k]) << c.name << " channel " << k;
    // A region of the output is the same pixels as the whole.
    Region part{c.extent.x + 2, c.extent.y + 1, 5, 4};
    // The region is in output coordinates, like the extent, and fits inside even the 10 wide
    // output of the quarter turn.
    EXPECT_EQ(test::compare(*f->outputImage(part), out->cropped(part)).largest, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Transforms, Affine,
    ::testing::Values(AffineCase{"identity", {{1, 0, 0, 1, 0, 0}}, {0, 0, 20, 10}, 3, 2},
                      AffineCase{"move", {{1, 0, 0, 1, 7, -4}}, {7, -4, 20, 10}, 10, -2},
                      // Mirrored about the vertical middle, as a front camera shows itself.
                      AffineCase{"mirror", {{-1, 0, 0, 1, 20, 0}}, {0, 0, 20, 10}, 16, 2},
                      // A quarter turn: x' = -y + 10, y' = x.
                      AffineCase{"quarter turn", {{0, 1, -1, 0, 10, 0}}, {0, 0, 10, 20}, 7, 3}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Affine, HalfScaleAveragesAndAFlatTransformGivesNothing) {
    auto f = Filter::named("CIAffineTransform");
    // In a flat picture the average of neighbours is the colour itself, so the level of 0.6 must
    // survive the scaling within rounding.
    f->setValue("inputImage", shared(test::flat(8, 8, 0.4, 0.6, 0.8)));
    f->setValue("inputTransform", Vector{{0.5, 0, 0, 0.5, 0, 0}});
    ImagePtr half = f->outputImage();
    ASSERT_TRUE(half);
    EXPECT_EQ(half->extent(), (Region{0, 0, 4, 4}));
    EXPECT_NEAR(half->pixel(1, 1)[1], test::level(0.6), 1);
    // The determinant is 1 * 4 - 2 * 2 = 0: the picture collapses onto a line and there is no
    // inverse, so the output is null although an input is set.
    f->setValue("inputTransform", Vector{{1, 2, 2, 4, 0, 0}});
    EXPECT_FALSE(f->outputImage());
}

// ---- source over ------------------------------------------------------------------------------

TEST(SourceOver, BlendsByAlphaOverTheUnionOfExtents) {
    auto top = test::flat(4, 4, 1, 0, 0, 0.5);
    // The top now covers 2 to 5 on both axes and the background 0 to 3. They overlap in 2 to 3,
    // and their union is 6 x 6.
    top.setOrigin(2, 2);
    auto f = Filter::named("CISourceOverCompositing");
    f->setValue("inputImage", shared(top));
    f->setValue("inputBackgroundImage", shared(test::flat(4, 4, 0, 0, 1)));
    ImagePtr out = f->outputImage();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->extent(), (Region{0, 0, 6, 6}));
    // Half of the red over half of the blue behind it: about 128 and 127, with alpha 0.5 + 0.5 * 1
    // = 1.
    const uint8_t* both = out->pixel(3, 3);
    EXPECT_NEAR(both[0], 128, 1);
    EXPECT_NEAR(both[2], 127, 1);
    EXPECT_EQ(both[3], 255);
    EXPECT_EQ(out->pixel(0, 0)[2], 255);  // background only
    EXPECT_EQ(out->pixel(5, 5)[3], 128);  // the half-clear top alone
    // Red stays 255 at alpha 128: pixels hold straight colour, not colour multiplied by alpha.
    EXPECT_EQ(out->pixel(5, 5)[0], 255);
    EXPECT_EQ(out->pixel(0, 5)[3], 0);  // neither
}

// ---- tone curves and photo effects ----------------------------------------------------------------

TEST(ToneCurves, FollowTheSrgbCurveBothWays) {
    RgbaImage ramp(256, 1);
    // Alpha runs along with the colour, so a curve wrongly applied to it would show: 128 would
    // turn into 188.
    for (int v = 0; v < 256; ++v) ramp.setPixel(v, 0, uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v));
    auto toSrgb = Filter::named("CILinearToSRGBToneCurve");
    toSrgb->setValue("inputImage", shared(ramp));
    ImagePtr srgb = toSrgb->outputImage();
    EXPECT_EQ(srgb->pixel(0, 0)[0], 0);
    EXPECT_EQ(srgb->pixel(255, 0)[0], 255);
    EXPECT_EQ(srgb->pixel(128, 0)[1], 188);  // 0.502 linear is 0.737 in sRGB
    EXPECT_EQ(srgb->pixel(128, 0)[3], 128);  // alpha untouched
    auto toLinear = Filter::named("CISRGBToneCurveToLinear");
    // The second filter takes the first one's 8-bit output, so rounding from both steps adds up.
    toLinear->setValue("inputImage", srgb);
    ImagePtr back = toLinear->outputImage();
    // Near white the sRGB curve rises only about 0.44 of a level for each linear level, so
    // neighbours can share a value and come back one off.
    for (int v = 64; v < 256; ++v) EXPECT_NEAR(back->pixel(v, 0)[0], v, 1) << v;
}

TEST(PhotoEffects, ChangeThePictureAndNoirIsGrey) {
    auto input = shared(test::portrait(40, 30));
    for (const std::string& name : Filter::names()) {
        // rfind from position 0 can match only at the start, which makes this a prefix test.
        if (name.rfind("CIPhotoEffect", 0) != 0) continue;
        auto f = Filter::named(name);
        f->setValue("inputImage", input);
        ImagePtr out = f->outputImage();
        ASSERT_TRUE(out) << name;
        EXPECT_EQ(out->extent(), input->extent());
        // More than 10 levels somewhere, so that rounding alone can't pass for an effect.
        EXPECT_GT(test::compare(*out, *input).largest, 10) << name;
    }
    auto noir = Filter::named("CIPhotoEffectNoir");
    noir->setValue("inputImage", input);
    ImagePtr grey = noir->outputImage();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint8_t* p = grey->pixel(x, y);
            // Fatal, so a coloured result stops at its first pixel and doesn't report up to 1200
            // of them. Neighbouring channels may differ by one level of rounding.
            ASSERT_NEAR(p[0], p[1], 1);
            ASSERT_NEAR(p[1], p[2], 1);
        }
}

}  // namespace
}  // namespace kit::filters
