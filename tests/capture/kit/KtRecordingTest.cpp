// Recording with the kit on the synthetic camera and microphone and the virtual clock:
// the recorder's delegate order and controls, record sessions of several segments joined
// into one asset, their files and the saved sessions.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/kit/KtRecorder.h"
#include "capture/kit/KtRecorderToolsView.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AssetReader.h"
#include "platform/media/capture/CameraSource.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/ui/Animation.h"
#include "tests/platform/media/WriteTestSupport.h"
#include "tests/support/Await.h"

using namespace kit;
using namespace kit::media;

namespace {

// Writes down the delegate messages it gets, in order.
class Log : public KtRecorderDelegate {
public:
    std::vector<std::string> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    size_t count(const std::string& m) {
        auto all = messages();
        return size_t(std::count(all.begin(), all.end(), m));
    }
    std::vector<KtRecordSessionSegmentPtr> segments;
    KtError flashError;
    bool allOnMain = true;

    void recorderDidReconfigureVideoInput(KtRecorder&, const KtError&) override { add("video input"); }
    void recorderDidReconfigureAudioInput(KtRecorder&, const KtError&) override { add("audio input"); }
    void recorderDidChangeFlashMode(KtRecorder&, int64_t, const KtError& e) override {
        flashError = e;
        add("flash");
    }
    void recorderWillStartFocus(KtRecorder&) override { add("will focus"); }
    void recorderDidStartFocus(KtRecorder&) override { add("did start focus"); }
    void recorderDidEndFocus(KtRecorder&) override { add("did end focus"); }
    void recorderDidInitializeAudioInSession(KtRecorder&, KtRecordSession&, const KtError&) override {
        onMain("init audio");
    }
    void recorderDidInitializeVideoInSession(KtRecorder&, KtRecordSession&, const KtError&) override {
        onMain("init video");
    }
    void recorderDidBeginSegmentInSession(KtRecorder&, KtRecordSession&, const KtError&) override {
        onMain("begin segment");
    }
    void recorderDidCompleteSegment(KtRecorder&, const KtRecordSessionSegmentPtr& s, KtRecordSession&,
                                    const KtError&) override {
        if (s) segments.push_back(s);
        onMain("complete segment");
    }
    void recorderDidCompleteSession(KtRecorder&, KtRecordSession&) override { onMain("complete session"); }
    void recorderDidFailWithError(KtRecorder&, const KtError& e) override {
        failure = e;
        add("failed");
    }
    KtError failure;

private:
    void onMain(const std::string& m) {
        allOnMain = allOnMain && dispatch::isMainThread();
        add(m);
    }
    void add(const std::string& m) {
        std::lock_guard lock(mutex_);
        if (messages_.empty() || messages_.back() != m || m == "complete segment") messages_.push_back(m);
    }
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

media::test::MovieSpec spec(int frames) {
    media::test::MovieSpec s;
    s.frames = frames;
    return s;
}

class KtRecordingTest : public media::test::WriteTest {
protected:
    void SetUp() override {
        WriteTest::SetUp();
        capture::setStrictMode(true);
        back_ = CaptureDevice::syntheticCamera(CaptureDevicePosition::Back);
        front_ = CaptureDevice::syntheticCamera(CaptureDevicePosition::Front);
        microphone_ = CaptureDevice::syntheticMicrophone(440, 0.25);
        CaptureDevice::setDevices({back_, front_, microphone_});
        log_ = std::make_shared<Log>();
    }
    void TearDown() override {
        if (recorder_) {
            recorder_->stopRunning();
            recorder_->unprepare();
            recorder_.reset();
        }
        drain();
        WriteTest::TearDown();
    }

