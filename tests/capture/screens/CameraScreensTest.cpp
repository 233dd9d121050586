// The two camera screens on the stand-in cameras and the virtual clock: the recorded
// time (media time, not timer ticks) that enables the complete button and ends a
// recording at 300 seconds, one upload task per recording, the hand-over that pushes the
// edit screen with the finished clip and the task's id, and the album clip checked before
// it is handed over.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/screens/CameraViewController.h"
#include "capture/screens/EditVideoViewController.h"
#include "capture/screens/New_CameraViewController.h"
#include "capture/screens/QvClipCheck.h"
#include "capture/upload/QVDBUploadService.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaLimits.h"
#include "platform/media/capture/CameraSource.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/render/Renderer.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/sdk/StandInRecord.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "tests/platform/media/WriteTestSupport.h"
#include "tests/support/Await.h"
#include "tests/support/LayoutShot.h"
#include "tests/support/ScreenPlaces.h"
#include "tests/support/UiDriver.h"

using namespace kit;
using namespace kit::media;
using kit::test::UiDriver;
using kit::media::test::FailingMicrophone;
using kit::media::test::failingMicrophone;

namespace {

class CameraScreens : public kit::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        capture::setStrictMode(true);
        front_ = CaptureDevice::syntheticCamera(CaptureDevicePosition::Front);
        back_ = CaptureDevice::syntheticCamera(CaptureDevicePosition::Back);
        CaptureDevice::setDevices({front_, back_, CaptureDevice::syntheticMicrophone(440, 0.25)});
    }
    void TearDown() override {
        ui_.reset();
        nav_.reset();
        kit::test::runMainUntilQuiescent();
        UiTest::TearDown();
    }

    // The front camera delivers `rate` pictures a second (fewer keep long recordings quick).
    void setFrontRate(int rate) {
        ASSERT_TRUE(front_->lockForConfiguration());
        front_->setActiveVideoMinFrameDuration(MediaTime::make(1, rate));
        front_->setActiveVideoMaxFrameDuration(MediaTime::make(1, rate));
        front_->unlockForConfiguration();
    }

    template <class Screen>
    std::shared_ptr<Screen> open() {
        auto screen = std::make_shared<Screen>();
        screen->init();
        nav_ = NavigationController::make(screen);
        ui_ = std::make_unique<UiDriver>(nav_);
        ui_->advance(0.5);
        return screen;
    }

    std::shared_ptr<EditVideoViewController> editScreen() const {
        return std::dynamic_pointer_cast<EditVideoViewController>(nav_->topViewController());
    }
    // Runs until the edit screen is on top (the writer finishes on a worker).
    std::shared_ptr<EditVideoViewController> waitForEditScreen() {
        kit::test::runMainUntil([&] { return editScreen() != nullptr; }, 60);
        ui_->advance(0.5);
        return editScreen();
    }

    // The no-camera message over the preview, shown once.
    bool noCameraShown() const {
        auto views = ui_->all([](const View& v) {
            return v.outletName() == QVCameraTask::kNoCameraLabelName && !v.isHidden();
        });
        return views.size() == 1 && std::static_pointer_cast<Label>(views[0])->text() == QVCameraTask::kNoCameraMessage;
    }

    CaptureDevicePtr front_, back_;
    NavigationControllerPtr nav_;
    std::unique_ptr<UiDriver> ui_;
};

// A picture of the screen in <build>/snapshots/camera.
void cameraSnapshot(UiDriver& ui, const std::string& name) {
    ui.settle();
    kit::render::install();
    std::filesystem::create_directories(QV_CAMERA_SNAPSHOTS);
    kit::test::snapshotAndCheckLayout(std::string(QV_CAMERA_SNAPSHOTS) + "/" + name + ".png");
}

// The recorded clip handed to the edit screen: one segment of a finished movie.
double handedOverSeconds(const EditVideoViewController& edit) {
    auto session = edit.recordSession();
    if (!session || session->segments().size() != 1) return -1;
    auto segment = session->segments()[0];
    if (!std::filesystem::exists(segment->url())) return -2;
    return segment->duration().seconds();
}

}  // namespace

