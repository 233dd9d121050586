// The live camera's looks: which look each row index gives, with the stages and factors
// of each (the stages' maths are the filter engine's and tested there).

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "capture/screens/New_CameraViewController.h"
#include "capture/screens/PixvoBeautifyFilter.h"

using namespace kit::filters;

namespace {

// Gives -1 both when the group has no stage named "bilateral" and when that stage holds another
// type, so either shows up as a plain factor mismatch instead of a thrown variant error.
double bilateralFactor(const LookGroup& group) {
    auto* stage = group.stage("bilateral");
    return stage && std::holds_alternative<BilateralStage>(*stage) ? std::get<BilateralStage>(*stage).distanceNormalizationFactor
                                                                     : -1;
}

// Null when the group has no stage of that name, so the table test asserts it before
// dereferencing.
const Stage* terminalStage(const LookGroup& group) { return group.stage("terminal"); }

struct LookCase {
    long index;
    const char* className;
    double factor;  // of the bilateral stage; 0: none
    // A predicate rather than an expected value, because the terminal stages are of different
    // types; each one checks the type itself before it reads a field.
    std::function<bool(const Stage&)> terminalIs;
};

// Compares exactly, with no tolerance, and refuses any hue turn. The expected values are floats,
// and 0.8f widened to double is not 0.8, so callers pass float literals.
bool hsb(const Stage& s, float brightness, float saturation) {
    auto* h = std::get_if<HsbStage>(&s);
    return h && h->brightness == brightness && h->saturation == saturation && h->hueDegrees == 0;
}

}  // namespace

