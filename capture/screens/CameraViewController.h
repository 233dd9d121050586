#pragma once
// The recorder camera screen: records a clip in several pieces with one record/pause
// button on the recording kit's recorder (front camera, 640 x 480, 15 frames a second,
// at most 300 seconds), switches cameras and the torch, focuses where tapped, or takes a
// video from the album; the recording (from 6 recorded seconds, or at 300 by itself) or
// the chosen video goes to the edit screen as a record session with its own upload task.
// Pushed by the bill centre (and the older home screen). Back throws away what was
// recorded.

#include <memory>
#include <string>

#include "capture/kit/KtRecorder.h"
#include "capture/kit/KtRecorderToolsView.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "shell/base/BaseViewController.h"
#include "shell/widgets/QvImageView.h"

class CameraViewController : public BaseViewController,
                             public KtRecorderDelegate,
                             public kit::sdk::AlbumPickerDelegate {
public:
    enum Tag {
        kBackTag = 2001,
        kLightTag = 2002,
        kChangeCameraTag = 2003,
        kRecordTag = 2004,
        kPauseTag = 3004,
        kAlbumTag = 2005,
        kFinishTag = 2006,
    };
    static constexpr int kMaxRecordSeconds = 300;
    static constexpr int kFinishableSeconds = 6;  // the shortest clip the finish button ends

    std::string className() const override { return "CameraViewController"; }
    CameraViewController();
    ~CameraViewController() override;

    void init() override;
    bool setOutlet(std::string_view name, const std::shared_ptr<kit::Object>& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool prefersStatusBarHidden() const override { return true; }
    kit::StatusBarAnimation preferredStatusBarUpdateAnimation() const override { return kit::StatusBarAnimation::Slide; }

    void clickPageBt(kit::Button* sender);

    // ---- steps ----
    void reInitRecord();
    void prepareSession();
    void createNewTask(bool fromAlbum);
    static std::string dateFromString(double secondsSince1970);
    void saveAndShowSession(const std::shared_ptr<KtRecordSession>& session);
    void selectMediaButtonTapped();
    void startCameraAnim();
    void stopCameraAnim();
    void startFinishAnim();
    void initBeginView();
    void switchFlash();
    void updateTimeRecordedLabel();
    // Forgets saved sessions whose segment files are gone.
    static void removeSessionsWithoutFiles();

    // ---- recorder ----
    void recorderDidAppendVideoSampleBufferInSession(KtRecorder& recorder, KtRecordSession& session) override;
    void recorderDidCompleteSession(KtRecorder& recorder, KtRecordSession& session) override;
    // A microphone that did not open: told once, the recording goes on silent.
    void recorderDidReconfigureAudioInput(KtRecorder& recorder, const KtError& error) override;
    // The camera did not come back after its restarts: the preview says so.
    void recorderDidFailWithError(KtRecorder& recorder, const KtError& error) override;

    // ---- album ----
    void albumPicker(kit::sdk::AlbumPicker& picker, const kit::sdk::AlbumItem* item, const kit::sdk::Error* error) override;
    void albumPickerDidCancel(kit::sdk::AlbumPicker& picker) override;

    // ---- state ----
    KtRecorderPtr recorder;
    std::shared_ptr<KtRecordSession> recordSession;
    bool isNewRecord = false;
    bool toldNoSound = false;
    std::shared_ptr<KtRecorderToolsView> focusView;
    kit::ProgressHUDPtr mHUD;
    std::shared_ptr<kit::sdk::AlbumPicker> mediaPickerController;
    int64_t selectedMediaType = 2;
    int64_t selectedSourceType = 1;
    // The upload task of the recording being made (or last handed over).
    std::string videoUUID;

    // ---- views ----
    std::weak_ptr<kit::View> cameraView;
    std::weak_ptr<kit::Button> backBt, startBt, finishBt, lightBt, changeCameraBt, albumBt;
    std::weak_ptr<kit::ImageView> albumIv;
    std::weak_ptr<kit::Label> finishLabel;
    std::weak_ptr<kit::View> videoView, timeView;
    std::weak_ptr<kit::Label> timeLabel;
    std::weak_ptr<QvImageView> progressBarMiddleIv;
    std::weak_ptr<kit::View> progreeBarTopIv;
    std::weak_ptr<kit::ImageView> playBtCbgIv, playBtBgIv;

private:
    std::shared_ptr<CameraViewController> me();
    // Ends the recorder's session: kept when handed on, else removed with its files.
    void releaseRecorderSession();
};