TEST_F(CameraScreens, CompleteOpensAfterElevenRecordedSecondsAndEachRecordingHasItsOwnTask) {
    setFrontRate(4);
    auto camera = open<New_CameraViewController>();
    // The plain look keeps this long recording quick; the looks are tested on their own.
    camera->setQVFilter(0);
    auto centre = camera->centerButton, complete = camera->completeButton;
    ASSERT_TRUE(centre && complete);
    EXPECT_FALSE(complete->isEnabled());
    EXPECT_EQ(camera->timeLabel->text(), "0:00");

    ASSERT_TRUE(ui_->tap(centre));
    ASSERT_FALSE(camera->videoUUID.empty());
    const std::string first = camera->videoUUID;
    ui_->advance(5.1);
    ASSERT_TRUE(ui_->tap(centre));  // pause: paused time does not count
    ui_->advance(20);
    EXPECT_FALSE(complete->isEnabled());
    EXPECT_EQ(camera->timeLabel->text(), "00:05");
    ASSERT_TRUE(ui_->tap(centre));  // resume
    ui_->advance(5.1);
    EXPECT_FALSE(complete->isEnabled()) << camera->timeLabel->text();
    EXPECT_EQ(camera->timeLabel->text(), "00:10");
    ui_->advance(1.5);
    EXPECT_TRUE(complete->isEnabled());
    EXPECT_EQ(camera->timeLabel->text(), "00:11");
    cameraSnapshot(*ui_, "camera-recording");

    ASSERT_TRUE(ui_->tap(complete));
    auto edit = waitForEditScreen();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->videoUUID(), first);
    EXPECT_NEAR(handedOverSeconds(*edit), 11.5, 0.6);
    auto task = QVDBUploadService::sharedInstance()->getUploadTask(first);
    ASSERT_TRUE(task);
    EXPECT_FALSE(task->isFromAlbum);
    EXPECT_EQ(task->videoOrientation, "v");
    EXPECT_EQ(UserDefaults::standard().stringForKey("QVCurrentVideoId"), first);
    // The movie has a name of its own (not the second it was made in).
    EXPECT_EQ(std::filesystem::path(edit->recordSession()->segments()[0]->url()).stem().string().size(), 36u);

    // Back on the camera: a fresh chain, and the next recording makes a task of its own.
    nav_->popViewControllerAnimated(false);
    ui_->advance(0.5);
    EXPECT_FALSE(camera->completeButton->isEnabled());
    camera->setQVFilter(0);
    ASSERT_TRUE(ui_->tap(camera->centerButton));
    ui_->advance(12);
    ASSERT_TRUE(camera->completeButton->isEnabled());
    ASSERT_TRUE(ui_->tap(camera->completeButton));
    auto second = waitForEditScreen();
    ASSERT_TRUE(second);
    EXPECT_NE(second->videoUUID(), first);
    EXPECT_TRUE(QVDBUploadService::sharedInstance()->getUploadTask(second->videoUUID()));
    EXPECT_NE(second->recordSession()->segments()[0]->url(), edit->recordSession()->segments()[0]->url());

    // A video taken from the album goes the same way, with a task marked as the album's.
    auto item = kit::sdk::PhotoAlbum::addItem(second->recordSession()->segments()[0]->url());
    ASSERT_TRUE(item);
    nav_->popViewControllerAnimated(false);
    ui_->advance(0.5);
    ASSERT_TRUE(ui_->tap(camera->photoImage));
    auto album = waitForEditScreen();
    ASSERT_TRUE(album);
    ASSERT_EQ(album->recordSession()->segments().size(), 1u);
    EXPECT_EQ(album->recordSession()->segments()[0]->url(), item->assetURL);
    auto albumTask = QVDBUploadService::sharedInstance()->getUploadTask(album->videoUUID());
    ASSERT_TRUE(albumTask);
    EXPECT_TRUE(albumTask->isFromAlbum);
    EXPECT_NE(album->videoUUID(), second->videoUUID());
}

// A pause tapped while a picture is still on its way to the writer (the look works on
// it on the camera's queue) leaves the paused time out of the file: that picture is
// written where it was taken, and the first one taken after the pause follows it.
TEST_F(CameraScreens, APictureOnItsWayAtAPauseLeavesThePausedTimeOutOfTheFile) {
    ASSERT_TRUE(Clock::isVirtual());
    const std::string path = kit::files::dataRoot() + "/paused.mov";
    auto writer = QVMovieWriter::make(path, 320, 240);
    writer->startRecording();
    const MediaTime frame = MediaTime::make(1, 30);
    const MediaTime start = MediaTime::withSeconds(Clock::monotonic(), 90000);
    auto taken = [&](int index, double later = 0) {
        return start + MediaTime::withSeconds(later, 90000) + MediaTime::make(index, 30);
    };
    for (int i = 0; i < 30; ++i) writer->newFrame(kit::media::test::indexPicture(i), taken(i), frame);
    Clock::setVirtualNow(Clock::now() + 1.01);  // the pause is tapped...
    writer->markPause();
    writer->newFrame(kit::media::test::indexPicture(30), taken(30), frame);  // ...while this one was made
    Clock::setVirtualNow(Clock::now() + 60);
    for (int i = 31; i < 60; ++i) writer->newFrame(kit::media::test::indexPicture(i), taken(i, 61), frame);
    EXPECT_NEAR(writer->recordedSeconds(), 2.0, 0.01);

    std::atomic<int> done{0};
    writer->finishRecordingWithCompletionHandler([&](bool completed) { done = completed ? 1 : 2; });
    ASSERT_TRUE(kit::test::runMainUntil([&] { return done.load() != 0; }, 60));
    ASSERT_EQ(done.load(), 1);
    auto asset = Asset::assetWithURL(path);
    ASSERT_TRUE(asset);
    const auto pictures = kit::media::test::readPictures(asset);
    ASSERT_EQ(pictures.size(), 60u);
    EXPECT_NEAR(pictures.back()->presentationTimeStamp().seconds(), 59.0 / 30, 0.01);
}

