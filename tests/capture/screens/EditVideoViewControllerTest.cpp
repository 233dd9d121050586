// The edit screen on generated clips and the virtual clock: the thumbnail strip's count
// by the clip's length, the filter strip's rows and events, the export that completes
// the clip's task row and pushes the cover page, and the background song (its copy,
// volumes, replacement and the seeks it follows).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/screens/EditVideoCoverViewController.h"
#include "capture/screens/EditVideoViewController.h"
#include "capture/screens/New_CameraViewController.h"
#include "capture/screens/PublishViewController.h"
#include "capture/upload/QVDBUploadService.h"
#include "core/config/QvConfigService.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Thread.h"
#include "platform/media/Composition.h"
#include "platform/filters/RgbaImage.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/LargeDecoders.h"
#include "platform/media/MediaLimits.h"
#include "platform/render/Renderer.h"
#include "platform/sdk/Analytics.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "shell/widgets/QvRadiusButton.h"
#include "tests/platform/media/WriteTestSupport.h"
#include "tests/support/Await.h"
#include "tests/support/LayoutShot.h"
#include "tests/support/UiDriver.h"

using namespace kit;
using namespace kit::media;
namespace fs = std::filesystem;

namespace {

class EditVideoTest : public media::test::WriteTest {
protected:
    void SetUp() override {
        media::test::WriteTest::SetUp();
        QvConfigService::updateValues([](QvConfigService::Values& v) { v.isFilter = true; });
        // A device of two cores, which previews through the filters, whatever the machine
        // running the test gives this process.
        Device::setProcessorCount(2);
    }
    void TearDown() override {
        ui_.reset();
        media::test::WriteTest::TearDown();
    }

    // A recording of one segment: `frames` pictures at `fps`, with a tone.
    std::shared_ptr<KtRecordSession> recording(const std::string& name, int frames, int fps, bool sound = true) {
        media::test::MovieSpec spec;
        spec.frames = frames;
        spec.fps = fps;
        spec.toneHertz = sound ? 440 : 0;
        spec.left = 0x2060c0;
        spec.right = 0xe0a040;
        EXPECT_FALSE(media::test::writeMovie(out(name), spec));
        auto session = KtRecordSession::recordSession();
        session->addSegment(KtRecordSessionSegment::segmentWithURL(out(name)));
        return session;
    }

    // A recording of one segment: the clip at `path` as it stands.
    static std::shared_ptr<KtRecordSession> recordingOf(const std::string& path) {
        auto session = KtRecordSession::recordSession();
        session->addSegment(KtRecordSessionSegment::segmentWithURL(path));
        return session;
    }

    std::shared_ptr<EditVideoViewController> open(const std::shared_ptr<KtRecordSession>& session,
                                                  const std::string& uuid = "") {
        auto screen = std::make_shared<EditVideoViewController>();
        screen->initWithDataWithIsAlbum(false);
        screen->setRecordSession(session);
        screen->setVideoUUID(uuid);
        ui_ = std::make_unique<kit::test::UiDriver>(NavigationController::make(screen));
        ui_->runUntilIdle();
        advance(0.25);  // the preview is set up 0.2 s after loading
        tick(2);
        return screen;
    }

    bool thumbnailsDone(const EditVideoViewController& screen) {
        return kit::test::runMainUntil([&] {
            for (const auto& t : screen.thumbImageArray())
                if (t.imageValue.isEmpty()) return false;
            return !screen.thumbImageArray().empty();
        });
    }

    // Display ticks until `done`, for at most `seconds` of the virtual clock (a tick waits
    // for the player's decoder).
    bool ticksUntil(const std::function<bool()>& done, double seconds) {
        for (int i = 0; i < int(seconds * 60) && !done(); ++i) tick(1);
        return done();
    }
    // The screen's player has an item (made on the main loop once the decoders before it
    // closed, waited for in real time), ready to play.
    bool playerOpens(const EditVideoViewController& screen) {
        if (!kit::test::runMainUntil([&] { return screen.player()->currentItem() != nullptr; })) return false;
        return ticksUntil([&] {
            auto item = screen.player()->currentItem();
            return item && item->status.get() == PlayerItemStatus::ReadyToPlay;
        }, 10);
    }

    // The 4K clip's screen with the strip's batches held until play was tapped and the
    // player opened, then played past its first second: play stopped the strip before it
    // made a thumbnail. Null (a failure said) where a step did not come.
    std::shared_ptr<EditVideoViewController> openPlayingBeforeTheStrip() {
        ImageGenerator::setBatchesHeldForTesting(true);
        auto screen = open(recordingOf(media::test::clipPath("uhd.mp4")));
        const bool playing = kit::test::runMainUntil([&] { return screen->previewStill() != nullptr; }) &&
                             ui_->tapTag(EditVideoViewController::kPlayTag) && playerOpens(*screen);
        ImageGenerator::setBatchesHeldForTesting(false);
        if (!playing || !ticksUntil([&] { return screen->player()->currentTime().seconds() > 1; }, 10)) {
            ADD_FAILURE() << "the clip did not play past its first second";
            return nullptr;
        }
        return screen;
    }

    // Counts the large decoders' peak from here on, once the decoders of the screens before
    // have closed: each closes on its own thread after its screen went (on a slow machine,
    // well after), and one still open would count as a second beside the next screen's.
    static bool countLargeDecodersAfresh() {
        if (!kit::test::runMainUntil([] { return largeVideoDecoders().open == 0; })) return false;
        resetLargeVideoDecoderPeakForTesting();
        return true;
    }

    std::vector<std::shared_ptr<QvRadiusButton>> filterButtons() {
        std::vector<std::shared_ptr<QvRadiusButton>> out;
        for (auto& v : ui_->all([](const View& v) { return dynamic_cast<const QvRadiusButton*>(&v) != nullptr; }))
            out.push_back(std::static_pointer_cast<QvRadiusButton>(v));
        return out;
    }

