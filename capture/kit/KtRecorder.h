#pragma once
// The recording kit's capture controller: a capture session with one camera input and
// one microphone input, picture, sound and still outputs, a preview view inside a view
// its owner gives it, and every captured buffer handed to the record session its owner
// gives it. Also the camera controls: focus and exposure at a point (returning to
// continuous focus), flash and light, zoom and a fixed frame rate.
//
// Threads: configuration runs on the caller's thread (the main thread); all buffer
// handling, segment starts and ends run on the recorder's serial session queue, which
// the record session shares; delegate messages of recording reach the main thread.
// Late camera pictures are dropped by the capture session (a few wait at most), and
// picture appends are never spaced by sleeping, so sound is never held up.
//
// A device failure restarts the capture session at most three times in a row, after a
// growing pause (0.5, 1, 2 s), then reports the error to the delegate.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "capture/kit/KtError.h"
#include "capture/kit/KtFilter.h"
#include "capture/kit/KtMediaConfiguration.h"
#include "capture/kit/KtRecordSession.h"
#include "capture/kit/KtRecorderTools.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Observable.h"
#include "platform/media/capture/CaptureSession.h"
#include "platform/media/capture/PreviewView.h"
#include "platform/ui/View.h"

inline constexpr char KtRecorderDomain[] = "KtRecorder";

// The session presets the recorder asks for.
inline constexpr const char* AVCaptureSessionPresetHigh = kit::media::CaptureSessionPreset::kHigh;
inline constexpr const char* AVCaptureSessionPresetMedium = kit::media::CaptureSessionPreset::kMedium;
inline constexpr const char* AVCaptureSessionPresetLow = kit::media::CaptureSessionPreset::kLow;
inline constexpr const char* AVCaptureSessionPreset640x480 = kit::media::CaptureSessionPreset::k640x480;
inline constexpr const char* AVCaptureSessionPreset1280x720 = kit::media::CaptureSessionPreset::k1280x720;

// 0 off, 1 on, 2 automatic, 3 light (the torch on, the flash off).
enum KtFlashMode : int64_t { KtFlashModeOff = 0, KtFlashModeOn = 1, KtFlashModeAuto = 2, KtFlashModeLight = 3 };

class KtRecorder;

// Every message is optional.
class KtRecorderDelegate {
public:
    virtual ~KtRecorderDelegate() = default;
    virtual void recorderDidReconfigureVideoInput(KtRecorder& recorder, const KtError& error) {}
    // Also when the microphone did not open (with that error): the recorder then records
    // pictures alone until it is prepared again.
    virtual void recorderDidReconfigureAudioInput(KtRecorder& recorder, const KtError& error) {}
    virtual void recorderDidChangeFlashMode(KtRecorder& recorder, int64_t flashMode, const KtError& error) {}
    // False suppresses the refocus after the subject area changed.
    virtual bool recorderShouldAutomaticallyRefocus(KtRecorder& recorder) { return true; }
    virtual void recorderWillStartFocus(KtRecorder& recorder) {}
    virtual void recorderDidStartFocus(KtRecorder& recorder) {}
    virtual void recorderDidEndFocus(KtRecorder& recorder) {}
    virtual void recorderWillStartAdjustingExposure(KtRecorder& recorder) {}
    virtual void recorderDidStartAdjustingExposure(KtRecorder& recorder) {}
    virtual void recorderDidEndAdjustingExposure(KtRecorder& recorder) {}
    virtual void recorderDidInitializeAudioInSession(KtRecorder& recorder, KtRecordSession& session,
                                                     const KtError& error) {}
    virtual void recorderDidInitializeVideoInSession(KtRecorder& recorder, KtRecordSession& session,
                                                     const KtError& error) {}
    virtual void recorderDidBeginSegmentInSession(KtRecorder& recorder, KtRecordSession& session,
                                                  const KtError& error) {}
    virtual void recorderDidCompleteSegment(KtRecorder& recorder, const KtRecordSessionSegmentPtr& segment,
                                            KtRecordSession& session, const KtError& error) {}
    virtual void recorderDidAppendVideoSampleBufferInSession(KtRecorder& recorder, KtRecordSession& session) {}
    virtual void recorderDidAppendAudioSampleBufferInSession(KtRecorder& recorder, KtRecordSession& session) {}
    virtual void recorderDidSkipAudioSampleBufferInSession(KtRecorder& recorder, KtRecordSession& session) {}
    virtual void recorderDidSkipVideoSampleBufferInSession(KtRecorder& recorder, KtRecordSession& session) {}
    virtual void recorderDidCompleteSession(KtRecorder& recorder, KtRecordSession& session) {}
    // A segment is about to end: what is stored with it (on the session queue).
    virtual std::optional<nlohmann::json> createSegmentInfoForRecorder(KtRecorder& recorder) { return std::nullopt; }
    // The capture session failed again after three restarts in a row (main thread).
    virtual void recorderDidFailWithError(KtRecorder& recorder, const KtError& error) {}
};