    // A recorder as the camera screen sets it up: 640 x 480, front camera, 15 fps.
    KtRecorderPtr makeRecorder(bool lazily = true) {
        recorder_ = KtRecorder::recorder();
        recorder_->setCaptureSessionPreset(AVCaptureSessionPreset640x480);
        recorder_->setDevice(2);
        recorder_->initializeSessionLazily = lazily;
        recorder_->delegate = log_;
        session_ = KtRecordSession::recordSession();
        session_->setFileType(FileType::QuickTimeMovie);
        recorder_->setSession(session_);
        return recorder_;
    }

    // A tools view over the running back camera's 320 x 480 preview, once the preview has
    // a picture to map points onto.
    std::shared_ptr<KtRecorderToolsView> toolsOverTheBackCamera() {
        auto r = makeRecorder();
        r->setDevice(1);
        EXPECT_TRUE(r->prepare());
        preview_ = std::make_shared<View>();
        preview_->initWithFrame({{0, 0}, {320, 480}});
        r->setPreviewView(preview_);
        auto tools = KtRecorderToolsView::make({{0, 0}, {320, 480}});
        preview_->addSubview(tools);
        tools->setRecorder(r);
        r->startRunning();
        advance(0.2);
        drain();
        return tools;
    }

    // Pauses and waits for the segment's end to reach the main thread.
    void pauseAndWait() {
        bool done = false;
        recorder_->pause([&] { done = true; });
        ASSERT_TRUE(kit::test::runMainUntil([&] { return done; }, 30));
    }

    CaptureDevicePtr back_, front_, microphone_;
    std::shared_ptr<Log> log_;
    KtRecorderPtr recorder_;
    KtRecordSessionPtr session_;
    ViewPtr preview_;
};

TEST_F(KtRecordingTest, ThreeSegmentsJoinToTheirSumWithOneVideoAndOneAudioTrack) {
    auto r = makeRecorder();
    ASSERT_TRUE(r->startRunning());
    advance(0.5);  // running, not recording: nothing reaches the session
    EXPECT_FALSE(session_->videoInitialized());
    const double lengths[] = {1.0, 0.5, 0.8};
    for (double length : lengths) {
        r->record();
        r->record();  // twice in a row still gives one segment
        advance(length);
        pauseAndWait();
        advance(0.3);
    }
    drain();
    auto segments = session_->segments();
    ASSERT_EQ(segments.size(), 3u);
    double sum = 0;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(segments[i]->duration().seconds(), lengths[i], 0.1) << i;
        sum += segments[i]->duration().seconds();
        // Files carry the session's identifier and their number.
        EXPECT_EQ(std::filesystem::path(segments[i]->url()).filename().string(),
                  session_->identifier() + "quvela." + std::to_string(i) + ".mov");
        EXPECT_EQ(std::filesystem::path(segments[i]->url()).parent_path(), QvUtil::videoFolderPath());
    }
    EXPECT_NEAR(session_->segmentsDuration().seconds(), sum, 1e-6);
    EXPECT_EQ(log_->count("complete segment"), 3u);
    EXPECT_TRUE(log_->allOnMain);

    // Every segment's first picture lands at time 0 of its file, and its creation date
    // is in the metadata.
    auto first = segments[0]->asset();
    EXPECT_FALSE(first->metadataValue(MetadataKey::kCreationDate).empty());
    auto pictures = media::test::readPictures(first);
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures.front()->presentationTimeStamp(), MediaTime::zero());

    auto joined = session_->assetRepresentingSegments();
    ASSERT_TRUE(joined);
    EXPECT_NEAR(joined->duration().seconds(), sum, 0.05);
    auto video = joined->tracksWithMediaType(MediaType::Video);
    auto audio = joined->tracksWithMediaType(MediaType::Audio);
    ASSERT_EQ(video.size(), 1u);
    ASSERT_EQ(audio.size(), 1u);
    // The sound of each segment is cut at the end of its pictures.
    EXPECT_LE(audio[0].timeRange.end().seconds(), video[0].timeRange.end().seconds() + 1e-6);
    // The second segment starts where the first ends.
    auto pieces = Composition::of(*joined)->segmentsOfTrack(video[0].trackID);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1].target.start, pieces[0].target.end());
}

