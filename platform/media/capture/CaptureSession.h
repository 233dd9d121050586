#pragma once
// A capture session joins capture devices (through inputs) to outputs: pictures and
// sound for code (data outputs), a still picture on request, and the preview views.
//
// While it runs, each device delivers from a thread of its own; the session applies the
// device's digital zoom and each connection's mirroring, and hands every picture or
// chunk of sound, stamped with its capture time, to each data output's serial queue (the
// session's own queue unless the output names another). An output still busy with
// earlier samples gets no more than a few waiting: a late picture is dropped, never
// queued without bound (alwaysDiscardsLateVideoFrames keeps one, otherwise three).
// The previews get the newest picture through a mailbox that the main thread reads.
//
// Pictures come upright as the camera sees them (a laptop camera's landscape); a
// connection's video orientation is kept for the callers (nothing on Linux turns), and
// a writer of another shape fits them by its scaling mode.
//
// A camera that does not start or fails while running (unplugged) stops the session and
// posts kCaptureSessionRuntimeErrorNotification (object: the session, userInfo "error")
// on the main queue. A microphone that does not start leaves the pictures running: the
// session goes on without sound (it tries the microphone again when it is started
// again) and posts kCaptureSessionSoundUnavailableNotification (userInfo "error" and
// "device", its unique ID) on the main queue.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Observable.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/capture/CaptureDevice.h"

namespace kit::media {

inline constexpr char kCaptureSessionRuntimeErrorNotification[] = "CaptureSessionRuntimeErrorNotification";
inline constexpr char kCaptureSessionSoundUnavailableNotification[] = "CaptureSessionSoundUnavailableNotification";

// Session presets: the picture size asked of the cameras.
namespace CaptureSessionPreset {
inline constexpr char kHigh[] = "High";          // the largest format
inline constexpr char kMedium[] = "Medium";      // 640 x 480 or the nearest
inline constexpr char kLow[] = "Low";            // the smallest format
inline constexpr char k640x480[] = "640x480";
inline constexpr char k1280x720[] = "1280x720";
inline constexpr char kPhoto[] = "Photo";        // the largest format
}  // namespace CaptureSessionPreset

enum class VideoOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

class CaptureSession;
class CaptureOutput;
namespace detail {
struct CaptureDelivery;
}

class CaptureDeviceInput : public Object {
public:
    std::string className() const override { return "CaptureDeviceInput"; }
    // Null (with the error) for a device without a source.
    static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(CaptureDevicePtr device,
                                                                     MediaError* error = nullptr);
    const CaptureDevicePtr& device() const { return device_; }

private:
    CaptureDevicePtr device_;
};

using CaptureDeviceInputPtr = std::shared_ptr<CaptureDeviceInput>;

// The path from an input to an output (or a preview). Settings apply from the next
// picture on.
class CaptureConnection : public Object {
public:
    std::string className() const override { return "CaptureConnection"; }

    MediaType mediaType() const { return mediaType_; }
    std::atomic<bool> enabled{true};

    bool isVideoOrientationSupported() const { return mediaType_ == MediaType::Video; }
    std::atomic<VideoOrientation> videoOrientation{VideoOrientation::Portrait};

    bool isVideoMirroringSupported() const { return mediaType_ == MediaType::Video; }
    // With automatic mirroring, pictures of the front camera are mirrored (the default
    // of previews); otherwise as videoMirrored says (the default of data outputs, off).
    std::atomic<bool> automaticallyAdjustsVideoMirroring{false};
    std::atomic<bool> videoMirrored{false};
    // Whether this connection's pictures of `device` come mirrored.
    bool mirrors(const CaptureDevice& device) const;

    // Durations live on the device (CaptureDevice::setActiveVideoMinFrameDuration).
    bool isVideoMinFrameDurationSupported() const { return false; }
    bool isVideoMaxFrameDurationSupported() const { return false; }
    bool isVideoStabilizationSupported() const { return false; }

