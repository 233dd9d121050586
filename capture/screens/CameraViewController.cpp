/*
 * Builds the recorder camera screen and runs it from first frame to hand-over. The nib lambda lays
 * out the views, setOutlet binds them, and the buttons all report to clickPageBt, which tells them
 * apart by tag. Each appearance gives the recorder an empty session; recorded pieces gather in it,
 * while the recorder's callbacks drive the time label, the progress arc and the finish button. A
 * finished recording passes through saveAndShowSession and an album clip through checkPicked, and
 * both end in QVCameraTask::handOver under the videoUUID made by createNewTask. A session must be
 * saved before hand-over, because releaseRecorderSession deletes the files of a session that is
 * not saved.
 */
#include "capture/screens/CameraViewController.h"

#include <cmath>
#include <filesystem>
#include <numbers>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/screens/New_CameraViewController.h"
#include "capture/screens/QvClipCheck.h"
#include "core/config/QvConfigService.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Object.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/util/QvUtil_Views.h"

using namespace kit;

KIT_REGISTER_CLASS(CameraViewController);

namespace {

// The tag is what clickPageBt switches on, so it must be one of the Tag values. An empty image
// name leaves the button bare, as for the album button, whose picture is a subview.
ButtonPtr cameraPageButton(const Rect& frame, const std::string& image, int tag) {
    auto button = Button::make(ButtonType::Custom, frame);
    if (!image.empty()) button->setImage(Image::named(image));
    button->setTag(tag);
    return button;
}

}  // namespace

