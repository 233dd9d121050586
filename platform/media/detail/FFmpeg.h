#pragma once
// The media layer's own use of FFmpeg (not part of its interface): opening an input as
// MediaAccess allows, decoders, and the conversions to BGRA pictures and interleaved
// PCM. Every object here belongs to one thread at a time.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/Asset.h"
#include "platform/media/MediaError.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/detail/FFmpegCalls.h"


struct SwsContext;
struct SwrContext;

namespace kit::media::detail {

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
inline FramePtr makeFrame() { return FramePtr(av_frame_alloc()); }
inline PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }

// Seconds of a timestamp in a stream's time base (NaN without one).
double seconds(int64_t ts, AVRational timeBase);
// A timestamp as media time in the time base (exact).
MediaTime mediaTime(int64_t ts, AVRational timeBase);
// Seconds to a timestamp in the time base (rounded down).
int64_t timestamp(double seconds, AVRational timeBase);

// Where an input comes from and how a blocked read waits.
struct InputHooks {
    // True when the reader should give up: asked before each packet, and by FFmpeg during
    // the blocking reads of a network input.
    std::function<bool()> interrupted;
    // A ByteSource said kWouldBlock: wait until more may be there; false gives up.
    // Without it the read fails with MediaErrorSourceStalled.
    std::function<bool()> waitForData;
    // Blocking network reads give up after this many seconds.
    double ioTimeoutSeconds = 20;
};

// An opened container.
class Demuxer {
public:
    static std::unique_ptr<Demuxer> open(const Asset& asset, InputHooks hooks, MediaError* error);
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    AVFormatContext* context() const { return ctx_; }
    AVStream* stream(int index) const;
    // The best stream of a kind, or -1.
    int bestStream(AVMediaType type) const;
    // What the container holds.
    std::shared_ptr<const Asset::Info> probe() const;

    // The next packet: 0, AVERROR_EOF, or another error (a stalled source gives
    // AVERROR(EAGAIN), a reader that gave up AVERROR_EXIT). A packet is handed over whole
    // or not at all when the reader gives up or its source stalls: one cut short then is
    // no damage of the input, and is dropped.
    int read(AVPacket* packet);
    // Moves to the key frame at or before `ts` (in the stream's time base) of a stream.
    int seek(int streamIndex, int64_t ts);
    // True when the last failure came from a ByteSource with nothing to give.
    bool stalled() const { return stalled_; }
    // Bytes read so far from the start of the input (for read-ahead accounting).
    int64_t position() const;
    // True when the container's index places a sample of the stream past the end of the
    // input (a file cut short); false when it cannot tell (no index, no known size).
    bool indexPastEnd(int streamIndex) const;

private:
    Demuxer() = default;
    // The hooks say the reader gives up.
    bool givenUp() const;
    static int readSource(void* opaque, uint8_t* buffer, int size);
    static int64_t seekSource(void* opaque, int64_t offset, int whence);
    static int interruptCallback(void* opaque);

    AVFormatContext* ctx_ = nullptr;
    AVIOContext* customIo_ = nullptr;
    std::shared_ptr<ByteSource> source_;
    int64_t sourcePos_ = 0;
    InputHooks hooks_;
    bool interruptsReads_ = false;  // a network input: its reads stop as soon as the reader gives up
    bool stalled_ = false;
    std::vector<std::pair<int, int>> declaredSizes_;  // each stream's size in the container's header
};

class Decoder {
public:
    // Opens a decoder for the stream; `threads` 0 lets FFmpeg choose.
    static std::unique_ptr<Decoder> open(AVStream* stream, int threads, MediaError* error);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    AVCodecContext* context() const { return ctx_; }
    AVRational timeBase() const { return timeBase_; }
    // avcodec_send_packet (null: drain).
    int send(const AVPacket* packet);
    // avcodec_receive_frame.
    int receive(AVFrame* frame);
    void flush();

private:
    Decoder() = default;
    AVCodecContext* ctx_ = nullptr;
    AVRational timeBase_{0, 1};
    bool large_ = false;  // counted by countLargeDecoder (LargeDecoders.h)
};

