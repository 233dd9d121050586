#pragma once
// Where the mixed sound goes: the sound device through SDL2 (PulseAudio, PipeWire's
// PulseAudio service or ALSA, as SdlAudio chooses), which pulls the bus from its own
// thread, or the silent sink, which has no thread: it owes 44,100 frames per second of
// kit::Clock since it started and mixes (then drops) them when asked, so that playback
// keeps time on the virtual clock of the tests and wherever no device opens.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kit::media {

class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual const char* name() const = 0;
    // Seconds between mixing a frame and hearing it.
    virtual double latency() const = 0;
    // Frames mixed so far.
    virtual uint64_t framesRendered() const = 0;
    // The silent sink mixes the frames it owes up to now; a device does nothing.
    virtual void catchUp() {}
    // The silent sink counts what it owes from now on anew (after catchUp), so that a
    // source that starts now gets exactly its share; a device does nothing.
    virtual void restartCount() {}
};

class NullAudioSink : public AudioSink {
public:
    NullAudioSink();
    const char* name() const override { return "silent"; }
    double latency() const override { return 0; }
    uint64_t framesRendered() const override;
    void catchUp() override;
    void restartCount() override;

    // Tests: keep what is mixed (interleaved stereo) until taken.
    void setCapture(bool on);
    std::vector<float> takeCaptured();

private:
    mutable std::mutex mutex_;
    double base_;          // kit::Clock reading the count starts from
    uint64_t sinceBase_ = 0;
    uint64_t rendered_ = 0;
    bool capture_ = false;
    std::vector<float> captured_;
    std::vector<float> scratch_;
};

class SdlAudioSink : public AudioSink {
public:
    // The default output device at 44.1 kHz stereo float (SDL converts for the device);
    // null, with the reason in `why`, when none opens.
    static std::shared_ptr<SdlAudioSink> open(std::string* why = nullptr);
    ~SdlAudioSink() override;
    const char* name() const override { return "sdl"; }
    double latency() const override { return latency_; }
    uint64_t framesRendered() const override;

private:
    SdlAudioSink() = default;
    static void callback(void* userdata, uint8_t* stream, int length);
    uint32_t device_ = 0;
    double latency_ = 0;
    struct Counter;
    std::shared_ptr<Counter> counter_;
};

}  // namespace kit::media