// The camera fills the screen; the bar of back, torch and camera switch and the progress
// arc with the time lie over its top, the album, record and finish buttons over its foot.
static const bool cameraViewControllerNib = Nib::registerNib("CameraViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(Color::black());
    auto camera = View::create({0, 0, w, h});
    camera->setBackgroundColor(Color::black());
    camera->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);

    auto topBar = View::create<ImageView>({0, 0, w, 64});
    topBar->setBackgroundColor(Color::black().withAlpha(0.35));
    auto arc = View::create<QvImageView>({0, 64, w, 24});
    auto back = cameraPageButton({6, 14, 44, 44}, "camera_close", CameraViewController::kBackTag);
    auto light = cameraPageButton({w - 104, 14, 44, 44}, "camera_torch", CameraViewController::kLightTag);
    // Shown while the button is selected, which switchFlash sets from the recorder's flash mode.
    light->setImage(Image::named("camera_torch_s"), ControlState::Selected);
    auto change = cameraPageButton({w - 52, 14, 44, 44}, "camera_switch", CameraViewController::kChangeCameraTag);
    auto timeView = View::create({w / 2 - 40, 22, 80, 28});
    timeView->setBackgroundColor(Color::black().withAlpha(0.5));
    timeView->layer().cornerRadius = 10;
    auto time = View::create<Label>({0, 0, 80, 28});
    time->setTextColor(Color::white());
    time->setFont(Font::system(15));
    time->setTextAlignment(TextAlignment::Center);
    timeView->addSubview(time);

    // Everything in the lower row is centred on foot + 50: the ring at 5 + 45, the disc at 17 +
    // 33, the record button at 10 + 40, album and finish at 24 + 26. With h = 667, foot is 547 and
    // the shared centre line is at 597. Change a size here and its offset must change with it.
    const double foot = h - 120;
    auto videoView = View::create<Label>({0, foot - 30, w, 20});
    videoView->setText("视频");
    videoView->setTextColor(Color::white());
    videoView->setFont(Font::system(14));
    videoView->setTextAlignment(TextAlignment::Center);
    auto ring = View::create<ImageView>({w / 2 - 45, foot + 5, 90, 90});
    ring->setImage(Image::named("camera_ring"));
    auto disc = View::create<ImageView>({w / 2 - 33, foot + 17, 66, 66});
    disc->setImage(Image::named("camera_disc"));
    auto start = cameraPageButton({w / 2 - 40, foot + 10, 80, 80}, "camera_start", CameraViewController::kRecordTag);
    start->setImage(Image::named("camera_start"), ControlState::Highlighted);
    auto album = cameraPageButton({30, foot + 24, 52, 52}, "", CameraViewController::kAlbumTag);
    auto albumPicture =
        View::create<ImageView>({0, 0, QVCameraTask::kAlbumButtonSide, QVCameraTask::kAlbumButtonSide});
    albumPicture->setImage(Image::named("camera_album"));
    albumPicture->setContentMode(ContentMode::ScaleAspectFill);
    // Lets touches through to the album button beneath; otherwise the picture covering it could
    // take the taps.
    albumPicture->setUserInteractionEnabled(false);
    album->addSubview(albumPicture);
    auto finish = cameraPageButton({w - 82, foot + 24, 52, 52}, "camera_complete", CameraViewController::kFinishTag);
    auto finishLabel = View::create<Label>({w - 86, foot + 78, 60, 18});
    finishLabel->setText("完成");
    finishLabel->setTextColor(Color::white());
    finishLabel->setFont(Font::system(13));
    finishLabel->setTextAlignment(TextAlignment::Center);

    // The order is the stacking order, later views lying on top: the camera picture at the bottom,
    // the top bar under its buttons, and ring and disc under the record button so that it gets the
    // touches.
    for (auto& v : std::vector<ViewPtr>{camera, topBar, arc, back, light, change, timeView, videoView, ring, disc,
                                        start, album, finish, finishLabel})
        root->addSubview(v);
    // The names must match the strings in setOutlet, or the weak pointer stays empty and code
    // guarded by lock() silently skips that view. "view" is not listed there and goes on to the
    // base class.
    nib.outlet("view", root);
    nib.outlet("cameraView", camera);
    nib.outlet("progreeBarTopIv", topBar);
    nib.outlet("progressBarMiddleIv", arc);
    nib.outlet("backBt", back);
    nib.outlet("lightBt", light);
    nib.outlet("changeCameraBt", change);
    nib.outlet("timeView", timeView);
    nib.outlet("timeLabel", time);
    nib.outlet("videoView", videoView);
    nib.outlet("playBtCbgIv", ring);
    nib.outlet("playBtBgIv", disc);
    nib.outlet("startBt", start);
    nib.outlet("albumBt", album);
    nib.outlet("albumIv", albumPicture);
    nib.outlet("finishBt", finish);
    nib.outlet("finishLabel", finishLabel);
    // The six buttons share one action name, the only one actionNamed handles itself.
    for (auto& b : {back, light, change, start, album, finish}) nib.action(b, ControlEvent::TouchUpInside, "clickPageBt:");
    return std::vector<ObjectPtr>{root};
});

std::shared_ptr<CameraViewController> CameraViewController::me() {
    return self<CameraViewController>();
}

CameraViewController::CameraViewController() { initWithNibName("CameraViewController"); }

CameraViewController::~CameraViewController() {
    // The recorder exists only once viewDidLoad has run, so a screen that was never shown has none
    // to shut down.
    if (recorder) {
        recorder->unprepare();
        recorder->setPreviewView(nullptr);
    }
    if (auto ring = playBtCbgIv.lock()) removeAllAnimations(*ring);
    if (auto disc = playBtBgIv.lock()) removeAllAnimations(*disc);
}

void CameraViewController::init() {
    initWithNibName("CameraViewController");
    selectedMediaType = 2;
    selectedSourceType = 1;
}

