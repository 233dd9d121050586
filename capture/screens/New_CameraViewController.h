#pragma once
// The camera screen: presented modally, as the root of a new navigation controller, when
// the camera tab of the signed-in home is chosen. The front camera runs through a live
// look chosen from a row of five; the centre button records, pauses and resumes one clip
// of up to 300 recorded seconds, the complete button (from 11 recorded seconds) ends it,
// or a video is taken from the album; either way the clip goes to the edit screen as a
// record session of one segment, with its own upload task. The close button dismisses
// the screen (a clip being recorded is thrown away).

#include <memory>
#include <string>
#include <vector>

#include "capture/kit/KtRecordSession.h"
#include "capture/screens/QVVideoCamera.h"
#include "platform/foundation/Timer.h"
#include "platform/media/PixelBuffer.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProducerView.h"
#include "shell/base/New_BaseViewController.h"

// A cell of the look row: the look's picture, its name under it and the choice mark.
class QVFilterCollectionViewCell : public kit::CollectionViewCell {
public:
    std::string className() const override { return "QVFilterCollectionViewCell"; }
    static constexpr char kReuseIdentifier[] = "QVFilterCell";
    bool setOutlet(std::string_view name, const std::shared_ptr<kit::Object>& object) override;
    void awakeFromNib() override;

    std::weak_ptr<kit::Button> choiseStateButton;
    std::weak_ptr<kit::Label> filterNameLabel;
    std::weak_ptr<kit::ImageView> filterImage;
    std::shared_ptr<kit::Constraint> lebelHeight;
};

// What both camera screens store when a clip starts: a new upload task, remembered as
// the current one ("QVCurrentVideoId"). Returns its videoUUID.
class QvFilter;

class QVCameraTask {
public:
    // `landscape`: the camera's picture is landscape ("h"), else portrait ("v"); not
    // read for an album video.
    static std::string createNewTask(bool fromAlbum, bool landscape, const std::string& recordTime);
    // "yyyy-MM-dd HH:mm:ss" of now.
    static std::string now();
    // A record session of one segment: the clip at `url` (a file or an album address),
    // keeping `hold` (a picker's copy) while the segment lasts. `checked`: the clip as the
    // album's check opened and probed it on a worker (checkPicked), which the segment reads
    // instead of opening the clip again (its duration is known: nothing probes the clip on
    // the main thread); without it the segment probes the clip as it is added.
    static KtRecordSessionPtr sessionWithURL(const std::string& url, std::shared_ptr<const void> hold = nullptr,
                                             kit::media::AssetPtr checked = nullptr);
    // The album button's picture: the first frame of the album's newest video at `path`,
    // made on a worker and handed to `show` on the main thread, no larger than the
    // button (kAlbumButtonSide points) shows it; nothing when the video gives none.
    static constexpr double kAlbumButtonSide = 52;
    static void showAlbumThumbnail(const std::string& path, std::function<void(const kit::Image&)> show);
    // What is made off the main thread for the edit screen of a clip that passed the check:
    // the first picture the check decoded (for the preview, which shows it from its first
    // frame on), the clip as the check probed it (for the record session's segment:
    // sessionWithURL), and the filter strip's rows (their filter files read on a worker too).
    struct Picked {
        kit::media::PixelBufferPtr still;
        kit::media::AssetPtr clip;
        std::vector<std::shared_ptr<QvFilter>> filterRows;
    };
    // A video picked from the album, checked on a worker (QvClipCheck): `done` runs on the
    // main thread with the item (its copy held meanwhile) and "" when it can be played and
    // edited, with what was made for its edit screen, else the reason to refuse it with.
    using Checked =
        std::function<void(const kit::sdk::AlbumItem& item, const std::string& refusal, const Picked& picked)>;
    static void checkPicked(const kit::sdk::AlbumItem& item, Checked done);
    // Pushes the edit screen with the session and the clip's upload task on `from`'s
    // navigation controller; returns the session. `picked`: what the check of an album
    // clip made for the screen.
    static KtRecordSessionPtr handOver(kit::ViewController& from, const KtRecordSessionPtr& session, bool isAlbum,
                                       const std::string& videoUUID, const Picked& picked = {});
    // The album picker both screens show: videos of up to 300 s, editing allowed, medium
    // quality, of the given media and source type.
    static std::shared_ptr<kit::sdk::AlbumPicker> showAlbumPicker(
        const std::shared_ptr<kit::sdk::AlbumPickerDelegate>& delegate, int64_t mediaType, int64_t sourceType);
    // The complete button's pop: scales 0.2, 1.6, 0.3, 1.0 over 1.5 s.
    static void startFinishAnim(kit::View& button);
    // The complete button stays off until the clip has the shortest length that can be
    // completed (`seconds`); a tap on it meanwhile says so, in a toast over `screen`'s
    // view, instead of doing nothing.
    static std::string tooShortMessage(int seconds);
    static void sayWhenTooShort(kit::Button& button, kit::ViewController& screen, int seconds);
    // The album button is off once a recording has begun (its clip is the one to go on
    // with); a tap on it then says why, in a toast over `screen`'s view.
    static constexpr char kAlbumOffMessage[] = "亲,已开始录制,不能再从相册选择视频哦";
    static void sayWhenAlbumOff(kit::Button& button, kit::ViewController& screen);
    // A tap on `button` while it is disabled says `text` over `screen`'s view.
    static void sayWhenDisabled(kit::Button& button, kit::ViewController& screen, std::string text);