    std::unique_ptr<kit::test::UiDriver> ui_;
};

TEST_F(EditVideoTest, TheStripHasTwelveThumbnailsUpTo14SecondsAndThirtyFrom15) {
    struct Case {
        int seconds;
        size_t count;
        double width;
    } cases[] = {{14, 12, 410}, {15, 30, 1022}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Two pictures a second keep the clips small.
        auto screen = open(recording("clip" + std::to_string(c.seconds) + ".mov", c.seconds * 2, 2, false));
        ASSERT_EQ(screen->thumbImageArray().size(), c.count);
        auto strip = ui_->outlet<ScrollView>("albumSelectImageScrollView");
        ASSERT_TRUE(strip);
        EXPECT_EQ(strip->contentSize().width, c.width);
        EXPECT_EQ(strip->contentSize().height, 42);
        // Thumbnail k lies one tick after k * m / n seconds.
        const auto& t1 = screen->thumbImageArray()[1].timeValue;
        const double step = double(c.seconds) / double(c.count);
        EXPECT_EQ(t1.value, int64_t(float(step) * float(t1.timescale) + 1.0f));
        EXPECT_TRUE(thumbnailsDone(*screen));
        // Each button shows its picture and seeks the player to its time.
        auto buttons = ui_->all([](const View& v) { return dynamic_cast<const QvThumbButton*>(&v) != nullptr; });
        ASSERT_EQ(buttons.size(), c.count);
        auto last = std::static_pointer_cast<QvThumbButton>(buttons.back());
        EXPECT_EQ(last->frame().x(), 34.0 * double(c.count - 1) + 1);
        EXPECT_FALSE(last->backgroundImageForState(ControlState::Normal).isEmpty());
        screen->didButtonSelect(last.get());
        kit::test::runMainUntil([&] { return std::abs(screen->player()->currentTime().seconds() - last->currentTime.seconds()) < 0.6; });
        EXPECT_NEAR(screen->player()->currentTime().seconds(), last->currentTime.seconds(), 0.6);
        ui_.reset();
    }
}

// On arrival, before anything plays, the preview shows the clip's first picture: through
// the filters, and in the plain player view when filters are off or the device has one
// core (no filter strip then).
TEST_F(EditVideoTest, ThePreviewShowsTheClipOnArrival) {
    struct Case {
        bool filtersOn;
        int cores;
        bool filters;  // in the preview
    };
    for (const Case& c : {Case{true, 2, true}, Case{false, 2, false}, Case{true, 1, false}}) {
        SCOPED_TRACE(testing::Message() << "filters " << c.filtersOn << ", cores " << c.cores);
        const bool filters = c.filters;
        QvConfigService::updateValues([&](QvConfigService::Values& v) { v.isFilter = c.filtersOn; });
        Device::setProcessorCount(c.cores);
        auto screen = open(recording("clip" + std::to_string(c.filtersOn) + std::to_string(c.cores) + ".mov", 20, 10));
        ASSERT_EQ(screen->filtersInPreview(), filters);
        EXPECT_EQ(screen->player()->rate(), 0);
        EXPECT_EQ(screen->filterArray().empty(), !filters) << "filter rows";
        if (filters) {
            EXPECT_TRUE(screen->filterSwitcherView()->CIImage()) << "the preview is black";
        } else {
            auto plain = ui_->first<KtVideoPlayerView>();
            ASSERT_TRUE(plain);
            EXPECT_TRUE(plain->playerLayer()->isReadyForDisplay()) << "the preview is black";
        }
        ui_.reset();
    }
}

// The preview shows a picture from the screen's first display tick on, never black: a
// recording's first picture (the preview set up as the screen loads, not 0.2 s later), and
// for a 4K clip picked from the album, whose player opens only after its thumbnails, the
// first picture its check decoded as it was picked (the preview was black 0.6 s before
// its own still came).
TEST_F(EditVideoTest, ThePreviewShowsAPictureFromTheFirstDisplayTick) {
    auto shows = [&](const EditVideoViewController& screen) {
        const auto& still = screen.previewStill();
        if (still && still->superview() && !still->image().isEmpty()) return true;
        if (screen.filtersInPreview()) return bool(screen.filterSwitcherView()->CIImage());
        auto plain = ui_->first<KtVideoPlayerView>();
        return plain && plain->playerLayer()->isReadyForDisplay();
    };
    struct Case {
        const char* name;
        bool album;
        bool filters;
    };
    for (const Case& c : {Case{"a recording, filters", false, true}, Case{"a recording, plain", false, false},
                          Case{"a 4K clip from the album, filters", true, true},
                          Case{"a 4K clip from the album, plain", true, false}}) {
        SCOPED_TRACE(c.name);
        QvConfigService::updateValues([&](QvConfigService::Values& v) { v.isFilter = c.filters; });
        std::shared_ptr<EditVideoViewController> screen;
        if (c.album) {
            // The camera screens' road: the check, then the edit screen pushed with its still.
            auto camera = std::make_shared<ViewController>();
            ui_ = std::make_unique<kit::test::UiDriver>(NavigationController::make(camera));
            ui_->runUntilIdle();
            sdk::AlbumItem item;
            item.path = item.assetURL = media::test::clipPath("uhd.mp4");
            item.mediaType = sdk::AlbumMediaTypeVideo;
            bool checked = false;
            QVCameraTask::checkPicked(item, [&](const sdk::AlbumItem& pickedItem, const std::string& refusal,
                                                const QVCameraTask::Picked& picked) {
                checked = true;
                EXPECT_EQ(refusal, "");
                auto session = QVCameraTask::sessionWithURL(pickedItem.assetURL, pickedItem.hold, picked.clip);
                QVCameraTask::handOver(*camera, session, true, "", picked);
            });
            ASSERT_TRUE(kit::test::runMainUntil([&] { return checked; }));
            screen = std::dynamic_pointer_cast<EditVideoViewController>(ui_->visibleController());
        } else {
            screen = std::make_shared<EditVideoViewController>();
            screen->initWithDataWithIsAlbum(false);
            screen->setRecordSession(recording(std::string("first-") + (c.filters ? "f" : "p") + ".mov", 20, 10));
            ui_ = std::make_unique<kit::test::UiDriver>(NavigationController::make(screen));
            ui_->runUntilIdle();
        }
        ASSERT_TRUE(screen);
        ASSERT_EQ(screen->filtersInPreview(), c.filters);
        for (int i = 0; i < 30; ++i) {
            tick(1);
            ASSERT_TRUE(shows(*screen)) << "the preview is black at tick " << i;
        }
        ui_.reset();
    }
}

// A 4K clip (3840 x 2160) keeps no picture of its size on the screen: the preview's
// pictures are decoded for the preview's pixels, only the part it shows (through the
// filters and in the plain player view, which fill themselves with the clip), the
// player's queue holds no more than eight of those while it plays, and
// the thumbnails are made for their buttons (33 x 44 points at scale 4). Its decoders
// (the preview's first picture, the thumbnails', the player's) are never two open at
// once: until the player has the clip, the preview shows its first picture.
TEST_F(EditVideoTest, A4KClipIsDecodedAtTheSizesTheScreenShowsIt) {
    // The largest picture of a 3840 x 2160 clip that fills `view` pixels, a pixel more for
    // rounding.
    auto filling = [](Size view) {
        const double scale = std::min(1.0, std::max(view.width / 3840, view.height / 2160));
        return Size{std::ceil(3840 * scale) + 1, std::ceil(2160 * scale) + 1};
    };
    for (const bool filters : {true, false}) {
        SCOPED_TRACE(filters ? "filters" : "plain");
        QvConfigService::updateValues([&](QvConfigService::Values& v) { v.isFilter = filters; });
        auto session = KtRecordSession::recordSession();
        session->addSegment(KtRecordSessionSegment::segmentWithURL(media::test::clipPath("uhd.mp4")));
        ASSERT_TRUE(countLargeDecodersAfresh());
        auto screen = open(session);
        ASSERT_EQ(screen->filtersInPreview(), filters);
        // Until the player takes the clip the preview shows its first picture, made for
        // the preview; the thumbnails are all there when it does.
        bool stillShown = false, thumbnailsShown = false;
        ASSERT_TRUE(kit::test::runMainUntil([&] {
            if (!screen->player()->currentItem()) return false;
            const auto& still = screen->previewStill();
            stillShown = still && still->superview() && !still->image().isEmpty();
            thumbnailsShown = true;
            for (const auto& t : screen->thumbImageArray()) thumbnailsShown &= !t.imageValue.isEmpty();
            return true;
        }));
        EXPECT_TRUE(stillShown);
        EXPECT_TRUE(thumbnailsShown);
        std::shared_ptr<View> preview = screen->filterSwitcherView();
        if (!filters) preview = ui_->first<KtVideoPlayerView>();
        ASSERT_TRUE(preview);
        const Size pixels{std::ceil(preview->bounds().width() * Screen::scale()),
                          std::ceil(preview->bounds().height() * Screen::scale())};
        const Size shown = filling(pixels);
        ASSERT_LT(shown.width, 3840);

        ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kPlayTag));
        // Four seconds, the clip to its end; the preview never goes black between its
        // still and the player's first picture.
        for (int i = 0; i < 240; ++i) {
            tick(1);
            const bool drawn = filters ? bool(screen->filterSwitcherView()->CIImage())
                                       : bool(screen->player()->currentPicture());
            ASSERT_TRUE(screen->previewStill() || drawn) << "the preview is black at tick " << i;
        }
        auto picture = filters ? screen->filterSwitcherView()->CIImage() : screen->player()->currentPicture();
        ASSERT_TRUE(picture) << "the preview is black";
        EXPECT_LE(picture->width(), pixels.width + 2);  // an even width, rounded up
        EXPECT_LE(picture->height(), pixels.height + 1);
        auto item = screen->player()->currentItem();
        ASSERT_TRUE(item);
        EXPECT_GT(item->peakQueuedPictureBytes(), 0u);
        EXPECT_LE(item->peakQueuedPictureBytes(), size_t(8 * shown.width * shown.height * 4));

        EXPECT_FALSE(screen->previewStill()) << "the still stays over the playing preview";
        ASSERT_TRUE(thumbnailsDone(*screen));
        const Size thumb = filling({33 * 4, 44 * 4});
        for (const auto& t : screen->thumbImageArray()) {
            EXPECT_LE(t.imageValue.pixelWidth(), thumb.width);
            EXPECT_LE(t.imageValue.pixelHeight(), thumb.height);
        }
        ui_.reset();
        screen.reset();
        EXPECT_EQ(largeVideoDecoders().peak, 1);
    }
}

