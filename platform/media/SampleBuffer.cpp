/*
 * Builds the three kinds of sample: pictures, PCM sound and compressed packets. Packet stamps are
 * converted from stream ticks to MediaTime on the way in, while pictures and sound take the
 * presentation time they are given. A retimed sample is a new object with shifted stamps and the
 * same format and payload. A packet sample owns its own FFmpeg packet, cloned when the sample is
 * made and freed by the destructor.
 */
#include "platform/media/SampleBuffer.h"
#include "platform/media/detail/FFmpegCalls.h"


namespace kit::media {

namespace {

// Converts a stamp counted in units of num/den seconds; a missing stamp or a time base that is not
// positive gives an invalid time. With 1/90000, 180000 ticks are two seconds; with 1001/30000,
// tick 30 is 30/30000 times 1001, or 1.001 seconds.
MediaTime timeOf(int64_t ts, int num, int den) {
    if (ts == AV_NOPTS_VALUE || num <= 0 || den <= 0) return MediaTime::invalid();
    if (num == 1) return MediaTime::make(ts, den);
    return multiply(MediaTime::make(ts, den), num);
}

}  // namespace

std::shared_ptr<SampleBuffer> SampleBuffer::makeVideo(PixelBufferPtr buffer, const MediaTime& pts,
                                                      const MediaTime& duration) {
    std::shared_ptr<SampleBuffer> s(new SampleBuffer);
    s->kind_ = Kind::Video;
    s->description_.mediaType = MediaType::Video;
    s->description_.codec = "rawvideo";
    // The description is filled before the buffer is moved away below; a null buffer leaves width
    // and height at zero.
    if (buffer) {
        s->description_.width = buffer->width();
        s->description_.height = buffer->height();
        s->description_.pixelFormat = buffer->format();
    }
    s->image_ = std::move(buffer);
    s->pts_ = pts;
    // Decoded samples are already in presentation order, so both stamps are the same.
    s->dts_ = pts;
    s->duration_ = duration;
    return s;
}

std::shared_ptr<SampleBuffer> SampleBuffer::makeAudio(std::vector<uint8_t> bytes, int frames, int channels,
                                                      int sampleRate, SampleFormat format, const MediaTime& pts) {
    std::shared_ptr<SampleBuffer> s(new SampleBuffer);
    s->kind_ = Kind::Audio;
    s->description_.mediaType = MediaType::Audio;
    s->description_.codec = "pcm";
    s->description_.sampleRate = sampleRate;
    s->description_.channels = channels;
    s->description_.sampleFormat = format;
    s->audio_ = std::move(bytes);
    s->frames_ = frames;
    s->pts_ = pts;
    s->dts_ = pts;
    // The length follows from the frame count: 1024 frames at 48000 Hz last 1024/48000, about 21
    // ms. Without a positive rate it is invalid.
    s->duration_ = sampleRate > 0 ? MediaTime::make(frames, sampleRate) : MediaTime::invalid();
    return s;
}

std::shared_ptr<SampleBuffer> SampleBuffer::makePacket(const AVPacket* packet, int timeBaseNum, int timeBaseDen,
                                                       FormatDescription description) {
    if (!packet) return nullptr;
    // Cloned first, so that a failed allocation returns null and not a sample without its packet.
    // The clone keeps the data alive after the caller unreferences its own packet.
    AVPacket* ref = av_packet_clone(packet);
    if (!ref) return nullptr;
    std::shared_ptr<SampleBuffer> s(new SampleBuffer);
    s->kind_ = Kind::Packet;
    s->description_ = std::move(description);
    s->packet_ = ref;
    s->keyFrame_ = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    s->pts_ = timeOf(packet->pts, timeBaseNum, timeBaseDen);
    s->dts_ = timeOf(packet->dts, timeBaseNum, timeBaseDen);
    // FFmpeg uses a duration of 0 for unknown, so it becomes an invalid time and not a length of
    // zero.
    s->duration_ = packet->duration > 0 ? timeOf(packet->duration, timeBaseNum, timeBaseDen) : MediaTime::invalid();
    return s;
}

std::shared_ptr<SampleBuffer> SampleBuffer::makeRetimed(const SampleBuffer& sample, const MediaTime& offset) {
    std::shared_ptr<SampleBuffer> s(new SampleBuffer);
    s->kind_ = sample.kind_;
    s->description_ = sample.description_;
    s->image_ = sample.image_;
    s->audio_ = sample.audio_;
    s->frames_ = sample.frames_;
    s->keyFrame_ = sample.keyFrame_;
    // Needs a clone of its own: with a copied pointer, both destructors would free the same
    // packet.
    if (sample.packet_) s->packet_ = av_packet_clone(sample.packet_);
    // Only numeric times can be shifted; others pass through as they are. The duration does not
    // depend on the offset.
    s->pts_ = sample.pts_.isNumeric() ? sample.pts_ + offset : sample.pts_;
    s->dts_ = sample.dts_.isNumeric() ? sample.dts_ + offset : sample.dts_;
    s->duration_ = sample.duration_;
    return s;
}

SampleBuffer::~SampleBuffer() {
    if (packet_) av_packet_free(&packet_);
}

// Null unless the bytes really hold this format, so a caller cannot read them as the wrong type.
// The pointer belongs to the sample and lasts only as long as it does.
const float* SampleBuffer::floatSamples() const {
    if (kind_ != Kind::Audio || description_.sampleFormat != SampleFormat::Float32) return nullptr;
    return reinterpret_cast<const float*>(audio_.data());
}

const int16_t* SampleBuffer::int16Samples() const {
    if (kind_ != Kind::Audio || description_.sampleFormat != SampleFormat::Int16) return nullptr;
    return reinterpret_cast<const int16_t*>(audio_.data());
}

}  // namespace kit::media