// The chain stops at the first bindOutlet that returns true; a name that none of them takes is
// passed to the base class. A new outlet needs a line here as well as in the nib.
bool CameraViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "cameraView", cameraView) || bindOutlet(name, o, "backBt", backBt) ||
           bindOutlet(name, o, "startBt", startBt) || bindOutlet(name, o, "finishBt", finishBt) ||
           bindOutlet(name, o, "lightBt", lightBt) || bindOutlet(name, o, "changeCameraBt", changeCameraBt) ||
           bindOutlet(name, o, "albumBt", albumBt) || bindOutlet(name, o, "albumIv", albumIv) ||
           bindOutlet(name, o, "finishLabel", finishLabel) || bindOutlet(name, o, "videoView", videoView) ||
           bindOutlet(name, o, "timeView", timeView) || bindOutlet(name, o, "timeLabel", timeLabel) ||
           bindOutlet(name, o, "progressBarMiddleIv", progressBarMiddleIv) ||
           bindOutlet(name, o, "progreeBarTopIv", progreeBarTopIv) || bindOutlet(name, o, "playBtCbgIv", playBtCbgIv) ||
           bindOutlet(name, o, "playBtBgIv", playBtBgIv) || BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> CameraViewController::actionNamed(std::string_view name) {
    if (name != "clickPageBt:") return BaseViewController::actionNamed(name);
    // The closure holds the screen weakly, so a button that keeps its action does not keep the
    // screen alive. A sender that is not a Button becomes null in the cast, and clickPageBt
    // ignores it.
    std::weak_ptr<CameraViewController> weak = me();
    return [weak](Object& sender) {
        if (auto screen = weak.lock()) screen->clickPageBt(dynamic_cast<Button*>(&sender));
    };
}

// ---- set-up ------------------------------------------------------------------------------

void CameraViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    view()->setBackgroundColor(Color::black());
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true);
    isNewRecord = true;
    recorder = KtRecorder::recorder();
    recorder->setCaptureSessionPreset(AVCaptureSessionPreset640x480);
    // 300 units of one second each. Reaching this limit ends the recording without a tap and
    // arrives in recorderDidCompleteSession.
    recorder->maxRecordDuration = media::MediaTime::make(kMaxRecordSeconds, 1);
    recorder->setDevice(2);
    // At 2,000,000 bits a second, a full 300-second recording holds about 75 MB of video, sound
    // not counted.
    recorder->videoConfiguration()->bitrate = 2'000'000;
    recorder->setFrameRate(15);
    if (QvConfigService::isSettingMirrorVideo()) recorder->setKeepMirroringOnWrite(true);
    recorder->delegate = std::static_pointer_cast<KtRecorderDelegate>(me());
    recorder->autoSetVideoOrientation = true;
    auto camera = cameraView.lock();
    recorder->setPreviewView(camera);
    // The focus overlay needs the camera view's bounds, so it is made only when that outlet is
    // bound. Its flexible size and margins let it follow the view when the layout changes.
    if (camera) {
        focusView = KtRecorderToolsView::make(camera->bounds());
        focusView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight |
                                       Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                                       Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin);
        focusView->setRecorder(recorder);
        camera->addSubview(focusView);
        focusView->setOutsideFocusTargetImage(Image::named("camera_focusing_border"));
        focusView->setInsideFocusTargetImage(Image::named("camera_focusing_center"));
    }
    recorder->initializeSessionLazily = false;
    if (auto picture = albumIv.lock()) {
        picture->layer().cornerRadius = 4;
        picture->setClipsToBounds(true);
    }
    recorder->prepare();
    // The same limit of 6 seconds at which updateTimeRecordedLabel enables the button, so the two
    // must stay on one constant.
    if (auto finish = finishBt.lock()) QVCameraTask::sayWhenTooShort(*finish, *this, kFinishableSeconds);
    if (auto album = albumBt.lock()) QVCameraTask::sayWhenAlbumOff(*album, *this);
    // Source 8 asks only for the picture on the album button: albumPicker passes its answer to
    // showAlbumThumbnail and stops there. The album button later sets source 1, whose answer is
    // opened as a clip.
    selectedSourceType = 8;
    selectMediaButtonTapped();
}

void CameraViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true);
    // Runs on the first showing and on each return, so coming back from the edit screen starts
    // with an empty session and a new upload task at the next recording.
    reInitRecord();
    // A long recording may pass without a touch, and the idle timer would otherwise let the
    // display go dark. viewWillDisappear turns the timer back on.
    Application::shared().idleTimerDisabled = true;
    Application::shared().setStatusBarHidden(true, StatusBarAnimation::Slide);
}

void CameraViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    // A swipe back would leave without passing through the kBackTag case, which removes the
    // recorded files. The recogniser belongs to the navigation controller that other screens
    // share, so viewWillDisappear enables it again.
    if (auto nav = navigationController())
        if (auto swipe = nav->interactivePopGestureRecognizer()) swipe->setEnabled(false);
    if (recorder) recorder->startRunning();
}

void CameraViewController::viewDidLayoutSubviews() {
    BaseViewController::viewDidLayoutSubviews();
    if (recorder) recorder->previewViewFrameChanged();
}

void CameraViewController::viewWillDisappear(bool animated) {
    BaseViewController::viewWillDisappear(animated);
    Application::shared().idleTimerDisabled = false;
    // Given back on the way out, not under a screen that hides it (the edit screen).
    Application::shared().showStatusBarLeaving(*this, StatusBarAnimation::Slide);
    if (recorder) recorder->stopRunning();
    // Recording hides the camera switch, and only a pause shows it again. Leaving through finish
    // or at the time limit skips that pause case, so the button is restored here.
    if (auto change = changeCameraBt.lock()) {
        change->setEnabled(true);
        change->setHidden(false);
    }
    if (recorder && recorder->flashMode() == KtFlashModeLight) recorder->setFlashMode(KtFlashModeOff);
    if (auto nav = navigationController())
        if (auto swipe = nav->interactivePopGestureRecognizer()) swipe->setEnabled(true);
}

// ---- sessions ----------------------------------------------------------------------------

void CameraViewController::releaseRecorderSession() {
    // The local pointer keeps the session alive after the recorder lets go of it. Without a
    // recorder or a session there is nothing to do.
    auto session = recorder ? recorder->session() : nullptr;
    if (!session) return;
    // Detached before it is ended, and needed by prepareSession, which makes a new session only
    // when the recorder has none.
    recorder->setSession(nullptr);
    // saveAndShowSession saves a session just before handing it over, so a saved one may be in use
    // by the edit screen and its files must stay.
    if (KtRecordSessionManager::sharedInstance().isSaved(*session))
        session->endSegmentWithInfo(std::nullopt, nullptr);  // the edit screen owns its files
    else
        session->cancelSession(nullptr);  // removes its segment files
}

void CameraViewController::removeSessionsWithoutFiles() {
    // The entries store bare file names, which are looked up in this folder.
    const std::string folder = QvUtil::videoFolderPath();
    KtRecordSessionManager::sharedInstance().modifyMetadatas([&](nlohmann::json& list) {
        // The list is edited in place through the reference; anything but an array is left as it
        // was.
        if (!list.is_array()) return;
        nlohmann::json kept = nlohmann::json::array();
        for (const auto& entry : list) {
            // An entry that is not an object is dropped. One without a "Segments" list has nothing
            // to check and is kept. One missing file is enough to drop the whole entry: with two
            // segments and one file gone, neither stays listed.
            bool complete = entry.is_object();
            const auto segments = complete ? entry.value("Segments", nlohmann::json::array()) : nlohmann::json();
            for (const auto& segment : segments) {
                const std::string name = segment.is_object() ? segment.value("Filename", "") : "";
                std::error_code ec;
                // The overload with an error code does not throw on a file system error but
                // returns false, so a file that cannot be checked counts as gone.
                if (name.empty() || !std::filesystem::exists(std::filesystem::path(folder) / name, ec)) complete = false;
            }
            if (complete) kept.push_back(entry);
        }
        list = std::move(kept);
    });
}

