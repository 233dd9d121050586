#pragma once
// What the media tests share: the generated clips, a fixture that allows their folder,
// plays silently on the clock in strict mode, and reading the frame number back from a
// picture of the frame-index clips.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/media/Asset.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/audio/AudioSink.h"
#include "tests/support/TestEnv.h"

namespace kit::media::test {

// A generated clip by file name ("clip.mp4", "frames.mov", ...).
inline std::string clipPath(const std::string& name) { return std::string(QV_TEST_MEDIA_DIR) + "/" + name; }

// The fixture of the media tests: a fresh data root on the virtual clock, the test
// media allowed, the silent audio sink and strict timing.
class MediaTest : public kit::test::TestEnv {
protected:
    void SetUp() override;
    void TearDown() override;

    // One display frame of time.
    static void tick(int frames = 1) { advance(frames / 60.0); }

    std::shared_ptr<NullAudioSink> sink_;
};

// A network as tests script it: the bytes of a file, `burst` of them at once and then
// `bytesPerSecond` per second of kit::Clock from the moment it was made.
class ThrottledSource : public ByteSource {
public:
    ThrottledSource(std::string bytes, int64_t burst, double bytesPerSecond)
        : bytes_(std::move(bytes)), burst_(burst), rate_(bytesPerSecond), start_(Clock::monotonic()) {}
    int64_t size() override { return static_cast<int64_t>(bytes_.size()); }
    int64_t availableBytes() override {
        double sent = static_cast<double>(burst_) + (Clock::monotonic() - start_) * rate_;
        return std::min<int64_t>(size(), static_cast<int64_t>(sent));
    }
    int readAt(int64_t offset, uint8_t* buffer, int length) override {
        if (offset >= size()) return 0;
        int64_t available = availableBytes();
        if (offset >= available) return kWouldBlock;
        int n = static_cast<int>(std::min<int64_t>(length, available - offset));
        std::copy_n(bytes_.data() + offset, n, buffer);
        return n;
    }

private:
    const std::string bytes_;
    const int64_t burst_;
    const double rate_;
    const double start_;
};

// A clip as a file of the album holds it, and what kit::media::checkVideo says of it.
struct CheckedClip {
    std::string name;   // a file name of the album (.mp4 or .mov)
    std::string bytes;
    int code = 0;       // the MediaError code; 0 none, below 0 any of FFmpeg's own
    std::string what;   // for the test's trace
};

// Clips made from the generated ones: a good one, and one of each kind that the player or
// the editor cannot take (too large, in H.264, AV1 and VP9, only sound, no movie at all,
// cut short before its pictures or before its index, a codec no decoder knows, no length).
// The AV1 and VP9 ones are made only where the build's ffmpeg has their encoders
// (missingTestMedia says which are not).
std::vector<CheckedClip> checkedClips();
// Those of the generated media `names` that this build could not make.
std::vector<std::string> missingTestMedia(const std::vector<std::string>& names);

// Where the frame number lies in a picture of a frame-index clip: upright (as coded), or
// turned a quarter clockwise (the band then runs down the right edge).
enum class BandLayout { Upright, TurnedClockwise };

// The frame number written in the picture's index band, or -1 when a block is neither
// clearly white nor clearly black.
int frameIndexOf(const PixelBuffer& picture, BandLayout layout = BandLayout::Upright);

}  // namespace kit::media::test