// The album button shows the first picture of the newest video of the user's videos
// folder, read where it lies: opening the camera five times, the video changed each
// time, copies nothing.
TEST_F(CameraScreens, TheAlbumButtonShowsTheNewestVideoWithoutCopyingIt) {
    const std::filesystem::path videos = kit::sdk::userDirectory("VIDEOS");
    std::filesystem::create_directories(videos);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        std::filesystem::copy_file(kit::media::test::clipPath(i % 2 ? "frames.mov" : "clip.mp4"), videos / "trip.mp4",
                                   std::filesystem::copy_options::overwrite_existing);
        auto camera = open<New_CameraViewController>();
        // Both clips are 320 x 240, made 139 x 104 to fill the button's 104 x 104 pixels;
        // the button's own picture is not.
        ASSERT_TRUE(kit::test::runMainUntil(
            [&] { return camera->photoImage->imageForState(ControlState::Normal).pixelWidth() == 139; }, 20));
        EXPECT_TRUE(std::filesystem::is_empty(kit::sdk::PhotoAlbum::picksFolder()));
    }
}

// The album button's picture of the newest video, no larger than it takes to fill the
// button's 52 x 52 points (104 x 104 pixels), whatever the video's size: a video that
// gives no first picture (larger than the player takes) gives the button nothing, so that
// both screens' buttons keep their own picture instead of going blank.
TEST_F(CameraScreens, TheAlbumButtonKeepsItsPictureWhenTheNewestVideoGivesNone) {
    ASSERT_EQ(Screen::scale(), 2);
    // The width of the picture handed to the button; -1: none was.
    for (const auto& [name, width] :
         {std::pair<std::string, int>{"clip.mp4", 139}, {"uhd.mp4", 185}, {"wide-4096.mp4", -1}}) {
        SCOPED_TRACE(name);
        const std::string path = kit::files::tempPath() + "/" + name;
        std::filesystem::copy_file(kit::media::test::clipPath(name), path);
        int shown = -1;
        QVCameraTask::showAlbumThumbnail(path, [&](const Image& picture) { shown = picture.pixelWidth(); });
        ASSERT_TRUE(dispatch::waitUntilWorkersIdle(60));
        kit::test::runMainUntilQuiescent();
        EXPECT_EQ(shown, width);
    }
}