// A tap on a 4K clip while its player is not open yet (its thumbnails come first, one
// large decoder at a time; here they are held for as long as the test likes) is not lost:
// play plays once the player is ready, a thumbnail's time is where the player stands once
// open. The thumbnails stop for the player, and those not made are made once the clip has
// played to its end and stands at its start, the player's decoder closed meanwhile.
TEST_F(EditVideoTest, ATapWhileA4KClipsPlayerOpensIsNotLost) {
    struct Case {
        const char* name;
        bool filters;
        bool play;  // else a thumbnail's seek
    };
    for (const Case& c : {Case{"play, filters", true, true}, Case{"play, plain", false, true},
                          Case{"thumbnail, filters", true, false}}) {
        SCOPED_TRACE(c.name);
        QvConfigService::updateValues([&](QvConfigService::Values& v) { v.isFilter = c.filters; });
        ImageGenerator::setBatchesHeldForTesting(true);
        auto session = KtRecordSession::recordSession();
        session->addSegment(KtRecordSessionSegment::segmentWithURL(media::test::clipPath("uhd.mp4")));
        ASSERT_TRUE(countLargeDecodersAfresh());
        auto screen = open(session);
        ASSERT_TRUE(kit::test::runMainUntil([&] { return screen->previewStill() != nullptr; }));
        ASSERT_FALSE(screen->player()->currentItem()) << "the player did not wait for the thumbnails";
        auto play = ui_->outlet<Button>("playBt");
        if (c.play) {
            ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kPlayTag));
            EXPECT_EQ(play->tag(), EditVideoViewController::kPauseTag);
            ASSERT_TRUE(playerOpens(*screen)) << "the tap on play was lost";
            ASSERT_TRUE(ticksUntil([&] { return screen->player()->currentTime().seconds() > 1.5; }, 10))
                << "the tap on play was lost";
            EXPECT_EQ(play->tag(), EditVideoViewController::kPauseTag);
            EXPECT_FALSE(screen->previewStill());
        } else {
            auto button = std::dynamic_pointer_cast<QvThumbButton>(ui_->byTag(1000 + 6));
            ASSERT_TRUE(button);
            ASSERT_TRUE(ui_->tap(button));
            ASSERT_TRUE(playerOpens(*screen)) << "the thumbnail's seek was lost";
            ASSERT_TRUE(ticksUntil([&] { return screen->player()->currentPicture() != nullptr; }, 10));
            EXPECT_NEAR(screen->player()->currentTime().seconds(), button->currentTime.seconds(), 1e-3);
            EXPECT_NEAR(screen->player()->currentPictureTime().seconds(), 1.5, 1e-3);
            EXPECT_EQ(play->tag(), EditVideoViewController::kPlayTag);
            ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kPlayTag));
        }
        for (const auto& t : screen->thumbImageArray()) EXPECT_TRUE(t.imageValue.isEmpty());

        // Let go, the thumbnails wait for the clip's end; then they are made (once the
        // player's decoder closed, on a thread the main thread does not wait for: 42 ms for
        // a 4K decoder), and the player opens again at the start.
        ImageGenerator::setBatchesHeldForTesting(false);
        const uint64_t joined = kit::Thread::joinedOnThisThread();
        ASSERT_TRUE(ticksUntil([&] { return !screen->player()->currentItem(); }, 10))
            << "the player's decoder did not close at the clip's end";
        EXPECT_EQ(play->tag(), EditVideoViewController::kPlayTag);
        ASSERT_TRUE(thumbnailsDone(*screen));
        ASSERT_TRUE(playerOpens(*screen));
        EXPECT_EQ(kit::Thread::joinedOnThisThread() - joined, 0u) << "the main thread joined the player's thread";
        ASSERT_TRUE(ticksUntil([&] { return screen->player()->currentPicture() != nullptr; }, 10));
        EXPECT_EQ(screen->player()->currentTime().seconds(), 0);
        EXPECT_EQ(play->tag(), EditVideoViewController::kPlayTag);
        ui_.reset();
        screen.reset();
        EXPECT_EQ(largeVideoDecoders().peak, 1);
    }
}

// The thumbnails a tap on play stopped (a 4K clip's come before its player, one large
// decoder at a time) are made while the screen stands paused, not only once the clip has
// played to its end: after a tap on pause, after the export's 取消, and once the screen is
// back from one shown over it (the music picker's); the player lets its item go meanwhile
// and opens again where it stood, the clip standing still all the while.
TEST_F(EditVideoTest, TheStripStoppedByPlayIsFinishedWhileTheScreenStandsPaused) {
    enum class Pause { Tap, ExportCancelled, ScreenOver };
    struct Case {
        const char* name;
        Pause pause;
    };
    for (const Case& c : {Case{"a tap on pause", Pause::Tap}, Case{"the export's 取消", Pause::ExportCancelled},
                          Case{"back from a screen over it", Pause::ScreenOver}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(countLargeDecodersAfresh());
        auto screen = openPlayingBeforeTheStrip();
        ASSERT_TRUE(screen);
        for (const auto& t : screen->thumbImageArray()) ASSERT_TRUE(t.imageValue.isEmpty());
        const double place = screen->player()->currentTime().seconds();
        switch (c.pause) {
        case Pause::Tap:
            ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kPauseTag));
            break;
        case Pause::ExportCancelled:
            ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFinishTag));
            ASSERT_TRUE(ui_->tapOutlet("cancelBt"));
            break;
        case Pause::ScreenOver: {
            auto over = std::make_shared<ViewController>();
            screen->navigationController()->pushViewController(over, false);
            ui_->runUntilIdle();
            ASSERT_EQ(ui_->visibleController(), over);
            screen->navigationController()->popViewControllerAnimated(false);
            ui_->runUntilIdle();
            ASSERT_EQ(ui_->visibleController(), screen);
            break;
        }
        }
        // The clip stands still: nothing moves it to its end.
        ASSERT_TRUE(thumbnailsDone(*screen)) << "the strip was not finished while the screen stood paused";
        EXPECT_EQ(ui_->outlet<Button>("playBt")->tag(), EditVideoViewController::kPlayTag);
        ASSERT_TRUE(playerOpens(*screen)) << "the player did not open again";
        EXPECT_NEAR(screen->player()->currentTime().seconds(), place, 1e-3);
        if (c.pause == Pause::Tap) {
            kit::render::install();
            fs::create_directories(QV_CAPTURE_SHOTS_DIR);
            kit::test::snapshotAndCheckLayout(std::string(QV_CAPTURE_SHOTS_DIR) + "/edit-strip-made-while-paused.png");
        }
        ui_.reset();
        screen.reset();
        ASSERT_TRUE(kit::test::runMainUntil([] { return largeDecoderTurnsHeld() == 0 && largeVideoDecoders().open == 0; }));
        EXPECT_EQ(largeVideoDecoders().peak, 1);
    }
}

// A 4K edit screen opened while the last one's player's decoder still closes on its thread
// (held open here for as long as the test likes) waits for it: the new screen's decoders
// (the check's as the clip is picked from the album, or the preview's still of a
// recording; the thumbnails'; the player's) open only once it has closed, never two at
// once, on the second opening in the process as on the third.
TEST_F(EditVideoTest, A4KScreenOpenedWhileTheLastOnesDecoderClosesWaitsForIt) {
    auto uhd = [] { return recordingOf(media::test::clipPath("uhd.mp4")); };
    // The road of a clip picked from the album: the check, then the edit screen pushed.
    auto picked = [&] {
        auto camera = std::make_shared<ViewController>();
        ui_ = std::make_unique<kit::test::UiDriver>(NavigationController::make(camera));
        ui_->runUntilIdle();
        sdk::AlbumItem item;
        item.path = item.assetURL = media::test::clipPath("uhd.mp4");
        item.mediaType = sdk::AlbumMediaTypeVideo;
        QVCameraTask::checkPicked(item, [camera](const sdk::AlbumItem& pickedItem, const std::string& refusal,
                                                 const QVCameraTask::Picked& picked) {
            EXPECT_EQ(refusal, "");
            auto session = QVCameraTask::sessionWithURL(pickedItem.assetURL, pickedItem.hold, picked.clip);
            QVCameraTask::handOver(*camera, session, true, "", picked);
        });
    };
    std::shared_ptr<EditVideoViewController> last = open(uhd());
    ASSERT_TRUE(playerOpens(*last));
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kPlayTag));
    tick(30);
    for (const bool album : {true, false}) {
        SCOPED_TRACE(album ? "the second opening, from the album" : "the third opening, a recording");
        // The last screen goes; its player's 4K decoder closes on its thread, held open.
        Player::setClosingsHeldForTesting(true);
        ui_.reset();
        last.reset();
        ASSERT_EQ(largeDecoderTurnsHeld(), 1);
        ASSERT_EQ(largeVideoDecoders().open, 1);
        resetLargeVideoDecoderPeakForTesting();
        std::shared_ptr<EditVideoViewController> screen;
        if (album) {
            picked();
        } else {
            screen = open(uhd());
        }
        // What the new screen started meanwhile has run its course.
        ui_->runUntilIdle();
        ASSERT_TRUE(dispatch::waitUntilWorkersIdle(60));
        EXPECT_EQ(largeVideoDecoders().peak, 1) << "a 4K decoder opened beside the one closing";
        Player::setClosingsHeldForTesting(false);
        if (album) {
            ASSERT_TRUE(kit::test::runMainUntil(
                [&] { return std::dynamic_pointer_cast<EditVideoViewController>(ui_->visibleController()) != nullptr; }));
            screen = std::dynamic_pointer_cast<EditVideoViewController>(ui_->visibleController());
            ui_->runUntilIdle();
        }
        ASSERT_TRUE(playerOpens(*screen));
        ASSERT_TRUE(thumbnailsDone(*screen));
        ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kPlayTag));
        ASSERT_TRUE(ticksUntil([&] { return screen->player()->currentTime().seconds() > 0.5; }, 10));
        EXPECT_EQ(largeVideoDecoders().peak, 1);
        last = screen;
    }
    ui_.reset();
    last.reset();
}

