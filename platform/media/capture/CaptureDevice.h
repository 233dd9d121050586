#pragma once
// Cameras and microphones, and their controls.
//
// The device list: a V4L2 camera for every /dev/video* that captures video (the first
// counts as the front camera, as a laptop's does), or, on a machine without one, a
// synthetic back and front camera; a file camera instead of the front camera when
// QUVELA_CAMERA_FILE names a clip; the SDL default microphone, or a synthetic one where
// no capture device opens. Tests and tools set the list themselves.
//
// Controls (focus, exposure and white balance at a point of interest, flash, torch,
// zoom, frame durations) change only between lockForConfiguration() and
// unlockForConfiguration(); a setter outside a lock, or of something the device does
// not support, changes nothing and says so. Points of interest run from (0, 0), the
// picture's top left, to (1, 1), its bottom right. Zoom is digital on every device: the
// middle 1 / factor of the picture scaled up. The adjusting flags are observable; a
// device reports them on the main thread (the synthetic cameras focus for 0.25 s and
// expose for 0.2 s of kit::Clock after a one-shot request; a V4L2 camera reports
// nothing).

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Observable.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"
#include "platform/ui/Geometry.h"

namespace kit::media {

class CameraSource;
class MicrophoneSource;

enum class CaptureDevicePosition { Unspecified = 0, Back = 1, Front = 2 };
enum class FocusMode { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class ExposureMode { Locked = 0, AutoExpose = 1, ContinuousAutoExposure = 2 };
enum class WhiteBalanceMode { Locked = 0, AutoWhiteBalance = 1, ContinuousAutoWhiteBalance = 2 };
enum class FlashMode { Off = 0, On = 1, Auto = 2 };
enum class TorchMode { Off = 0, On = 1, Auto = 2 };

// 1 / rate: exact (1/15, 1/30) for whole rates.
MediaTime frameDurationOfRate(double rate);

struct FrameRateRange {
    double minFrameRate = 1;
    double maxFrameRate = 30;
    // 1 / maxFrameRate and 1 / minFrameRate.
    MediaTime minFrameDuration() const;
    MediaTime maxFrameDuration() const;
};

// One way a camera can deliver pictures.
struct CaptureFormat {
    int width = 0;
    int height = 0;
    std::vector<FrameRateRange> frameRateRanges;
    double videoMaxZoomFactor = 4;
    // What the device itself delivers (V4L2: "mjpeg", "yuyv422"; others empty).
    std::string deviceFormat;

    // Whether a frame rate lies in one of the ranges.
    bool supportsFrameRate(double rate) const;
};

// Which of the controls a device has.
struct DeviceControls {
    bool focusPoint = false;     // focus at a point, one-shot and continuous
    bool exposurePoint = false;  // exposure at a point, one-shot and continuous
    bool whiteBalance = false;
    bool flash = false;
    bool torch = false;
    double focusSeconds = 0.25;    // how long a one-shot focus takes
    double exposureSeconds = 0.2;  // how long a one-shot exposure takes
};

class CaptureDevice : public Object {
public:
    std::string className() const override { return "CaptureDevice"; }

    // ---- the device list ----
    static std::vector<std::shared_ptr<CaptureDevice>> devices();
    static std::vector<std::shared_ptr<CaptureDevice>> devicesWithMediaType(MediaType type);
    // The first camera (video) or microphone (audio).
    static std::shared_ptr<CaptureDevice> defaultDevice(MediaType type);
    // The first camera at a position, or null.
    static std::shared_ptr<CaptureDevice> cameraWithPosition(CaptureDevicePosition position);
    // Replaces the list (tests, tools); resetDevices() scans again on next use.
    static void setDevices(std::vector<std::shared_ptr<CaptureDevice>> devices);
    static void resetDevices();
    // For a moment just before the camera opens (its button pressed): lists the devices
    // on a worker, which opens what the camera's first opening needs (SDL for the
    // microphone, FFmpeg with its capture devices' library when a V4L2 camera is there),
    // so that the opening does not wait for it. A failure shows at the opening.
    static void preloadDevices();

    // ---- the kinds ----
    // A camera drawing its own pictures (see SyntheticCamera) at 640 x 480 or
    // 1280 x 720, 1 to 30 frames a second; the back camera has a flash and a torch.
    static std::shared_ptr<CaptureDevice> syntheticCamera(CaptureDevicePosition position);
    // A camera showing a clip, looped.
    static std::shared_ptr<CaptureDevice> fileCamera(const std::string& path,
                                                     CaptureDevicePosition position = CaptureDevicePosition::Front);
    // A V4L2 camera ("/dev/video0"); null when it cannot be asked what it delivers.
    static std::shared_ptr<CaptureDevice> v4l2Camera(const std::string& devicePath,
                                                     CaptureDevicePosition position = CaptureDevicePosition::Front);
    // A microphone hearing a sine of `hertz` at `amplitude`.
    static std::shared_ptr<CaptureDevice> syntheticMicrophone(double hertz = 440, double amplitude = 0.25);
    // The default SDL capture device; null when none opens.
    static std::shared_ptr<CaptureDevice> sdlMicrophone();

    const DeviceControls& controls() const { return controls_; }
    const std::string& uniqueID() const { return uniqueID_; }
    const std::string& localizedName() const { return name_; }
    MediaType mediaType() const { return mediaType_; }
    CaptureDevicePosition position() const { return position_; }
    bool isConnected() const;