void CameraViewController::reInitRecord() {
    // Must come before prepareSession, which would otherwise find the old session still attached
    // and go on recording into it.
    releaseRecorderSession();
    removeSessionsWithoutFiles();
    // Every recording gets its own upload task.
    isNewRecord = true;
    prepareSession();
}

void CameraViewController::prepareSession() {
    // A session already attached is kept; only the views are put back to their look before
    // recording. initBeginView is the counterpart that switches them to the recording look.
    if (recorder && !recorder->session()) {
        auto session = KtRecordSession::recordSession();
        session->setFileType(media::FileType::QuickTimeMovie);
        recorder->setSession(session);
    }
    // Called after the session is set, so that label and arc show the new session's time and not
    // the last recording's.
    updateTimeRecordedLabel();
    if (auto album = albumBt.lock()) album->setEnabled(true);
    if (auto v = timeView.lock()) v->setHidden(true);
    if (auto v = videoView.lock()) v->setHidden(false);
    if (auto v = finishBt.lock()) v->setHidden(true);
    if (auto v = finishLabel.lock()) v->setHidden(true);
    if (auto start = startBt.lock()) {
        start->setImage(Image::named("camera_start"));
        start->setImage(Image::named("camera_start"), ControlState::Highlighted);
        // The next tap must record, even if the last recording ended while the button stood for
        // pause.
        start->setTag(kRecordTag);
    }
    if (auto v = progreeBarTopIv.lock()) v->setHidden(true);
    if (auto v = progressBarMiddleIv.lock()) v->setHidden(true);
}

// ---- buttons -----------------------------------------------------------------------------

void CameraViewController::clickPageBt(Button* sender) {
    // One button both records and pauses: its tag flips between kRecordTag and kPauseTag, so the
    // same tap reaches a different case each time.
    if (!sender || !recorder) return;
    switch (sender->tag()) {
        case kBackTag: {
            // Back throws away what was recorded here: its files and its saved entry.
            if (recorder->isRecording()) recorder->pause();
            releaseRecorderSession();
            removeSessionsWithoutFiles();
            auto nav = navigationController();
            // A presented stack is dismissed as a whole through its presenter; only without a
            // presenter is this screen popped from its navigation controller.
            auto presenter = nav ? nav->presentingViewController() : presentingViewController();
            if (presenter) presenter->dismissViewControllerAnimated(true);
            else if (nav) nav->popViewControllerAnimated(true);
            break;
        }
        case kLightTag: switchFlash(); break;
        case kChangeCameraTag:
            recorder->switchCaptureDevices();
            // The other camera, running also when this one did not open (its failure stopped
            // the session); should it fail as well, its restarts end in the message again.
            if (recorder->currentVideoDeviceInput()) {
                recorder->startRunning();
                if (auto preview = cameraView.lock()) QVCameraTask::showNoCamera(*view(), *preview, false);
            }
            recorder->focusCenter();
            break;
        case kRecordTag:
            sender->setImage(Image::named("camera_pause"));
            sender->setImage(Image::named("camera_pause"), ControlState::Highlighted);
            recorder->record();
            // The camera cannot be switched while a piece is being recorded; the pause case brings
            // the button back.
            if (auto change = changeCameraBt.lock()) {
                change->setEnabled(false);
                change->setHidden(true);
            }
            startCameraAnim();
            // Only the first piece of a recording makes a task and counts in the statistics.
            // Record, pause, record gives two pieces but one videoUUID and one event; reInitRecord
            // sets the flag again.
            if (isNewRecord) {
                createNewTask(false);
                isNewRecord = false;
                sdk::Analytics::event("quvela_record_count", "Quvela_录制次数");
            }
            initBeginView();
            sender->setTag(kPauseTag);
            break;
        case kPauseTag:
            if (auto change = changeCameraBt.lock()) {
                change->setEnabled(true);
                change->setHidden(false);
            }
            sender->setImage(Image::named("camera_start"));
            sender->setImage(Image::named("camera_start"), ControlState::Highlighted);
            stopCameraAnim();
            // The session stays on the recorder, so the next tap on record adds a piece to the
            // same clip.
            recorder->pause();
            sender->setTag(kRecordTag);
            break;
        case kAlbumTag:
            // Stays up while the picker works. albumPicker takes it down on an error, a missing
            // item or one that is not a video, the checkPicked callback after the check, and
            // albumPickerDidCancel on cancel.
            mHUD = QvProgressHUD::showHUDAddedTo(view(), true);
            if (mHUD) mHUD->setLabelText("加载视频中...");
            recorder->pause();
            selectedSourceType = 1;
            selectMediaButtonTapped();
            break;
        case kFinishTag: {
            stopCameraAnim();
            std::weak_ptr<CameraViewController> weak = me();
            // The edit screen opens once the segment's file is finished.
            recorder->pause([weak] {
                // The screen may be gone, or its session released by the back button, by the time
                // the file is finished, so both are looked up again here.
                auto screen = weak.lock();
                if (screen && screen->recorder && screen->recorder->session())
                    screen->saveAndShowSession(screen->recorder->session());
            });
            break;
        }
        default: break;
    }
}

