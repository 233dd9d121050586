// The re-encoding export: the frame-rate cap before the filter, the colour after a cube,
// the pass-through path without a filter, progress, cancel and failure.

#include <filesystem>
#include <mutex>

#include "platform/filters/ColorCube.h"
#include "platform/media/ExportSession.h"
#include "platform/media/LargeDecoders.h"
#include "platform/media/MediaLimits.h"
#include "tests/platform/media/WriteTestSupport.h"
#include "tests/support/Await.h"

namespace kit::media::test {
namespace {

class ExportSessionTest : public WriteTest {
protected:

    // Runs the export to its completion; the number of completions and whether they
    // ran on the main thread.
    struct Outcome {
        int calls = 0;
        bool onMain = true;
    };
    Outcome run(const ExportSessionPtr& session) {
        auto outcome = std::make_shared<Outcome>();
        kit::test::Arrival<int> done;
        start(session, outcome, done);
        EXPECT_TRUE(done.wait(60));
        drain();
        return *outcome;
    }
    // Starts the export; its completions are counted into `outcome` and arrive at `done`.
    static void start(const ExportSessionPtr& session, const std::shared_ptr<Outcome>& outcome,
                      kit::test::Arrival<int>& done) {
        auto callback = done.callback();
        session->exportAsynchronously([outcome, callback] {
            ++outcome->calls;
            outcome->onMain = outcome->onMain && dispatch::isMainThread();
            callback(1);
        });
    }
};

TEST(FrameRateCapTest, KeepsEverySecondFrameOfThirtyAtFifteen) {
    struct Case {
        int cap;
        int timescale;  // the clip's time base
        int expected;   // of 30 frames at 30 fps
    } cases[] = {{15, 30, 15}, {15, 1000, 15}, {15, 15360, 15}, {0, 30, 30}, {30, 30, 30}, {10, 30, 10}};
    for (const auto& c : cases) {
        FrameRateCap cap(c.cap);
        int kept = 0;
        for (int k = 0; k < 30; ++k) {
            // Frame k at k/30 s, as the time base rounds it.
            int64_t ticks = (int64_t(k) * c.timescale + 15) / 30;
            if (cap.admit(MediaTime::make(ticks, c.timescale))) ++kept;
        }
        EXPECT_EQ(kept, c.expected) << "cap " << c.cap << " timescale " << c.timescale;
    }
}

TEST_F(ExportSessionTest, TheCapComesBeforeTheCubeAndThePatchTakesTheCubesColour) {
    auto session = ExportSession::exportWithAsset(Asset::assetWithURL(clipPath("patch-15s.mov")));
    session->outputURL = out("capped.mov");
    session->maxFrameRate = 15;
    // A cube that swaps the channels round: (r, g, b) -> (b, r, g).
    auto cube = filters::ColorCube::fromFunction(16, [](float r, float g, float b) {
        return std::array<float, 3>{b, r, g};
    });
    auto filter = filters::Filter::named("CIColorCube");
    ASSERT_TRUE(filter);
    filter->setValue("inputCubeDimension", 16.0);
    filter->setValue("inputCubeData", std::make_shared<const std::string>(cube.data()));
    session->setFilter(filter, 1);
    std::mutex mutex;
    std::vector<float> progress;
    session->progressHandler = [&](float p) {
        std::lock_guard lock(mutex);
        progress.push_back(p);
    };
    auto outcome = run(session);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.onMain);
    ASSERT_EQ(session->status(), ExportSession::Status::Completed) << session->error();
    auto stats = session->statistics();
    EXPECT_EQ(stats.picturesRead, 450);
    EXPECT_EQ(stats.picturesCapped, 225);
    EXPECT_EQ(stats.picturesFiltered, 225) << "pictures over the cap are not filtered";
    EXPECT_EQ(stats.picturesWritten, 225);
    EXPECT_FALSE(stats.passThroughPath);