// A clip picked from the album is checked before anything is made of it, while the
// screen shows it is busy: one that the player or the editor could not take is refused at
// once on the camera screen, with the reason in the user's words, no task and no edit
// screen (a file of the user's own folders that is no clip at all included); a good one
// goes on to the edit screen as before. The recorder screen does the same.
TEST_F(CameraScreens, AnAlbumClipThatCannotBeEditedIsRefusedWhenPicked) {
    const std::map<std::string, std::string> refusals = {
        {"good.mp4", ""},
        {"wide.mp4", "视频尺寸过大(4096x2304),无法编辑"},
        {"song.mp4", "这个文件没有视频画面,无法编辑"},
        {"notes.mp4", "无法读取这个视频,文件可能已损坏"},
        {"cut.mp4", "视频文件不完整,无法编辑"},
        {"cut.mov", "无法读取这个视频,文件可能已损坏"},
        {"codec.mp4", "不支持这种视频格式,无法编辑"},
        {"still.mp4", "视频时长为0,无法编辑"},
        {"av1.mp4", "视频尺寸过大(7680x4320),无法编辑"},
        {"vp9.mp4", "视频尺寸过大(7680x4320),无法编辑"},
    };
    const auto clips = kit::media::test::checkedClips();
    for (const auto& clip : clips) {
        const std::string staged = kit::files::tempPath() + "/" + clip.name;
        ASSERT_TRUE(kit::files::writeFileAtomic(staged, clip.bytes));
        ASSERT_TRUE(kit::sdk::PhotoAlbum::addItem(staged));
    }
    // What a pick of `name` leads to: the edit screen ("") or the toast's text.
    auto pick = [&](const std::function<void()>& tapAlbum, const std::string& name) -> std::string {
        Toast::hideAll();
        kit::sdk::pickerScript().pickName = name;
        tapAlbum();
        if (!kit::test::runMainUntil([&] { return editScreen() || !ui_->toasts().empty(); }, 60)) return "nothing";
        ui_->advance(0.5);
        EXPECT_FALSE(ProgressHUD::HUDForView(nav_->topViewController()->view())) << "the screen is busy no more";
        if (!editScreen()) return ui_->toasts().size() == 1 ? ui_->toasts().front() : "toasts";
        EXPECT_TRUE(ui_->toasts().empty());
        nav_->popViewControllerAnimated(false);
        ui_->advance(0.5);
        return "";
    };

    auto camera = open<New_CameraViewController>();
    for (const auto& clip : clips) {
        SCOPED_TRACE(clip.what);
        camera->setQVFilter(0);  // the plain look keeps the camera quick meanwhile
        const std::string task = camera->videoUUID;
        EXPECT_EQ(pick([&] { ui_->tap(camera->photoImage); }, clip.name), refusals.at(clip.name));
        // The refusal leaves the record button, the album, complete and the looks in sight.
        if (clip.name != "good.mp4") {
            EXPECT_TRUE(kit::test::toastClearOf(refusals.at(clip.name), {camera->centerButton, camera->photoImage,
                                                                         camera->completeButton,
                                                                         camera->filterCollection}));
        }
        if (clip.name == "good.mp4") {
            EXPECT_NE(camera->videoUUID, task);
            EXPECT_TRUE(QVDBUploadService::sharedInstance()->getUploadTask(camera->videoUUID));
        } else {
            EXPECT_EQ(camera->videoUUID, task) << "no task for a refused clip";
        }
        if (clip.name == "wide.mp4") cameraSnapshot(*ui_, "camera-album-refused");
    }
    // A text file named like a clip in the user's videos folder: the album will not hand
    // it over, and the screen says why in the words of an unreadable clip.
    const std::filesystem::path videos = kit::sdk::userDirectory("VIDEOS");
    std::filesystem::create_directories(videos);
    std::ofstream(videos / "x.mp4") << "milk, eggs, bread\n";
    EXPECT_EQ(pick([&] { ui_->tap(camera->photoImage); }, "x.mp4"), QvClipCheck::kUnreadableText);

    ui_.reset();
    nav_.reset();
    kit::test::runMainUntilQuiescent();
    auto recorder = open<CameraViewController>();
    auto album = [&] { ui_->tap(recorder->albumBt.lock()); };
    EXPECT_EQ(pick(album, "wide.mp4"), refusals.at("wide.mp4"));
    EXPECT_TRUE(kit::test::toastClearOf(refusals.at("wide.mp4"), {recorder->startBt.lock(), recorder->albumBt.lock(),
                                                                 recorder->finishBt.lock(),
                                                                 recorder->videoView.lock()}));
    cameraSnapshot(*ui_, "recorder-album-refused");
    EXPECT_TRUE(recorder->videoUUID.empty());
    EXPECT_EQ(pick(album, "good.mp4"), "");
    EXPECT_FALSE(recorder->videoUUID.empty());
}

// A clip picked from the album is opened on a worker only, by its check: between the tap
// that picks it and the edit screen's arrival the main thread opens no input of the clip
// and decodes none of its pictures (a 4K clip's probe, which decodes its first pictures,
// held the main thread some 50 ms at every pick); the clip's length comes from the check.
// Both camera screens.
TEST_F(CameraScreens, APickedClipIsNotOpenedOnTheMainThread) {
    const std::string staged = kit::files::tempPath() + "/uhd.mp4";
    std::filesystem::copy_file(kit::media::test::clipPath("uhd.mp4"), staged);
    ASSERT_TRUE(kit::sdk::PhotoAlbum::addItem(staged));
    struct Case {
        const char* name;
        bool recorder;
    };
    for (const Case& c : {Case{"the camera", false}, Case{"the recorder", true}}) {
        SCOPED_TRACE(c.name);
        std::function<void()> tapAlbum;
        if (c.recorder) {
            auto recorder = open<CameraViewController>();
            tapAlbum = [this, recorder] { ui_->tap(recorder->albumBt.lock()); };
        } else {
            auto camera = open<New_CameraViewController>();
            camera->setQVFilter(0);
            tapAlbum = [this, camera] { ui_->tap(camera->photoImage); };
        }
        kit::sdk::pickerScript().pickName = "uhd.mp4";
        const uint64_t demuxers = demuxersOpenedOnThisThread(), decoders = videoDecodersOpenedOnThisThread();
        tapAlbum();
        auto edit = waitForEditScreen();
        ASSERT_TRUE(edit);
        EXPECT_EQ(demuxersOpenedOnThisThread() - demuxers, 0u) << "the main thread opened the picked clip";
        EXPECT_EQ(videoDecodersOpenedOnThisThread() - decoders, 0u) << "the main thread decoded the picked clip";
        ASSERT_EQ(edit->recordSession()->segments().size(), 1u);
        EXPECT_NEAR(edit->recordSession()->segmentsDuration().seconds(), 3, 0.01);
        ui_.reset();
        nav_.reset();
        kit::test::runMainUntilQuiescent();
    }
}