class KtRecorder : public kit::Object {
public:
    static constexpr int kMaxRuntimeRestarts = 3;

    std::string className() const override { return "KtRecorder"; }
    static std::shared_ptr<KtRecorder> recorder();
    KtRecorder();
    ~KtRecorder() override;

    // ---- the capture session ----
    // Builds the capture session; false (and the error) when its reconfiguration failed.
    // A second prepare without unprepare throws KtException "KtCameraException".
    bool prepare(KtError* error = nullptr);
    // Prepares when needed (its result), then starts the session unless it runs.
    bool startRunning();
    void stopRunning();
    void unprepare();
    bool isPrepared() const { return captureSession_ != nullptr; }
    const kit::media::CaptureSessionPtr& captureSession() const { return captureSession_; }
    // The first error of the last reconfiguration (none when it went well).
    KtError error() const { return error_; }
    const std::shared_ptr<kit::media::CaptureVideoDataOutput>& videoOutput() const { return videoOutput_; }
    const std::shared_ptr<kit::media::CaptureAudioDataOutput>& audioOutput() const { return audioOutput_; }
    const std::shared_ptr<kit::media::CaptureStillImageOutput>& photoOutput() const { return photoOutput_; }
    const std::shared_ptr<kit::dispatch::Queue>& sessionQueue() const { return sessionQueue_; }
    // Whether the caller runs on some recorder's session queue.
    static bool isSessionQueue();

    // The text asked for; when prepared, the session is reconfigured and the preset in
    // force is kept.
    const std::string& captureSessionPreset() const { return KtcaptureSessionPreset_; }
    void setCaptureSessionPreset(const std::string& preset);

    // ---- configurations ----
    const std::shared_ptr<KtVideoConfiguration>& videoConfiguration() const { return videoConfiguration_; }
    const std::shared_ptr<KtAudioConfiguration>& audioConfiguration() const { return audioConfiguration_; }
    const std::shared_ptr<KtPhotoConfiguration>& photoConfiguration() const { return photoConfiguration_; }
    bool videoEnabledAndReady() const;
    bool audioEnabledAndReady() const;

    // ---- devices ----
    // 1 back camera, 2 front camera; observers hear every change.
    kit::Observable<int64_t> device{1, kit::Notify::Always};
    void setDevice(int64_t position);
    void switchCaptureDevices();
    bool resetZoomOnChangeDevice = true;
    // The camera of `device` (the microphone) when its configuration is enabled.
    kit::media::CaptureDevicePtr videoDevice() const;
    kit::media::CaptureDevicePtr audioDevice() const;
    kit::media::CaptureDeviceInputPtr currentDeviceInputForMediaType(kit::media::MediaType type) const;
    kit::media::CaptureDeviceInputPtr currentVideoDeviceInput() const;
    kit::media::CaptureDeviceInputPtr currentAudioDeviceInput() const;
    kit::media::CaptureConnectionPtr videoConnection() const;
    void beginConfiguration();
    void commitConfiguration();
    void reconfigureVideoInput(bool video, bool audio);

    // ---- orientation and preview ----
    int64_t videoOrientation() const { return videoOrientation_; }
    void setVideoOrientation(int64_t orientation);
    bool autoSetVideoOrientation = false;
    int64_t actualVideoOrientation() const;
    const std::shared_ptr<kit::media::PreviewView>& previewLayer() const { return previewLayer_; }
    std::shared_ptr<kit::View> previewView() const { return previewView_.lock(); }
    void setPreviewView(const std::shared_ptr<kit::View>& view);
    void previewViewFrameChanged();
    kit::Point convertToPointOfInterestFromViewCoordinates(kit::Point viewPoint) const;
    kit::Point convertPointOfInterestToViewCoordinates(kit::Point pointOfInterest) const;

