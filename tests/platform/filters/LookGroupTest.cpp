// Look groups as graphs (which stages fit), regions of a picture, copies, and rows run
// in parallel on the worker pool against one thread.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/filters/ColorCube.h"
#include "platform/filters/Filter.h"
#include "platform/filters/LookGroup.h"
#include "platform/filters/Parallel.h"
#include "platform/foundation/Dispatch.h"
#include "tests/platform/filters/Pictures.h"

namespace kit::filters {
namespace {

TEST(LookGroupGraph, TakesStagesThatFitTheirInputsOnly) {
    LookGroup look;
    EXPECT_EQ(look.addStage("blur", BilateralStage{}), 0);
    EXPECT_EQ(look.addStage("edges", CannyEdgeStage{}), 1);
    struct Case {
        const char* why;
        std::string name;
        Stage stage;
        std::vector<int> inputs;
    } refused[] = {
        {"a one-input stage with two inputs", "a", HsbStage{}, {0, 1}},
        {"the skin mix with one input", "b", SkinMixStage{}, {0}},
        {"a later stage as input", "c", HsbStage{}, {2}},
        {"an input that is no stage", "d", HsbStage{}, {-2}},
        {"a name in use", "blur", HsbStage{}, {0}},
        {"a blur with spacing 0", "e", BilateralStage{4.0, 0}, {LookGroup::kInput}},
        {"a blur with spacing 5", "f", BilateralStage{4.0, 5}, {LookGroup::kInput}},
    };
    for (Case& c : refused) EXPECT_EQ(look.addStage(c.name, c.stage, c.inputs), -1) << c.why;
    EXPECT_EQ(look.stageCount(), 2u);
    EXPECT_EQ(look.addStage("mix", SkinMixStage{}, {0, 1, LookGroup::kInput}), 2);
    EXPECT_EQ(look.terminal(), 2);
    EXPECT_FALSE(look.setTerminal(3));
    // What the terminal reads around a pixel: the deeper of blur (4 x 2) and edges (5).
    EXPECT_EQ(look.margin(), 8);
}

TEST(LookGroupGraph, AnEmptyGroupGivesItsInput) {
    LookGroup look;
    RgbaImage input = test::portrait(30, 20);
    EXPECT_EQ(test::compare(look.apply(input), input).largest, 0);
}

TEST(LookGroupSettings, ChangeBetweenFramesByStageName) {
    const RgbaImage input = test::portrait(80, 60);
    LookGroup look = beautyLook(0.0);
    RgbaImage none = look.apply(input);
    auto* mix = std::get_if<SkinMixStage>(look.stage("combination"));
    ASSERT_TRUE(mix);
    mix->intensity = 1.0;
    RgbaImage full = look.apply(input);
    EXPECT_GT(test::compare(none, full).beyond2, 100);
    EXPECT_EQ(test::compare(full, beautyLook(1.0).apply(input)).largest, 0);
    EXPECT_FALSE(look.stage("nothing"));
}

// Each look, on a region at a corner, at an edge and inside: the same pixels as the
// whole picture, from a copy of the group (which shares no planes with it).
TEST(LookGroupRegion, GivesThePixelsOfTheWholePicture) {
    const RgbaImage input = test::portrait(160, 120);
    Context context(3);
    LookGroup looks[] = {beautyLook(), whiteningLook(), vignetteLook(), sketchLook()};
    for (LookGroup& look : looks) {
        const RgbaImage whole = look.apply(input, context);
        LookGroup copy = look;
        for (Region r : {Region{0, 0, 40, 30}, Region{150, 50, 40, 30}, Region{60, 40, 33, 17}}) {
            RgbaImage part = copy.apply(input, r, context);
            EXPECT_EQ(part.extent(), input.extent().intersection(r));
            EXPECT_EQ(test::compare(part, whole.cropped(r)).largest, 0)
                << "region " << r.x << "," << r.y << " " << r.width << "x" << r.height;
        }
    }
}

TEST(LookGroupParallel, RowsOnManyThreadsEqualOneThread) {
    const RgbaImage input = test::portrait(320, 240);
    Context one(1), many(6);
    for (LookGroup look : {beautyLook(), blackAndWhiteLook(), nostalgiaLook(), sketchLook()}) {
        LookGroup other = look;
        EXPECT_EQ(test::compare(look.apply(input, one), other.apply(input, many)).largest, 0);
    }
    ColorCube cube = ColorCube::fromFunction(17, [](float r, float g, float b) {
        return std::array<float, 3>{g, b, r};
    });
    EXPECT_EQ(test::compare(cube.apply(input, input.extent(), one), cube.apply(input, input.extent(), many)).largest, 0);
    auto f = Filter::named("CIAffineTransform");
    f->setValue("inputImage", std::make_shared<const RgbaImage>(input));
    f->setValue("inputTransform", Vector{{0.8, 0.3, -0.3, 0.8, 40, 0}});
    EXPECT_EQ(test::compare(*f->outputImage(one), *f->outputImage(many)).largest, 0);
}

TEST(ParallelRows, HandsEveryRowToExactlyOneChunk) {
    for (int rows : {0, 1, 15, 16, 17, 100, 481}) {
        for (int threads : {1, 3, 8}) {
            std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
            std::atomic<int> calls{0};
            parallelRows(rows, threads, [&](int first, int end) {
                EXPECT_LE(end - first, kRowChunk);
                EXPECT_EQ(first % kRowChunk, 0);
                ++calls;
                for (int y = first; y < end; ++y) ++seen[size_t(y)];
            });
            for (int y = 0; y < rows; ++y) ASSERT_EQ(seen[size_t(y)].load(), 1) << rows << " rows, row " << y;
            EXPECT_EQ(calls.load(), (rows + kRowChunk - 1) / kRowChunk);
        }
    }
}

// Called from workers of the pool itself, many at once: each caller works on its own
// chunks, so none waits for a worker that never comes.
TEST(ParallelRows, CompletesWhenCalledFromPoolWorkers) {
    dispatch::Group group;
    std::atomic<long> total{0};
    for (int i = 0; i < 24; ++i)
        group.async(dispatch::global(), [&] {
            parallelRows(200, 8, [&](int first, int end) { total += end - first; });
        });
    ASSERT_TRUE(group.wait(60));
    EXPECT_EQ(total.load(), 24 * 200);
}

}  // namespace
}  // namespace kit::filters