TEST_F(CameraScreens, ThreeHundredRecordedSecondsEndTheRecordingWithoutATap) {
    setFrontRate(1);
    auto camera = open<New_CameraViewController>();
    camera->setQVFilter(0);
    ASSERT_TRUE(ui_->tap(camera->centerButton));
    ui_->advance(120.2);
    ASSERT_TRUE(ui_->tap(camera->centerButton));
    ui_->advance(60);
    EXPECT_FALSE(editScreen());
    ASSERT_TRUE(ui_->tap(camera->centerButton));
    ui_->advance(178.5);
    EXPECT_FALSE(editScreen()) << camera->timeLabel->text();  // 299 recorded seconds
    ui_->advance(3);
    auto edit = waitForEditScreen();
    ASSERT_TRUE(edit);
    const double seconds = handedOverSeconds(*edit);
    EXPECT_GT(seconds, 299.0);
    EXPECT_LE(seconds, 300.0 + 1e-3);
}

TEST_F(CameraScreens, TheBlackAndWhiteLookIsWhatIsRecorded) {
    setFrontRate(4);
    auto camera = open<New_CameraViewController>();
    // A new look shows the camera as it is until its first frame went through.
    ASSERT_TRUE(kit::test::runMainUntil([&] { return camera->filter->isWarm(); }, 60));
    ui_->advance(0.6);
    EXPECT_EQ(camera->filter->className(), "PixvoBeautifyFilter");
    cameraSnapshot(*ui_, "camera-beauty");
    // The front camera's halves are red and blue; the row's "黑白" makes them grey.
    auto row = camera->filterCollection;
    ASSERT_TRUE(row);
    row->delegate()->didSelectItemAtIndexPath(*row, IndexPath::forItem(3, 0));
    EXPECT_EQ(camera->filter->className(), "QVFilterBlackAndWhite");
    ui_->advance(0.3);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return camera->filter->isWarm(); }, 60));
    ui_->advance(0.5);
    auto shown = camera->previewView->currentFrame();
    ASSERT_TRUE(shown);
    const uint32_t left = shown->pixels[size_t(shown->width) * 300 + 100];
    EXPECT_NEAR(int((left >> 16) & 0xff), int(left & 0xff), 2);
    EXPECT_NEAR(int((left >> 8) & 0xff), int(left & 0xff), 2);
    cameraSnapshot(*ui_, "camera-black-and-white");

    // Recorded through the look: the clip handed to the edit screen is grey too, in both
    // halves, from its first picture to its last.
    ASSERT_TRUE(ui_->tap(camera->centerButton));
    ui_->advance(11.6);
    ASSERT_TRUE(camera->completeButton->isEnabled());
    ASSERT_TRUE(ui_->tap(camera->completeButton));
    auto edit = waitForEditScreen();
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->recordSession()->segments().size(), 1u);
    auto clip = Asset::assetWithURL(edit->recordSession()->segments()[0]->url());
    ASSERT_EQ(clip->load(), Asset::Status::Loaded);
    auto pictures = kit::media::test::readPictures(clip);
    ASSERT_GE(pictures.size(), 40u);  // four a second
    for (size_t k : {size_t(0), pictures.size() / 2, pictures.size() - 1}) {
        const auto& picture = *pictures[k]->imageBuffer();
        for (int x : {picture.width() / 4, picture.width() * 3 / 4}) {
            const uint32_t px = picture.pixelBGRA(x, picture.height() / 2);
            const int b = px & 0xff, g = (px >> 8) & 0xff, r = (px >> 16) & 0xff;
            EXPECT_NEAR(r, g, 6) << k << " at " << x;
            EXPECT_NEAR(g, b, 6) << k << " at " << x;
        }
    }
}

// A screen that hides the status bar by saying so only.
class HidesStatusBar : public ViewController {
public:
    bool prefersStatusBarHidden() const override { return true; }
};

// The camera screens hide the status bar and give it back on their way out, but not
// under a screen that hides it.
TEST_F(CameraScreens, TheStatusBarStaysHiddenUnderAScreenThatHidesIt) {
    auto& app = Application::shared();
    auto walk = [&](const ViewControllerPtr& camera) {
        EXPECT_TRUE(app.statusBarHidden);
        nav_->pushViewController(std::make_shared<HidesStatusBar>(), true);
        ui_->advance(0.5);
        EXPECT_TRUE(app.statusBarHidden) << "shown again under a screen that hides it";
        nav_->popViewControllerAnimated(false);
        ui_->advance(0.5);
        EXPECT_TRUE(app.statusBarHidden);
        nav_->pushViewController(std::make_shared<ViewController>(), false);
        ui_->advance(0.5);
        EXPECT_FALSE(app.statusBarHidden) << "not given back on the way out";
        nav_->popToViewController(camera, false);
        ui_->advance(0.5);
    };
    walk(open<New_CameraViewController>());
    walk(open<CameraViewController>());
}

