/*
 * Runs the recording screen and holds the helpers both camera screens use to make an upload task,
 * check an album clip and open the edit screen. Showing the screen resets its state and builds a
 * fresh chain of camera, look and file writer, which is torn down once the screen is off. The
 * centre button starts, pauses and resumes a recording, while a one-second timer reads the
 * recorded length from the writer, turns the complete button on and ends the clip at the limit. A
 * finished recording and a checked album clip both go through QVCameraTask::handOver, which pushes
 * the edit screen with a record session and the task's id. The task has to be made before that,
 * since its id travels in videoUUID. Callbacks hold the screen weakly and do nothing once it is
 * gone.
 */
#include "capture/screens/New_CameraViewController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/screens/EditVideoViewController.h"
#include "capture/screens/QvClipCheck.h"
#include "capture/upload/QVDBUploadService.h"
#include "core/config/QvConfigService.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvLocationService.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/capture/CaptureDevice.h"
#include "platform/media/capture/CaptureSession.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvUtil_Views.h"

using namespace kit;

KIT_REGISTER_CLASS(New_CameraViewController);

namespace {

// The beauty look of the last chain, kept for the next one of the application context: a
// look's first frame makes its working planes (some 20 MB), which costs more than the
// frame itself. It goes with the context.
kit::ContextLocal<std::shared_ptr<PixvoBeautifyFilter>> g_spareBeauty;
// Returns a reference, so that buildChain can take the look out of the slot and tearDownChain can
// put one back.
std::shared_ptr<PixvoBeautifyFilter>& newCameraSpareBeauty() { return g_spareBeauty.get(); }

// The cell is 60 by 70 points on a screen 320 wide and grows in proportion: at a width of 375 it
// is 70.3 by 82.0.
Size newCameraItemSize() { return {Screen::width() * 60 / 320, Screen::width() * 70 / 320}; }

ButtonPtr newCameraIconButton(const Rect& frame, const std::string& image) {
    auto button = Button::make(ButtonType::Custom, frame);
    button->setImage(Image::named(image));
    return button;
}

}  // namespace

// ---- the look row's cell ---------------------------------------------------------------

static const bool qvFilterCellNib = Nib::registerNib("QVFilterCollectionViewCell", [](NibContext& nib) {
    // The lambda runs when the nib is loaded; the static bool exists so that the registration
    // itself happens during static initialisation, before a collection view asks for the cell by
    // name.
    const Size item = newCameraItemSize();
    auto cell = View::create<QVFilterCollectionViewCell>({0, 0, item.width, item.height});
    // The label takes 20 of the cell's 70 parts of height and the picture the rest: at a width of
    // 320 the picture is 54 by 50 points above a label of 20.
    const double labelHeight = Screen::width() * 20 / 320;
    auto picture = View::create<ImageView>({3, 0, item.width - 6, item.height - labelHeight});
    picture->setContentMode(ContentMode::ScaleAspectFill);
    picture->setClipsToBounds(true);
    picture->layer().cornerRadius = 4;
    auto label = View::create<Label>({0, item.height - labelHeight, item.width, labelHeight});
    label->setFont(Font::system(12));
    label->setTextColor(Color::white());
    label->setTextAlignment(TextAlignment::Center);
    auto mark = newCameraIconButton({item.width - 22, 3, 18, 18}, "camera_filter_choise");
    // The mark is a button only for its image; with its touches off, a tap on it counts as a tap
    // on the cell and selects the look.
    mark->setUserInteractionEnabled(false);
    for (auto& v : std::vector<ViewPtr>{picture, label, mark}) cell->contentView()->addSubview(v);
    nib.connect(cell, "filterImage", picture);
    nib.connect(cell, "filterNameLabel", label);
    nib.connect(cell, "choiseStateButton", mark);
    // Connected as a constraint, so that awakeFromNib can set the label's height again after
    // loading.
    nib.connect(cell, "lebelHeight", Constraint::make(labelHeight, label, "lebelHeight"));
    return std::vector<ObjectPtr>{cell};
});

// The names are compared literally with those given to nib.connect above, "lebelHeight" and
// "choiseStateButton" included: a spelling changed on one side alone leaves the member unset.
bool QVFilterCollectionViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "choiseStateButton", choiseStateButton) ||
           bindOutlet(name, o, "filterNameLabel", filterNameLabel) || bindOutlet(name, o, "filterImage", filterImage) ||
           bindOutlet(name, o, "lebelHeight", lebelHeight) || CollectionViewCell::setOutlet(name, o);
}

void QVFilterCollectionViewCell::awakeFromNib() {
    CollectionViewCell::awakeFromNib();
    // The same share of the width as labelHeight in the nib; the picture's frame was computed from
    // that value, so the two expressions have to change together.
    if (lebelHeight) lebelHeight->setConstant(Screen::width() * 20 / 320);
}

// ---- the upload task both camera screens make -------------------------------------------

std::string QVCameraTask::now() { return QvUtil::formatLongDate(int64_t(Clock::now()), "yyyy-MM-dd HH:mm:ss"); }