    auto result = Asset::assetWithURL(out("capped.mov"));
    auto pictures = readPictures(result);
    ASSERT_EQ(pictures.size(), 225u) << "the last picture is not lost";
    for (size_t k = 0; k < pictures.size(); k += 37)
        EXPECT_NEAR(pictures[k]->presentationTimeStamp().seconds(), double(k) * 2 / 30, 1e-3) << k;
    uint32_t px = pictures[100]->imageBuffer()->pixelBGRA(80, 60);
    int r = (px >> 16) & 0xff, g = (px >> 8) & 0xff, b = px & 0xff;
    EXPECT_NEAR(r, 0xc0, 6);  // the blue of the patch
    EXPECT_NEAR(g, 0x30, 6);  // its red
    EXPECT_NEAR(b, 0x60, 6);  // its green
    EXPECT_EQ(result->tracksWithMediaType(MediaType::Audio).size(), 1u);
    EXPECT_NEAR(result->duration().seconds(), 15.0, 0.1);

    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_GT(progress.size(), 100u);
    EXPECT_EQ(session->progress(), 1.0f);
}

TEST_F(ExportSessionTest, WithoutAFilterTheDecodedPicturesGoStraightToTheEncoder) {
    auto session = ExportSession::exportWithAsset(Asset::assetWithURL(clipPath("frames.mov")));
    session->outputURL = out("plain.mov");
    session->metadata = {{MetadataKey::kMake, "Quvela_test"}, {MetadataKey::kLocation, "+39.9042+116.4074/"}};
    session->videoSettings.averageBitRate = 1'024'000;
    auto outcome = run(session);
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_EQ(session->status(), ExportSession::Status::Completed) << session->error();
    auto stats = session->statistics();
    EXPECT_TRUE(stats.passThroughPath);
    EXPECT_EQ(stats.conversions, 0) << "no picture was converted on the way";
    EXPECT_EQ(stats.picturesFiltered, 0);
    EXPECT_EQ(stats.picturesWritten, 90);

    auto result = Asset::assetWithURL(out("plain.mov"));
    auto pictures = readPictures(result);
    ASSERT_EQ(pictures.size(), 90u);
    EXPECT_EQ(frameIndexOf(*pictures[89]->imageBuffer()), 89);
    EXPECT_EQ(result->metadataValue(MetadataKey::kMake), "Quvela_test");
    EXPECT_EQ(result->metadataValue(MetadataKey::kLocation), "+39.9042+116.4074/");
    auto audio = result->tracksWithMediaType(MediaType::Audio);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].codec, "aac");
}

TEST_F(ExportSessionTest, CancelCompletesOnceOnTheMainQueueAndLeavesNoFile) {
    auto session = ExportSession::exportWithAsset(Asset::assetWithURL(clipPath("patch-15s.mov")));
    session->outputURL = out("cancelled.mov");
    dispatch::Semaphore started;
    std::atomic<int> filtered{0};
    session->setFrameFilter([&](const PixelBufferPtr& picture, const MediaTime&) {
        if (++filtered == 3) started.signal();
        return picture;
    });
    auto outcome = std::make_shared<Outcome>();
    kit::test::Arrival<int> done;
    start(session, outcome, done);
    ASSERT_TRUE(started.wait(30));
    session->cancelExport();
    session->cancelExport();
    ASSERT_TRUE(done.wait(30));
    advance(1.0);
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(outcome->onMain);
    EXPECT_TRUE(session->isCancelled());
    EXPECT_EQ(session->status(), ExportSession::Status::Cancelled);
    EXPECT_FALSE(session->error().isError());
    EXPECT_LT(session->progress(), 1.0f);
    EXPECT_FALSE(std::filesystem::exists(out("cancelled.mov")));
}

// A cancel right after the start meets the export while it is still making its readers
// and writer: it still completes once, cancelled, with nothing left behind. (Run under
// the thread sanitizer, this is where a stop reading the readers raced their set-up.)
TEST_F(ExportSessionTest, CancelRightAfterTheStartCompletesOnceCancelled) {
    for (bool filtered : {false, true}) {
        SCOPED_TRACE(filtered ? "filter path" : "pass-through path");
        auto session = ExportSession::exportWithAsset(Asset::assetWithURL(clipPath("frames.mov")));
        session->outputURL = out("at-once.mov");
        if (filtered) session->setFrameFilter([](const PixelBufferPtr& picture, const MediaTime&) { return picture; });
        auto outcome = std::make_shared<Outcome>();
        kit::test::Arrival<int> done;
        start(session, outcome, done);
        session->cancelExport();
        ASSERT_TRUE(done.wait(30));
        advance(1.0);
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_TRUE(outcome->onMain);
        EXPECT_EQ(session->status(), ExportSession::Status::Cancelled);
        EXPECT_FALSE(session->error().isError()) << session->error();
        EXPECT_LT(session->statistics().picturesWritten, 90);
        EXPECT_FALSE(std::filesystem::exists(out("at-once.mov")));
    }
}

