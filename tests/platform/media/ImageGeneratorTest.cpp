/*
 * Checks which picture ImageGenerator gives for a time, and how much it decodes to get there. The
 * frames clips carry their frame number in the picture, which frameIndexOf reads back, and run at
 * 30 frames a second, so frameTime(n) is the moment frame n begins. Pictures are asked for singly,
 * as a batch, or as a batch reported by callback. lastSeeks and lastDecodedFrames then tell an
 * efficient pass from one that merely lands on the right frames.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Dispatch.h"
#include "platform/media/Composition.h"
#include "platform/media/ImageGenerator.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/support/Await.h"

namespace kit::media {
namespace {

using test::clipPath;
using test::frameIndexOf;

class ImageGeneratorTest : public test::MediaTest {
protected:
    // Both tolerances have to be zero: with the defaults a request for frame 50 of frames.mov is
    // answered with the key frame at 30.
    static std::unique_ptr<ImageGenerator> exact(const std::string& clip) {
        auto g = std::make_unique<ImageGenerator>(Asset::assetWithURL(clipPath(clip)));
        g->requestedTimeToleranceBefore = MediaTime::zero();
        g->requestedTimeToleranceAfter = MediaTime::zero();
        return g;
    }
};

MediaTime frameTime(int index) { return MediaTime::make(index, 30); }

TEST_F(ImageGeneratorTest, ExactPicturesLandOnTheirFrame) {
    for (const char* clip : {"frames.mov", "frames-bframes.mov", "frames-gop250.mov"}) {
        // In frames.mov, with a key frame every 30 frames, 29, 30 and 31 lie on both sides of a
        // key frame, 47 needs decoding from the one before, and 89 is the last frame.
        for (int index : {0, 1, 29, 30, 31, 47, 60, 89}) {
            auto g = exact(clip);
            MediaTime actual;
            MediaError error;
            auto picture = g->copyPixelBufferAtTime(frameTime(index), &actual, &error);
            ASSERT_TRUE(picture) << clip << " frame " << index << ": " << error;
            EXPECT_EQ(picture->format(), PixelFormat::BGRA);
            EXPECT_EQ(picture->size(), Size(320, 240));
            EXPECT_EQ(frameIndexOf(*picture), index) << clip;
            EXPECT_EQ(actual, frameTime(index)) << clip;
        }
    }
    // A time between two frames gives the one shown then.
    auto g = exact("frames-bframes.mov");
    // This is about 610/600 s, and frame 30 is on show from 600/600 up to 620/600.
    auto between = g->copyPixelBufferAtTime(MediaTime::withSeconds(1.0 + 0.5 / 30, 600));
    ASSERT_TRUE(between);
    EXPECT_EQ(frameIndexOf(*between), 30);
}

TEST_F(ImageGeneratorTest, TheAscendingBatchDecodesForwardInOnePass) {
    auto g = exact("frames-gop250.mov");
    std::vector<MediaTime> times;
    for (int index : {75, 15, 45, 30, 60, 5}) times.push_back(frameTime(index));
    auto results = g->generateImagesForTimes(times);
    ASSERT_EQ(results.size(), 6u);
    int expected[] = {5, 15, 30, 45, 60, 75};  // ascending order
    for (size_t i = 0; i < results.size(); ++i) {
        ASSERT_EQ(results[i].result, ImageGenerator::Result::Succeeded) << results[i].error;
        EXPECT_EQ(results[i].requestedTime, frameTime(expected[i]));
        EXPECT_EQ(frameIndexOf(*results[i].picture), expected[i]);
    }
    EXPECT_EQ(g->lastSeeks(), 1);  // the first position only
    // Decoding frames 0 to 75 once makes 76 pictures; starting again from frame 0 for each of the
    // six times would make 236.
    EXPECT_LE(g->lastDecodedFrames(), 80);

    // With reordered frames, pictures nothing refers to are skipped on the way, and the
    // ones asked for still land exactly.
    auto reordered = exact("frames-bframes.mov");
    auto skipped = reordered->generateImagesForTimes({frameTime(2), frameTime(25), frameTime(26), frameTime(58)});
    std::vector<int> landed;
    // A missing picture becomes -1, so a failed time shows up in the comparison instead of
    // dereferencing null.
    for (const auto& r : skipped) landed.push_back(r.picture ? frameIndexOf(*r.picture) : -1);
    EXPECT_EQ(landed, (std::vector<int>{2, 25, 26, 58}));
    // Frames 0 to 58 are 59 pictures, so a count below 58 means some were left out.
    EXPECT_LT(reordered->lastDecodedFrames(), 58);

    // With a key frame every 30 frames the batch jumps ahead where that saves decoding.
    auto g30 = exact("frames.mov");
    auto jumps = g30->generateImagesForTimes({frameTime(3), frameTime(6), frameTime(87)});
    ASSERT_EQ(jumps.size(), 3u);
    EXPECT_EQ(frameIndexOf(*jumps[2].picture), 87);
    EXPECT_EQ(g30->lastSeeks(), 2);
    // Frames 0 to 6 are 7 pictures and 60 to 87, from the key frame before 87, are 28, with 3 to
    // spare. Going straight through would take 88.
    EXPECT_LE(g30->lastDecodedFrames(), 7 + 28 + 3);
}

// A composition's pictures come from the file of the piece each time falls in, at the
// piece's own time, in one pass whether asked one by one or as a batch (on a worker too).
TEST_F(ImageGeneratorTest, ACompositionsPicturesComeFromItsPieces) {
    auto clip = Asset::assetWithURL(clipPath("frames.mov"));
    auto composition = Composition::composition();
    // Frames 60 to 89 of the clip come first and frames 0 to 29 follow at composition frame 30.
    // Composition frame 5 therefore shows 65, and 40 shows 10.
    ASSERT_TRUE(composition->insertTimeRange(TimeRange::make(frameTime(60), frameTime(30)), clip, MediaTime::zero()));
    ASSERT_TRUE(composition->insertTimeRange(TimeRange::make(frameTime(0), frameTime(30)), clip, frameTime(30)));
    ImageGenerator g(composition);
    g.requestedTimeToleranceBefore = MediaTime::zero();
    g.requestedTimeToleranceAfter = MediaTime::zero();
    const std::vector<std::pair<int, int>> shown = {{0, 60}, {5, 65}, {29, 89}, {30, 0}, {40, 10}};  // time, frame
    std::vector<MediaTime> times;
    for (auto [at, frame] : shown) {
        MediaTime actual;
        MediaError error;
        auto picture = g.copyPixelBufferAtTime(frameTime(at), &actual, &error);
        ASSERT_TRUE(picture) << at << ": " << error;
        EXPECT_EQ(frameIndexOf(*picture), frame) << at;
        // The actual time is on the composition's timeline, not the clip's: frame 65 is reported
        // at frameTime(5).
        EXPECT_EQ(actual, frameTime(at));
        times.push_back(frameTime(at));
    }
    auto batch = g.generateImagesForTimes(times);
    ASSERT_EQ(batch.size(), shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        ASSERT_EQ(batch[i].result, ImageGenerator::Result::Succeeded) << batch[i].error;
        EXPECT_EQ(frameIndexOf(*batch[i].picture), shown[i].second);
    }
    EXPECT_EQ(g.lastSeeks(), 2);  // once into each piece
    // Two pieces of 30 frames cover 0 to 59; the end itself, 60, is already outside.
    EXPECT_FALSE(g.copyPixelBufferAtTime(frameTime(60)));  // past the end

    std::vector<int> made;
    g.generateImagesAsynchronouslyForTimes(times, [&](const ImageGenerator::Generated& r) {
        made.push_back(r.picture ? frameIndexOf(*r.picture) : -1);
    });
    // The callbacks run on the main thread, the one waiting here, so made needs no lock. The times
    // were already ascending, so the results line up with shown.
    ASSERT_TRUE(kit::test::runMainUntil([&] { return made.size() == shown.size(); }));
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(made[i], shown[i].second);
}

TEST_F(ImageGeneratorTest, ToleranceTakesTheKeyFrameBefore) {
    ImageGenerator g(Asset::assetWithURL(clipPath("frames.mov")));  // default: any nearby frame
    MediaTime actual;
    auto picture = g.copyPixelBufferAtTime(frameTime(50), &actual);
    ASSERT_TRUE(picture);
    EXPECT_EQ(frameIndexOf(*picture), 30);
    EXPECT_EQ(actual, frameTime(30));
    // An exact request would have decoded frames 30 to 50, 21 pictures.
    EXPECT_EQ(g.lastDecodedFrames(), 1);
}

TEST_F(ImageGeneratorTest, TheFirstFrameTurnedUprightAndLimitedInSize) {
    ImageGenerator g(Asset::assetWithURL(clipPath("frames-rot90.mov")));
    g.appliesPreferredTrackTransform = true;
    auto upright = g.copyPixelBufferAtTime(MediaTime::make(0, 60));
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), Size(240, 320));
    EXPECT_EQ(frameIndexOf(*upright, test::BandLayout::TurnedClockwise), 0);
    // The first generator keeps its default tolerances and could answer with a key frame, so frame
    // 5 needs an exact one.
    auto exactTurned = exact("frames-rot90.mov");
    exactTurned->appliesPreferredTrackTransform = true;
    auto five = exactTurned->copyPixelBufferAtTime(frameTime(5));
    ASSERT_TRUE(five);
    EXPECT_EQ(frameIndexOf(*five, test::BandLayout::TurnedClockwise), 5);

    g.maximumSize = {120, 120};
    auto small = g.copyPixelBufferAtTime(MediaTime::zero());
    ASSERT_TRUE(small);
    // The limit applies to the upright picture and keeps its shape: 240 x 320 scaled by 120/320 is
    // 90 x 120.
    EXPECT_EQ(small->size(), Size(90, 120));

    ImageGenerator plain(Asset::assetWithURL(clipPath("frames-rot90.mov")));
    auto asCoded = plain.copyPixelBufferAtTime(MediaTime::zero());
    ASSERT_TRUE(asCoded);
    // Without the track transform the picture keeps its coded size, lying on its side.
    EXPECT_EQ(asCoded->size(), Size(320, 240));
    // The image shares the picture's pixels.
    Image image = asCoded->image();
    EXPECT_EQ(image.pixelWidth(), 320);
    EXPECT_EQ(image.bitmap().get(), asCoded->bitmap().get());
}

TEST_F(ImageGeneratorTest, TimesOutsideTheVideoAndVideolessAssetsFail) {
    auto g = exact("frames.mov");
    MediaError error;
    // The clip's 90 frames fill 0 up to 3 s, so 3 s is just past the last frame, and -1/30 is one
    // frame before the first.
    EXPECT_FALSE(g->copyPixelBufferAtTime(MediaTime::make(3, 1), nullptr, &error));
    EXPECT_EQ(error.code, MediaErrorNoFrameAtTime);
    EXPECT_FALSE(g->copyPixelBufferAtTime(MediaTime::make(-1, 30), nullptr, &error));
    EXPECT_EQ(error.code, MediaErrorNoFrameAtTime);
    EXPECT_FALSE(g->copyPixelBufferAtTime(MediaTime::invalid(), nullptr, &error));

    ImageGenerator song(Asset::assetWithURL(clipPath("song.m4a")));
    EXPECT_FALSE(song.copyPixelBufferAtTime(MediaTime::zero(), nullptr, &error));
    EXPECT_EQ(error.code, MediaErrorNoSuchTrack);
    // The Image form reports failure as an empty image, having no error argument here.
    EXPECT_TRUE(song.copyImageAtTime(MediaTime::zero()).isEmpty());
}

TEST_F(ImageGeneratorTest, TheAsynchronousBatchReportsOnMainInOrder) {
    auto g = exact("frames.mov");
    std::vector<int> indexes;
    bool allOnMain = true;
    // The times are out of order on purpose, and 9 s is beyond the 3 s clip: a time that fails
    // still gets its callback, without a picture, so three results arrive.
    g->generateImagesAsynchronouslyForTimes({frameTime(20), frameTime(10), MediaTime::make(9, 1)},
                                           [&](const ImageGenerator::Generated& r) {
                                               // Accumulated over the callbacks, so a single one
                                               // off the main thread fails the test.
                                               allOnMain = allOnMain && dispatch::isMainThread();
                                               indexes.push_back(r.picture ? frameIndexOf(*r.picture) : -1);
                                           });
    ASSERT_TRUE(kit::test::runMainUntil([&] { return indexes.size() == 3; }, 20));
    EXPECT_EQ(indexes, (std::vector<int>{10, 20, -1}));
    EXPECT_TRUE(allOnMain);
}

}  // namespace
}  // namespace kit::media