// Makes the database record of a clip before the clip itself is ready: at the start of a
// recording, or once an album clip has passed its check. The id returned is what later ties the
// edit screen to this record.
std::string QVCameraTask::createNewTask(bool fromAlbum, bool landscape, const std::string& recordTime) {
    auto task = std::make_shared<QVPUploadTask>();
    const std::string uuid = QvUtil::stringWithNewUUID();
    task->videoUUID = uuid;
    if (fromAlbum) {
        task->isFromAlbum = true;
        task->isMirror = false;
        // An album clip is filed as "v" whatever its shape, and `landscape` is not looked at;
        // recordSoft is filled in for recordings alone.
        task->videoOrientation = "v";
    } else {
        task->videoOrientation = landscape ? "h" : "v";
        task->isFromAlbum = false;
        auto& bundle = Bundle::main();
        task->recordSoft = bundle.name() + "_" + bundle.version() + "_" + QvUtil::machine() + "_" +
                           Device::systemVersion();
        // The mirror setting is copied into the task now, so changing the setting later does not
        // alter what this recording says about itself.
        task->isMirror = QvConfigService::isSettingMirrorVideo();
    }
    task->userId = QvCurrentUserInfo::getQvUserId();
    task->recordLatitude = QvLocationService::stringWithLatitude();
    task->recordLongitude = QvLocationService::stringWithLongitude();
    task->recordTime = recordTime;
    task->recordAddress = QvLocationService::getCity();
    // The edit screen falls back to this value when it was given no id, so it has to name the
    // newest task.
    UserDefaults::standard().setString(uuid, "QVCurrentVideoId");
    QVDBUploadService::sharedInstance()->insertOrReplaceTask(task);
    return uuid;
}

// Shows or hides one label over the preview. It is made at the first failure and found again by
// its outlet name among the root's direct subviews, so repeated errors do not stack labels; hiding
// it when there is none does nothing.
void QVCameraTask::showNoCamera(View& root, const View& preview, bool shown) {
    std::shared_ptr<Label> label;
    for (const auto& v : root.subviews())
        if (v->outletName() == kNoCameraLabelName) label = std::dynamic_pointer_cast<Label>(v);
    // Placed before the label is made: a screen whose camera works gets no label at all.
    if (!shown) {
        if (label) label->setHidden(true);
        return;
    }
    if (!label) {
        label = Label::make(kNoCameraMessage, shell_style::textFont(15));
        label->setOutletName(kNoCameraLabelName);
        label->setTextColor(Color::white());
        label->setTextAlignment(TextAlignment::Center);
        label->setNumberOfLines(2);
        root.addSubview(label);
    }
    const Rect f = preview.frame();
    // Leaves 20 points at each side, up to 300 wide: a preview of 320 gives 280 starting at 20,
    // one of 375 gives 300 starting at 37.5. The frame is set at every showing, since the preview
    // may have changed size.
    const double w = std::min(f.width() - 40, 300.0);
    label->setFrame({f.midX() - w / 2, f.midY() - 25, w, 50});
    label->setHidden(false);
}

// Wraps one file into a session of one segment. A recording passes just the path; an album clip
// adds `hold`, which the segment is given to keep with it, and the asset its check already opened.
KtRecordSessionPtr QVCameraTask::sessionWithURL(const std::string& url, std::shared_ptr<const void> hold,
                                                media::AssetPtr checked) {
    auto session = KtRecordSession::recordSession();
    auto segment = KtRecordSessionSegment::segmentWithURL(url);
    if (hold) segment->keep(std::move(hold));
    if (checked) segment->useAsset(std::move(checked));
    session->addSegment(segment);
    return session;
}

void QVCameraTask::showAlbumThumbnail(const std::string& path, std::function<void(const Image&)> show) {
    // A video of any size: its first frame is not looked for on the main thread. One
    // that gives none (larger than the player takes, damaged) leaves the button as it is.
    const double pixels = kAlbumButtonSide * Screen::scale();
    // `show` runs on the main thread, and not at all when no picture could be made, so a caller
    // may touch views in it but can't rely on being called.
    dispatch::global().async([path, pixels, show = std::move(show)] {
        auto picture = std::make_shared<Image>(QvUtil_Views::thumbnailImageForVideo(path, 0, {pixels, pixels}));
        if (picture->isEmpty()) return;
        dispatch::runOnMain([show, picture] { show(*picture); }, false);
    });
}

// Hands `done` one of two results: a refusal text with an empty Picked, or an empty refusal with
// the still, the opened clip and the filter rows. Callers tell them apart by the refusal alone.
void QVCameraTask::checkPicked(const sdk::AlbumItem& item, Checked done) {
    QvClipCheck::checkPicked(
        item.path, EditVideoViewController::previewPixels(),
        [item, done = std::move(done)](const std::string& refusal, const media::PixelBufferPtr& still,
                                       const media::AssetPtr& clip) {
            // Returns before the filter rows are read: a refused clip never reaches the edit
            // screen, so the work would be wasted.
            if (!refusal.empty()) return done(item, refusal, {});
            // The edit screen's filter rows are read from their files on a worker too: the
            // main thread only pushes the screen.
            dispatch::global().async([item, done, still, clip] {
                Picked picked{still, clip, EditVideoViewController::filterRowsAhead()};
                // Back to the main thread, because `done` pushes a screen and changes views.
                dispatch::runOnMain([item, done, picked] { done(item, "", picked); }, false);
            });
        });
}

// Opens the edit screen on a clip. The session is returned so that the caller can keep it; it
// comes back even when `from` has no navigation controller, in which case nothing is pushed.
KtRecordSessionPtr QVCameraTask::handOver(ViewController& from, const KtRecordSessionPtr& session, bool isAlbum,
                                          const std::string& videoUUID, const Picked& picked) {
    auto edit = std::make_shared<EditVideoViewController>();
    edit->initWithDataWithIsAlbum(isAlbum);
    edit->setRecordSession(session);
    edit->setVideoUUID(videoUUID);
    // The still belongs to the clip in the session, so without a session it is left out. A
    // recording passes an empty Picked; the edit screen then makes its own still and rows.
    if (picked.still && session) edit->setPreviewPicture(picked.still);
    if (!picked.filterRows.empty()) edit->setFilterRows(picked.filterRows);
    // Comes after the setters: the edit screen reads the session, still and rows as it loads, and
    // values set later would be missed.
    if (auto nav = from.navigationController()) nav->pushViewController(edit, true);
    return session;
}