TEST_F(ExportSessionTest, FailuresCompleteOnceWithTheError) {
    auto missingFolder = ExportSession::exportWithAsset(Asset::assetWithURL(clipPath("frames.mov")));
    missingFolder->outputURL = out("no/such/folder.mov");
    EXPECT_EQ(run(missingFolder).calls, 1);
    EXPECT_EQ(missingFolder->status(), ExportSession::Status::Failed);
    EXPECT_TRUE(missingFolder->error().isError());

    auto badFilter = ExportSession::exportWithAsset(Asset::assetWithURL(clipPath("frames.mov")));
    badFilter->outputURL = out("bad.mov");
    badFilter->setFrameFilter([](const PixelBufferPtr&, const MediaTime&) { return PixelBufferPtr(); });
    EXPECT_EQ(run(badFilter).calls, 1);
    EXPECT_EQ(badFilter->status(), ExportSession::Status::Failed);
    EXPECT_FALSE(std::filesystem::exists(out("bad.mov")));

    // An existing file at the output is replaced.
    ASSERT_FALSE(writeMovie(out("again.mov"), {}));
    auto again = ExportSession::exportWithAsset(Asset::assetWithURL(clipPath("frames-noaudio.mov")));
    again->outputURL = out("again.mov");
    EXPECT_EQ(run(again).calls, 1);
    EXPECT_EQ(again->status(), ExportSession::Status::Completed) << again->error();
    EXPECT_EQ(readPictures(Asset::assetWithURL(out("again.mov"))).size(), 90u);
}

// The readers' decoders (a 4K one keeps 100 MB and more) have closed, on the export's
// thread, when the completion is told, however the export ends: what opens once it is
// done does not open beside them, and the main thread does not close them.
TEST_F(ExportSessionTest, ItsDecodersHaveClosedWhenTheCompletionIsTold) {
    enum class End { Completed, Failed, Cancelled };
    for (const End end : {End::Completed, End::Failed, End::Cancelled}) {
        SCOPED_TRACE(int(end));
        auto session = ExportSession::exportWithAsset(Asset::assetWithURL(clipPath("uhd.mp4")));
        session->outputURL = out("uhd.mov");
        session->timeRange = {MediaTime::zero(), MediaTime::make(1, 2)};
        dispatch::Semaphore started, looked;
        std::atomic<int> filtered{0};
        session->setFrameFilter([&, end](const PixelBufferPtr& picture, const MediaTime&) {
            if (++filtered == 1) {
                started.signal();
                EXPECT_TRUE(looked.wait(60));
            }
            return end == End::Failed ? PixelBufferPtr() : picture;
        });
        auto opened = std::make_shared<int>(-1);
        auto turns = std::make_shared<int>(-1);
        kit::test::Arrival<int> done;
        auto callback = done.callback();
        session->exportAsynchronously([opened, turns, callback] {
            *opened = largeVideoDecoders().open;
            *turns = largeDecoderTurnsHeld();
            callback(1);
        });
        // While it reads, what waits for a turn of the large decoders waits for it.
        ASSERT_TRUE(started.wait(60));
        EXPECT_GE(largeDecoderTurnsHeld(), 1) << "the export's 4K reader holds no turn";
        looked.signal();
        if (end == End::Cancelled) session->cancelExport();
        ASSERT_TRUE(done.wait(60));
        drain();
        EXPECT_EQ(session->status(), end == End::Completed   ? ExportSession::Status::Completed
                                     : end == End::Failed    ? ExportSession::Status::Failed
                                                             : ExportSession::Status::Cancelled)
            << session->error();
        EXPECT_EQ(*opened, 0) << "a reader's 4K decoder was still open";
        EXPECT_EQ(*turns, 0) << "the export still held its turn of the large decoders";
    }
}

}  // namespace
}  // namespace kit::media::test