    explicit CaptureConnection(MediaType type) : mediaType_(type) {}

private:
    MediaType mediaType_;
};

using CaptureConnectionPtr = std::shared_ptr<CaptureConnection>;

class CaptureOutput : public Object {
public:
    // The output's connection of a kind (null when it takes none of that kind).
    CaptureConnectionPtr connectionWithMediaType(MediaType type) const;

protected:
    friend class CaptureSession;
    std::vector<CaptureConnectionPtr> connections_;
    std::weak_ptr<CaptureSession> session_;
};

using CaptureOutputPtr = std::shared_ptr<CaptureOutput>;

// A sample (picture or sound) handed to a data output's handler.
using CaptureHandler = std::function<void(const SampleBufferPtr& sample, const CaptureConnection& connection)>;

// Samples for code: a handler and the serial queue it runs on.
class CaptureDataOutput : public CaptureOutput {
public:
    // `handler` runs on `queue` (null: the session's queue).
    void setSampleBufferDelegate(CaptureHandler handler, std::shared_ptr<dispatch::Queue> queue = nullptr);
    // Samples not handed over because the handler was behind.
    long droppedSamples() const;

protected:
    friend class CaptureSession;
    explicit CaptureDataOutput(MediaType type);
    std::shared_ptr<detail::CaptureDelivery> delivery_;
};

// Pictures for code, BGRA.
class CaptureVideoDataOutput : public CaptureDataOutput {
public:
    std::string className() const override { return "CaptureVideoDataOutput"; }
    static std::shared_ptr<CaptureVideoDataOutput> make();

    // Keep one late picture waiting (true) or three (false); more are dropped.
    std::atomic<bool> alwaysDiscardsLateVideoFrames{true};
    long droppedFrames() const { return droppedSamples(); }

    CaptureVideoDataOutput() : CaptureDataOutput(MediaType::Video) {}
};

// Sound for code: interleaved float PCM at the session's rate and channel count; up to
// eight chunks wait for a handler that is behind.
class CaptureAudioDataOutput : public CaptureDataOutput {
public:
    std::string className() const override { return "CaptureAudioDataOutput"; }
    static std::shared_ptr<CaptureAudioDataOutput> make();
    long droppedChunks() const { return droppedSamples(); }

    CaptureAudioDataOutput() : CaptureDataOutput(MediaType::Audio) {}
};

// The next picture on request.
class CaptureStillImageOutput : public CaptureOutput {
public:
    std::string className() const override { return "CaptureStillImageOutput"; }
    static std::shared_ptr<CaptureStillImageOutput> make();
    // The completion runs on the main queue with the next picture, or with an error when
    // the session does not run.
    void captureStillImage(std::function<void(const PixelBufferPtr& picture, const MediaError& error)> completion);

private:
    friend class CaptureSession;
    std::mutex mutex_;
    std::vector<std::function<void(const PixelBufferPtr&, const MediaError&)>> waiting_;
};

class CaptureSession : public Object {
public:
    std::string className() const override { return "CaptureSession"; }
    static std::shared_ptr<CaptureSession> make();
    ~CaptureSession() override;

    // ---- preset ----
    bool canSetSessionPreset(const std::string& preset) const;
    // False (the preset unchanged) for a preset the cameras cannot give.
    bool setSessionPreset(const std::string& preset);
    std::string sessionPreset() const;

    // ---- inputs and outputs (any thread; changes apply to the next sample) ----
    bool canAddInput(const CaptureDeviceInputPtr& input) const;
    void addInput(const CaptureDeviceInputPtr& input);
    void removeInput(const CaptureDeviceInputPtr& input);
    std::vector<CaptureDeviceInputPtr> inputs() const;
    bool canAddOutput(const CaptureOutputPtr& output) const;
    void addOutput(const CaptureOutputPtr& output);
    void removeOutput(const CaptureOutputPtr& output);
    std::vector<CaptureOutputPtr> outputs() const;

    // Changes between begin and commit take effect together at the commit.
    void beginConfiguration();
    void commitConfiguration();

    // ---- running ----
    void startRunning();
    void stopRunning();
    bool isRunning() const { return running.get(); }
    // Observable: changes when the session starts, stops or fails.
    Observable<bool> running{false, Notify::OnChange};

    // The session's serial queue: where data outputs' handlers run by default.
    const std::shared_ptr<dispatch::Queue>& queue() const { return queue_; }
    // Sound: the rate and channel count the microphones are asked for.
    int audioSampleRate = 44100;
    int audioChannels = 1;

    // ---- previews ----
    // `tap` gets the newest picture (not mirrored) and whether the preview should show
    // it mirrored, on the device's thread; it lasts while the returned token lives.
    using PreviewTap = std::function<void(const PixelBufferPtr& picture, const CaptureDevice& device)>;
    [[nodiscard]] std::shared_ptr<void> addPreviewTap(PreviewTap tap);

    struct Shared;

private:
    void applyConfiguration();
    void deliverPicture(const CaptureDevicePtr& device, const PixelBufferPtr& picture, const MediaTime& time);
    void deliverSound(const SampleBufferPtr& sound);
    void failed(const MediaError& error);
    void soundFailed(const CaptureDevicePtr& microphone, const MediaError& error);

    std::shared_ptr<dispatch::Queue> queue_;
    std::shared_ptr<Shared> shared_;
};

using CaptureSessionPtr = std::shared_ptr<CaptureSession>;

}  // namespace kit::media