// Both uses of the picker come through here and differ in sourceType: the clip a user picks, and
// the quiet request for the album button's picture. The delegate reads the type back from the
// picker to know which one is answered.
std::shared_ptr<sdk::AlbumPicker> QVCameraTask::showAlbumPicker(const std::shared_ptr<sdk::AlbumPickerDelegate>& delegate,
                                                                int64_t mediaType, int64_t sourceType) {
    auto picker = std::make_shared<sdk::AlbumPicker>();
    picker->delegate = delegate;
    picker->mediaType = int(mediaType);
    picker->sourceType = int(sourceType);
    picker->allowsEditing = true;
    picker->videoMaximumDuration = 300.0;
    picker->videoQualityType = 1;
    picker->show();
    return picker;
}

void QVCameraTask::startFinishAnim(View& button) {
    auto pop = KeyframeAnimation::make("transform.scale");
    // The scale ends at 1.0, the button's own size, so nothing jumps when the animation is taken
    // away.
    pop->values = {0.2, 1.6, 0.3, 1.0};
    pop->repeatCount = 1;
    pop->repeatDuration = 1.5;
    addAnimation(button, pop);
}

std::string QVCameraTask::tooShortMessage(int seconds) { return "亲,至少录制" + std::to_string(seconds) + "秒哦"; }

// The text is fixed when the recogniser is added; `seconds` therefore has to be the limit the
// screen really uses to turn the button on.
void QVCameraTask::sayWhenTooShort(Button& button, ViewController& screen, int seconds) {
    sayWhenDisabled(button, screen, tooShortMessage(seconds));
}

void QVCameraTask::sayWhenAlbumOff(Button& button, ViewController& screen) {
    sayWhenDisabled(button, screen, kAlbumOffMessage);
}

void QVCameraTask::sayWhenDisabled(Button& button, ViewController& screen, std::string text) {
    // A disabled button takes no tap itself; the recogniser hears it and leaves the
    // button's own touches alone once it is on.
    std::weak_ptr<Button> weakButton = button.self<Button>();
    // Both are held weakly: the button owns the recogniser and the recogniser owns this lambda, so
    // a strong pointer to the button would close a cycle and keep it alive.
    std::weak_ptr<ViewController> weakScreen = screen.weakSelf<ViewController>();
    auto tap = TapGestureRecognizer::make([weakButton, weakScreen, text = std::move(text)](GestureRecognizer&) {
        auto b = weakButton.lock();
        auto s = weakScreen.lock();
        // Whether the button is on is asked at each tap, not when the recogniser is added, so one
        // call covers a button that is switched on and off many times.
        if (b && s && !b->isEnabled()) Toast::makeToast(s->view(), text);
    });
    tap->cancelsTouchesInView = false;
    button.addGestureRecognizer(tap);
}

// ---- the screen's nib --------------------------------------------------------------------

static const bool newCameraNib = Nib::registerNib("New_CameraViewController", [](NibContext& nib) {
    // Frames are worked out once from the screen's size as the nib loads; of these views the
    // preview alone is given an autoresizing mask.
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(Color::black());
    auto preview = View::create<ProducerView>({0, 0, w, h});
    preview->setContentMode(ContentMode::ScaleAspectFill);
    preview->setBackgroundColor(Color::black());
    preview->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);

    // Top: close at the left, the recorded time in the middle, torch and camera at the right.
    auto close = newCameraIconButton({8, 20, 44, 44}, "camera_close");
    auto timeBack = View::create({w / 2 - 40, 28, 80, 28});
    auto time = View::create<Label>({0, 0, 80, 28});
    time->setTextColor(Color::white());
    time->setFont(Font::system(15));
    time->setTextAlignment(TextAlignment::Center);
    timeBack->addSubview(time);
    auto torch = newCameraIconButton({w - 104, 20, 44, 44}, "camera_torch");
    torch->setImage(Image::named("camera_torch_s"), ControlState::Selected);
    auto camera = newCameraIconButton({w - 52, 20, 44, 44}, "camera_switch");

    // Bottom: the look row, then album, record and complete.
    const Size item = newCameraItemSize();
    // The bottom controls share a centre line at controlsTop + 48: the 80-point record button
    // starts at +8, the 52-point album and complete buttons at +22. Both outer buttons stand 28
    // points from their edge.
    const double controlsTop = h - 104;
    auto layout = CollectionViewFlowLayout::make();
    layout->scrollDirection = ScrollDirection::Horizontal;
    layout->itemSize = item;
    layout->minimumInteritemSpacing = 0;
    layout->minimumLineSpacing = 0;
    layout->sectionInset = {0, 5, 5, 5};
    // The row ends 9 points above controlsTop, whatever the item's height. On a screen of 320 by
    // 568, controlsTop is 464 and the row runs from 380 to 455.
    auto row = CollectionView::make({0, controlsTop - item.height - 14, w, item.height + 5}, layout);
    row->setBackgroundColor(Color::clear());
    row->showsHorizontalScrollIndicator = false;

    auto album = View::create({28, controlsTop + 22, 52, 52});
    auto albumButton = Button::make(ButtonType::Custom,
                                    {0, 0, QVCameraTask::kAlbumButtonSide, QVCameraTask::kAlbumButtonSide});
    albumButton->setImage(Image::named("camera_album"));
    // The album button later shows a video's frame; this mode fills the square with it instead of
    // squeezing it.
    albumButton->imageView()->setContentMode(ContentMode::ScaleAspectFill);
    album->addSubview(albumButton);
    auto centre = newCameraIconButton({w / 2 - 40, controlsTop + 8, 80, 80}, "camera_record");
    centre->setImage(Image::named("camera_recording"), ControlState::Selected);
    auto complete = newCameraIconButton({w - 80, controlsTop + 22, 52, 52}, "camera_complete");

    // The preview goes in first, since later subviews lie over earlier ones and it covers the
    // whole screen.
    for (auto& v : std::vector<ViewPtr>{preview, close, timeBack, torch, camera, row, album, centre, complete})
        root->addSubview(v);
    nib.outlet("view", root);
    nib.outlet("previewView", preview);
    nib.outlet("closeButton", close);
    nib.outlet("timeBackView", timeBack);
    nib.outlet("timeLabel", time);
    // Outlet and action names are keys that setOutlet and actionNamed compare as text. Spellings
    // such as "tourchButton", "phtotBackView" and "clickCaremaButton:" have to stay the same on
    // both sides.
    nib.outlet("tourchButton", torch);
    nib.outlet("cameraButton", camera);
    nib.outlet("filterCollection", row);
    nib.outlet("phtotBackView", album);
    nib.outlet("photoImage", albumButton);
    nib.outlet("centerButton", centre);
    nib.outlet("completeButton", complete);
    nib.action(close, ControlEvent::TouchUpInside, "clickCloseButton:");
    nib.action(torch, ControlEvent::TouchUpInside, "clickTorchButton:");
    nib.action(camera, ControlEvent::TouchUpInside, "clickCaremaButton:");
    nib.action(albumButton, ControlEvent::TouchUpInside, "clickAlbumButton:");
    nib.action(centre, ControlEvent::TouchUpInside, "clickCenterButton:");
    nib.action(complete, ControlEvent::TouchUpInside, "clickFinishButton:");
    return std::vector<ObjectPtr>{root};
});