    // A capture device that fails, in the screens' words. Without sound the camera goes
    // on and records silent clips: the user is told once, by a toast. Without pictures
    // the preview says so for as long as it stays dark.
    static constexpr char kNoSoundMessage[] = "亲,麦克风无法使用,本次录制将没有声音";
    static constexpr char kNoCameraMessage[] = "亲,摄像头无法打开,请检查摄像头后重试";
    static constexpr char kNoCameraLabelName[] = "noCameraLabel";
    // Shows (or hides) the no-camera text centred over `preview`, in `root`.
    static void showNoCamera(kit::View& root, const kit::View& preview, bool shown);
};

class New_CameraViewController : public New_BaseViewController,
                                 public kit::CollectionViewDataSource,
                                 public kit::CollectionViewDelegate,
                                 public kit::sdk::AlbumPickerDelegate {
public:
    static constexpr int kMaxRecordSeconds = 300;
    static constexpr int kFinishableSeconds = 11;  // the shortest clip the complete button ends

    std::string className() const override { return "New_CameraViewController"; }
    ~New_CameraViewController() override;

    // selectedMediaType 2, selectedSourceType 1; the screen's nib.
    void init() override;
    void loadView() override;
    bool setOutlet(std::string_view name, const std::shared_ptr<kit::Object>& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool prefersStatusBarHidden() const override { return true; }
    kit::StatusBarAnimation preferredStatusBarUpdateAnimation() const override { return kit::StatusBarAnimation::Slide; }

    // ---- controls ----
    void clickCaremaButton(kit::Button* sender);
    void clickAlbumButton(kit::Button* sender);
    void clickTorchButton(kit::Button* sender);
    void clickCloseButton(kit::Button* sender);
    void clickCenterButton(kit::Button* sender);
    void clickFinishButton(kit::Button* sender);

    // ---- steps ----
    void initData();
    void initUserInterface();
    // Camera, beauty look, writer and preview, then capture starts.
    void buildChain();
    // The look of the row's index between the camera and its outputs (0: none).
    void setQVFilter(long index);
    // The recording timer's tick: the recorded time shown, the complete button from 11 s,
    // the end at 300 s.
    void videoRecord();
    void startFinishAnim();
    void endRecord();
    // Wraps the clip in a record session and pushes the edit screen.
    void videoPubish(const std::string& url);
    void createNewTask(bool fromAlbum);
    void selectMediaButtonTapped();
    void getTorchState(bool on);
    // After a rotation, the camera's output orientation for the device's: portrait 1 and
    // upside down 2 as they are, landscape left 3 gives 4 and right 4 gives 3; unknown 0,
    // face up 5 and face down 6 keep `current`; anything else gives 1.
    static long outputOrientationForDeviceOrientation(long deviceOrientation, long current);
    void didRotateFromInterfaceOrientation(long deviceOrientation);

    // ---- the look row ----
    int numberOfItemsInSection(kit::CollectionView& cv, int section) override;
    kit::CollectionViewCellPtr cellForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;

    // ---- album ----
    void albumPicker(kit::sdk::AlbumPicker& picker, const kit::sdk::AlbumItem* item, const kit::sdk::Error* error) override;
    void albumPickerDidCancel(kit::sdk::AlbumPicker& picker) override;

    // ---- state ----
    QVVideoCameraPtr videoCamera;
    QVLookFilterPtr filter;
    QVMovieWriterPtr movieWriter;
    std::string movieURL;
    std::vector<std::string> filterArray;
    std::vector<std::string> filterImage;
    bool beganRecording = false;
    std::shared_ptr<kit::Timer> recordTime;
    long currentTime = 0;
    bool isTourchOpen = false;
    std::weak_ptr<QVFilterCollectionViewCell> selectedCell;
    bool isChoiseFilter = false;
    long selectedFilterIndex = 1;  // the look in use
    std::shared_ptr<KtRecordSession> recordSession;
    int64_t selectedMediaType = 2;
    int64_t selectedSourceType = 1;
    std::shared_ptr<kit::sdk::AlbumPicker> mediaPickerController;
    // The upload task of the clip being recorded (or last handed over).
    std::string videoUUID;
    // The user was told that the microphone does not work (once a screen).
    bool toldNoSound = false;

    // ---- views ----
    std::shared_ptr<kit::ProducerView> previewView;
    std::shared_ptr<kit::View> phtotBackView;
    std::shared_ptr<kit::Button> photoImage;
    std::shared_ptr<kit::Button> tourchButton;
    std::shared_ptr<kit::Button> cameraButton;
    std::shared_ptr<kit::Button> closeButton;
    std::shared_ptr<kit::View> timeBackView;
    std::shared_ptr<kit::Label> timeLabel;
    std::shared_ptr<kit::CollectionView> filterCollection;
    std::shared_ptr<kit::Button> completeButton;
    std::shared_ptr<kit::Button> centerButton;

private:
    std::shared_ptr<New_CameraViewController> me();
    void beganRecordingClip();  // the first tap of the centre button
    void tearDownChain(bool discardRecording);
    void stopTimer();
    void watchDevices();
    std::vector<std::shared_ptr<kit::Object>> deviceObservations_;
};