// A tap on the complete button of a clip still too short to complete says why, on both
// camera screens, and leaves the recording as it was; once the clip is long enough the
// tap completes it and says nothing.
TEST_F(CameraScreens, CompleteOnAClipTooShortSaysHowLongAClipMustBe) {
    setFrontRate(4);
    struct Case {
        const char* name;
        std::function<std::pair<ButtonPtr, ButtonPtr>()> open;  // the record and the complete button
        int seconds;
    };
    const Case cases[] = {
        {"the camera tab's screen",
         [&] {
             auto camera = open<New_CameraViewController>();
             camera->setQVFilter(0);
             return std::make_pair(camera->centerButton, camera->completeButton);
         },
         New_CameraViewController::kFinishableSeconds},
        {"the recorder screen",
         [&] {
             auto camera = open<CameraViewController>();
             return std::make_pair(camera->startBt.lock(), camera->finishBt.lock());
         },
         CameraViewController::kFinishableSeconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [record, complete] = c.open();
        ASSERT_TRUE(record && complete);
        ASSERT_TRUE(ui_->tap(record));
        ui_->advance(2.5);
        ASSERT_FALSE(complete->isEnabled());
        ASSERT_TRUE(ui_->tap(complete));
        EXPECT_EQ(ui_->toasts(), std::vector<std::string>{QVCameraTask::tooShortMessage(c.seconds)});
        EXPECT_FALSE(editScreen()) << "nothing handed over";
        cameraSnapshot(*ui_, std::string("too-short-") + (c.seconds == 6 ? "recorder" : "camera"));
        ui_->advance(3.5);  // the toast goes; the recording went on
        ui_->advance(c.seconds - 5.0);
        ASSERT_TRUE(complete->isEnabled());
        ASSERT_TRUE(ui_->tap(complete));
        EXPECT_TRUE(ui_->toasts().empty());
        ASSERT_TRUE(waitForEditScreen());
        ui_.reset();
        nav_.reset();
        kit::test::runMainUntilQuiescent();
    }
    EXPECT_EQ(QVCameraTask::tooShortMessage(11), "亲,至少录制11秒哦");
}

// Once a recording has begun, its clip is the one to go on with: the album button is off
// on both camera screens, recording or paused, and a tap on it says why instead of doing
// nothing; no album opens.
TEST_F(CameraScreens, TheAlbumOnceARecordingHasBegunSaysWhyItIsOff) {
    setFrontRate(4);
    struct Case {
        const char* name;
        std::function<std::pair<ButtonPtr, ButtonPtr>()> open;  // the record and the album button
        const char* shot;
    };
    const Case cases[] = {
        {"the camera tab's screen",
         [&] {
             auto camera = open<New_CameraViewController>();
             camera->setQVFilter(0);
             return std::make_pair(camera->centerButton, camera->photoImage);
         },
         "camera"},
        {"the recorder screen",
         [&] {
             auto camera = open<CameraViewController>();
             return std::make_pair(camera->startBt.lock(), camera->albumBt.lock());
         },
         "recorder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [record, album] = c.open();
        ASSERT_TRUE(record && album);
        const size_t shown = kit::sdk::Record::count("picker", "albumPicker.show");
        ASSERT_TRUE(ui_->tap(record));
        ui_->advance(2.5);
        for (const char* state : {"recording", "paused"}) {
            SCOPED_TRACE(state);
            ASSERT_TRUE(ui_->tap(album));
            EXPECT_EQ(ui_->toasts(), std::vector<std::string>{QVCameraTask::kAlbumOffMessage});
            EXPECT_EQ(kit::sdk::Record::count("picker", "albumPicker.show"), shown) << "no album opened";
            if (std::string(state) == "paused") cameraSnapshot(*ui_, std::string("album-off-") + c.shot);
            ui_->advance(3.5);  // the toast goes
            if (std::string(state) == "recording") {
                ASSERT_TRUE(ui_->tap(record));  // pause
            }
        }
        ui_.reset();
        nav_.reset();
        kit::test::runMainUntilQuiescent();
    }
}

TEST_F(CameraScreens, TheRecorderScreenRecordsInPiecesUnderOneTaskAndHandsOverAtItsLimit) {
    auto camera = open<CameraViewController>();
    auto start = camera->startBt.lock(), finish = camera->finishBt.lock();
    ASSERT_TRUE(start && finish);
    cameraSnapshot(*ui_, "recorder-idle");
    EXPECT_EQ(start->tag(), CameraViewController::kRecordTag);
    ASSERT_TRUE(ui_->tap(start));
    EXPECT_EQ(start->tag(), CameraViewController::kPauseTag);
    const std::string task = camera->videoUUID;
    ASSERT_FALSE(task.empty());
    ui_->advance(3.0);
    ASSERT_TRUE(ui_->tap(start));  // pause: the first segment ends
    ASSERT_TRUE(kit::test::runMainUntil([&] { return camera->recorder->session()->segments().size() == 1; }, 30));
    ui_->advance(10);
    EXPECT_FALSE(finish->isEnabled());
    ASSERT_TRUE(ui_->tap(start));  // record on: the same task
    EXPECT_EQ(camera->videoUUID, task);
    ui_->advance(3.5);
    EXPECT_TRUE(finish->isEnabled());  // six recorded seconds
    EXPECT_EQ(camera->timeLabel.lock()->text(), "00:06");
    cameraSnapshot(*ui_, "recorder-recording");

    // The recorder's limit hands the session over by itself once its file is finished.
    camera->recorder->maxRecordDuration = MediaTime::make(8, 1);
    ui_->advance(2.5);
    auto edit = waitForEditScreen();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->videoUUID(), task);
    auto session = edit->recordSession();
    ASSERT_TRUE(session);
    ASSERT_EQ(session->segments().size(), 2u);
    for (auto& s : session->segments()) EXPECT_TRUE(std::filesystem::exists(s->url()));
    EXPECT_NEAR(session->segmentsDuration().seconds(), 8.0, 0.2);
    EXPECT_TRUE(KtRecordSessionManager::sharedInstance().isSaved(*session));
    // The strip's thumbnails are made from both pieces (the first and last fall in each).
    ASSERT_FALSE(edit->thumbImageArray().empty());
    EXPECT_TRUE(kit::test::runMainUntil([&] {
        for (const auto& t : edit->thumbImageArray())
            if (t.imageValue.isEmpty()) return false;
        return true;
    })) << "thumbnails of the two pieces not made";

    // Back on the camera: a fresh session; the next recording has a task of its own, and
    // leaving with back removes what it recorded.
    nav_->popViewControllerAnimated(false);
    ui_->advance(0.5);
    EXPECT_EQ(camera->timeLabel.lock()->text(), "00:00");
    ASSERT_TRUE(ui_->tap(camera->startBt.lock()));
    EXPECT_NE(camera->videoUUID, task);
    ui_->advance(1.0);
    ASSERT_TRUE(ui_->tap(camera->startBt.lock()));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return camera->recorder->session()->segments().size() == 1; }, 30));
    const std::string left = camera->recorder->session()->segments()[0]->url();
    ASSERT_TRUE(std::filesystem::exists(left));
    ASSERT_TRUE(ui_->tap(camera->backBt.lock()));
    kit::test::runMainUntilQuiescent();
    EXPECT_FALSE(std::filesystem::exists(left));
    // The handed-over session's files stay with the edit screen.
    for (auto& s : session->segments()) EXPECT_TRUE(std::filesystem::exists(s->url()));
}