// A microphone that does not open (a sound driver that cannot record): the pictures
// run, the segments record silent at their full length, and the delegate hears once
// why there is no sound; no restart, no failure.
TEST_F(KtRecordingTest, AMicrophoneThatDoesNotOpenRecordsSilentSegmentsAndSaysSoOnce) {
    auto source = std::make_shared<media::test::FailingMicrophone>();
    CaptureDevice::setDevices({back_, front_, media::test::failingMicrophone(source)});
    auto r = makeRecorder();
    ASSERT_TRUE(r->startRunning());
    advance(0.5);
    drain();
    EXPECT_TRUE(r->captureSession()->isRunning());
    EXPECT_EQ(log_->count("audio input"), 2u) << "once at prepare, once when the microphone did not open";
    for (double length : {1.0, 0.5}) {
        r->record();
        advance(length);
        pauseAndWait();
        advance(0.3);
    }
    drain();
    auto segments = session_->segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_NEAR(segments[0]->duration().seconds(), 1.0, 0.1);
    EXPECT_NEAR(segments[1]->duration().seconds(), 0.5, 0.1);
    auto joined = session_->assetRepresentingSegments();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->tracksWithMediaType(MediaType::Video).size(), 1u);
    EXPECT_TRUE(joined->tracksWithMediaType(MediaType::Audio).empty());
    EXPECT_EQ(source->tries.load(), 1);
    EXPECT_EQ(log_->count("audio input"), 2u);
    EXPECT_EQ(log_->count("failed"), 0u);
}

TEST_F(KtRecordingTest, TheDelegateHearsInitialisationBeforeRecordWhenNotLazy) {
    auto r = makeRecorder(false);
    ASSERT_TRUE(r->startRunning());
    advance(0.3);
    drain();
    auto before = log_->messages();
    EXPECT_NE(std::find(before.begin(), before.end(), "init video"), before.end());
    EXPECT_NE(std::find(before.begin(), before.end(), "init audio"), before.end());
    EXPECT_NE(std::find(before.begin(), before.end(), "begin segment"), before.end());
    EXPECT_TRUE(session_->recordSegmentReady());
    EXPECT_FALSE(session_->currentSegmentHasVideo());
    r->record();
    advance(0.5);
    pauseAndWait();
    auto all = log_->messages();
    // Input reconfiguration (audio first), initialisation, the segment, its end.
    std::vector<std::string> order = {"audio input", "video input", "begin segment", "complete segment"};
    auto it = all.begin();
    for (const auto& m : order) {
        it = std::find(it, all.end(), m);
        EXPECT_NE(it, all.end()) << m;
    }
    EXPECT_EQ(session_->segments().size(), 1u);
}

TEST_F(KtRecordingTest, PauseWithoutASegmentCompletesOnMainWithoutMessages) {
    auto r = makeRecorder();
    ASSERT_TRUE(r->startRunning());
    pauseAndWait();
    EXPECT_EQ(log_->count("complete segment"), 0u);
    // Record and pause before any picture: no segment and no file.
    r->record();
    pauseAndWait();
    drain();
    EXPECT_TRUE(session_->segments().empty());
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(QvUtil::videoFolderPath(), ec))
        ADD_FAILURE() << "left " << e.path();
}

TEST_F(KtRecordingTest, TheMaximumDurationEndsTheSession) {
    auto r = makeRecorder();
    r->audioConfiguration()->enabled = false;
    r->maxRecordDuration = MediaTime::make(2, 1);
    ASSERT_TRUE(r->startRunning());
    r->setFrameRate(15);
    r->record();
    advance(3.0);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return log_->count("complete session") == 1; }, 30));
    EXPECT_FALSE(r->isRecording());
    auto all = log_->messages();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2], "complete segment");
    EXPECT_EQ(all.back(), "complete session");
    ASSERT_EQ(session_->segments().size(), 1u);
    // The picture that brought the total to the limit was the last one written.
    EXPECT_NEAR(session_->segmentsDuration().seconds(), 2.0, 1.0 / 15 + 1e-6);
}