// The album's check of a picked clip decodes its first picture in a turn of the large
// decoders, which it holds until its result is on its way: it waits for the turns held
// before it (a decoder let go, closing), and what asks for a turn after it waits for it
// (it opened its 4K decoder beside whatever came next).
TEST_F(EditVideoTest, TheAlbumsCheckOfAClipDecodesInItsTurn) {
    LargeDecoderTurn before = LargeDecoderTurn::atOnce();  // a decoder let go, closing
    std::vector<std::string> order;
    QvClipCheck::checkPicked(media::test::clipPath("uhd.mp4"), EditVideoViewController::previewPixels(),
                             [&](const std::string& refusal, const PixelBufferPtr& still, const AssetPtr& clip) {
                                 EXPECT_EQ(refusal, "");
                                 EXPECT_TRUE(still && clip);
                                 order.push_back("the check");
                             });
    LargeDecoderTurn::wait([&](LargeDecoderTurn) { order.push_back("the next"); });
    ASSERT_TRUE(dispatch::waitUntilWorkersIdle(60));
    kit::test::runMainUntilQuiescent();
    EXPECT_TRUE(order.empty()) << "the check went beside a turn held before it";
    before = LargeDecoderTurn();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"the check", "the next"}));
}

// Drawing a 4K clip's preview makes no picture memory per frame (the first touch of fresh
// memory costs page faults, a quarter of the frame's time when the view made three new
// pictures of the frame's size for each, and 61 % of the main thread's time in clearing
// when a filter made its output anew): the view refills its copy of the frame and draws
// from a pool of pictures of the size it draws, and each kind of filter of the strip
// writes into the output it handed out before.
TEST_F(EditVideoTest, The4KPreviewMakesNoPictureMemoryPerFrame) {
    auto session = KtRecordSession::recordSession();
    session->addSegment(KtRecordSessionSegment::segmentWithURL(media::test::clipPath("uhd.mp4")));
    auto screen = open(session);
    ASSERT_TRUE(screen->filtersInPreview());
    ASSERT_TRUE(playerOpens(*screen));
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kPlayTag));
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kOpenFilterTag));
    advance(0.2);
    auto switcher = screen->filterSwitcherView();
    render::Renderer renderer;
    render::Frame frame;
    auto made = [] { return filters::RgbaImage::allocationsOnThisThread() + PixelBuffer::allocationsOnThisThread(); };
    struct Case {
        int row;
        const char* kind;
    };
    for (const Case& c : {Case{0, "no filter"}, Case{1, "a filter file's colour cube"}, Case{2, "a tone curve"},
                          Case{3, "a look kept as a colour cube"}}) {
        SCOPED_TRACE(c.kind);
        if (c.row > 0) {
            ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFilterLogoTagBase + c.row));
        }
        if (c.row > 0) {
            ASSERT_EQ(switcher->selectedFilter.get(), screen->filterArray()[size_t(c.row)]->mFilter);
        }
        screen->player()->seekToTime(MediaTime::zero(), MediaTime::zero(), MediaTime::zero());
        // Frames a quarter of a second apart (the clip has four pictures a second), each
        // drawn as the window draws what changed; the first two set the buffers up.
        PixelBufferPtr last;
        int pictures = 0;
        uint64_t before = 0;
        for (int i = 0; i < 11; ++i) {
            tick(15);
            renderer.renderChanges(frame);
            ASSERT_GT(switcher->lastPassCount(), 0) << "the preview was not drawn";
            if (switcher->CIImage() != last) ++pictures;
            last = switcher->CIImage();
            if (i == 1) {
                before = made();
                pictures = 0;
            }
        }
        EXPECT_GE(pictures, 8);
        EXPECT_EQ(made() - before, 0u) << "picture memory made for " << pictures << " frames";
    }
}

// The filter preview's first frame costs the main thread no more picture memory than a
// later one: the copy of the frame and the pictures it draws are made on a worker as the
// screen loads, for the size of the clip's pictures (fresh memory made at the first frame
// cost a page fault for every 4 KB first touched: more than half of the main thread's
// work at a 4K clip's first frame after play). Counted over the frames that draw a new
// picture, from the first: a 4K clip played as soon as the screen is there (its first
// picture drawn after the tap), and a recording, whose first picture is drawn on arrival.
TEST_F(EditVideoTest, ThePreviewsFirstFrameMakesNoPictureMemoryAsALaterOneMakesNone) {
    struct Case {
        const char* name;
        bool uhd;
    };
    for (const Case& c : {Case{"a 4K clip played at once", true}, Case{"a recording", false}}) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<KtRecordSession> session;
        if (c.uhd) {
            session = KtRecordSession::recordSession();
            session->addSegment(KtRecordSessionSegment::segmentWithURL(media::test::clipPath("uhd.mp4")));
        } else {
            session = recording("first-frame.mov", 40, 10);
        }
        auto screen = open(session);
        ASSERT_TRUE(screen->filtersInPreview());
        auto switcher = screen->filterSwitcherView();
        render::Renderer renderer;
        render::Frame frame;
        auto made = [] { return filters::RgbaImage::allocationsOnThisThread() + PixelBuffer::allocationsOnThisThread(); };
        std::vector<uint64_t> perPicture;  // the memory made by each frame that drew a new picture
        auto frames = [&](size_t pictures) {
            for (int i = 0; i < 600 && perPicture.size() < pictures; ++i) {
                const uint64_t drawn = switcher->picturesDrawn(), before = made();
                tick(1);
                renderer.renderChanges(frame);
                if (switcher->picturesDrawn() > drawn) perPicture.push_back(made() - before);
            }
        };
        if (!c.uhd) frames(1);  // on arrival
        ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kPlayTag));
        if (c.uhd) {
            ASSERT_TRUE(playerOpens(*screen));
        }
        frames(6);
        ASSERT_EQ(perPicture.size(), 6u) << "the preview did not play";
        EXPECT_EQ(perPicture, std::vector<uint64_t>(6, 0)) << "picture memory made by the first frames";
        ui_.reset();
    }
}

TEST_F(EditVideoTest, TheFilterStripBuildsItsRowsOnceAndCountsEachChoice) {
    auto screen = open(recording("clip.mov", 20, 10));
    ASSERT_TRUE(screen->filtersInPreview());
    ASSERT_EQ(screen->filterArray().size(), 14u);
    EXPECT_EQ(screen->filterSwitcherView()->filters().size(), 14u);
    EXPECT_EQ(screen->lastFilterIndex(), 0);
    EXPECT_EQ(screen->effectName(), "none");

    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kOpenFilterTag));
    advance(0.2);
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kCloseFilterTag));
    advance(0.2);
    EXPECT_EQ(ui_->outlet<View>("filterView")->frame().height(), 0);
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kOpenFilterTag));
    advance(0.2);
    EXPECT_EQ(ui_->outlet<View>("filterView")->frame().height(), 100);
    // Opening twice adds the buttons once: one per row, 70 points apart.
    auto buttons = filterButtons();
    ASSERT_EQ(buttons.size(), 14u);
    EXPECT_EQ(ui_->outlet<ScrollView>("filterScrollView")->contentSize().width, 14 * 70 + 26);
    EXPECT_EQ(buttons[3]->frame(), Rect(3 * 70 + 13, 0, 49, 76));
    EXPECT_EQ(buttons[5]->mTextLabel.lock()->text(), "嫩粉红");

    // Row 0 while paused: playback starts, nothing else.
    sdk::resetStandIns();
    ASSERT_EQ(ui_->outlet<Button>("playBt")->tag(), EditVideoViewController::kPlayTag);
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFilterLogoTagBase + 0));
    EXPECT_EQ(ui_->outlet<Button>("playBt")->tag(), EditVideoViewController::kPauseTag);
    EXPECT_TRUE(sdk::Analytics::events().empty());
    EXPECT_EQ(screen->effectName(), "none");

    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFilterLogoTagBase + 3));
    EXPECT_EQ(screen->effectName(), "嫩亮黄");
    EXPECT_EQ(screen->filterSwitcherView()->selectedFilter.get(), screen->filterArray()[3]->mFilter);
    EXPECT_EQ(buttons[3]->mTextLabel.lock()->textColor(), Color::rgb(255, 6, 216));
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFilterLogoTagBase + 0));
    EXPECT_EQ(screen->lastFilterIndex(), 0);
    EXPECT_EQ(screen->filterSwitcherView()->selectedFilter.get(), screen->filterArray()[0]->mFilter);
    EXPECT_EQ(buttons[0]->mTextLabel.lock()->textColor(), Color::rgb(255, 6, 216));
    EXPECT_EQ(buttons[3]->mTextLabel.lock()->textColor(), Color::white());
    EXPECT_EQ(sdk::Analytics::events(),
              (std::vector<sdk::Analytics::Event>{{"quvela_record_filter3_count", "嫩亮黄-CIPhotoEffectChrome点击次数"},
                                                  {"quvela_record_filter0_count", "无-empty点击次数"}}));
}