void CameraViewController::initBeginView() {
    if (auto v = finishBt.lock()) {
        // Disabled at every start, also when resuming. After a pause at 10 seconds, the next video
        // frame finds 10 >= 6 in updateTimeRecordedLabel, enables it again and replays its
        // animation.
        v->setHidden(false);
        v->setEnabled(false);
    }
    if (auto v = finishLabel.lock()) v->setHidden(false);
    if (auto v = videoView.lock()) v->setHidden(true);
    if (auto v = albumBt.lock()) v->setEnabled(false);
    // Progress arc and these two views differ in pointer type, and the braced list takes only one,
    // hence the separate line below.
    for (auto& weak : {timeView, progreeBarTopIv})
        if (auto v = weak.lock()) v->setHidden(false);
    if (auto v = progressBarMiddleIv.lock()) v->setHidden(false);
}

void CameraViewController::switchFlash() {
    // Switches between light and off; any other mode is left alone. The button is then set from
    // the mode the recorder reports, so it does not claim a light that was not turned on.
    if (!recorder) return;
    if (recorder->flashMode() == KtFlashModeLight)
        recorder->setFlashMode(KtFlashModeOff);
    else if (recorder->flashMode() == KtFlashModeOff)
        recorder->setFlashMode(KtFlashModeLight);
    if (auto light = lightBt.lock()) light->setSelected(recorder->flashMode() == KtFlashModeLight);
}

// ---- progress and hand-over --------------------------------------------------------------

void CameraViewController::updateTimeRecordedLabel() {
    auto session = recorder ? recorder->session() : nullptr;
    // Whole seconds, or 0 without a session. This runs for every video frame, so the text changes
    // far less often than it is set.
    const long s = session ? long(QvUtil::clipSeconds(session->duration().seconds())) : 0;
    auto finish = finishBt.lock();
    // The isEnabled check makes this happen once per start; without it the animation would restart
    // with every frame after the sixth second.
    if (s >= kFinishableSeconds && finish && !finish->isEnabled()) {
        finish->setEnabled(true);
        startFinishAnim();
    }
    if (auto label = timeLabel.lock()) label->setText(QvUtil::stringFromTimeInterval(s));
    // The arc takes a fraction of the limit: 75 seconds give 75 / 300 = 0.25. The cast to float
    // comes first, as whole-number division would give 0 until the very end.
    if (auto arc = progressBarMiddleIv.lock()) arc->setProgress(float(s) / kMaxRecordSeconds);
}

void CameraViewController::recorderDidAppendVideoSampleBufferInSession(KtRecorder&, KtRecordSession&) {
    updateTimeRecordedLabel();
}