// ---- creation and outlets ----------------------------------------------------------------

std::shared_ptr<New_CameraViewController> New_CameraViewController::me() {
    return self<New_CameraViewController>();
}

// A clip still being recorded is cancelled, not finished: without the screen nobody would take the
// file on to the edit screen.
New_CameraViewController::~New_CameraViewController() {
    if (recordTime) recordTime->invalidate();
    if (movieWriter && movieWriter->isRecording()) movieWriter->cancelRecording();
    if (videoCamera) videoCamera->stopCameraCapture();
}

void New_CameraViewController::init() {
    // Opened without a press of the camera button: the libraries load while the screen
    // is built (already loaded: nothing to do).
    media::CaptureDevice::preloadDevices();
    // The media type stays for both uses of the picker. The source type is a start value:
    // viewDidLoad sets 8 and a tap on the album button sets 1 before a picker is shown.
    selectedMediaType = 2;
    selectedSourceType = 1;
}

void New_CameraViewController::loadView() {
    // With no nib named by the creator, the class name is used, so it has to match the name the
    // nib above is registered under.
    if (nibName().empty()) initWithNibName(className());
    New_BaseViewController::loadView();
}

bool New_CameraViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "previewView", previewView) || bindOutlet(name, o, "closeButton", closeButton) ||
           bindOutlet(name, o, "timeBackView", timeBackView) || bindOutlet(name, o, "timeLabel", timeLabel) ||
           bindOutlet(name, o, "tourchButton", tourchButton) || bindOutlet(name, o, "cameraButton", cameraButton) ||
           bindOutlet(name, o, "filterCollection", filterCollection) ||
           bindOutlet(name, o, "phtotBackView", phtotBackView) || bindOutlet(name, o, "photoImage", photoImage) ||
           bindOutlet(name, o, "centerButton", centerButton) || bindOutlet(name, o, "completeButton", completeButton) ||
           New_BaseViewController::setOutlet(name, o);
}

std::function<void(Object&)> New_CameraViewController::actionNamed(std::string_view name) {
    using Handler = void (New_CameraViewController::*)(Button*);
    // Maps the nib's action names to methods of one signature; an unknown name gives null and is
    // passed on to the base class.
    Handler handler = name == "clickCloseButton:"    ? &New_CameraViewController::clickCloseButton
                      : name == "clickTorchButton:"  ? &New_CameraViewController::clickTorchButton
                      : name == "clickCaremaButton:" ? &New_CameraViewController::clickCaremaButton
                      : name == "clickAlbumButton:"  ? &New_CameraViewController::clickAlbumButton
                      : name == "clickCenterButton:" ? &New_CameraViewController::clickCenterButton
                      : name == "clickFinishButton:" ? &New_CameraViewController::clickFinishButton
                                                     : nullptr;
    if (!handler) return New_BaseViewController::actionNamed(name);
    // The buttons that keep this function belong to the screen's own view, so a strong pointer
    // here would keep the screen alive through its own buttons.
    std::weak_ptr<New_CameraViewController> weak = me();
    return [weak, handler](Object& sender) {
        // A sender that is not a Button arrives as null, which is why the handlers that use the
        // sender test it first.
        if (auto screen = weak.lock()) ((*screen).*handler)(dynamic_cast<Button*>(&sender));
    };
}

// Holds what must happen once in the screen's life; the part repeated at each showing is in
// viewWillAppear.
void New_CameraViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    if (navigation) navigation->setHidden(true);
    // Added here and not in initUserInterface, which runs again at each showing and would add
    // another recogniser, and so another toast per tap, every time.
    if (completeButton) QVCameraTask::sayWhenTooShort(*completeButton, *this, kFinishableSeconds);
    if (photoImage) QVCameraTask::sayWhenAlbumOff(*photoImage, *this);
    if (filterCollection) {
        filterCollection->registerNib("QVFilterCollectionViewCell", QVFilterCollectionViewCell::kReuseIdentifier);
        // The collection view needs its data source and delegate before initData reloads it in
        // viewWillAppear.
        filterCollection->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(me()));
        filterCollection->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(me()));
    }
    // The album button shows the newest album video's first frame.
    selectedSourceType = 8;
    // The answer comes to albumPicker, whose branch for source 8 sets the button's picture and
    // opens no edit screen.
    selectMediaButtonTapped();
}