TEST_F(EditVideoTest, ASuccessfulExportCompletesTheTaskRowAndPushesTheCoverPage) {
    auto session = recording("clip.mov", 30, 30);
    const std::string segmentFile = out("clip.mov");
    auto task = std::make_shared<QVPUploadTask>();
    task->videoUUID = "TASK-1";
    task->isMirror = true;
    task->recordAddress = "北京";
    QVDBUploadService::sharedInstance()->insertOrReplaceTask(task);

    auto screen = open(session, "TASK-1");
    ASSERT_TRUE(thumbnailsDone(*screen));
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kOpenFilterTag));
    advance(0.2);
    ui_->outlet<ScrollView>("filterScrollView")->setContentOffset({600, 0});
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFilterLogoTagBase + 12));  // 黑白
    sdk::resetStandIns();
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFinishTag));
    ASSERT_TRUE(screen->exportSession());
    EXPECT_FALSE(ui_->outlet<Button>("finishBt")->isEnabled());
    const auto& video = *screen->exportSession()->videoConfiguration();
    EXPECT_EQ(video.maxFrameRate, 15);
    EXPECT_EQ(video.bitrate, 800'000u);
    ASSERT_TRUE(video.filter);
    EXPECT_EQ(video.filter->CIFilter()->name(), "CIPhotoEffectNoir");
    EXPECT_NE(video.filter, screen->filterArray()[12]->mFilter);  // a copy

    ASSERT_TRUE(kit::test::runMainUntil([&] { return !screen->exportSession(); }, 30));
    advance(0.4);
    EXPECT_TRUE(std::static_pointer_cast<Button>(screen->view()->viewWithTag(EditVideoViewController::kFinishTag))->isEnabled());
    auto cover = std::dynamic_pointer_cast<EditVideoCoverViewController>(ui_->visibleController());
    ASSERT_TRUE(cover) << "the cover page was not pushed";
    EXPECT_EQ(cover->videoUUID(), "TASK-1");
    EXPECT_EQ(cover->thumbArray().size(), 12u);
    const std::string output = cover->videoUrl();
    EXPECT_EQ(fs::path(output).parent_path(), fs::path(QvUtil::imageFolderPath()));
    EXPECT_EQ(fs::path(output).extension(), ".mov");
    auto exported = Asset::assetWithURL(output);
    ASSERT_EQ(exported->load(), Asset::Status::Loaded);
    EXPECT_NEAR(exported->duration().seconds(), 1.0, 0.1);
    EXPECT_NEAR(exported->tracksWithMediaType(MediaType::Video).front().nominalFrameRate, 15, 1);
    EXPECT_EQ(exported->metadataValue(MetadataKey::kMake).substr(exported->metadataValue(MetadataKey::kMake).size() - 13),
              "_isFromQuvela");
    // The row holds the file and the applied filter's name, and keeps what the camera wrote.
    auto row = QVDBUploadService::sharedInstance()->getUploadTask("TASK-1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->videoPath, output);
    EXPECT_EQ(row->videoEffect, "黑白");
    EXPECT_EQ(row->videoEffectDetailList, " ");
    EXPECT_TRUE(row->isMirror);
    EXPECT_EQ(row->recordAddress, "北京");
    EXPECT_EQ(row->publishStep.load(), 0);
    EXPECT_FALSE(fs::exists(segmentFile));
    EXPECT_TRUE(session->segments().empty());
    EXPECT_EQ(sdk::Analytics::events(),
              (std::vector<sdk::Analytics::Event>{{"quvela_record_choosefilter", "选择黑白-CIPhotoEffectNoir"}}));
}

// 下一步 while a 4K clip's thumbnails are still to come (a tap on play stopped them: those
// left wait for the clip's end) pushes the cover page with the strip drawn whole: the
// thumbnails the edit screen had not made are made there, from the clip, one large decoder
// at a time (held here for as long as the test likes).
TEST_F(EditVideoTest, TheCoverPagesStripIsDrawnWholeAfterNextDuringTheThumbnails) {
    auto screen = openPlayingBeforeTheStrip();
    ASSERT_TRUE(screen);
    size_t made = 0;
    for (const auto& t : screen->thumbImageArray()) made += !t.imageValue.isEmpty();
    ASSERT_LT(made, screen->thumbImageArray().size());

    ASSERT_TRUE(kit::test::runMainUntil([] { return largeDecoderTurnsHeld() == 0; }));
    resetLargeVideoDecoderPeakForTesting();
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFinishTag));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !screen->exportSession(); }, 60));
    ImageGenerator::setBatchesHeldForTesting(true);
    ui_->settle();
    auto cover = std::dynamic_pointer_cast<EditVideoCoverViewController>(ui_->visibleController());
    ASSERT_TRUE(cover) << "the cover page was not pushed";
    auto drawn = [&] {
        size_t n = 0;
        for (const auto& v : ui_->all([](const View& v) { return dynamic_cast<const QvThumbButton*>(&v) != nullptr; }))
            n += !std::static_pointer_cast<Button>(v)->backgroundImageForState(ControlState::Normal).isEmpty();
        return n;
    };
    EXPECT_EQ(drawn(), made);
    ImageGenerator::setBatchesHeldForTesting(false);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return drawn() == cover->thumbArray().size(); }))
        << drawn() << " of " << cover->thumbArray().size() << " thumbnails drawn";
    for (const auto& t : cover->thumbArray()) {
        EXPECT_FALSE(t.imageValue.isEmpty());
        EXPECT_LE(t.imageValue.pixelHeight(), 44 * 4 + 1);  // made for the buttons, whatever the clip's size
    }
    ASSERT_TRUE(kit::test::runMainUntil([] { return largeDecoderTurnsHeld() == 0 && largeVideoDecoders().open == 0; }));
    EXPECT_EQ(largeVideoDecoders().peak, 1) << "the strip's decoder opened beside another";
    kit::render::install();
    fs::create_directories(QV_CAPTURE_SHOTS_DIR);
    kit::test::snapshotAndCheckLayout(std::string(QV_CAPTURE_SHOTS_DIR) + "/cover-strip-after-next.png");
}