    // ---- recording ----
    std::shared_ptr<KtRecordSession> session() const;
    void setSession(const std::shared_ptr<KtRecordSession>& session);
    bool isRecording() const { return isRecording_.load(); }
    void record();
    void pause(std::function<void()> completion = nullptr);
    bool initializeSessionLazily = true;
    bool keepMirroringOnWrite() const;
    void setKeepMirroringOnWrite(bool on);
    // Invalid: no limit.
    kit::media::MediaTime maxRecordDuration = kit::media::MediaTime::invalid();
    kit::media::MediaTime frameDurationFromConnection(const kit::media::CaptureConnection& connection) const;

    // ---- camera controls ----
    void autoFocusAtPoint(kit::Point point);
    void continuousFocusAtPoint(kit::Point point);
    void focusCenter();
    bool focusSupported() const;
    bool exposureSupported() const;
    kit::Point focusPointOfInterest() const;
    kit::Point exposurePointOfInterest() const;
    kit::media::FocusMode focusMode() const;
    kit::Observable<bool> isAdjustingFocus{false, kit::Notify::OnChange};
    kit::Observable<bool> isAdjustingExposure{false, kit::Notify::OnChange};
    int64_t flashMode() const { return flashMode_; }
    void setFlashMode(int64_t mode);
    bool deviceHasFlash() const;
    double videoZoomFactor() const;
    void setVideoZoomFactor(double factor);
    void setFrameRate(int32_t framesPerSecond);
    int32_t frameRate() const;

    std::weak_ptr<KtRecorderDelegate> delegate;

    // The buffer handler of the picture and sound outputs (on the session queue).
    void captureOutput(kit::media::MediaType output, const kit::media::SampleBufferPtr& sample,
                       const kit::media::CaptureConnection& connection);

private:
    void init();
    bool reconfigureSession();
    KtError configureInput(const kit::media::CaptureDevicePtr& device, kit::media::MediaType type);
    void updateVideoOrientation();
    void observeDevice(const kit::media::CaptureDevicePtr& camera);
    void pointOfInterest(kit::Point point, bool continuous);
    void appendVideoSampleBuffer(const kit::media::SampleBufferPtr& sample, KtRecordSession& session,
                                 const kit::media::MediaTime& duration, const std::function<void(bool)>& completion);
    void beginRecordSegmentIfNeeded(KtRecordSession& session);
    void checkRecordSessionDuration(KtRecordSession& session);
    void endSegmentForLimit();
    KtFilterPtr mirrorFilter(int width, int height);
    void runtimeError(const KtError& error);
    void audioUnavailable(const KtError& error);
    void onMain(std::function<void(KtRecorderDelegate&)> message);
    std::shared_ptr<KtRecorderDelegate> delegateNow() const { return delegate.lock(); }

    kit::media::CaptureSessionPtr captureSession_;
    std::shared_ptr<kit::media::PreviewView> previewLayer_;
    std::weak_ptr<kit::View> previewView_;
    std::shared_ptr<kit::media::CaptureVideoDataOutput> videoOutput_;
    std::shared_ptr<kit::media::CaptureAudioDataOutput> audioOutput_;
    std::shared_ptr<kit::media::CaptureStillImageOutput> photoOutput_;
    std::atomic<bool> videoOutputAdded_{false}, audioOutputAdded_{false};
    std::atomic<bool> videoInputAdded_{false}, audioInputAdded_{false};
    std::shared_ptr<KtVideoConfiguration> videoConfiguration_;
    std::shared_ptr<KtAudioConfiguration> audioConfiguration_;
    std::shared_ptr<KtPhotoConfiguration> photoConfiguration_;
    std::string KtcaptureSessionPreset_ = AVCaptureSessionPresetHigh;
    int64_t videoOrientation_ = 1;
    mutable std::mutex mutex_;  // session_, the mirror cache
    std::shared_ptr<KtRecordSession> session_;
    std::shared_ptr<kit::dispatch::Queue> sessionQueue_;
    KtError error_;
    int configurationDepth_ = 0;
    std::shared_ptr<KtContext> context_;
    std::atomic<bool> isRecording_{false};
    bool keepMirroringOnWrite_ = false;
    bool shouldAutoresume_ = false;
    KtFilterPtr mirrorFilter_;
    int mirrorWidth_ = 0, mirrorHeight_ = 0;
    bool mirrorCached_ = false;
    int64_t flashMode_ = KtFlashModeOff;
    std::atomic<bool> switchBackToContinuous_{false};
    std::atomic<int> runtimeRestarts_{0};
    std::vector<std::shared_ptr<void>> observations_;   // configurations, notifications
    std::vector<std::shared_ptr<void>> deviceObservations_;  // the current camera's flags
};

using KtRecorderPtr = std::shared_ptr<KtRecorder>;
