/*
 * Makes small movies whose content is known in advance and reads them back, so that a test can
 * tell which picture it got and how loud a tone is. Writing draws each picture's number into its
 * top rows and appends the matching stretch of a sine after it. Reading decodes a whole track into
 * memory, and the measures work on the samples it returns.
 */
#include "tests/platform/media/WriteTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kit::media::test {

// The top 32 rows hold the low eight bits of `index`, lowest at the left, in cells 40 pixels wide:
// 5 makes cells 0 and 2 white, the others black. All eight need a width of 320, and indexes 256
// apart look alike.
PixelBufferPtr indexPicture(int index, int width, int height, uint32_t left, uint32_t right) {
    auto pb = PixelBuffer::create(PixelFormat::BGRA, width, height);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by the buffer's own stride, which may exceed four bytes times the
        // width.
        auto* row = reinterpret_cast<uint32_t*>(pb->data(0) + size_t(y) * size_t(pb->bytesPerRow(0)));
        for (int x = 0; x < width; ++x) {
            uint32_t bgr;
            if (y < 32) {
                int bit = x / 40;
                bgr = bit < 8 && ((index >> bit) & 1) ? 0xffffff : (bit < 8 ? 0x000000 : 0x808080);
            } else {
                bgr = x < width / 2 ? left : right;
            }
            row[x] = 0xff000000u | bgr;
        }
    }
    return pb;
}

// The phase counts from `firstFrame`, not from the buffer's start, so consecutive stretches join
// without a jump.
SampleBufferPtr tone(double hertz, double amplitude, int64_t firstFrame, int frames, int rate) {
    std::vector<uint8_t> bytes(size_t(frames) * 2 * sizeof(float));
    auto* f = reinterpret_cast<float*>(bytes.data());
    for (int i = 0; i < frames; ++i) {
        float v = float(amplitude * std::sin(2 * M_PI * hertz * double(firstFrame + i) / rate));
        f[2 * i] = f[2 * i + 1] = v;
    }
    return SampleBuffer::makeAudio(std::move(bytes), frames, 2, rate, SampleFormat::Float32,
                                   MediaTime::make(firstFrame, rate));
}

double rms(const std::vector<float>& samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (float s : samples) sum += double(s) * s;
    return std::sqrt(sum / double(samples.size()));
}

MediaError writeMovie(const std::string& path, const MovieSpec& spec) {
    MediaError error;
    auto writer = AssetWriter::assetWriterWithURL(path, spec.type, &error);
    if (!writer) return error;
    writer->metadata = spec.metadata;
    writer->shouldOptimizeForNetworkUse = true;
    VideoSettings vs;
    vs.expectedSourceFrameRate = spec.fps;
    vs.encoderThreads = 1;
    auto video = WriterInput::videoInput(vs);
    video->transform = spec.transform;
    writer->addInput(video);
    WriterInputPtr audio;
    if (spec.toneHertz > 0) {
        audio = WriterInput::audioInput({});
        writer->addInput(audio);
    }
    if (!writer->startWriting()) return writer->error();
    writer->startSessionAtSourceTime(MediaTime::zero());
    auto adaptor = PixelBufferAdaptor::make(video);
    const int rate = 44100;
    int64_t soundFrames = 0;
    for (int k = 0; k < spec.frames; ++k) {
        auto pb = indexPicture(spec.firstIndex + k, spec.width, spec.height, spec.left, spec.right);
        if (!adaptor->appendPixelBuffer(pb, MediaTime::make(k, spec.fps))) return writer->error();
        // A negative length means sound as long as the pictures.
        const int64_t soundEnd = spec.soundSeconds < 0 ? int64_t(spec.frames) * rate / spec.fps
                                                       : int64_t(spec.soundSeconds * rate);
        // Computed from the start each time, so rounding doesn't add up: at 24 fps the first two
        // pictures end at frames 1837 and 3675, not 3674.
        int64_t until = std::min(soundEnd, int64_t(k + 1) * rate / spec.fps);
        // The last picture takes all that is left, also sound that outlasts the pictures.
        if (k == spec.frames - 1) until = soundEnd;
        if (audio && until > soundFrames) {
            audio->appendSampleBuffer(tone(spec.toneHertz, spec.toneAmplitude, soundFrames, int(until - soundFrames)));
            soundFrames = until;
        }
    }
    if (spec.soundSeconds < 0) writer->endSessionAtSourceTime(MediaTime::make(spec.frames, spec.fps));
    if (!writer->finishWriting()) return writer->error();
    return {};
}

// An empty result means no video track or a reader that did not start.
std::vector<SampleBufferPtr> readPictures(const AssetPtr& asset) {
    std::vector<SampleBufferPtr> out;
    asset->load();
    auto tracks = asset->tracksWithMediaType(MediaType::Video);
    if (tracks.empty()) return out;
    auto reader = AssetReader::assetReaderWithAsset(asset);
    auto output = AssetReaderTrackOutput::videoOutput(tracks.front(), PixelFormat::BGRA);
    reader->addOutput(output);
    if (!reader->startReading()) return out;
    while (auto s = output->copyNextSampleBuffer()) out.push_back(s);
    return out;
}

std::vector<float> readSound(const AssetPtr& asset, size_t track) {
    std::vector<float> out;
    asset->load();
    auto tracks = asset->tracksWithMediaType(MediaType::Audio);
    if (track >= tracks.size()) return out;
    auto reader = AssetReader::assetReaderWithAsset(asset);
    auto output = AssetReaderTrackOutput::audioOutput(tracks[track], {});
    reader->addOutput(output);
    if (!reader->startReading()) return out;
    while (auto s = output->copyNextSampleBuffer()) {
        const float* f = s->floatSamples();
        // A sample here is a frame of two interleaved floats, left and right.
        out.insert(out.end(), f, f + size_t(s->numSamples()) * 2);
    }
    return out;
}

// Correlates the left channel with a sine and a cosine, so the tone's phase doesn't matter. `from`
// and `to` count frames at 44100 Hz. The result is exact over whole periods, such as 100 frames of
// 441 Hz; an empty range gives 0.
double toneAmplitude(const std::vector<float>& stereo, double hertz, size_t from, size_t to) {
    double s = 0, c = 0;
    to = std::min(to, stereo.size() / 2);
    for (size_t i = from; i < to; ++i) {
        const double a = 2 * M_PI * hertz * double(i) / 44100;
        s += stereo[2 * i] * std::sin(a);
        c += stereo[2 * i] * std::cos(a);
    }
    const double n = to > from ? double(to - from) : 0;
    return n > 0 ? 2 * std::sqrt(s * s + c * c) / n : 0;
}

}  // namespace kit::media::test