// 下一步 on a 4K clip keeps one large decoder open at a time, as the rest of the screen
// does: the paused player lets its item go and the export reads the clip once the item's
// decoder has closed on its thread (held open here for as long as the test likes); the
// cover page's picture, its first and the one of a thumbnail tapped there, is made off the
// main thread, one after the other (held here too), and 下一步 tapped on the cover page
// before its picture came draws the cover with it.
TEST_F(EditVideoTest, A4KClipsExportAndCoverPageOpenOneLargeDecoderAtATimeOffTheMainThread) {
    auto screen = open(recordingOf(media::test::clipPath("uhd.mp4")));
    ASSERT_TRUE(playerOpens(*screen));
    ASSERT_TRUE(thumbnailsDone(*screen));
    ASSERT_TRUE(kit::test::runMainUntil([] { return largeDecoderTurnsHeld() == 0; }));
    ASSERT_EQ(largeVideoDecoders().open, 1);
    resetLargeVideoDecoderPeakForTesting();
    const uint64_t decodersBefore = videoDecodersOpenedOnThisThread();

    Player::setClosingsHeldForTesting(true);
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFinishTag));
    ASSERT_TRUE(screen->exportSession());
    EXPECT_FALSE(screen->player()->currentItem()) << "the paused player kept its item beside the export";
    ui_->runUntilIdle();
    ASSERT_TRUE(dispatch::waitUntilWorkersIdle(60));
    EXPECT_EQ(screen->exportSession()->statistics().picturesRead, 0) << "the export read beside the player's decoder";
    EXPECT_EQ(largeVideoDecoders().peak, 1);
    // The cover page's picture is held too: the page comes without it.
    ImageGenerator::setBatchesHeldForTesting(true);
    Player::setClosingsHeldForTesting(false);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !screen->exportSession(); }, 60));
    ui_->runUntilIdle();
    advance(0.4);
    auto cover = std::dynamic_pointer_cast<EditVideoCoverViewController>(ui_->visibleController());
    ASSERT_TRUE(cover) << "the cover page was not pushed";
    // Until its picture comes, the cover shows the edit screen's last picture of the clip
    // (grey), not black.
    ASSERT_TRUE(cover->coverIv.lock());
    EXPECT_FALSE(cover->coverPictureShown());
    {
        kit::render::install();
        const Image standIn = cover->coverIv.lock()->image();
        ASSERT_FALSE(standIn.isEmpty()) << "the cover page came with a black cover";
        auto pixels = standIn.bitmap();
        ASSERT_TRUE(pixels);
        EXPECT_GT((pixels->pixel(pixels->width / 2, pixels->height / 2) >> 8) & 0xff, 0x40u);
        fs::create_directories(QV_CAPTURE_SHOTS_DIR);
        kit::test::snapshotAndCheckLayout(std::string(QV_CAPTURE_SHOTS_DIR) + "/cover-4k-before-its-picture.png");
    }
    // A thumbnail tapped, then 下一步, while the first picture is still to come.
    auto thumbnails = ui_->all([](const View& v) { return dynamic_cast<const QvThumbButton*>(&v) != nullptr; });
    ASSERT_EQ(thumbnails.size(), cover->thumbArray().size());
    ASSERT_TRUE(ui_->tap(thumbnails[6]));
    ASSERT_TRUE(ui_->tap(cover->finishBt.lock()));
    ASSERT_TRUE(ui_->hud()) << "下一步 on the cover page was not taken";
    EXPECT_EQ(ui_->visibleController(), cover);
    EXPECT_TRUE(cover->coverPath.empty());
    ImageGenerator::setBatchesHeldForTesting(false);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !cover->coverPath.empty(); }));
    advance(0.6);
    EXPECT_TRUE(std::dynamic_pointer_cast<PublishViewController>(ui_->visibleController()))
        << "the publish screen was not pushed";
    // The cover holds the clip's grey picture, not the black of a cover without one.
    kit::render::install();
    auto written = Image::fromFile(cover->coverPath).bitmap();
    ASSERT_TRUE(written);
    EXPECT_GT((written->pixel(written->width / 2, written->height / 2) >> 8) & 0xff, 0x40u);

    ASSERT_TRUE(kit::test::runMainUntil([] { return largeDecoderTurnsHeld() == 0 && largeVideoDecoders().open == 0; }));
    ASSERT_TRUE(dispatch::waitUntilWorkersIdle(60));
    EXPECT_EQ(largeVideoDecoders().peak, 1);
    EXPECT_EQ(videoDecodersOpenedOnThisThread() - decodersBefore, 0u)
        << "the main thread decoded the clip for the export or the cover page";
}

// An export of a 4K clip that fails or is cancelled leaves the screen as it was: its
// player, which let its item go for the export, opens again where it stood, once the
// export's decoder has closed, and plays.
TEST_F(EditVideoTest, A4KClipsFailedOrCancelledExportLeavesThePlayerAtItsPlace) {
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled while it waits for the player's decoder" : "failed");
        if (!cancelled) {
            // Where the exported file goes is a file.
            const std::string folder = QvUtil::imageFolderPath();
            fs::remove_all(folder);
            ASSERT_TRUE(files::writeFileAtomic(folder, "not a folder"));
        }
        auto screen = open(recordingOf(media::test::clipPath("uhd.mp4")));
        ASSERT_TRUE(playerOpens(*screen));
        ASSERT_TRUE(thumbnailsDone(*screen));
        auto button = std::dynamic_pointer_cast<QvThumbButton>(ui_->byTag(1000 + 6));
        ASSERT_TRUE(button);
        ASSERT_TRUE(ui_->tap(button));
        ASSERT_TRUE(ticksUntil([&] { return screen->player()->currentPicture() != nullptr; }, 10));
        const double place = screen->player()->currentTime().seconds();
        ASSERT_GT(place, 1);
        ASSERT_TRUE(kit::test::runMainUntil([] { return largeDecoderTurnsHeld() == 0; }));
        resetLargeVideoDecoderPeakForTesting();

        Player::setClosingsHeldForTesting(cancelled);
        ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFinishTag));
        if (cancelled) {
            ASSERT_TRUE(ui_->tapOutlet("cancelBt"));
            EXPECT_FALSE(screen->exportSession());
            Player::setClosingsHeldForTesting(false);
        } else {
            ASSERT_TRUE(kit::test::runMainUntil([&] { return !screen->exportSession(); }, 60));
            ASSERT_TRUE(kit::test::runMainUntil([] { return !AlertView::visibleAlerts().empty(); }));
            EXPECT_EQ(AlertView::visibleAlerts().front()->title, EditVideoViewController::kExportRetryTitle);
            ASSERT_TRUE(ui_->answerAlert("确定"));
        }
        advance(0.4);
        EXPECT_TRUE(ui_->outlet<Button>("finishBt")->isEnabled());
        EXPECT_TRUE(ui_->outlet<View>("exportView")->isHidden());
        EXPECT_EQ(ui_->visibleController(), screen);
        ASSERT_TRUE(playerOpens(*screen)) << "the player did not open again";
        EXPECT_NEAR(screen->player()->currentTime().seconds(), place, 1e-3);
        ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kPlayTag));
        ASSERT_TRUE(ticksUntil([&] { return screen->player()->currentTime().seconds() > place + 0.5; }, 10));
        EXPECT_TRUE(AlertView::visibleAlerts().empty());
        ui_.reset();
        screen.reset();
        ASSERT_TRUE(kit::test::runMainUntil([] { return largeDecoderTurnsHeld() == 0 && largeVideoDecoders().open == 0; }));
        EXPECT_EQ(largeVideoDecoders().peak, 1);
    }
}

// Exported through the screen with the black-and-white filter and a song: the file's
// pictures are grey where the clip was blue and orange, and the song (660 Hz) sounds
// under the clip's own tone (440 Hz) at the mix's share.
TEST_F(EditVideoTest, TheExportCarriesTheFilterAndTheSong) {
    media::test::MovieSpec spec;
    spec.frames = 60;
    spec.fps = 30;
    spec.toneHertz = 440;
    spec.toneAmplitude = 0.1;
    spec.left = 0x2060c0;
    spec.right = 0xe0a040;
    ASSERT_FALSE(media::test::writeMovie(out("clip.mov"), spec));
    auto session = KtRecordSession::recordSession();
    session->addSegment(KtRecordSessionSegment::segmentWithURL(out("clip.mov")));
    ASSERT_TRUE(sdk::MusicLibrary::addItem(media::test::clipPath("song.m4a")));
    auto screen = open(session);
    sdk::pickerScript().choice = sdk::PickerChoice::Oldest;
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kMusicTag));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return screen->musicUrl().has_value(); }));
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kOpenFilterTag));
    advance(0.2);
    ui_->outlet<ScrollView>("filterScrollView")->setContentOffset({600, 0});
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFilterLogoTagBase + 12));  // 黑白
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFinishTag));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !screen->exportSession(); }, 60));
    advance(0.4);
    auto cover = std::dynamic_pointer_cast<EditVideoCoverViewController>(ui_->visibleController());
    ASSERT_TRUE(cover) << "the cover page was not pushed";
    auto exported = Asset::assetWithURL(cover->videoUrl());
    ASSERT_EQ(exported->load(), Asset::Status::Loaded);

    auto pictures = media::test::readPictures(exported);
    ASSERT_GE(pictures.size(), 25u);  // capped at 15 a second
    for (size_t k : {size_t(0), pictures.size() - 1}) {
        const auto& picture = *pictures[k]->imageBuffer();
        for (int x : {80, 240}) {
            const uint32_t px = picture.pixelBGRA(x, 150);
            const int b = px & 0xff, g = (px >> 8) & 0xff, r = (px >> 16) & 0xff;
            EXPECT_NEAR(r, g, 6) << k << " at " << x;
            EXPECT_NEAR(g, b, 6) << k << " at " << x;
        }
    }
    // The halves stay apart: the filter greys, it does not blank.
    const auto& first = *pictures[0]->imageBuffer();
    EXPECT_GT(std::abs(int(first.pixelBGRA(80, 150) & 0xff) - int(first.pixelBGRA(240, 150) & 0xff)), 20);

    const auto clipSound = media::test::readSound(Asset::assetWithURL(out("clip.mov")));
    const auto sound = media::test::readSound(exported);
    ASSERT_GT(sound.size(), 44100u);
    const double clip = media::test::toneAmplitude(sound, 440), song = media::test::toneAmplitude(sound, 660);
    EXPECT_NEAR(clip, 0.1, 0.02);
    // The song at 0.05 of its own 1/8: about 0.006, far above what the clip alone has there.
    EXPECT_NEAR(song, 0.125 * 0.05, 0.003);
    EXPECT_GT(song, 10 * media::test::toneAmplitude(clipSound, 660));
}