TEST_F(KtRecordingTest, PrepareTwiceThrowsAndControlsKeepTheirLimits) {
    auto r = makeRecorder();
    ASSERT_TRUE(r->prepare());
    try {
        r->prepare();
        FAIL() << "prepared twice";
    } catch (const KtException& e) {
        EXPECT_EQ(e.name(), KtCameraException);
        EXPECT_STREQ(e.reason(), "The session is already opened");
    }
    r->unprepare();
    EXPECT_TRUE(r->prepare());

    // Zoom above the format's maximum (4) is ignored, not clamped.
    r->setVideoZoomFactor(2.5);
    EXPECT_DOUBLE_EQ(r->videoZoomFactor(), 2.5);
    r->setVideoZoomFactor(9);
    EXPECT_DOUBLE_EQ(r->videoZoomFactor(), 2.5);
    // Switching cameras resets the zoom.
    r->setDevice(1);
    EXPECT_DOUBLE_EQ(r->videoZoomFactor(), 1.0);

    // The back camera has a flash: light turns the torch on; the front one has none.
    r->setFlashMode(KtFlashModeLight);
    EXPECT_FALSE(log_->flashError);
    EXPECT_EQ(r->flashMode(), KtFlashModeLight);
    EXPECT_EQ(back_->torchMode(), TorchMode::On);
    r->setFlashMode(KtFlashModeOff);
    EXPECT_EQ(back_->torchMode(), TorchMode::Off);
    r->setDevice(2);
    r->setFlashMode(KtFlashModeLight);
    EXPECT_EQ(log_->flashError.localizedDescription, "Current device does not support flash");
    EXPECT_EQ(log_->flashError.domain, KtRecorderDomain);
    EXPECT_EQ(r->flashMode(), KtFlashModeOff);

    // A frame rate the format has is set; one it lacks changes nothing.
    r->setFrameRate(15);
    EXPECT_EQ(r->frameRate(), 15);
    r->setFrameRate(120);
    EXPECT_EQ(r->frameRate(), 15);

    // A disabled video configuration: not ready and no camera.
    r->videoConfiguration()->enabled = false;
    EXPECT_FALSE(r->videoEnabledAndReady());
    EXPECT_FALSE(r->videoDevice());
}

TEST_F(KtRecordingTest, FocusCenterFocusesOnceThenKeepsTheCentreInContinuousFocus) {
    auto r = makeRecorder();
    r->setDevice(1);
    ASSERT_TRUE(r->prepare());
    ASSERT_TRUE(r->focusSupported());
    r->focusCenter();
    EXPECT_TRUE(r->isAdjustingFocus.get());
    advance(0.5);
    drain();
    auto all = log_->messages();
    std::vector<std::string> focus;
    for (const auto& m : all)
        if (m.find("focus") != std::string::npos) focus.push_back(m);
    EXPECT_EQ(focus, (std::vector<std::string>{"will focus", "did start focus", "did end focus"}));
    EXPECT_EQ(r->focusMode(), FocusMode::ContinuousAutoFocus);
    EXPECT_FALSE(r->isAdjustingFocus.get());
}