void New_CameraViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    if (navigation) navigation->setHidden(true);
    // Also runs on the way back from the edit screen, when the last chain is gone and the last
    // clip's time and buttons are still shown. The data comes first, since it clears
    // beganRecording and the chosen look that the new chain starts from.
    initData();
    initUserInterface();
    buildChain();
    Application::shared().setStatusBarHidden(true, StatusBarAnimation::Slide);
}

void New_CameraViewController::viewWillDisappear(bool animated) {
    New_BaseViewController::viewWillDisappear(animated);
    stopTimer();
    // Given back on the way out, not under a screen that hides it (the edit screen).
    Application::shared().showStatusBarLeaving(*this, StatusBarAnimation::Slide);
}

void New_CameraViewController::viewDidDisappear(bool animated) {
    New_BaseViewController::viewDidDisappear(animated);
    // Off screen the camera rests; showing the screen again builds a fresh chain.
    tearDownChain(true);
}

// ---- building ------------------------------------------------------------------------------

void New_CameraViewController::initData() {
    filterArray = {"正常", "美颜", "美白", "黑白", "素描"};
    // The look names serve as image names too, so a look added to the list needs an image of the
    // same name.
    filterImage = filterArray;
    currentTime = 0;
    if (timeLabel) timeLabel->setText("0:00");
    isTourchOpen = false;
    beganRecording = false;
    isChoiseFilter = false;
    // Row 1 is the starting look in three places that have to agree: here, in
    // cellForItemAtIndexPath before the first tap, and in buildChain, which installs the beauty
    // look.
    selectedFilterIndex = 1;
    selectedCell.reset();
    // Reloaded after the choice is reset, so that the cells are drawn with row 1 marked and not
    // the look of the last visit.
    if (filterCollection) filterCollection->reloadData();
}

// Undoes what beganRecordingClip changed: the dimmed album button and look row, and the album
// button switched off. Without it they would stay dim when the screen comes back.
void New_CameraViewController::initUserInterface() {
    for (auto& v : std::vector<ViewPtr>{phtotBackView, filterCollection}) {
        if (!v) continue;
        v->setAlpha(1);
        v->setUserInteractionEnabled(true);
    }
    if (photoImage) {
        photoImage->setEnabled(true);
        photoImage->layer().cornerRadius = 5;
        photoImage->setClipsToBounds(true);
    }
    if (completeButton) {
        // Off until videoRecord finds kFinishableSeconds recorded; until then a tap brings the
        // message about the shortest length.
        completeButton->setEnabled(false);
        completeButton->setAlpha(0.4);
    }
    if (centerButton) centerButton->setSelected(false);
    if (timeBackView) {
        timeBackView->layer().cornerRadius = 10;
        timeBackView->setBackgroundColor(Color::black().withAlpha(0.5));
    }
}

void New_CameraViewController::buildChain() {
    // First, because the old chain has to let go of the camera before a new one opens it, and
    // because this is where its beauty look returns to the spare slot to be taken a few lines
    // below.
    tearDownChain(true);
    videoCamera = QVVideoCamera::make(media::CaptureSessionPreset::k640x480, media::CaptureDevicePosition::Front);
    videoCamera->outputImageOrientation = 1;
    videoCamera->horizontallyMirrorFrontFacingCamera = true;
    videoCamera->horizontallyMirrorRearFacingCamera = false;
    // Taking the look empties the slot, so a second chain built while this one lives makes its own
    // look and the two do not share working planes.
    auto beauty = std::exchange(newCameraSpareBeauty(), nullptr);
    if (!beauty) beauty = PixvoBeautifyFilter::make();
    // Set for a look from the spare slot as well as for a new one, so both start alike.
    beauty->combinationFilter()->setIntensity(0.5);
    filter = beauty;
    videoCamera->setFilter(filter);
    // A name of its own for every recording: two within one second never meet.
    movieURL = QvUtil::imageFolderPath() + "/" + QvUtil::stringWithNewUUID() + ".mov";
    // 480 by 640 is the camera's 640 by 480 preset held upright.
    movieWriter = QVMovieWriter::make(movieURL, 480, 640);
    // The same limit that videoRecord checks. That check comes once a second and can notice the
    // end late, so the writer is given the limit itself.
    movieWriter->maxDuration = media::MediaTime::make(kMaxRecordSeconds, 1);
    videoCamera->setMovieWriter(movieWriter);
    videoCamera->setPreview(previewView);
    // Before the capture starts, so that an error or missing sound reported while it starts is
    // heard. It needs videoCamera, whose session the observers are tied to.
    watchDevices();
    videoCamera->startCameraCapture();
}

void New_CameraViewController::watchDevices() {
    // Drops the observers of the previous camera's session; the new ones hear this session alone.
    deviceObservations_.clear();
    // A message left from a camera that failed before is cleared; if this one fails too, the
    // runtime error below brings it back.
    if (previewView) QVCameraTask::showNoCamera(*view(), *previewView, false);
    std::weak_ptr<New_CameraViewController> weak = me();
    auto& center = NotificationCenter::defaultCenter();
    const auto session = videoCamera->captureSession();
    deviceObservations_.push_back(center.addObserverForName(
        media::kCaptureSessionSoundUnavailableNotification, session, [weak](const Notification&) {
            auto screen = weak.lock();
            // Told once per screen: neither initData nor buildChain resets the flag, so coming
            // back from the edit screen does not repeat the message.
            if (!screen || screen->toldNoSound) return;
            screen->toldNoSound = true;
            Toast::makeToast(screen->view(), QVCameraTask::kNoSoundMessage);
        }));
    deviceObservations_.push_back(center.addObserverForName(
        media::kCaptureSessionRuntimeErrorNotification, session, [weak](const Notification&) {
            auto screen = weak.lock();
            if (!screen || !screen->previewView) return;
            // The message on the preview's background, not on the last picture of the
            // camera switched from.
            if (screen->videoCamera) screen->videoCamera->clearPreview();
            QVCameraTask::showNoCamera(*screen->view(), *screen->previewView, true);
        }));
}