TEST_F(EditVideoTest, WithoutFiltersACancelledExportRestoresTheButtonWithoutAlertOrTaskChange) {
    // Filters switched off online: a plain preview and an export without a filter.
    QvConfigService::updateValues([](QvConfigService::Values& v) { v.isFilter = false; });
    auto screen = open(recording("clip.mov", 60, 30), "TASK-2");
    EXPECT_FALSE(screen->filtersInPreview());
    EXPECT_TRUE(screen->filterArray().empty());
    EXPECT_FALSE(ui_->first<KtSwipeableFilterView>());
    EXPECT_TRUE(ui_->first<KtVideoPlayerView>());
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFinishTag));
    ASSERT_TRUE(screen->exportSession());
    EXPECT_FALSE(screen->exportSession()->videoConfiguration()->filter);
    EXPECT_EQ(screen->effectName(), "none");
    ASSERT_TRUE(ui_->tapOutlet("cancelBt"));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !screen->exportSession(); }, 30));
    advance(0.4);
    EXPECT_TRUE(ui_->outlet<Button>("finishBt")->isEnabled());
    EXPECT_TRUE(ui_->outlet<View>("exportView")->isHidden());
    EXPECT_EQ(ui_->visibleController(), screen);
    EXPECT_FALSE(QVDBUploadService::sharedInstance()->getUploadTask("TASK-2"));
    EXPECT_TRUE(fs::is_empty(QvUtil::imageFolderPath()));
}

TEST_F(EditVideoTest, TheSongIsCopiedPlayedQuietlyFollowsSeeksAndIsMixedAsFarAsItGoes) {
    // A half-second song under a two-second clip.
    media::test::MovieSpec songSpec;
    songSpec.frames = 15;
    songSpec.toneHertz = 660;
    ASSERT_FALSE(media::test::writeMovie(out("song-source.mov"), songSpec));
    fs::copy_file(out("song-source.mov"), out("short-song.m4a"));  // the same container family
    ASSERT_TRUE(sdk::MusicLibrary::addItem(media::test::clipPath("song.m4a")));
    ASSERT_TRUE(sdk::MusicLibrary::addItem(out("short-song.m4a")));

    auto screen = open(recording("clip.mov", 60, 30), "TASK-3");
    // The first song.
    sdk::pickerScript().choice = sdk::PickerChoice::Oldest;
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kMusicTag));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return screen->musicUrl().has_value(); }));
    const std::string first = *screen->musicUrl();
    EXPECT_EQ(fs::path(first).parent_path(), fs::path(QvUtil::musicFolderPath()));
    EXPECT_EQ(fs::path(first).extension(), ".mov");
    EXPECT_TRUE(fs::exists(first));
    ASSERT_TRUE(screen->backMusicPlayer());
    EXPECT_FLOAT_EQ(screen->backMusicPlayer()->volume(), 0.2f);
    EXPECT_EQ(screen->backMusicPlayer()->numberOfLoops, 0);
    EXPECT_FALSE(screen->backMusicPlayer()->isPlaying());

    // A second song replaces the first, whose file goes.
    sdk::pickerScript().choice = sdk::PickerChoice::Newest;
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kMusicTag));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return screen->musicUrl() && *screen->musicUrl() != first; }));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(*screen->musicUrl()));

    // Play: the song starts with the video; a seek moves it along; past its end it is
    // silent; a pause keeps its place.
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kPlayTag));
    EXPECT_TRUE(screen->backMusicPlayer()->isPlaying());
    screen->seekMusic(0.3);
    EXPECT_NEAR(screen->backMusicPlayer()->currentTime(), 0.3, 0.02);
    screen->seekMusic(1.5);
    EXPECT_FALSE(screen->backMusicPlayer()->isPlaying());
    screen->seekMusic(0.2);
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kPauseTag));
    EXPECT_FALSE(screen->backMusicPlayer()->isPlaying());
    EXPECT_NEAR(screen->backMusicPlayer()->currentTime(), 0.2, 0.02);

    // The mix: the clip at full volume, the song at 0.05 for as long as it lasts.
    KtError error;
    auto mixed = screen->mixedExportSource(&error);
    ASSERT_TRUE(mixed) << error.localizedDescription;
    ASSERT_EQ(mixed->audioMix.inputParameters.size(), 2u);
    EXPECT_FLOAT_EQ(mixed->audioMix.inputParameters[0].volume, 1.0f);
    EXPECT_FLOAT_EQ(mixed->audioMix.inputParameters[1].volume, 0.05f);
    auto songTrack = mixed->composition->trackWithID(mixed->audioMix.inputParameters[1].trackID);
    EXPECT_NEAR(songTrack->timeRange().duration.seconds(), 0.5, 0.05);
    EXPECT_NEAR(mixed->composition->duration().seconds(), 2.0, 0.05);

    // The export with the short song succeeds.
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFinishTag));
    ASSERT_TRUE(screen->exportSession());
    ASSERT_TRUE(screen->exportSession()->audioConfiguration()->audioMix);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !screen->exportSession(); }, 30));
    auto cover = std::dynamic_pointer_cast<EditVideoCoverViewController>(ui_->visibleController());
    ASSERT_TRUE(cover);
    auto exported = Asset::assetWithURL(cover->videoUrl());
    ASSERT_EQ(exported->load(), Asset::Status::Loaded);
    EXPECT_EQ(exported->tracksWithMediaType(MediaType::Audio).size(), 1u);
    EXPECT_NEAR(exported->duration().seconds(), 2.0, 0.1);
    // The song stays for another export until the screen ends.
    const std::string song = *screen->musicUrl();
    EXPECT_TRUE(fs::exists(song));
    ui_.reset();
    screen.reset();
    EXPECT_FALSE(fs::exists(song));
}

// The play button and the slider show what the player does: after a song and a filter
// are chosen the clip plays on with the slider moving; at the clip's end (and when the
// player stops by itself) the button offers play again.
// Songs of the user's music folder of every kind the media layer plays are copied into
// the music folder and played; the picker's copy goes once the song is there.
TEST_F(EditVideoTest, ASongOfTheUsersFolderOfEveryKindIsCopiedAndPlayed) {
    auto screen = open(recording("clip.mov", 60, 30), "TASK-4");
    const fs::path music = sdk::userDirectory("MUSIC");
    fs::create_directories(music);
    for (const char* name : {"song.flac", "song.ogg", "song.m4a"}) {
        SCOPED_TRACE(name);
        fs::copy_file(media::test::clipPath(name), music / name, fs::copy_options::overwrite_existing);
        sdk::pickerScript().pickName = name;
        const std::optional<std::string> before = screen->musicUrl();
        ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kMusicTag));
        ASSERT_TRUE(kit::test::runMainUntil([&] { return screen->musicUrl() != before; }, 20));
        EXPECT_EQ(fs::path(*screen->musicUrl()).parent_path(), fs::path(QvUtil::musicFolderPath()));
        ASSERT_TRUE(screen->backMusicPlayer());
        EXPECT_NEAR(screen->backMusicPlayer()->duration(), 3.0, 0.1);
        EXPECT_TRUE(fs::is_empty(sdk::PhotoAlbum::picksFolder())) << "the picker's copy is gone";
    }
}