TEST_F(KtRecordingTest, TheToolsViewClampsThePinchAndFollowsFocus) {
    auto tools = toolsOverTheBackCamera();
    auto r = recorder_;
    EXPECT_EQ(tools->focusTargetSize(), (Size{100, 100}));
    EXPECT_TRUE(tools->cameraFocusTargetView()->isHidden());

    struct Case {
        double start, scale, expected;
    };
    for (const Case& c : {Case{1.0, 9.0, 4.0}, Case{2.0, 0.1, 1.0}, Case{1.5, 2.0, 3.0}}) {
        r->setVideoZoomFactor(c.start);
        tools->pinchToZoom(GestureRecognizer::State::Began, 1.0);
        tools->pinchToZoom(GestureRecognizer::State::Changed, c.scale);
        EXPECT_DOUBLE_EQ(r->videoZoomFactor(), c.expected) << c.start << " x " << c.scale;
    }

    // A tap focuses there; the target shows while the camera focuses, then fades.
    auto target = tools->cameraFocusTargetView();
    auto inside = target->insideCircle();
    auto outside = target->outsideCircle();
    tools->tapToAutoFocus({80, 120});
    // Aspect fill: the 640 x 480 picture overflows the 320-point width by 160 a side.
    EXPECT_NEAR(r->focusPointOfInterest().x, 0.375, 0.01);
    drain();
    EXPECT_FALSE(target->isHidden());
    EXPECT_TRUE(target->isTargeting());
    EXPECT_EQ(animationKeys(*inside), (std::vector<std::string>{KtRecorderFocusTargetView::insideCircleAnimationKey}));
    EXPECT_EQ(animationKeys(*outside), (std::vector<std::string>{KtRecorderFocusTargetView::outsideCircleAnimationKey}));
    // While focusing (0.25 s): from 0.1 s on the inside pulses towards 0.5 over 0.5 s and
    // the outside breathes towards 0.85 over 0.25 s.
    advance(0.1 + 0.125);
    EXPECT_NEAR(presentationNumber(*inside, "opacity"), 0.875, 0.02);
    EXPECT_NEAR(presentationNumber(*outside, "transform.scale", 1), 0.925, 0.02);
    EXPECT_EQ(inside->alpha(), 1);  // the model stays
    // The focus ends: the pulse goes and the fade-out waits 0.3 s, then takes 0.3 s.
    for (int i = 0; i < 100 && target->isTargeting(); ++i) {
        advance(0.01);
        drain();
    }
    EXPECT_FALSE(target->isTargeting());
    EXPECT_EQ(animationKeys(*inside), (std::vector<std::string>{KtRecorderFocusTargetView::removeCircleAnimationKey}));
    advance(0.2);
    EXPECT_NEAR(presentationNumber(*inside, "opacity"), 1, 1e-9);
    EXPECT_NEAR(presentationNumber(*outside, "transform.scale", 1), 1, 1e-9);
    advance(0.25);
    const double half = presentationNumber(*outside, "transform.scale", 1);
    EXPECT_GT(half, 0.05);
    EXPECT_LT(half, 0.95);
    advance(5);
    for (const auto& image : {inside, outside}) {
        EXPECT_NEAR(presentationNumber(*image, "opacity"), 0, 1e-9);
        EXPECT_NEAR(presentationNumber(*image, "transform.scale", 1), 0, 1e-9);
    }
    // Twice in a row does not restart the pulse; stopping while not targeting does nothing.
    target->startTargeting();
    auto pulse = animationForKey(*inside, KtRecorderFocusTargetView::insideCircleAnimationKey);
    target->startTargeting();
    EXPECT_EQ(animationForKey(*inside, KtRecorderFocusTargetView::insideCircleAnimationKey), pulse);
    EXPECT_EQ(animationKeys(*inside).size(), 1u);  // the fade-out went
    // Switching cameras hides the target.
    r->setDevice(2);
    drain();
    EXPECT_FALSE(target->isTargeting());
    target->stopTargeting();
    EXPECT_FALSE(target->isTargeting());
    removeAllAnimations(*inside);
    removeAllAnimations(*outside);
}