    // ---- formats (cameras) ----
    const std::vector<CaptureFormat>& formats() const { return formats_; }
    CaptureFormat activeFormat() const;
    bool setActiveFormat(const CaptureFormat& format);

    // ---- configuration ----
    // False when the device is not connected (or, for tests, made unlockable).
    bool lockForConfiguration(MediaError* error = nullptr);
    void unlockForConfiguration();
    // Tests: a device that refuses to be locked.
    void setLockable(bool lockable);

    // ---- focus, exposure, white balance ----
    bool isFocusPointOfInterestSupported() const { return controls_.focusPoint; }
    bool isFocusModeSupported(FocusMode mode) const;
    Point focusPointOfInterest() const;
    bool setFocusPointOfInterest(Point point);
    FocusMode focusMode() const;
    bool setFocusMode(FocusMode mode);

    bool isExposurePointOfInterestSupported() const { return controls_.exposurePoint; }
    bool isExposureModeSupported(ExposureMode mode) const;
    Point exposurePointOfInterest() const;
    bool setExposurePointOfInterest(Point point);
    ExposureMode exposureMode() const;
    bool setExposureMode(ExposureMode mode);

    bool isWhiteBalanceModeSupported(WhiteBalanceMode mode) const;
    WhiteBalanceMode whiteBalanceMode() const;
    bool setWhiteBalanceMode(WhiteBalanceMode mode);

    bool isSmoothAutoFocusSupported() const { return controls_.focusPoint; }
    bool smoothAutoFocusEnabled = false;
    bool subjectAreaChangeMonitoringEnabled = false;
    bool isLowLightBoostSupported() const { return false; }
    bool automaticallyEnablesLowLightBoostWhenAvailable = false;

    // The device is focusing, adjusting exposure or white balance.
    Observable<bool> adjustingFocus{false, Notify::OnChange};
    Observable<bool> adjustingExposure{false, Notify::OnChange};
    Observable<bool> adjustingWhiteBalance{false, Notify::OnChange};

    // ---- flash and torch ----
    bool hasFlash() const { return controls_.flash; }
    bool isFlashModeSupported(FlashMode mode) const { return controls_.flash || mode == FlashMode::Off; }
    FlashMode flashMode() const;
    bool setFlashMode(FlashMode mode);
    bool hasTorch() const { return controls_.torch; }
    bool isTorchModeSupported(TorchMode mode) const { return controls_.torch || mode == TorchMode::Off; }
    TorchMode torchMode() const;
    bool setTorchMode(TorchMode mode);

    // ---- zoom: 1 .. the active format's maximum ----
    double videoZoomFactor() const;
    bool setVideoZoomFactor(double factor);

    // ---- frame durations: 1 / a rate of the active format ----
    MediaTime activeVideoMinFrameDuration() const;
    MediaTime activeVideoMaxFrameDuration() const;
    bool setActiveVideoMinFrameDuration(const MediaTime& duration);
    bool setActiveVideoMaxFrameDuration(const MediaTime& duration);

    // ---- what delivers the pictures or the sound ----
    std::shared_ptr<CameraSource> cameraSource() const { return camera_; }
    std::shared_ptr<MicrophoneSource> microphoneSource() const { return microphone_; }

    // A device of any source (tools and tests make their own cameras).
    static std::shared_ptr<CaptureDevice> make(std::string uniqueID, std::string name, MediaType type,
                                               CaptureDevicePosition position, std::vector<CaptureFormat> formats,
                                               DeviceControls controls, std::shared_ptr<CameraSource> camera,
                                               std::shared_ptr<MicrophoneSource> microphone);

    CaptureDevice() = default;

private:
    bool locked() const;
    // The device reports an adjustment of `flag` starting on the next turn of the main
    // loop and ending after `seconds`.
    void simulateAdjustment(Observable<bool>& flag, double seconds, std::atomic<uint64_t>& generation);

    std::string uniqueID_, name_;
    MediaType mediaType_ = MediaType::Other;
    CaptureDevicePosition position_ = CaptureDevicePosition::Unspecified;
    std::vector<CaptureFormat> formats_;
    DeviceControls controls_;
    std::shared_ptr<CameraSource> camera_;
    std::shared_ptr<MicrophoneSource> microphone_;

    mutable std::mutex mutex_;
    bool lockable_ = true;
    int lockDepth_ = 0;
    size_t activeFormat_ = 0;
    Point focusPoint_{0.5, 0.5}, exposurePoint_{0.5, 0.5};
    FocusMode focusMode_ = FocusMode::ContinuousAutoFocus;
    ExposureMode exposureMode_ = ExposureMode::ContinuousAutoExposure;
    WhiteBalanceMode whiteBalanceMode_ = WhiteBalanceMode::ContinuousAutoWhiteBalance;
    FlashMode flashMode_ = FlashMode::Off;
    TorchMode torchMode_ = TorchMode::Off;
    double zoom_ = 1;
    MediaTime minFrameDuration_ = MediaTime::make(1, 30), maxFrameDuration_ = MediaTime::make(1, 30);
    std::atomic<uint64_t> focusGeneration_{0}, exposureGeneration_{0}, whiteBalanceGeneration_{0};
};

using CaptureDevicePtr = std::shared_ptr<CaptureDevice>;

}  // namespace kit::media