// The container's metadata key (FFmpeg's name) of a common key, and back; keys
// outside the table pass unchanged.
std::string containerMetadataKey(const std::string& commonKey);
std::string commonMetadataKey(const std::string& containerKey);

// Pictures of any decoded pixel format to packed BGRA.
class VideoConverter {
public:
    VideoConverter() = default;
    ~VideoConverter();
    VideoConverter(const VideoConverter&) = delete;
    VideoConverter& operator=(const VideoConverter&) = delete;

    // The frame as BGRA of `width` × `height` (0: the source size), into a buffer of
    // `pool` when its size matches. Null on failure. With a `region` (in the frame's
    // pixels, a fillingCrop), only that part of the frame is converted.
    PixelBufferPtr toBGRA(const AVFrame* frame, int width = 0, int height = 0, PixelBufferPool* pool = nullptr,
                          const Rect& region = {});
    // Conversions made so far.
    long conversions() const { return conversions_; }

private:
    SwsContext* sws_ = nullptr;
    long conversions_ = 0;
    int space_ = -1;  // the colour details the context was given
    bool fullRange_ = false;
};

// Decoded audio to interleaved PCM of one format, rate and channel count.
class AudioConverter {
public:
    AudioConverter(int sampleRate, int channels, SampleFormat format);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    int sampleRate() const { return rate_; }
    int channels() const { return channels_; }
    int bytesPerFrame() const;
    // Appends the frame's samples (converted) to `out`; the number of frames added,
    // or a negative error. A null frame drains what the resampler holds.
    int convert(const AVFrame* frame, std::vector<uint8_t>& out);
    // Forgets held samples (after a seek).
    void reset();

private:
    bool configure(const AVFrame* frame);
    SwrContext* swr_ = nullptr;
    int rate_, channels_;
    SampleFormat format_;
    int inRate_ = 0, inFormat_ = -1;
    AVChannelLayout inLayout_{};
};

// A picture turned by a transform whose matrix holds only 0 and ±1 (quarter turns and
// mirrors); other transforms give the picture unchanged.
PixelBufferPtr applyTransform(const PixelBufferPtr& picture, const AffineTransform& transform);
// The size a picture of `size` has after such a transform.
Size transformedSize(Size size, const AffineTransform& transform);
// The size in pixels to convert a decoded picture of `size` to for a view of `fill`
// pixels that it fills once turned by `transform`: scaled down (never up), keeping its
// aspect, to the smallest size that still covers the view; `size` itself when `fill` is
// empty.
Size fillingSize(Size size, Size fill, const AffineTransform& transform);
// The part of a picture of `size` that a view of `fill` pixels shows when the picture,
// turned by `transform`, fills it (aspect fill): the middle of it in the view's shape,
// its edges on even pixels (4:2:0 chroma); the whole picture when `fill` is empty or the
// picture is no larger than the view. A picture converted from that part to its
// fillingSize keeps only what the view shows.
Rect fillingCrop(Size size, Size fill, const AffineTransform& transform);
// What a player item keeps of a decoded picture of `size` for a view of `fill` pixels
// (PlayerItem::setFillSize): the part (fillingCrop with `crop`, else the whole picture)
// and the size it is converted to (its fillingSize, at an even width when scaled: the
// converter writes rows of an odd width two to three times slower).
struct FilledPicture {
    Rect part;
    int width = 0;
    int height = 0;
};
FilledPicture filledPicture(Size size, Size fill, bool crop, const AffineTransform& transform);
// The transform of a stream's display matrix (identity without one).
AffineTransform displayTransform(const AVStream* stream);
// A decoded picture as a still picture (the image generator's, the first picture a check
// decodes): turned by `turn`, fitted into `maximumSize` and scaled down to fill `fill`
// (each zero: no limit). Null when it cannot be converted.
PixelBufferPtr stillPicture(const AVFrame* frame, const AffineTransform& turn, Size maximumSize, Size fill,
                            VideoConverter& converter);

}  // namespace kit::media::detail