void CameraViewController::recorderDidReconfigureAudioInput(KtRecorder&, const KtError& error) {
    // Also called when the microphone opened, hence the test. The flag is not cleared between
    // recordings, so one screen shows the message once.
    if (!error.isError() || toldNoSound) return;
    toldNoSound = true;
    Toast::makeToast(view(), QVCameraTask::kNoSoundMessage);
}

void CameraViewController::recorderDidFailWithError(KtRecorder& failed, const KtError&) {
    // The message on the preview's background, not on the last picture of the camera
    // switched from.
    if (auto layer = failed.previewLayer()) layer->clearPicture();
    // Stays until a switch to a camera that has an input takes it away in the kChangeCameraTag
    // case.
    if (auto preview = cameraView.lock()) QVCameraTask::showNoCamera(*view(), *preview, true);
}

void CameraViewController::recorderDidCompleteSession(KtRecorder&, KtRecordSession& session) {
    // No tap ended this recording, so the button's tag and animations are reset here.
    stopCameraAnim();
    // Turns the reference back into a shared pointer, which needs a session already owned by one,
    // as those from recordSession() are.
    saveAndShowSession(std::static_pointer_cast<KtRecordSession>(session.shared_from_this()));
}

void CameraViewController::saveAndShowSession(const std::shared_ptr<KtRecordSession>& session) {
    // The limit and the finish button may both end one recording: it is handed over once.
    if (!session || session->segments().empty() || session == recordSession) return;
    // Saved before the hand-over: when this screen appears again, releaseRecorderSession asks
    // isSaved and would otherwise delete files the edit screen is using. The session handed back
    // is kept for the comparison above that stops a second hand-over.
    KtRecordSessionManager::sharedInstance().saveRecordSession(*session);
    recordSession = QVCameraTask::handOver(*this, session, false, videoUUID);
}

void CameraViewController::createNewTask(bool fromAlbum) {
    // Album clips are passed as not landscape. For a recording, the preview's orientation at the
    // first tap on record decides, and turning the device later does not change the task.
    bool landscape = false;
    if (!fromAlbum && recorder && recorder->previewLayer()) {
        // Read once into a local, so both comparisons below test the same value even if the
        // orientation changes in between.
        const auto o = recorder->previewLayer()->connection()->videoOrientation.load();
        landscape = o == media::VideoOrientation::LandscapeRight || o == media::VideoOrientation::LandscapeLeft;
    }
    // The id is kept in videoUUID, which handOver takes later, so this must run before any
    // hand-over.
    videoUUID = QVCameraTask::createNewTask(fromAlbum, landscape, dateFromString(Clock::now()));
}

// Despite its name it takes seconds and returns text. The cast cuts off the fraction, so 59.9 is
// formatted as 59.
std::string CameraViewController::dateFromString(double secondsSince1970) {
    return QvUtil::formatLongDate(int64_t(secondsSince1970), "yyyy-MM-dd HH:mm:ss");
}

// ---- animations --------------------------------------------------------------------------

void CameraViewController::startCameraAnim() {
    if (auto ring = playBtCbgIv.lock()) {
        auto turn = BasicAnimation::make("transform.rotation.z");
        turn->toValue = 2 * std::numbers::pi;
        // One turn in 8 seconds, repeated 1000 times, lasts 8000 seconds, far beyond the
        // 300-second limit, so the ring does not stop during a recording.
        turn->duration = 8;
        turn->cumulative = true;
        turn->repeatCount = 1000;
        addAnimation(*ring, turn, "rotationAnimation");
    }
    if (auto disc = playBtBgIv.lock()) {
        auto pop = KeyframeAnimation::make("transform");
        pop->duration = 0.5;
        // Starts at a tenth of the size, overshoots to 1.2, dips to 0.9 and ends at 1.0, the
        // disc's normal size, so nothing jumps when the animation is over.
        for (double s : {0.1, 1.2, 0.9, 1.0}) pop->values.push_back(AffineTransform::scale(s, s));
        addAnimation(*disc, pop);
    }
}

