#pragma once
// Where the pictures and the sound of a capture device come from, behind one interface
// each, so that the capture session is the same for every device:
//
//   SyntheticCamera      draws its own pictures, paced on kit::Clock (the virtual clock in
//                        tests): frame n carries n (mod 256) in the index band of the top 32
//                        rows (bit i in the 40-pixel block i, white for 1), its left half
//                        below in one colour and its right half in another, per position
//                        (back: green | magenta, front: red | blue).
//   FileCamera           shows a clip's pictures in turn (looped), paced the same way.
//   V4l2Camera           a real camera through libavdevice, read on a thread of its own.
//   SyntheticMicrophone  a sine, in chunks of 1024 frames paced on kit::Clock.
//   SdlMicrophone        the default capture device through SDL2.
//
// A source delivers each picture (BGRA) or chunk of sound (interleaved float) with its
// capture time on kit::Clock's monotonic reading, from a thread of its own (a serial
// queue per device). A picture that comes while the one before is still being handled
// is dropped, not queued: a late camera skips frames. stop() returns once nothing is
// delivered any more.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Dispatch.h"
#include "platform/media/MediaError.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/capture/CaptureDevice.h"

namespace kit::media {

class CameraSource {
public:
    using Sink = std::function<void(const PixelBufferPtr& picture, const MediaTime& captureTime)>;
    using Failure = std::function<void(const MediaError& error)>;

    virtual ~CameraSource() = default;
    // Starts delivering pictures of `format` every `frameDuration`.
    virtual bool start(const CaptureFormat& format, const MediaTime& frameDuration, Sink sink, Failure failure,
                       MediaError* error) = 0;
    virtual void stop() = 0;
    // Pictures dropped because the one before was still being handled.
    virtual long droppedFrames() const { return 0; }
};

class MicrophoneSource {
public:
    using Sink = std::function<void(const SampleBufferPtr& sound)>;

    virtual ~MicrophoneSource() = default;
    virtual bool start(int sampleRate, int channels, Sink sink, MediaError* error) = 0;
    virtual void stop() = 0;
};

// Calls a function on the main run loop every `interval` seconds of kit::Clock, from
// start() to stop() (both callable from any thread).
class ClockPacer {
public:
    using Tick = std::function<void(double now)>;
    ClockPacer();
    ~ClockPacer();
    void start(double interval, Tick tick);
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The pacing and dropping shared by the cameras that run on kit::Clock: on every tick
// the next picture is made on the device's serial queue, unless the previous one is
// still being made or handled (then the tick is dropped). In strict capture mode (tests)
// the tick waits instead, for a bounded real time, until the picture was handled.
class PacedCamera : public CameraSource {
public:
    explicit PacedCamera(std::string label);
    ~PacedCamera() override;
    bool start(const CaptureFormat& format, const MediaTime& frameDuration, Sink sink, Failure failure,
               MediaError* error) override;
    void stop() override;
    long droppedFrames() const override;

protected:
    // Prepares for a format; false (with the error) when the source cannot deliver it.
    virtual bool open(const CaptureFormat& format, MediaError* error) { return true; }
    // The picture of frame `number`, on the device queue; null fails the source.
    virtual PixelBufferPtr makePicture(long number, MediaError* error) = 0;

    CaptureFormat format_;

private:
    struct State;
    std::shared_ptr<State> state_;
    ClockPacer pacer_;
};

class SyntheticCamera : public PacedCamera {
public:
    explicit SyntheticCamera(CaptureDevicePosition position);
    // The colours (0xRRGGBB) of the left and right halves.
    uint32_t leftColour() const { return left_; }
    uint32_t rightColour() const { return right_; }

protected:
    PixelBufferPtr makePicture(long number, MediaError* error) override;

private:
    uint32_t left_, right_;
    std::unique_ptr<PixelBufferPool> pool_;
};

class FileCamera : public PacedCamera {
public:
    explicit FileCamera(std::string path);
    ~FileCamera() override;

protected:
    bool open(const CaptureFormat& format, MediaError* error) override;
    PixelBufferPtr makePicture(long number, MediaError* error) override;

private:
    struct Reader;
    std::string path_;
    std::unique_ptr<Reader> reader_;
};

class V4l2Camera : public CameraSource {
public:
    explicit V4l2Camera(std::string devicePath);
    ~V4l2Camera() override;
    // What the device can deliver (its frame sizes and rates); empty when it cannot be
    // asked.
    static std::vector<CaptureFormat> queryFormats(const std::string& devicePath, std::string* name = nullptr);

    bool start(const CaptureFormat& format, const MediaTime& frameDuration, Sink sink, Failure failure,
               MediaError* error) override;
    void stop() override;
    long droppedFrames() const override;

private:
    struct State;
    std::string path_;
    std::shared_ptr<State> state_;
};

class SyntheticMicrophone : public MicrophoneSource {
public:
    SyntheticMicrophone(double hertz, double amplitude);
    ~SyntheticMicrophone() override;
    bool start(int sampleRate, int channels, Sink sink, MediaError* error) override;
    void stop() override;

private:
    struct State;
    double hertz_, amplitude_;
    std::shared_ptr<State> state_;
    ClockPacer pacer_;
};

class SdlMicrophone : public MicrophoneSource {
public:
    SdlMicrophone();
    ~SdlMicrophone() override;
    // Whether SDL offers a capture device at all.
    static bool available();
    bool start(int sampleRate, int channels, Sink sink, MediaError* error) override;
    void stop() override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

namespace capture {
// Strict capture mode (tests on the virtual clock): no tick is dropped; each waits, for
// at most `maxWaitSeconds` of real time, until its picture or sound was handled. A setting
// of the application context (kit::AppContext): a new context starts without it.
void setStrictMode(bool on, double maxWaitSeconds = 20);
bool strictMode();
double strictWaitSeconds();
}  // namespace capture

}  // namespace kit::media