// Stops the camera and lets the chain go. It may be called twice in a row, as when
// viewDidDisappear is followed by buildChain: the second call finds no camera and skips that part.
void New_CameraViewController::tearDownChain(bool discardRecording) {
    stopTimer();
    // With discardRecording false a running recording would be left to the writer; the calls in
    // this class pass true.
    if (movieWriter && discardRecording && movieWriter->isRecording()) movieWriter->cancelRecording();
    if (videoCamera) {
        videoCamera->stopCameraCapture();
        // The camera is stopped and then cut off from the view and the writer before it is
        // released, so no late picture or sound reaches either through it.
        videoCamera->setPreview(nullptr);
        videoCamera->setMovieWriter(nullptr);
        videoCamera->setAudioEncodingTarget(nullptr);
    }
    videoCamera.reset();
    deviceObservations_.clear();
    // Keeps the look only if it was a beauty look when the chain ended. After any other look the
    // slot is not filled here, and the next chain makes a new one if it is empty.
    if (auto beauty = std::dynamic_pointer_cast<PixvoBeautifyFilter>(filter)) newCameraSpareBeauty() = beauty;
}

void New_CameraViewController::stopTimer() {
    if (recordTime) recordTime->invalidate();
    recordTime.reset();
}

// Changes the look of the running preview. beganRecordingClip turns the look row's touches off, so
// a clip keeps one look from start to end. The choice lasts until buildChain puts the beauty look
// back.
void New_CameraViewController::setQVFilter(long index) {
    selectedFilterIndex = index;
    filter = lookForCameraFilterIndex(index);
    if (videoCamera) videoCamera->setFilter(filter);
}

// ---- the look row ------------------------------------------------------------------------

int New_CameraViewController::numberOfItemsInSection(CollectionView&, int) { return int(filterArray.size()); }

CollectionViewCellPtr New_CameraViewController::cellForItemAtIndexPath(CollectionView& cv,
                                                                       const IndexPath& indexPath) {
    auto cell = cv.dequeueReusableCellAs<QVFilterCollectionViewCell>(QVFilterCollectionViewCell::kReuseIdentifier,
                                                                      indexPath);
    if (!cell) return cv.dequeueReusableCell(QVFilterCollectionViewCell::kReuseIdentifier, indexPath);
    const size_t i = size_t(indexPath.row);
    // A row beyond the names or the images gives a blank cell instead of reading past the end.
    if (auto label = cell->filterNameLabel.lock()) label->setText(i < filterArray.size() ? filterArray[i] : "");
    if (auto picture = cell->filterImage.lock()) picture->setImage(Image::named(i < filterImage.size() ? filterImage[i] : ""));
    // Until the first tap, row 1 is marked. Afterwards the stored index decides: with row 3
    // chosen, selectedFilterIndex is 3, and row 3 is marked again when it scrolls back into view.
    const bool chosen = isChoiseFilter ? selectedCell.lock() == cell || long(i) == selectedFilterIndex : i == 1;
    if (chosen) selectedCell = cell;
    cell->setSelected(chosen);
    if (auto mark = cell->choiseStateButton.lock()) mark->setHidden(!chosen);
    return cell;
}

void New_CameraViewController::didSelectItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {
    isChoiseFilter = true;
    // The old mark goes before the new one is set, so a tap on the look already chosen leaves it
    // marked.
    if (auto old = selectedCell.lock()) {
        old->setSelected(false);
        if (auto mark = old->choiseStateButton.lock()) mark->setHidden(true);
    }
    // The collection view may have no cell for the row; selectedCell is then empty, and the look
    // is still changed below.
    auto cell = std::dynamic_pointer_cast<QVFilterCollectionViewCell>(cv.cellForItemAtIndexPath(indexPath));
    selectedCell = cell;
    if (cell) {
        cell->setSelected(true);
        if (auto mark = cell->choiseStateButton.lock()) mark->setHidden(false);
    }
    setQVFilter(indexPath.row);
}

// ---- recording -----------------------------------------------------------------------------

void New_CameraViewController::clickCenterButton(Button* sender) {
    if (!sender || !movieWriter || !videoCamera) return;
    // The button's selected state is the recording state. First tap: selected, nothing begun, so
    // recording starts. Second: no longer selected, so it pauses. Third: selected with
    // beganRecording true, so it resumes the same clip.
    sender->setSelected(!sender->isSelected());
    if (sender->isSelected() && !beganRecording) {
        beganRecording = true;
        std::weak_ptr<New_CameraViewController> weak = me();
        recordTime = Timer::scheduled(1.0, true, [weak](Timer&) {
            if (auto screen = weak.lock()) screen->videoRecord();
        });
        beganRecordingClip();
    } else if (!sender->isSelected()) {
        // Paused by a fire date that never comes; the timer itself stays valid and goes on when
        // the date is set back to now.
        if (recordTime) recordTime->setFireDate(Clock::distantFuture);
        videoCamera->pauseCameraCapture();
        videoRecord();  // the time recorded up to the pause
    } else {
        if (recordTime) recordTime->setFireDate(Clock::now());
        videoCamera->resumeCameraCapture();
    }
}