// A sound driver that cannot record (SDL's "disk" driver without its input file): both
// camera screens show the camera, count the recorded time, say once that there is no
// sound, and hand over a complete silent clip. A camera that does not open says so over
// the preview instead of staying dark.
TEST_F(CameraScreens, WithoutAMicrophoneBothScreensRecordSilentClipsAndSaySoOnce) {
    auto microphone = std::make_shared<FailingMicrophone>();
    CaptureDevice::setDevices({front_, back_, failingMicrophone(microphone)});
    setFrontRate(10);
    auto camera = open<New_CameraViewController>();
    camera->setQVFilter(0);
    EXPECT_EQ(ui_->toasts(), std::vector<std::string>{QVCameraTask::kNoSoundMessage});
    EXPECT_GT(camera->videoCamera->framesProcessed(), 0) << "the preview shows the camera";
    ASSERT_TRUE(ui_->tap(camera->centerButton));
    ui_->advance(3.1);
    EXPECT_TRUE(camera->timeLabel->text() == "00:02" || camera->timeLabel->text() == "00:03")
        << camera->timeLabel->text();
    cameraSnapshot(*ui_, "camera-no-sound");
    ui_->advance(8.9);
    ASSERT_TRUE(camera->completeButton->isEnabled());
    ASSERT_TRUE(ui_->tap(camera->completeButton));
    auto edit = waitForEditScreen();
    ASSERT_TRUE(edit);
    EXPECT_NEAR(handedOverSeconds(*edit), 12, 0.6);
    auto asset = edit->recordSession()->segments()[0]->asset();
    EXPECT_EQ(asset->tracksWithMediaType(MediaType::Video).size(), 1u);
    EXPECT_TRUE(asset->tracksWithMediaType(MediaType::Audio).empty());
    // Back on the camera: a new chain finds the microphone as dead, without a new word.
    nav_->popViewControllerAnimated(false);
    ui_->advance(0.5);
    EXPECT_GE(microphone->tries.load(), 2);
    EXPECT_TRUE(ui_->toasts().empty()) << "told once";
    EXPECT_GT(camera->videoCamera->framesProcessed(), 0);

    ui_.reset();
    nav_.reset();
    kit::test::runMainUntilQuiescent();
    auto recorder = open<CameraViewController>();
    EXPECT_EQ(ui_->toasts(), std::vector<std::string>{QVCameraTask::kNoSoundMessage});
    ASSERT_TRUE(ui_->tap(recorder->startBt.lock()));
    ui_->advance(3);
    EXPECT_NE(recorder->timeLabel.lock()->text(), "00:00");
    ASSERT_TRUE(ui_->tap(recorder->startBt.lock()));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return recorder->recorder->session()->segments().size() == 1; }, 30));
    auto segment = recorder->recorder->session()->segments()[0];
    EXPECT_GT(segment->duration().seconds(), 2);
    EXPECT_EQ(recorder->timeLabel.lock()->text(), QvUtil::convertTime(segment->duration().seconds()));
    EXPECT_TRUE(segment->asset()->tracksWithMediaType(MediaType::Audio).empty());
}