void CameraViewController::stopCameraAnim() {
    // Also resets the tag, because finish and the time limit end a recording without a tap on this
    // button; left at kPauseTag, its next tap would pause instead of record.
    if (auto start = startBt.lock()) start->setTag(kRecordTag);
    if (auto ring = playBtCbgIv.lock()) removeAllAnimations(*ring);
    if (auto disc = playBtBgIv.lock()) removeAllAnimations(*disc);
}

void CameraViewController::startFinishAnim() {
    if (auto finish = finishBt.lock()) QVCameraTask::startFinishAnim(*finish);
}

// ---- album -------------------------------------------------------------------------------

void CameraViewController::selectMediaButtonTapped() {
    // The picker is held in a member while it works; its answer comes to albumPicker or
    // albumPickerDidCancel.
    mediaPickerController = QVCameraTask::showAlbumPicker(std::static_pointer_cast<sdk::AlbumPickerDelegate>(me()),
                                                          selectedMediaType, selectedSourceType);
}

void CameraViewController::albumPicker(sdk::AlbumPicker& picker, const sdk::AlbumItem* item, const sdk::Error* error) {
    // Taken from the picker and not from selectedSourceType, which the album button may have
    // changed to 1 while the thumbnail request with 8 was still open.
    const int source = picker.sourceType;
    picker.dismiss();
    auto hideHud = [this] {
        ProgressHUD::hideHUDForView(view(), true);
        mHUD.reset();
    };
    if (error) {
        hideHud();
        Toast::makeToast(view(), QvClipCheck::albumRefusal(*error));
        return;
    }
    if (!item) {
        hideHud();
        // Only a choice made by the user gets a message. When no thumbnail is found, the button
        // quietly keeps its default picture.
        if (source == 1) Toast::makeToast(view(), "选择视频异常,请检查您的空间大小");
        return;
    }
    if (item->mediaType != sdk::AlbumMediaTypeVideo) {
        hideHud();
        return;
    }
    if (source == 8) {
        // Captures just the weak image view, so a picture that arrives after the screen has closed
        // is dropped.
        QVCameraTask::showAlbumThumbnail(item->path, [view = albumIv](const Image& picture) {
            if (auto iv = view.lock()) iv->setImage(picture);
        });
        return;
    }
    // Checked before anything is made of it, the HUD still up: a clip that the player or
    // the editor could not take is refused here, with the reason.
    std::weak_ptr<CameraViewController> weak = me();
    QVCameraTask::checkPicked(*item, [weak](const sdk::AlbumItem& pickedItem, const std::string& refusal,
                                            const QVCameraTask::Picked& picked) {
        auto screen = weak.lock();
        if (!screen) return;
        ProgressHUD::hideHUDForView(screen->view(), true);
        screen->mHUD.reset();
        // An empty refusal means the clip was accepted. No task is made for a refused one, and the
        // screen stays as it was.
        if (!refusal.empty()) {
            Toast::makeToast(screen->view(), refusal);
            return;
        }
        // Must come before handOver, which is given the videoUUID set here.
        screen->createNewTask(true);
        auto session = QVCameraTask::sessionWithURL(pickedItem.assetURL, pickedItem.hold, picked.clip);
        // An album clip goes straight to the hand-over without saveAndShowSession. The recorder's
        // own session is a different one and is not touched.
        screen->recordSession = QVCameraTask::handOver(*screen, session, true, screen->videoUUID, picked);
    });
}

// Cancelling is no error, so it only clears up and shows no message.
void CameraViewController::albumPickerDidCancel(sdk::AlbumPicker& picker) {
    picker.dismiss();
    ProgressHUD::hideHUDForView(view(), true);
    mHUD.reset();
}