// Recording takes over the screen: the look row is dimmed and locked, the album switched off, and
// the clip gets its task.
void New_CameraViewController::beganRecordingClip() {
    for (auto& v : std::vector<ViewPtr>{phtotBackView, filterCollection}) {
        if (!v) continue;
        v->setAlpha(0.5);
        v->setUserInteractionEnabled(false);
    }
    // The album is off from now on; a tap on it says why (the button takes taps to hear it).
    if (phtotBackView) phtotBackView->setUserInteractionEnabled(true);
    if (photoImage) photoImage->setEnabled(false);
    // The sound is connected before the writer starts, so that it is there from the clip's
    // beginning.
    videoCamera->setAudioEncodingTarget(movieWriter);
    movieWriter->startRecording();
    // Made at the start, so the task's time and place are those where the recording began; it also
    // sets videoUUID, which videoPubish hands on.
    createNewTask(false);
}

void New_CameraViewController::videoRecord() {
    // The time recorded so far: what the file holds, not the timer's ticks.
    currentTime = movieWriter ? long(QvUtil::clipSeconds(movieWriter->recordedSeconds())) : 0;
    if (timeLabel) timeLabel->setText(QvUtil::stringFromTimeInterval(currentTime));
    // The isEnabled test lets the animation run once per clip, at the first reading that reaches
    // the limit, and not at each tick after it.
    if (currentTime >= kFinishableSeconds && completeButton && !completeButton->isEnabled()) startFinishAnim();
    if (currentTime >= kMaxRecordSeconds) {
        // The tick that reaches the limit ends the clip just as a tap on the complete button does,
        // so the user gets to the edit screen either way.
        stopTimer();
        endRecord();
    }
}

void New_CameraViewController::startFinishAnim() {
    if (!completeButton) return;
    QVCameraTask::startFinishAnim(*completeButton);
    completeButton->setAlpha(1);
    completeButton->setEnabled(true);
}

void New_CameraViewController::clickFinishButton(Button*) {
    if (beganRecording) endRecord();
}

void New_CameraViewController::endRecord() {
    // A tap on complete and the time limit can both arrive; whichever is second finds
    // beganRecording false and returns, so the writer is finished once.
    if (!beganRecording || !movieWriter || !videoCamera) return;  // ends once
    QvProgressHUD::showHUDAddedTo(view(), true);
    auto writer = movieWriter;
    // The writer is cut off from pictures and sound before it is told to finish, so nothing more
    // is handed to it while it closes the file.
    videoCamera->setMovieWriter(nullptr);
    videoCamera->setAudioEncodingTarget(nullptr);
    if (centerButton) centerButton->setSelected(false);
    beganRecording = false;
    currentTime = 0;
    stopTimer();
    // The edit screen needs the whole file: it opens once the writer has finished.
    std::weak_ptr<New_CameraViewController> weak = me();
    // Copied, because movieURL names a new file as soon as buildChain runs again.
    const std::string url = movieURL;
    writer->finishRecordingWithCompletionHandler([weak, url](bool completed) {
        auto screen = weak.lock();
        if (!screen) return;
        if (!completed) {
            ProgressHUD::hideHUDForView(screen->view(), true);
            Toast::makeToast(screen->view(), "录制失败,请重试");
            // After a failure the screen starts over as if just shown: the used writer is detached
            // from the camera, so a new try needs a new chain with a new file.
            screen->initData();
            screen->initUserInterface();
            screen->buildChain();
            return;
        }
        screen->videoPubish(url);
    });
}

void New_CameraViewController::videoPubish(const std::string& url) {
    // The clip may have been finished while paused, so the camera is set going again before the
    // screen is left.
    if (videoCamera) videoCamera->resumeCameraCapture();
    ProgressHUD::hideHUDForView(view(), true);
    // A recording has neither a picker's copy to hold nor a checked asset, so the session is made
    // from the path alone.
    recordSession = QVCameraTask::handOver(*this, QVCameraTask::sessionWithURL(url), true, videoUUID);
}

void New_CameraViewController::createNewTask(bool fromAlbum) {
    bool landscape = false;
    if (!fromAlbum && videoCamera) {
        const long o = videoCamera->outputImageOrientation;
        // Output orientations 3 and 4 are the sideways ones. A device orientation of 3 becomes
        // output 4 below, and the task is filed as "h"; 1 and 2 give "v".
        landscape = o == 3 || o == 4;
    }
    videoUUID = QVCameraTask::createNewTask(fromAlbum, landscape, QVCameraTask::now());
}

// ---- other controls ----------------------------------------------------------------------

void New_CameraViewController::clickCaremaButton(Button*) {
    if (!videoCamera) return;
    // The other camera, running also when this one did not open; should it fail as well,
    // the session's error brings the message back.
    if (videoCamera->rotateCamera() && previewView) QVCameraTask::showNoCamera(*view(), *previewView, false);
    if (videoCamera->cameraPosition() == media::CaptureDevicePosition::Front) {
        getTorchState(false);
        if (tourchButton) tourchButton->setSelected(false);
    }
}

void New_CameraViewController::clickTorchButton(Button* sender) {
    // Ignored unless the back camera is in use, and tested before the button is flipped, so its
    // picture does not change when no light can.
    if (!sender || !videoCamera || videoCamera->cameraPosition() != media::CaptureDevicePosition::Back) return;
    sender->setSelected(!sender->isSelected());
    getTorchState(sender->isSelected());
}