// A camera that exposes at a point but cannot focus at one: the target follows the
// exposure, and a double tap does nothing.
TEST_F(KtRecordingTest, WithoutAFocusPointTheToolsViewFollowsTheExposure) {
    DeviceControls controls;
    controls.exposurePoint = true;
    auto fixedFocus = CaptureDevice::make("fixed-focus", "Fixed-focus camera", MediaType::Video,
                                          CaptureDevicePosition::Back, back_->formats(), controls,
                                          std::make_shared<SyntheticCamera>(CaptureDevicePosition::Back), nullptr);
    CaptureDevice::setDevices({fixedFocus, front_, microphone_});
    auto tools = toolsOverTheBackCamera();
    auto r = recorder_;
    ASSERT_FALSE(r->focusSupported());
    ASSERT_TRUE(r->exposureSupported());
    auto target = tools->cameraFocusTargetView();

    // The tap is sent all the same; the camera adjusts its exposure there, and the target
    // shows at that point while it does.
    tools->tapToAutoFocus({80, 120});
    drain();
    EXPECT_NEAR(r->exposurePointOfInterest().x, 0.375, 0.01);
    EXPECT_TRUE(target->isTargeting());
    EXPECT_FALSE(target->isHidden());
    const Point placed = target->center();
    EXPECT_NEAR(placed.x, 80, 1);
    EXPECT_NEAR(placed.y, 120, 1);
    advance(0.5);
    drain();
    EXPECT_FALSE(target->isTargeting());

    // A double tap moves nothing and asks nothing.
    tools->tapToContinouslyAutoFocus();
    EXPECT_EQ(target->center(), placed);
    EXPECT_NEAR(r->exposurePointOfInterest().x, 0.375, 0.01);
    advance(1);
    removeAllAnimations(*target->insideCircle());
    removeAllAnimations(*target->outsideCircle());
}

TEST_F(KtRecordingTest, ADeviceFailureRestartsThreeTimesThenReachesTheDelegate) {
    auto r = makeRecorder();
    ASSERT_TRUE(r->startRunning());
    auto fail = [&] {
        NotificationCenter::defaultCenter().post(kCaptureSessionRuntimeErrorNotification, r->captureSession(),
                                                 nlohmann::json{{"error", "unplugged"}});
    };
    for (int k = 0; k < KtRecorder::kMaxRuntimeRestarts; ++k) {
        fail();
        r->stopRunning();
        advance(0.5 * (1 << k) - 0.01);
        EXPECT_FALSE(r->captureSession()->isRunning()) << k;  // the pause grows
        advance(0.02);
        EXPECT_TRUE(r->captureSession()->isRunning()) << k;
    }
    EXPECT_EQ(log_->count("failed"), 0u);
    fail();
    advance(5);
    EXPECT_EQ(log_->count("failed"), 1u);
    EXPECT_EQ(log_->failure.localizedDescription, "unplugged");
    EXPECT_EQ(log_->failure.domain, KtRecorderDomain);
}

// ---- sessions without a recorder, segments and saved sessions ------------------------------------

TEST_F(KtRecordingTest, IdentifiersSegmentFilesAndDirectoryWords) {
    auto s = KtRecordSession::recordSession();
    EXPECT_EQ(s->identifier().size(), 13u);
    EXPECT_EQ(s->identifier().back(), '-');
    EXPECT_NE(s->identifier(), KtRecordSession::recordSession()->identifier());
    KtError error;
    EXPECT_FALSE(s->beginSegment(&error));  // no file type, no recorder
    EXPECT_EQ(error.localizedDescription, "No fileType has been set in the KtRecordSession");
    EXPECT_FALSE(s->endSegmentWithInfo(std::nullopt, nullptr));

    EXPECT_EQ(KtRecordSessionSegment::segmentURLForFilename("a.mov", "/x/y"), "/x/y/a.mov");
    EXPECT_EQ(KtRecordSessionSegment::segmentURLForFilename("a.mov", "TemporaryDirectory"),
              files::tempPath() + "/a.mov");
    // Letter case counts: a lower-case word is a relative folder.
    EXPECT_EQ(KtRecordSessionSegment::segmentURLForFilename("a.mov", "documentdirectory"), "documentdirectory/a.mov");
}

