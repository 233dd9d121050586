#pragma once
// What the writing tests share: pictures that carry their frame number in the index
// band (as the generated frame-index clips do), tones as PCM, and writing a small movie
// of them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <cmath>
#include <string>
#include <vector>

#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/MediaAccess.h"
#include "platform/media/capture/CameraSource.h"
#include "tests/platform/media/MediaTestSupport.h"

namespace kit::media::test {

// The fixture of the writing tests: MediaTest with the case's folder allowed for reading
// back what was written there.
class WriteTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        MediaAccess::allowFolder(home_.string());
    }
    // A file of that name in the case's folder.
    std::string out(const std::string& name) const { return (home_ / name).string(); }
};

// A BGRA picture of `width` x `height` (width at least 320): mid grey, the top 32 rows
// holding `index` in binary (bit i in the 40-pixel block i, white for 1), and the
// left half of the rows below the band in the colour `left` (0xRRGGBB), the right half
// in `right`.
PixelBufferPtr indexPicture(int index, int width = 320, int height = 240, uint32_t left = 0x808080,
                            uint32_t right = 0x808080);

// `frames` frames of a sine of `hertz` at `amplitude`, interleaved float stereo.
SampleBufferPtr tone(double hertz, double amplitude, int64_t firstFrame, int frames, int rate = 44100);

// The root mean square of interleaved float samples.
double rms(const std::vector<float>& samples);

struct MovieSpec {
    int frames = 60;
    int fps = 30;
    int width = 320, height = 240;
    double toneHertz = 0;  // 0: no sound
    double toneAmplitude = 0.5;
    // How long the tone lasts; below 0: as long as the pictures.
    double soundSeconds = -1;
    AffineTransform transform;
    std::vector<MetadataItem> metadata;
    FileType type = FileType::QuickTimeMovie;
    uint32_t left = 0x808080, right = 0x808080;
    // Frame k is numbered firstIndex + k in its band.
    int firstIndex = 0;
};

// Writes a movie of index pictures (and the tone for as long as the pictures last) to
// `path`; the error when it fails.
MediaError writeMovie(const std::string& path, const MovieSpec& spec);

// Every picture of the first video track as BGRA, in order.
std::vector<SampleBufferPtr> readPictures(const AssetPtr& asset);
// Every sample of an audio track (the first by default) as interleaved float stereo at
// 44.1 kHz.
std::vector<float> readSound(const AssetPtr& asset, size_t track = 0);
// The amplitude of the `hertz` component of interleaved stereo at 44.1 kHz (left channel),
// over the sample frames [from, to).
double toneAmplitude(const std::vector<float>& stereo, double hertz, size_t from = 0, size_t to = SIZE_MAX);

// A microphone that never opens, as a sound driver without a capture device (SDL's
// "disk" driver without its input file): start() fails with `why`; counts its tries.
class FailingMicrophone : public MicrophoneSource {
public:
    explicit FailingMicrophone(std::string why = "No such file: sdlaudio-in.raw") : why_(std::move(why)) {}
    bool start(int, int, Sink, MediaError* error) override {
        ++tries;
        if (error) *error = MediaError::make(MediaErrorUnsupported, why_);
        return false;
    }
    void stop() override {}
    std::atomic<int> tries{0};

private:
    std::string why_;
};

inline CaptureDevicePtr failingMicrophone(std::shared_ptr<FailingMicrophone> source = nullptr) {
    if (!source) source = std::make_shared<FailingMicrophone>();
    return CaptureDevice::make("failing-microphone", "Microphone", MediaType::Audio, CaptureDevicePosition::Unspecified,
                               {}, {}, nullptr, std::move(source));
}

}  // namespace kit::media::test
