#pragma once
// One timed sample of a stream: a decoded picture (a PixelBuffer), decoded PCM audio
// (interleaved), or a compressed packet as the container holds it. Each carries its
// presentation and decode times, its duration and the description of its format.
// Immutable once made; shared by reference.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"

struct AVPacket;
struct AVCodecParameters;

namespace kit::media {

enum class MediaType { Video, Audio, Other };

// Interleaved PCM sample formats.
enum class SampleFormat { Float32, Int16 };

struct FormatDescription {
    MediaType mediaType = MediaType::Other;
    // FFmpeg's codec name ("h264", "aac"; decoded samples: "rawvideo", "pcm").
    std::string codec;
    // Video.
    int width = 0;
    int height = 0;
    PixelFormat pixelFormat = PixelFormat::BGRA;  // decoded pictures
    // Audio.
    int sampleRate = 0;
    int channels = 0;
    SampleFormat sampleFormat = SampleFormat::Float32;  // decoded PCM
    // Packets: the stream's codec parameters (extradata included), for a muxer.
    std::shared_ptr<const AVCodecParameters> codecParameters;
};

class SampleBuffer {
public:
    enum class Kind { Video, Audio, Packet };

    static std::shared_ptr<SampleBuffer> makeVideo(PixelBufferPtr buffer, const MediaTime& pts,
                                                   const MediaTime& duration);
    // `bytes` holds frames × channels samples of `format`, interleaved.
    static std::shared_ptr<SampleBuffer> makeAudio(std::vector<uint8_t> bytes, int frames, int channels,
                                                   int sampleRate, SampleFormat format, const MediaTime& pts);
    // A reference to the packet (no copy); times in `timeBaseNum`/`timeBaseDen` seconds.
    static std::shared_ptr<SampleBuffer> makePacket(const AVPacket* packet, int timeBaseNum, int timeBaseDen,
                                                    FormatDescription description);

    // The same sample `offset` later (payload shared; sound copied).
    static std::shared_ptr<SampleBuffer> makeRetimed(const SampleBuffer& sample, const MediaTime& offset);

    ~SampleBuffer();
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    Kind kind() const { return kind_; }
    const FormatDescription& formatDescription() const { return description_; }
    MediaTime presentationTimeStamp() const { return pts_; }
    MediaTime decodeTimeStamp() const { return dts_; }
    MediaTime duration() const { return duration_; }

    // Video: the picture.
    const PixelBufferPtr& imageBuffer() const { return image_; }

    // Audio: frames (one sample per channel each) and the interleaved samples.
    int numSamples() const { return frames_; }
    const float* floatSamples() const;
    const int16_t* int16Samples() const;
    const std::vector<uint8_t>& audioBytes() const { return audio_; }

    // Packets.
    const AVPacket* packet() const { return packet_; }
    bool isKeyFrame() const { return keyFrame_; }

private:
    SampleBuffer() = default;
    Kind kind_ = Kind::Video;
    FormatDescription description_;
    MediaTime pts_, dts_, duration_;
    PixelBufferPtr image_;
    std::vector<uint8_t> audio_;
    int frames_ = 0;
    AVPacket* packet_ = nullptr;
    bool keyFrame_ = false;
};

using SampleBufferPtr = std::shared_ptr<SampleBuffer>;

}  // namespace kit::media