TEST_F(KtRecordingTest, SegmentsDeleteOnlyTheApplicationsOwnFiles) {
    std::string own = QvUtil::videoFolderPath() + "/abc.mov";
    ASSERT_FALSE(media::test::writeMovie(own, spec(9)));
    auto segment = KtRecordSessionSegment::segmentWithURL(own);
    EXPECT_EQ(segment->dictionaryRepresentation(), (nlohmann::json{{"Filename", "abc.mov"}}));
    EXPECT_NEAR(segment->duration().seconds(), 0.3, 0.01);
    EXPECT_EQ(segment->asset(), segment->asset());
    segment->deleteFile();
    EXPECT_FALSE(files::exists(own));
    EXPECT_TRUE(segment->url().empty());
    EXPECT_FALSE(segment->asset());
    segment->deleteFile();  // already gone: nothing reported

    // An album item and a file outside the application's folders stay.
    kit::test::TempDir outside;
    std::string foreign = (outside.path() / "keep.mov").string();
    ASSERT_FALSE(media::test::writeMovie(foreign, spec(3)));
    auto album = sdk::PhotoAlbum::addItem(foreign);
    ASSERT_TRUE(album);
    for (const std::string& url : {album->assetURL, album->path, foreign, QvUtil::videoFolderPath() + "/../../../" +
                                                                             foreign.substr(1)}) {
        auto s = KtRecordSessionSegment::segmentWithURL(url, nlohmann::json{{"k", 1}});
        EXPECT_EQ(s->dictionaryRepresentation()["Info"], (nlohmann::json{{"k", 1}}));
        s->deleteFile();
        EXPECT_TRUE(s->url().empty());
    }
    EXPECT_TRUE(files::exists(album->path));
    EXPECT_TRUE(files::exists(foreign));

    // A folder of the data root beside the album's, under a name that begins with its, is
    // the application's own.
    const std::string besideAlbum = sdk::PhotoAlbum::folder() + "-old/abc.mov";
    ASSERT_TRUE(files::createFolder(sdk::PhotoAlbum::folder() + "-old"));
    ASSERT_TRUE(files::writeFileAtomic(besideAlbum, "x"));
    KtRecordSessionSegment::segmentWithURL("file://" + besideAlbum)->deleteFile();
    EXPECT_FALSE(files::exists(besideAlbum));
}

TEST_F(KtRecordingTest, SavedSessionsAreReplacedByIdentifier) {
    auto& manager = KtRecordSessionManager::sharedInstance();
    auto a = KtRecordSession::recordSession();
    auto b = KtRecordSession::recordSession();
    EXPECT_FALSE(manager.isSaved(*a));
    EXPECT_FALSE(manager.savedRecordSessions());
    manager.saveRecordSession(*a);
    manager.saveRecordSession(*b);
    std::string path = QvUtil::videoFolderPath() + "/three.mov";
    ASSERT_FALSE(media::test::writeMovie(path, spec(90)));
    a->addSegment(KtRecordSessionSegment::segmentWithURL(path));
    manager.saveRecordSession(*a);
    auto list = manager.savedRecordSessions();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]["Identifier"], a->identifier());
    EXPECT_NEAR((*list)[0]["Duration"].get<double>(), 3.0, 0.01);
    EXPECT_EQ((*list)[0]["Segments"], (nlohmann::json::array({{{"Filename", "three.mov"}}})));
    EXPECT_EQ((*list)[0]["Directory"], "Library/zaradorurud") << "kept relative to the data root";
    EXPECT_EQ((*list)[1]["Identifier"], b->identifier());
    EXPECT_TRUE(manager.isSaved(*b));

    // One segment: the asset is the segment's own; none: an empty composition.
    EXPECT_EQ(a->assetRepresentingSegments(), a->segments()[0]->asset());
    auto none = b->assetRepresentingSegments();
    ASSERT_TRUE(Composition::of(*none));
    EXPECT_TRUE(none->tracks().empty());
    EXPECT_EQ(none->duration(), MediaTime::zero());
    a->removeAllSegments();
    EXPECT_EQ(a->segmentsDuration(), MediaTime::zero());
    EXPECT_FALSE(files::exists(path));
}

}  // namespace