void New_CameraViewController::getTorchState(bool on) {
    auto device = videoCamera ? videoCamera->inputCamera() : media::CaptureDevice::defaultDevice(media::MediaType::Video);
    // Both a torch and a flash are required, since the two are switched together below.
    if (!device || !device->hasTorch() || !device->hasFlash()) return;
    // The modes are changed only between the lock and the unlock. If the device can't be locked,
    // it and isTourchOpen stay as they were.
    if (!device->lockForConfiguration()) return;
    device->setTorchMode(on ? media::TorchMode::On : media::TorchMode::Off);
    device->setFlashMode(on ? media::FlashMode::On : media::FlashMode::Off);
    isTourchOpen = on;
    device->unlockForConfiguration();
}

// Turns a device orientation into the camera's output orientation. The sideways values are swapped
// (3 gives 4, 4 gives 3); 0, 5 and 6 keep the current one, so a value of 5 after 4 leaves the
// output at 4. Any other number gives 1.
long New_CameraViewController::outputOrientationForDeviceOrientation(long deviceOrientation, long current) {
    switch (deviceOrientation) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 4;
        case 4: return 3;
        case 0:
        case 5:
        case 6: return current;
        default: return 1;
    }
}

void New_CameraViewController::didRotateFromInterfaceOrientation(long deviceOrientation) {
    if (videoCamera)
        videoCamera->outputImageOrientation =
            outputOrientationForDeviceOrientation(deviceOrientation, videoCamera->outputImageOrientation);
}

void New_CameraViewController::clickCloseButton(Button*) {
    // A clip being recorded is thrown away with its file.
    tearDownChain(true);
    // Closes through the screen that presented this one if there is one, else through the
    // navigation controller.
    if (auto presenter = presentingViewController()) presenter->dismissViewControllerAnimated(true);
    else if (auto nav = navigationController()) nav->dismissViewControllerAnimated(true);
}

// ---- album -------------------------------------------------------------------------------

void New_CameraViewController::clickAlbumButton(Button*) {
    // The camera rests while the user picks. The ways out of albumPicker for such a pick, and
    // albumPickerDidCancel, resume it; a new way out has to do the same or the preview stays
    // frozen.
    if (videoCamera) videoCamera->pauseCameraCapture();
    selectedSourceType = 1;
    selectMediaButtonTapped();
}

void New_CameraViewController::selectMediaButtonTapped() {
    // The picker is stored in a member, and a new request replaces the one held before.
    mediaPickerController = QVCameraTask::showAlbumPicker(std::static_pointer_cast<sdk::AlbumPickerDelegate>(me()),
                                                          selectedMediaType, selectedSourceType);
}

void New_CameraViewController::albumPicker(sdk::AlbumPicker& picker, const sdk::AlbumItem* item, const sdk::Error* error) {
    // Read from the picker, not from selectedSourceType: the request made at loading may be
    // answered after a tap on the album button has already set that member to 1.
    const int source = picker.sourceType;
    picker.dismiss();
    auto root = view();
    if (error) {
        ProgressHUD::hideHUDForView(root, true);
        Toast::makeToast(root, QvClipCheck::albumRefusal(*error));
        if (videoCamera) videoCamera->resumeCameraCapture();
        return;
    }
    if (!item) {
        ProgressHUD::hideHUDForView(root, true);
        // Said only for a clip the user went to pick; the request at loading finds nothing in an
        // empty album and stays silent.
        if (source == 1) Toast::makeToast(root, "选择视频异常,请检查您的空间大小");
        if (videoCamera) videoCamera->resumeCameraCapture();
        return;
    }
    if (item->mediaType != sdk::AlbumMediaTypeVideo) {
        ProgressHUD::hideHUDForView(root, true);
        if (videoCamera) videoCamera->resumeCameraCapture();
        return;
    }
    if (source == 8) {
        // The weak pointer is enough: a picture that is ready after the screen has gone is
        // dropped.
        std::weak_ptr<Button> button = photoImage;
        QVCameraTask::showAlbumThumbnail(item->path, [button](const Image& picture) {
            if (auto b = button.lock()) b->setImage(picture);
        });
        // The camera is not resumed here, because this request did not pause it.
        return;
    }
    // Checked before anything is made of it (on a worker, the screen busy meanwhile): a
    // clip that the player or the editor could not take is refused here, with the reason.
    QvProgressHUD::showHUDAddedTo(root, true);
    std::weak_ptr<New_CameraViewController> weak = me();
    QVCameraTask::checkPicked(*item, [weak](const sdk::AlbumItem& pickedItem, const std::string& refusal,
                                            const QVCameraTask::Picked& picked) {
        auto screen = weak.lock();
        if (!screen) return;
        // Before the refusal is looked at, so that the camera runs again whether the clip is taken
        // or not.
        if (screen->videoCamera) screen->videoCamera->resumeCameraCapture();
        ProgressHUD::hideHUDForView(screen->view(), true);
        if (!refusal.empty()) {
            Toast::makeToast(screen->view(), refusal);
            return;
        }
        // After the check, so a refused clip leaves no task behind, and before handOver, which
        // needs the videoUUID set here.
        screen->createNewTask(true);
        // The pick's hold and the asset opened by the check go into the session, so the edit
        // screen works on what was checked.
        auto session = QVCameraTask::sessionWithURL(pickedItem.assetURL, pickedItem.hold, picked.clip);
        screen->recordSession = QVCameraTask::handOver(*screen, session, true, screen->videoUUID, picked);
    });
}

void New_CameraViewController::albumPickerDidCancel(sdk::AlbumPicker& picker) {
    picker.dismiss();
    // Hides a progress view if one is up; no task or session has been made yet, so there is
    // nothing else to undo.
    ProgressHUD::hideHUDForView(view(), true);
    if (videoCamera) videoCamera->resumeCameraCapture();
}