TEST(CameraLooks, EachRowIndexGivesItsLookWithItsFactorsAndTerminalStage) {
    // Rows 0, 1 and 4 are left out because they are not a bilateral stage plus one terminal stage.
    // Index 42 lies beyond the others and must give the same look as 8, which pins the fallback.
    const std::vector<LookCase> cases = {
        {2, "QVFilterWhitening", 5.0,
         [](const Stage& s) {
             // An exact match against the double 0.1; a value that had passed through single
             // precision would fail here.
             auto* b = std::get_if<BrightnessStage>(&s);
             return b && b->brightness == 0.1;
         }},
        {3, "QVFilterBlackAndWhite", 11.0, [](const Stage& s) { return std::holds_alternative<GrayscaleStage>(s); }},
        {5, "QVFilterSkin", 10.0, [](const Stage& s) { return hsb(s, 0.8f, 1.2f); }},
        {6, "QVFilterVignettage", 11.0,
         [](const Stage& s) {
             // Compared with a default-made stage, so the test follows the defaults if they
             // change.
             auto* v = std::get_if<VignetteStage>(&s);
             return v && v->start == VignetteStage{}.start && v->end == VignetteStage{}.end;
         }},
        {7, "QVFilterNostalgia", 5.0,
         [](const Stage& s) {
             auto* p = std::get_if<SepiaStage>(&s);
             return p && p->intensity == 1.0;
         }},
        {8, "GPUNoTestFilter", 10.0, [](const Stage& s) { return hsb(s, 0.8f, 1.9f); }},
        {42, "GPUNoTestFilter", 10.0, [](const Stage& s) { return hsb(s, 0.8f, 1.9f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        auto look = lookForCameraFilterIndex(c.index);
        // Ends the whole test, not just this row, since the lines below dereference the look.
        ASSERT_TRUE(look);
        EXPECT_EQ(look->className(), c.className);
        auto group = look->group();
        EXPECT_EQ(group.stageCount(), 2u);
        EXPECT_EQ(bilateralFactor(group), c.factor);
        ASSERT_TRUE(terminalStage(group));
        EXPECT_TRUE(c.terminalIs(*terminalStage(group)));
        // The position of the output stage, counted from 0: the second of two here, the fourth of
        // four in the beauty look.
        EXPECT_EQ(group.terminal(), 1);
    }

    // None for "正常"; the sketch alone, unblurred, for "素描".
    EXPECT_FALSE(lookForCameraFilterIndex(0));
    auto sketch = lookForCameraFilterIndex(4);
    ASSERT_TRUE(sketch);
    EXPECT_EQ(sketch->group().stageCount(), 1u);
    ASSERT_TRUE(sketch->group().stage("sketch"));
    EXPECT_EQ(bilateralFactor(sketch->group()), -1);

    // The warm look is GPUNoTestFilter's.
    auto warm = std::make_shared<QVFilterWarm>()->group();
    EXPECT_EQ(bilateralFactor(warm), 10.0);
    EXPECT_TRUE(hsb(*terminalStage(warm), 0.8f, 1.9f));
}

TEST(CameraLooks, BeautyIsBilateralAndEdgesIntoTheSkinMixThenHsb) {
    auto look = lookForCameraFilterIndex(1);
    // The cast gives access to combinationFilter(), and a missing look fails the same assertion as
    // one of another class.
    auto beauty = std::dynamic_pointer_cast<PixvoBeautifyFilter>(look);
    ASSERT_TRUE(beauty);
    auto group = beauty->group();
    ASSERT_EQ(group.stageCount(), 4u);
    EXPECT_EQ(bilateralFactor(group), 4.0);
    ASSERT_TRUE(group.stage(PixvoBeautifyFilter::kCannyEdge));
    EXPECT_TRUE(std::holds_alternative<CannyEdgeStage>(*group.stage(PixvoBeautifyFilter::kCannyEdge)));
    // get_if takes a null pointer too, so a missing stage and one of the wrong type both stop at
    // the next assertion.
    auto* mix = std::get_if<SkinMixStage>(group.stage(PixvoBeautifyFilter::kCombination));
    ASSERT_TRUE(mix);
    EXPECT_EQ(mix->intensity, 0.5);
    EXPECT_TRUE(hsb(*group.stage(PixvoBeautifyFilter::kHsb), 1.1f, 1.1f));
    EXPECT_EQ(group.terminal(), 3);
    // Three inputs for the mix (blur, edges, the frame itself), and it reads around a pixel.
    EXPECT_EQ(stageInputCount(*group.stage(PixvoBeautifyFilter::kCombination)), 3);
    EXPECT_GT(group.margin(), 0);

    // The intensity reaches the stage in single precision.
    ASSERT_TRUE(beauty->combinationFilter());
    EXPECT_EQ(beauty->combinationFilter()->intensity(), 0.5);
    // 0.5 is exact in single precision and cannot show the rounding; 0.3 can. The filter still
    // answers the double 0.3, while a newly fetched group holds about 0.30000001.
    beauty->combinationFilter()->setIntensity(0.3);
    EXPECT_EQ(beauty->combinationFilter()->intensity(), 0.3);
    EXPECT_EQ(std::get<SkinMixStage>(*beauty->group().stage(PixvoBeautifyFilter::kCombination)).intensity,
              double(0.3f));
}

TEST(CameraLooks, ALookKeepsThePictureSizeAndLeavesWhiteWhite) {
    auto picture = kit::media::PixelBuffer::create(kit::media::PixelFormat::BGRA, 64, 48);
    // Filled row by row, because a row's stride may be longer than its 64 * 4 bytes of pixels.
    // 0xff in each byte makes opaque white.
    for (int y = 0; y < 48; ++y) std::memset(picture->data(0) + y * picture->bytesPerRow(0), 0xff, 64 * 4);
    kit::filters::Context one(1);
    // White is already at the top of the range, so a channel pushed past it must be clamped to
    // stay 0xff.
    for (long index : {1L, 2L, 3L}) {
        auto out = lookForCameraFilterIndex(index)->processPicture(picture, one);
        ASSERT_TRUE(out);
        // The look must hand back a new buffer, not the one it was given.
        EXPECT_NE(out, picture);
        EXPECT_EQ(out->width(), 64);
        EXPECT_EQ(out->height(), 48);
        EXPECT_EQ(out->pixelBGRA(32, 24), 0xffffffffu) << index;
    }
}

// Orientations 0, 5 and 6 keep the previous output, as 5 with 3 stays 3. The other rows start from
// an output that differs from the expected one, so returning the old value would fail them; 3 and
// 4 cross over.
TEST(CameraScreenRules, TheCameraFollowsTheDeviceOrientation) {
    // {device orientation, output orientation before, after}
    const long cases[][3] = {{1, 3, 1}, {2, 1, 2}, {3, 1, 4}, {4, 1, 3}, {0, 4, 4}, {5, 3, 3}, {6, 2, 2}, {7, 3, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(New_CameraViewController::outputOrientationForDeviceOrientation(c[0], c[1]), c[2]) << c[0];
}