TEST_F(EditVideoTest, ThePlayButtonAndSliderFollowThePlayer) {
    ASSERT_TRUE(sdk::MusicLibrary::addItem(media::test::clipPath("song.m4a")));
    auto screen = open(recording("clip.mov", 60, 30));
    auto play = ui_->outlet<Button>("playBt");
    auto slider = ui_->outlet<Slider>("playTimeSlider");
    auto begin = ui_->outlet<Label>("beginTimeLabel");
    sdk::pickerScript().choice = sdk::PickerChoice::Oldest;
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kMusicTag));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return screen->musicUrl().has_value(); }));
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kOpenFilterTag));
    advance(0.2);
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFilterLogoTagBase + 3));
    for (int i = 0; i < 60; ++i) tick();  // a second
    EXPECT_NEAR(screen->player()->currentTime().seconds(), 1.0, 0.1);
    EXPECT_EQ(play->tag(), EditVideoViewController::kPauseTag);
    EXPECT_NEAR(slider->value(), 1.0, 0.1);
    EXPECT_EQ(begin->text(), "00:01");
    EXPECT_TRUE(screen->backMusicPlayer()->isPlaying());

    // The player stops by itself (as on going to the background): the button and the
    // song follow.
    screen->player()->pause();
    ui_->runUntilIdle();
    EXPECT_EQ(play->tag(), EditVideoViewController::kPlayTag);
    EXPECT_FALSE(screen->backMusicPlayer()->isPlaying());
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kPlayTag));
    for (int i = 0; i < 90; ++i) tick();  // past the end: back to the start, paused
    ui_->runUntilIdle();
    EXPECT_EQ(play->tag(), EditVideoViewController::kPlayTag);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(screen->player()->rate(), 0);
}

// The clip's length beside the slider and the place shown when playback reaches the end
// are the same text, whatever fraction of a second the clip ends on.
TEST_F(EditVideoTest, TheLengthAndThePlaceAtTheEndShowTheSameSeconds) {
    struct Case {
        int frames, fps;
        const char* shown;
    };
    const Case cases[] = {{4, 10, "00:00"},    {194, 10, "00:19"}, {195, 10, "00:19"},
                          {499, 25, "00:19"},  {200, 10, "00:20"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.fps));
        auto screen = open(recording("clip" + std::to_string(c.frames) + ".mov", c.frames, c.fps, false));
        auto end = ui_->outlet<Label>("endTimeLabel");
        auto begin = ui_->outlet<Label>("beginTimeLabel");
        auto slider = ui_->outlet<Slider>("playTimeSlider");
        ASSERT_TRUE(kit::test::runMainUntil([&] { return slider->maximumValue() > 0; }));
        const auto length = MediaTime::make(c.frames, c.fps);
        screen->playerDidPlay(*screen->player(), length, 0);
        EXPECT_EQ(end->text(), c.shown);
        EXPECT_EQ(begin->text(), c.shown);
        ui_.reset();
    }
}

TEST_F(EditVideoTest, DiscardingDeletesTheClipAndKeepsTheTaskRow) {
    auto session = recording("clip.mov", 20, 10);
    auto task = std::make_shared<QVPUploadTask>();
    task->videoUUID = "TASK-4";
    QVDBUploadService::sharedInstance()->insertOrReplaceTask(task);
    auto root = std::make_shared<ViewController>();
    auto screen = std::make_shared<EditVideoViewController>();
    screen->initWithDataWithIsAlbum(true);
    screen->setRecordSession(session);
    screen->setVideoUUID("TASK-4");
    auto nav = NavigationController::make(root);
    ui_ = std::make_unique<kit::test::UiDriver>(nav);
    nav->pushViewController(screen, false);
    ui_->runUntilIdle();
    EXPECT_TRUE(Application::shared().statusBarHidden) << "the screen hides the status bar";
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kDiscardTag));
    ASSERT_TRUE(ui_->answerAlert("取消"));
    EXPECT_TRUE(fs::exists(out("clip.mov")));
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kDiscardTag));
    ASSERT_TRUE(ui_->answerAlert("确定"));
    advance(0.5);
    EXPECT_EQ(ui_->visibleController(), root);
    EXPECT_FALSE(Application::shared().statusBarHidden) << "the status bar comes back with the screen gone";
    EXPECT_FALSE(fs::exists(out("clip.mov")));
    EXPECT_TRUE(QVDBUploadService::sharedInstance()->getUploadTask("TASK-4"));
}

// A failed export says why in the user's words, and asks to try again only where that
// can help: a clip too large to decode (one that came another way than the album's check)
// stays too large; a folder that cannot take the file may take it later.
TEST_F(EditVideoTest, AFailedExportSaysWhyAndAsksForARetryOnlyWhereItCanHelp) {
    struct Case {
        std::string what;
        std::string title, message;
    };
    for (const Case& c : {Case{"too large", "亲，保存视频失败", "视频尺寸过大(4096x2304),无法编辑"},
                          Case{"no folder", "亲，保存视频失败，请重试", "视频处理出错"}}) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<KtRecordSession> session;
        if (c.what == "too large") {
            session = KtRecordSession::recordSession();
            session->addSegment(KtRecordSessionSegment::segmentWithURL(media::test::clipPath("wide-4096.mp4")));
        } else {
            session = recording("clip.mov", 20, 10);
            // Where the exported file goes is a file.
            const std::string folder = QvUtil::imageFolderPath();
            fs::remove_all(folder);
            ASSERT_TRUE(files::writeFileAtomic(folder, "not a folder"));
        }
        auto screen = open(session);
        ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFinishTag));
        ASSERT_TRUE(kit::test::runMainUntil([&] { return !screen->exportSession(); }, 30));
        ASSERT_TRUE(kit::test::runMainUntil([] { return !AlertView::visibleAlerts().empty(); }));
        auto alert = AlertView::visibleAlerts().front();
        EXPECT_EQ(alert->title, c.title);
        EXPECT_EQ(alert->message, c.message);
        if (c.what == "too large") {
            kit::render::install();
            fs::create_directories(QV_CAPTURE_SHOTS_DIR);
            kit::test::snapshotAndCheckLayout(std::string(QV_CAPTURE_SHOTS_DIR) + "/edit-export-refused.png");
        }
        ASSERT_TRUE(ui_->answerAlert("确定"));
        advance(0.4);
        EXPECT_TRUE(ui_->outlet<Button>("finishBt")->isEnabled());
        EXPECT_EQ(ui_->visibleController(), screen);
        ui_.reset();
    }
}

TEST_F(EditVideoTest, TheBitrateIsTheOnlineDefinitionElseByTheQualitySetting) {
    struct Case {
        int64_t definition;
        bool high;
        uint64_t bitrate;
    } cases[] = {{2'000'000, false, 2'000'000}, {1, true, 1}, {0, true, 1'024'000}, {0, false, 800'000}};
    for (const Case& c : cases) {
        QvConfigService::updateValues([&](QvConfigService::Values& v) {
            v.videoDefinition = c.definition;
            v.isHighVideo = c.high;
        });
        EXPECT_EQ(EditVideoViewController::videoBitrate(), c.bitrate) << c.definition << " " << c.high;
    }
}

// A picture of the screen with the test-pattern clip playing through a look and the filter
// panel open, written into the build folder (capture-shots/edit-filters.png) to look at.
TEST_F(EditVideoTest, RendersThePreviewWithTheFilterPanelOpen) {
    auto session = KtRecordSession::recordSession();
    session->addSegment(KtRecordSessionSegment::segmentWithURL(media::test::clipPath("clip.mp4")));
    auto screen = open(session);
    ASSERT_TRUE(thumbnailsDone(*screen));
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kOpenFilterTag));
    advance(0.2);
    ASSERT_TRUE(ui_->tapTag(EditVideoViewController::kFilterLogoTagBase + 1));
    for (int i = 0; i < 40; ++i) tick();
    ASSERT_TRUE(screen->filterSwitcherView()->CIImage());
    ui_->runUntilIdle();
    fs::create_directories(QV_CAPTURE_SHOTS_DIR);
    kit::test::snapshotAndCheckLayout(std::string(QV_CAPTURE_SHOTS_DIR) + "/edit-filters.png");
}

TEST_F(EditVideoTest, TimesShowAsMinutesAndSecondsBelowAnHour) {
    EXPECT_EQ(EditVideoViewController::convertTime(0), "00:00");
    EXPECT_EQ(EditVideoViewController::convertTime(14.6), "00:14");
    EXPECT_EQ(EditVideoViewController::convertTime(3599.4), "59:59");
    EXPECT_EQ(EditVideoViewController::convertTime(3725), "01:02:05");
}

}  // namespace