TEST_F(CameraScreens, ACameraThatDoesNotOpenSaysSoOverThePreview) {
    auto broken = CaptureDevice::fileCamera("/nonexistent/camera.mov", CaptureDevicePosition::Front);
    CaptureDevice::setDevices({broken, CaptureDevice::syntheticMicrophone(440, 0.25)});
    auto camera = open<New_CameraViewController>();
    EXPECT_TRUE(noCameraShown());
    cameraSnapshot(*ui_, "camera-no-camera");
    ui_.reset();
    nav_.reset();
    kit::test::runMainUntilQuiescent();

    auto recorder = open<CameraViewController>();
    ui_->advance(5);  // its restarts, then the word
    EXPECT_TRUE(noCameraShown());
    cameraSnapshot(*ui_, "recorder-no-camera");
}

// A front camera that does not open is no dead end on either screen: the switch button
// brings the back camera's picture into the preview and the message goes.
TEST_F(CameraScreens, TheSwitchButtonLeavesACameraThatDoesNotOpen) {
    auto broken = CaptureDevice::fileCamera("/nonexistent/camera.mov", CaptureDevicePosition::Front);
    CaptureDevice::setDevices({broken, back_, CaptureDevice::syntheticMicrophone(440, 0.25)});
    // The back camera's left half is green (its right half magenta).
    auto green = [](const PixelBuffer* picture) {
        if (!picture) return false;
        const uint32_t px = picture->pixelBGRA(picture->width() / 4, picture->height() / 2);
        const int b = px & 0xff, g = (px >> 8) & 0xff, r = (px >> 16) & 0xff;
        return g > 150 && r < 100 && b < 100;
    };

    auto camera = open<New_CameraViewController>();
    camera->setQVFilter(0);
    ASSERT_TRUE(noCameraShown());
    ASSERT_TRUE(ui_->tap(camera->cameraButton));
    ui_->advance(0.5);
    EXPECT_EQ(camera->videoCamera->cameraPosition(), CaptureDevicePosition::Back);
    EXPECT_FALSE(noCameraShown());
    EXPECT_GT(camera->videoCamera->framesProcessed(), 0) << "the preview shows the other camera";
    auto frame = camera->previewView->currentFrame();
    ASSERT_TRUE(frame);
    const uint32_t left = frame->pixels[size_t(frame->width) * size_t(frame->height / 2) + size_t(frame->width / 4)];
    EXPECT_GT(int((left >> 8) & 0xff), 150) << std::hex << left;
    EXPECT_LT(int((left >> 16) & 0xff), 100) << std::hex << left;
    cameraSnapshot(*ui_, "camera-switched-from-broken");
    // Back to the broken one: the message again, on the preview's background rather than
    // on the back camera's last picture.
    ASSERT_TRUE(ui_->tap(camera->cameraButton));
    ui_->advance(0.5);
    EXPECT_TRUE(noCameraShown());
    EXPECT_FALSE(camera->previewView->currentFrame()) << "the back camera's picture under the message";
    cameraSnapshot(*ui_, "camera-switched-back-to-broken");
    ui_.reset();
    nav_.reset();
    kit::test::runMainUntilQuiescent();

    auto recorder = open<CameraViewController>();
    ui_->advance(5);  // its restarts, then the word
    ASSERT_TRUE(noCameraShown());
    ASSERT_TRUE(ui_->tap(recorder->changeCameraBt.lock()));
    ui_->advance(0.5);
    EXPECT_FALSE(noCameraShown());
    EXPECT_EQ(recorder->recorder->device.get(), int64_t(CaptureDevicePosition::Back));
    EXPECT_TRUE(recorder->recorder->previewLayer()->session()->isRunning());
    EXPECT_TRUE(green(recorder->recorder->previewLayer()->latestPicture().get()));
    cameraSnapshot(*ui_, "recorder-switched-from-broken");
    ui_->advance(5);
    EXPECT_FALSE(noCameraShown()) << "the back camera keeps running";
    // Back to the broken one: after its restarts the message, with no picture under it.
    ASSERT_TRUE(ui_->tap(recorder->changeCameraBt.lock()));
    ui_->advance(5);
    EXPECT_TRUE(noCameraShown());
    EXPECT_FALSE(recorder->recorder->previewLayer()->latestPicture()) << "the back camera's picture under the message";
    cameraSnapshot(*ui_, "recorder-switched-back-to-broken");
}
