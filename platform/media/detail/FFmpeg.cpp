/*
 * Reads media through FFmpeg and turns it into the kit's own pictures, sound and times. A Demuxer
 * opens an address or a byte source and hands out packets, a Decoder turns the packets of one
 * stream into frames, and the converters make BGRA pictures and interleaved samples of those
 * frames. Further functions work out how small a picture may be decoded for a view, which part of
 * it is needed and how it is turned upright. Streams belong to their Demuxer, so a Decoder has to
 * be opened while that Demuxer lives. After a seek the Decoder needs a flush, since it still holds
 * pictures from the old place.
 */
#include "platform/media/detail/FFmpeg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <malloc.h>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/MediaAccess.h"
#include "platform/media/LargeDecoders.h"
#include "platform/media/MediaLimits.h"
#include "platform/media/MediaLibraries.h"
#include "platform/media/detail/FFmpegCalls.h"


namespace kit::media::detail {

namespace {
// Inputs opened on this thread (demuxersOpenedOnThisThread).
thread_local uint64_t t_demuxersOpened = 0;

// Only byte sources use this buffer, filled by readSource; for an address FFmpeg makes its own.
constexpr int kIoBufferSize = 64 * 1024;

struct DictDeleter {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

}  // namespace

// Not-a-number stands for a missing time and compares false with everything, so callers have to
// test for it; timestamp() turns it back into AV_NOPTS_VALUE. With a base of 1/30000, 3003 gives
// 0.1001 s.
double seconds(int64_t ts, AVRational tb) {
    if (ts == AV_NOPTS_VALUE || tb.den == 0) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(ts) * tb.num / tb.den;
}

// Stays a fraction instead of going through a double: 5 in a base of 1001/30000 becomes 5/30000
// times 1001, which is 5005/30000 s.
MediaTime mediaTime(int64_t ts, AVRational tb) {
    if (ts == AV_NOPTS_VALUE || tb.num <= 0 || tb.den <= 0) return MediaTime::invalid();
    MediaTime t = MediaTime::make(ts, tb.den);
    return tb.num == 1 ? t : multiply(t, tb.num);
}

// Rounds down to the unit at or before the time. The small addition repairs products that fall
// just short: 0.29 s in a base of 1/100 computes as 28.999999999999996 and must give 29, not 28.
int64_t timestamp(double secs, AVRational tb) {
    if (std::isnan(secs) || tb.num == 0) return AV_NOPTS_VALUE;
    return static_cast<int64_t>(std::floor(secs * tb.den / tb.num + 1e-9));
}

// ---- Demuxer ---------------------------------------------------------------------------

std::unique_ptr<Demuxer> Demuxer::open(const Asset& asset, InputHooks hooks, MediaError* error) {
    // Failures leave through here while `d` still owns what was made so far; its destructor copes
    // with a context or custom I/O that does not exist yet.
    auto fail = [&](MediaError e) -> std::unique_ptr<Demuxer> {
        if (error) *error = std::move(e);
        return nullptr;
    };
    if (MediaError missing = loadMediaLibraries(MediaNeed::Codecs)) return fail(missing);
    // Counted before the input is tried, so an open that fails further down counts as well.
    ++t_demuxersOpened;
    std::unique_ptr<Demuxer> d(new Demuxer);
    d->hooks_ = std::move(hooks);
    AVDictionary* raw = nullptr;
    // Set for byte sources as well as addresses: FFmpeg then opens only the container formats on
    // this list.
    av_dict_set(&raw, "format_whitelist", MediaAccess::formatWhitelist(), 0);
    std::unique_ptr<AVDictionary, DictDeleter> options(raw);
    auto set = [&](const char* key, const std::string& value) {
        // av_dict_set may replace the dictionary and writes the new pointer back, so ownership
        // leaves the unique_ptr for the call and returns after it.
        raw = options.release();
        av_dict_set(&raw, key, value.c_str(), 0);
        options.reset(raw);
    };
    std::string url;
    if (asset.source()) {
        d->source_ = asset.source();
        url = "source";
    } else {
        MediaError refused;
        auto resolved = MediaAccess::resolve(asset.address(), &refused);
        if (!resolved) return fail(refused);
        url = resolved->url;
        set("protocol_whitelist", resolved->protocolWhitelist);
        if (resolved->kind == MediaAccess::Kind::Http) {
            // Network input also gets certificate checks and a time limit. rw_timeout counts
            // microseconds: 10 seconds are passed as 10000000.
            d->interruptsReads_ = true;
            set("tls_verify", "1");
            if (!resolved->caFile.empty()) set("ca_file", resolved->caFile);
            set("user_agent", "Quvela");
            set("rw_timeout", std::to_string(static_cast<int64_t>(d->hooks_.ioTimeoutSeconds * 1e6)));
        }
    }

    d->ctx_ = avformat_alloc_context();
    if (!d->ctx_) return fail(MediaError::ffmpeg(AVERROR(ENOMEM), "allocating the input"));
    // FFmpeg keeps the plain pointer for its callbacks. The Demuxer lives on the heap and only its
    // unique_ptr is handed on, so the address stays right for as long as ctx_ exists.
    d->ctx_->interrupt_callback.callback = &Demuxer::interruptCallback;
    d->ctx_->interrupt_callback.opaque = d.get();
    if (d->source_) {
        // Must come from av_malloc, because FFmpeg may free this buffer and put another in its
        // place. For the same reason the destructor frees customIo_->buffer and not a pointer
        // remembered from here.
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
        d->customIo_ = avio_alloc_context(buffer, kIoBufferSize, 0, d.get(), &Demuxer::readSource, nullptr,
                                          &Demuxer::seekSource);
        if (!d->customIo_) {
            av_free(buffer);
            return fail(MediaError::ffmpeg(AVERROR(ENOMEM), "allocating the input"));
        }
        d->ctx_->pb = d->customIo_;
        // Tells avformat_close_input to leave pb alone; the destructor frees it.
        d->ctx_->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // avformat_open_input takes the dictionary and leaves one with the options it did not use, so
    // the pointer is given up before the call and taken back after it, on success and on failure.
    raw = options.release();
    int r = avformat_open_input(&d->ctx_, url.c_str(), nullptr, &raw);
    options.reset(raw);
    if (r < 0) {
        // avformat_open_input freed the context.
        d->ctx_ = nullptr;
        // Set by readSource when the bytes were not there yet, which has to be told apart from an
        // input FFmpeg cannot read.
        if (d->stalled_)
            return fail(MediaError::make(MediaErrorSourceStalled, "the source had no bytes to give"));
        return fail(MediaError::ffmpeg(r, "opening " + (asset.source() ? std::string("the source") : asset.address())));
    }
    if (d->givenUp()) return fail(MediaError::ffmpeg(AVERROR_EXIT, "opening (given up)"));
    // Reading the stream information decodes a few pictures: no larger than the limit.
    // A decoder that refuses a picture over it forgets the size the container declared
    // (VP9, AV1): that size is kept, so that the track tells how large it is.
    const unsigned streams = d->ctx_->nb_streams;
    for (unsigned i = 0; i < streams; ++i)
        d->declaredSizes_.emplace_back(d->ctx_->streams[i]->codecpar->width, d->ctx_->streams[i]->codecpar->height);
    // avformat_find_stream_info wants one dictionary for each stream known now and may leave
    // entries in them, so they are freed before its result is looked at.
    std::vector<AVDictionary*> streamOptions(streams, nullptr);
    const std::string maxPixels = std::to_string(videoSizeLimit().maxPixels);
    for (AVDictionary*& o : streamOptions) av_dict_set(&o, "max_pixels", maxPixels.c_str(), 0);
    r = avformat_find_stream_info(d->ctx_, streams ? streamOptions.data() : nullptr);
    for (AVDictionary*& o : streamOptions) av_dict_free(&o);
    if (r < 0) return fail(MediaError::ffmpeg(r, "reading the stream information"));
    if (d->givenUp()) return fail(MediaError::ffmpeg(AVERROR_EXIT, "reading the stream information (given up)"));
    return d;
}

Demuxer::~Demuxer() {
    // The context is closed first because it still refers to customIo_; the I/O context and its
    // current buffer follow.
    avformat_close_input(&ctx_);
    if (customIo_) {
        av_freep(&customIo_->buffer);
        avio_context_free(&customIo_);
    }
}

// The stream remains the Demuxer's property. An index out of range, such as the -1 of
// bestStream(), gives null.
AVStream* Demuxer::stream(int index) const {
    if (!ctx_ || index < 0 || index >= static_cast<int>(ctx_->nb_streams)) return nullptr;
    return ctx_->streams[index];
}

int Demuxer::bestStream(AVMediaType type) const {
    if (!ctx_) return -1;
    int r = av_find_best_stream(ctx_, type, -1, -1, nullptr, 0);
    if (r < 0) return -1;
    // Cover pictures are not video.
    if (type == AVMEDIA_TYPE_VIDEO && (ctx_->streams[r]->disposition & AV_DISPOSITION_ATTACHED_PIC)) return -1;
    return r;
}

std::shared_ptr<const Asset::Info> Demuxer::probe() const {
    auto info = std::make_shared<Asset::Info>();
    // The latest end among the video and audio tracks, not the greatest length: a track of 3 s
    // that starts at 2 s counts as 5 s.
    MediaTime longest = MediaTime::invalid();
    for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
        AVStream* st = ctx_->streams[i];
        AVCodecParameters* par = st->codecpar;
        AssetTrack t;
        t.streamIndex = static_cast<int>(i);
        // A stream without a positive id gets its index plus one, so stream 0 becomes track 1 and
        // no track has the ID 0.
        t.trackID = st->id > 0 ? st->id : static_cast<int>(i) + 1;
        t.codec = avcodec_get_name(par->codec_id);
        t.estimatedDataRate = par->bit_rate;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            t.mediaType = MediaType::Video;
            // The size saved by open() is used only when reading the stream information left none.
            // A stream found during that reading has no saved size, hence the check of the index.
            const bool known = par->width > 0 && par->height > 0;
            const auto [width, height] = known || i >= declaredSizes_.size() ? std::pair{par->width, par->height}
                                                                              : declaredSizes_[i];
            t.naturalSize = {double(width), double(height)};
            t.preferredTransform = displayTransform(st);
            // The average rate is preferred and r_frame_rate fills in when there is none.
            // 30000/1001 gives about 29.97 pictures a second and a shortest duration of 1001/30000
            // s.
            AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
            if (rate.num > 0 && rate.den > 0) {
                t.nominalFrameRate = static_cast<float>(av_q2d(rate));
                t.minFrameDuration = MediaTime::make(rate.den, rate.num);
            }
            t.hasReorderedFrames = par->video_delay > 0;
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            t.mediaType = MediaType::Audio;
            t.sampleRate = par->sample_rate;
            t.channelCount = par->ch_layout.nb_channels;
        }
        MediaTime start = st->start_time != AV_NOPTS_VALUE ? mediaTime(st->start_time, st->time_base)
                                                             : MediaTime::zero();
        MediaTime duration = st->duration != AV_NOPTS_VALUE && st->duration > 0
                                 ? mediaTime(st->duration, st->time_base)
                                 : MediaTime::invalid();
        // A track without a length of its own takes that of the container, which FFmpeg gives in
        // units of AV_TIME_BASE, not in the stream's time base.
        if (!duration.isValid() && ctx_->duration != AV_NOPTS_VALUE && ctx_->duration > 0)
            duration = MediaTime::make(ctx_->duration, AV_TIME_BASE);
        // A negative start is raised to zero while the duration stays as it is, so the track's end
        // moves later by the same amount.
        if (start.isNumeric() && start < MediaTime::zero()) start = MediaTime::zero();
        t.timeRange = {start, duration.isValid() ? duration : MediaTime::zero()};
        if (t.mediaType != MediaType::Other && duration.isValid()) longest = maximum(longest, t.timeRange.end());
        info->tracks.push_back(std::move(t));
    }
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(ctx_->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        info->metadata.push_back({commonMetadataKey(entry->key), entry->value});
    if (longest.isValid())
        info->duration = longest;
    else if (ctx_->duration != AV_NOPTS_VALUE && ctx_->duration > 0)
        info->duration = MediaTime::make(ctx_->duration, AV_TIME_BASE);
    return info;
}

// Without a hook the reader does not give up.
bool Demuxer::givenUp() const { return hooks_.interrupted && hooks_.interrupted(); }

// Besides FFmpeg's own results this returns EAGAIN when the byte source has nothing to give for
// now and AVERROR_EXIT when the hook gave up. stalled_ is cleared first because it would otherwise
// still tell of an earlier call.
int Demuxer::read(AVPacket* packet) {
    stalled_ = false;
    // A reader that gives up does so between packets (see interruptCallback).
    if (givenUp()) return AVERROR_EXIT;
    int r = av_read_frame(ctx_, packet);
    // The container's reader may report a stall as some other error; the flag set by readSource
    // tells the real cause.
    if (r < 0 && stalled_) return AVERROR(EAGAIN);
    if (r >= 0 && (packet->flags & AV_PKT_FLAG_CORRUPT) && (stalled_ || givenUp())) {
        // Cut short by the reader itself (a network read given up, a source with nothing
        // more to give), not damaged: no decoder gets it.
        av_packet_unref(packet);
        return stalled_ ? AVERROR(EAGAIN) : AVERROR_EXIT;
    }
    return r;
}

int Demuxer::seek(int streamIndex, int64_t ts) {
    stalled_ = false;
    // The allowed range ends at ts, which is also the target, so the seek aims at a point at or
    // before ts and not after it.
    return avformat_seek_file(ctx_, streamIndex, std::numeric_limits<int64_t>::min(), ts, ts, 0);
}

// For a byte source this is how far FFmpeg has fetched, which may be ahead of what it has used by
// the contents of its buffer. For an address, a seek by 0 from the current place gives the
// position without moving.
int64_t Demuxer::position() const {
    if (source_) return sourcePos_;
    return ctx_ && ctx_->pb ? avio_seek(ctx_->pb, 0, SEEK_CUR) : 0;
}

// Finds an input cut short before its packets are read: in 1000 bytes an index entry at 900 with
// 200 bytes passes the end, one with 100 bytes just fits. Without an index or a known size the
// answer is false.
bool Demuxer::indexPastEnd(int streamIndex) const {
    AVStream* st = stream(streamIndex);
    if (!st || !ctx_->pb) return false;
    const int64_t size = avio_size(ctx_->pb);
    if (size <= 0) return false;
    const int entries = avformat_index_get_entries_count(st);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (e && e->pos >= 0 && e->pos + e->size > size) return true;
    }
    return false;
}

int Demuxer::readSource(void* opaque, uint8_t* buffer, int size) {
    auto* d = static_cast<Demuxer*>(opaque);
    for (;;) {
        // A short read is fine, since FFmpeg asks again for the rest; sourcePos_ moves on by what
        // was really delivered.
        int r = d->source_->readAt(d->sourcePos_, buffer, size);
        if (r == ByteSource::kWouldBlock) {
            // A hook that returns true has the same position tried again. With no hook, or when it
            // returns false, the read ends as a stall, which read() and open() recognise by the
            // flag.
            if (d->hooks_.waitForData && d->hooks_.waitForData()) continue;
            d->stalled_ = true;
            return AVERROR(EAGAIN);
        }
        // A source says "end" with 0, but FFmpeg expects AVERROR_EOF for it from a read callback.
        if (r == 0) return AVERROR_EOF;
        if (r < 0) return AVERROR(EIO);
        d->sourcePos_ += r;
        return r;
    }
}

// Only moves sourcePos_; the next readSource takes its bytes from there. With 1000 bytes, SEEK_END
// and an offset of -200 lead to 800, and a target before the beginning becomes 0.
int64_t Demuxer::seekSource(void* opaque, int64_t offset, int whence) {
    auto* d = static_cast<Demuxer*>(opaque);
    int64_t size = d->source_->size();
    // AVSEEK_FORCE is a flag added to the origin and has to be masked off before comparing.
    // AVSEEK_SIZE only asks for the size and moves nothing.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size >= 0 ? size : AVERROR(ENOSYS);
    case SEEK_SET: d->sourcePos_ = offset; break;
    case SEEK_CUR: d->sourcePos_ += offset; break;
    case SEEK_END:
        if (size < 0) return AVERROR(ENOSYS);
        d->sourcePos_ = size + offset;
        break;
    default: return AVERROR(EINVAL);
    }
    if (d->sourcePos_ < 0) d->sourcePos_ = 0;
    return d->sourcePos_;
}

int Demuxer::interruptCallback(void* opaque) {
    auto* d = static_cast<Demuxer*>(opaque);
    // FFmpeg asks this before every read of its input, also in the middle of a packet,
    // which it then hands on cut short (flagged corrupt, and decoded as it is by the
    // reader of the stream information: "Packet corrupt", "Invalid NAL unit size"), or
    // in the middle of a seek ("partial file"). A file or a source of bytes in memory
    // never blocks for long: its reads are never broken off, and a reader that gives up
    // does so between them (open, read). Only a network read, which may wait for a long
    // time, is.
    if (!d->interruptsReads_) return 0;
    return d->givenUp() ? 1 : 0;
}

// ---- Decoder ---------------------------------------------------------------------------

namespace {
// Video decoders opened on this thread (videoDecodersOpenedOnThisThread).
thread_local uint64_t t_videoDecodersOpened = 0;

// What a decoder of large pictures held (100 MB and more of pictures and buffers, freed on
// its own threads) goes back to the system: the C library keeps memory a thread freed in
// that thread's arena, and blocks of a size freed before in its heap, for later use, so
// that each 4K edit screen opened after another one kept tens of MB more (278, 310 and
// 333 MB for a first, second and third opening). Trimming takes a few milliseconds: not
// on the main thread.
void giveBackFreedMemory() {
    if (!dispatch::isMainThread()) {
        malloc_trim(0);
        return;
    }
    // The application context's end joins the threads and frees what they kept anyway.
    if (AppContext* context = AppContext::inForce(); context && !context->isEnding())
        dispatch::global().async([] { malloc_trim(0); });
}
}  // namespace

// The stream is needed only during this call: its parameters and time base are copied into the
// decoder.
std::unique_ptr<Decoder> Decoder::open(AVStream* stream, int threads, MediaError* error) {
    auto fail = [&](MediaError e) -> std::unique_ptr<Decoder> {
        if (error) *error = std::move(e);
        return nullptr;
    };
    if (!stream) return fail(MediaError::make(MediaErrorNoSuchTrack, "no such stream"));
    const AVCodecParameters* par = stream->codecpar;
    const VideoSizeLimit limit = videoSizeLimit();
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && !limit.allows(par->width, par->height))
        return fail(tooLargeError(par->width, par->height, limit));
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return fail(MediaError::make(MediaErrorUnsupported, "no decoder for this stream"));
    std::unique_ptr<Decoder> d(new Decoder);
    d->ctx_ = avcodec_alloc_context3(codec);
    if (!d->ctx_) return fail(MediaError::ffmpeg(AVERROR(ENOMEM), "allocating the decoder"));
    int r = avcodec_parameters_to_context(d->ctx_, stream->codecpar);
    if (r < 0) return fail(MediaError::ffmpeg(r, "configuring the decoder"));
    // Gives the decoder the unit of the packets' timestamps, which it needs when it has to compute
    // with them.
    d->ctx_->pkt_timebase = stream->time_base;
    // Whatever a later packet claims, no picture is made larger than the limit.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) d->ctx_->max_pixels = limit.maxPixels;
    // A count of 0 leaves the choice to FFmpeg. With exactly one thread, clearing the type rules
    // out both frame and slice threading.
    d->ctx_->thread_count = threads;
    if (threads == 1) d->ctx_->thread_type = 0;
    d->timeBase_ = stream->time_base;
    r = avcodec_open2(d->ctx_, codec, nullptr);
    if (r < 0) return fail(MediaError::ffmpeg(r, "opening the decoder"));
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) ++t_videoDecodersOpened;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && isLargeVideo(par->width, par->height)) {
        // Set only after the decoder has opened, so that the destructor takes back exactly what
        // was counted here and a failed open counts nothing.
        d->large_ = true;
        countLargeDecoder(1);
    }
    return d;
}

Decoder::~Decoder() {
    // Freed before the trim below, which can only give back memory that is already free.
    avcodec_free_context(&ctx_);
    if (!large_) return;
    countLargeDecoder(-1);
    giveBackFreedMemory();
}

// When this returns EAGAIN, receive() has to take frames out before the same packet is sent again.
// A null packet begins the draining, after which flush() is needed before new packets.
int Decoder::send(const AVPacket* packet) { return avcodec_send_packet(ctx_, packet); }
int Decoder::receive(AVFrame* frame) { return avcodec_receive_frame(ctx_, frame); }
void Decoder::flush() { avcodec_flush_buffers(ctx_); }

// ---- metadata keys -----------------------------------------------------------------------

namespace {

// Common key, then the name FFmpeg's QuickTime/MP4 muxer and demuxer give it.
constexpr std::pair<const char*, const char*> kMetadataKeys[] = {
    {MetadataKey::kCreationDate, "date"}, {MetadataKey::kLocation, "location"},
    {MetadataKey::kMake, "make"},         {MetadataKey::kModel, "model"},
    {MetadataKey::kTitle, "title"},       {MetadataKey::kDescription, "description"},
    {MetadataKey::kComment, "comment"},   {MetadataKey::kAuthor, "author"},
    {MetadataKey::kCopyright, "copyright"},
};

}  // namespace

// A key missing from the table is passed through unchanged, here and in commonMetadataKey, so
// unknown metadata keeps its own name in both directions.
std::string containerMetadataKey(const std::string& commonKey) {
    for (const auto& [common, container] : kMetadataKeys) {
        if (commonKey == common) return container;
    }
    return commonKey;
}

std::string commonMetadataKey(const std::string& containerKey) {
    for (const auto& [common, container] : kMetadataKeys) {
        if (containerKey == container) return common;
    }
    return containerKey;
}

// ---- VideoConverter --------------------------------------------------------------------

VideoConverter::~VideoConverter() {
    if (sws_) sws_freeContext(sws_);
}

// Converts the frame, or the region of it, to width x height; if either is not positive, the size
// of the converted part is used. The pool serves only when its buffers have exactly the output
// size, otherwise a new buffer is made. Null means that nothing was converted.
PixelBufferPtr VideoConverter::toBGRA(const AVFrame* frame, int width, int height, PixelBufferPool* pool,
                                      const Rect& region) {
    if (!frame || frame->width <= 0 || frame->height <= 0) return nullptr;
    // The part converted: its planes start at the region's top left (whole chroma samples).
    const uint8_t* planes[4] = {frame->data[0], frame->data[1], frame->data[2], frame->data[3]};
    int srcW = frame->width, srcH = frame->height;
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    // The region is ignored and the whole frame converted where a plane's start cannot be moved by
    // whole bytes per pixel: bit-packed, palette and hardware formats.
    if (!region.isEmpty() && described &&
        !(described->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL))) {
        // The corner is rounded down to a whole chroma sample, since luma and chroma would
        // otherwise start at different places: with chroma halved, x = 101 becomes 100.
        const int alignX = 1 << described->log2_chroma_w, alignY = 1 << described->log2_chroma_h;
        const int x = std::clamp(int(region.x()) / alignX * alignX, 0, frame->width - 1);
        const int y = std::clamp(int(region.y()) / alignY * alignY, 0, frame->height - 1);
        srcW = std::clamp(int(region.width()), 1, frame->width - x);
        srcH = std::clamp(int(region.height()), 1, frame->height - y);
        for (int c = 0; c < described->nb_components; ++c) {
            const AVComponentDescriptor& comp = described->comp[c];
            // The first component met in a plane moves that plane's start.
            bool first = true;
            for (int e = 0; e < c; ++e) first &= described->comp[e].plane != comp.plane;
            if (!first || !frame->data[comp.plane]) continue;
            const bool chroma = (c == 1 || c == 2) && !(described->flags & AV_PIX_FMT_FLAG_RGB);
            const int sx = chroma ? described->log2_chroma_w : 0, sy = chroma ? described->log2_chroma_h : 0;
            // For x = 100 and y = 50 in planar 8-bit 4:2:0, luma starts 50 rows and 100 bytes
            // further on, chroma 25 rows and 50 bytes. Where U and V share a plane the step is 2,
            // which makes it 100 bytes again.
            planes[comp.plane] = frame->data[comp.plane] + ptrdiff_t(y >> sy) * frame->linesize[comp.plane] +
                                 ptrdiff_t(x >> sx) * comp.step;
        }
    }
    if (width <= 0 || height <= 0) {
        width = srcW;
        height = srcH;
    }
    PixelBufferPtr out = pool && pool->width() == width && pool->height() == height
                             ? pool->makeBuffer()
                             : PixelBuffer::create(PixelFormat::BGRA, width, height);
    if (!out) return nullptr;
    bool sameSize = width == srcW && height == srcH;
    // Kept only to be compared: the next call may free this context and return another.
    SwsContext* before = sws_;
    // The context is reused while sizes, formats and filter stay the same. At equal size the point
    // filter is enough, as no pixels need blending.
    sws_ = sws_getCachedContext(sws_, srcW, srcH, static_cast<AVPixelFormat>(frame->format), width, height,
                                AV_PIX_FMT_BGRA, sameSize ? SWS_POINT : SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws_) return nullptr;
    // Anything not marked BT.709, unmarked frames included, is converted with the BT.601
    // coefficients.
    int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    bool fullRange = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P;
    // Setting the colour details rebuilds tables: only when they change.
    if (sws_ != before || space != space_ || fullRange != fullRange_) {
        // Brightness 0, contrast and saturation 1.0 (1 << 16 in 16.16 fixed point) leave the
        // picture's levels unchanged.
        sws_setColorspaceDetails(sws_, sws_getCoefficients(space), fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        space_ = space;
        fullRange_ = fullRange;
    }
    uint8_t* dst[4] = {out->data(0), nullptr, nullptr, nullptr};
    int dstStride[4] = {out->bytesPerRow(0), 0, 0, 0};
    // The frame's own line sizes are right for a region too: moving a plane's start does not
    // change the distance between its rows.
    int rows = sws_scale(sws_, planes, frame->linesize, 0, srcH, dst, dstStride);
    if (rows <= 0) return nullptr;
    // From a format without alpha, the alpha written is 255 everywhere.
    out->setOpaque(described && !(described->flags & AV_PIX_FMT_FLAG_ALPHA));
    ++conversions_;
    return out;
}

// ---- AudioConverter --------------------------------------------------------------------

AudioConverter::AudioConverter(int sampleRate, int channels, SampleFormat format)
    : rate_(sampleRate), channels_(channels), format_(format) {}

AudioConverter::~AudioConverter() {
    if (!swr_) return;  // nothing made (the layout is set with the resampler)
    swr_free(&swr_);
    av_channel_layout_uninit(&inLayout_);
}

// One frame is one sample for every channel: stereo takes 8 bytes as Float32 and 4 as 16-bit
// samples.
int AudioConverter::bytesPerFrame() const {
    return channels_ * (format_ == SampleFormat::Float32 ? 4 : 2);
}

// Keeps the resampler while rate, sample format and channel layout compare equal to those it was
// made for, and otherwise makes a new one. After a failure swr_ is null again.
bool AudioConverter::configure(const AVFrame* frame) {
    if (swr_ && frame->sample_rate == inRate_ && frame->format == inFormat_ &&
        av_channel_layout_compare(&frame->ch_layout, &inLayout_) == 0)
        return true;
    swr_free(&swr_);
    av_channel_layout_uninit(&inLayout_);
    AVChannelLayout out;
    av_channel_layout_default(&out, channels_);
    AVChannelLayout in;
    // A frame that gives only a channel count gets FFmpeg's default layout for it, such as stereo
    // for 2, as mixing needs to know which channel is which.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, frame->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&in, &frame->ch_layout);
    AVSampleFormat outFormat = format_ == SampleFormat::Float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    int r = swr_alloc_set_opts2(&swr_, &out, outFormat, rate_, &in, static_cast<AVSampleFormat>(frame->format),
                                frame->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (r < 0 || swr_init(swr_) < 0) {
        av_channel_layout_uninit(&in);
        swr_free(&swr_);
        return false;
    }
    // The struct copy hands the layout over to inLayout_, so `in` is not released here as it is on
    // the failure path.
    inLayout_ = in;
    inRate_ = frame->sample_rate;
    inFormat_ = frame->format;
    return true;
}

// Appends to `out` and returns the number of frames added, or a negative error with `out` as it
// was. A null frame drains what the resampler still holds back, which gives 0 if none was made
// yet.
int AudioConverter::convert(const AVFrame* frame, std::vector<uint8_t>& out) {
    if (frame && !configure(frame)) return AVERROR(EINVAL);
    if (!swr_) return 0;
    int inSamples = frame ? frame->nb_samples : 0;
    int capacity = swr_get_out_samples(swr_, inSamples);
    if (capacity <= 0) return 0;
    size_t old = out.size();
    // The capacity is an upper bound that includes samples held back, so the vector grows to it
    // and is cut to the real count afterwards. In stereo Float32 a capacity of 1100 adds 8800
    // bytes, and 1024 frames written leave 8192.
    out.resize(old + static_cast<size_t>(capacity) * bytesPerFrame());
    // Taken after the resize, which may have moved the storage.
    uint8_t* dst = out.data() + old;
    int n = swr_convert(swr_, &dst, capacity, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                        inSamples);
    if (n < 0) {
        out.resize(old);
        return n;
    }
    out.resize(old + static_cast<size_t>(n) * bytesPerFrame());
    return n;
}

// Drops the resampler together with the samples it still holds, so that sound from before a jump
// does not run into what follows; the next frame makes a new one.
void AudioConverter::reset() {
    if (swr_) {
        swr_free(&swr_);
        av_channel_layout_uninit(&inLayout_);
    }
    inRate_ = 0;
    inFormat_ = -1;
}

// ---- transforms ------------------------------------------------------------------------

namespace {

bool isUnit(double v) { return v == 0 || v == 1 || v == -1; }

bool isQuarterTurnOrMirror(const AffineTransform& t) {
    return isUnit(t.a) && isUnit(t.b) && isUnit(t.c) && isUnit(t.d) && std::abs(t.a * t.d - t.b * t.c) == 1;
}

}  // namespace

// The translation is left out, as it does not change the size. 1920x1080 under a quarter turn
// gives 1080x1920.
Size transformedSize(Size size, const AffineTransform& t) {
    Rect r = AffineTransform{t.a, t.b, t.c, t.d, 0, 0}.apply(Rect{0, 0, size.width, size.height});
    return {std::round(r.width()), std::round(r.height())};
}

// The size, in the picture's own axes, at which it still covers `fill` once turned; it is not
// enlarged. 1920x1080 with a quarter turn and a view of 540x540 is shown as 1080x1920, the scale
// is the larger of 0.5 and 0.28, and the result is 960x540.
Size fillingSize(Size size, Size fill, const AffineTransform& t) {
    if (fill.width <= 0 || fill.height <= 0 || size.width <= 0 || size.height <= 0) return size;
    const Size shown = transformedSize(size, t);
    const double scale = std::max(fill.width / shown.width, fill.height / shown.height);
    if (!(scale < 1)) return size;
    // Rounded up, so that the picture still covers the view.
    return {std::max(1.0, std::ceil(size.width * scale - 1e-9)), std::max(1.0, std::ceil(size.height * scale - 1e-9))};
}

// Scaling comes before turning, so that fewer pixels have to be turned. 4000x3000 under a quarter
// turn is shown as 3000x4000; a maximum of 1000x1000 gives the scale 0.25, a conversion to
// 1000x750 and a final picture of 750x1000. A maximum of 0 sets no limit in that direction.
PixelBufferPtr stillPicture(const AVFrame* frame, const AffineTransform& turn, Size maximumSize, Size fill,
                            VideoConverter& converter) {
    // The output size: the frame (turned) fitted into the maximum size, then to the fill.
    const Size shown = transformedSize({double(frame->width), double(frame->height)}, turn);
    double scale = 1;
    if (maximumSize.width > 0) scale = std::min(scale, maximumSize.width / shown.width);
    if (maximumSize.height > 0) scale = std::min(scale, maximumSize.height / shown.height);
    int w = frame->width, h = frame->height;
    if (scale < 1) {
        w = std::max(1, static_cast<int>(std::lround(frame->width * scale)));
        h = std::max(1, static_cast<int>(std::lround(frame->height * scale)));
    }
    const Size filled = fillingSize({double(w), double(h)}, fill, turn);
    PixelBufferPtr picture = converter.toBGRA(frame, static_cast<int>(filled.width), static_cast<int>(filled.height));
    return picture ? applyTransform(picture, turn) : nullptr;
}

// The central part with the view's shape. For an upright 1920x1080 picture and a view of 300x300
// the height limits it: the part is 1080x1080 at x = 420.
Rect fillingCrop(Size size, Size fill, const AffineTransform& t) {
    const Rect whole{{0, 0}, size};
    if (fill.width <= 0 || fill.height <= 0 || size.width <= 0 || size.height <= 0) return whole;
    const Size shown = transformedSize(size, t);
    // If the view is as large as the shown picture in either direction, or larger, nothing is cut
    // off.
    if (!(std::max(fill.width / shown.width, fill.height / shown.height) < 1)) return whole;
    // The view's shape in the upright picture, then back in the picture's own axes.
    double w = shown.width, h = shown.height;
    if (w * fill.height > h * fill.width)
        w = h * fill.width / fill.height;
    else
        h = w * fill.height / fill.width;
    const bool turned = size.width != shown.width;
    if (turned) std::swap(w, h);
    // Whole even pixels, rounded out: the part never shows less than the view.
    auto even = [](double v, double most) { return std::min(most, 2 * std::ceil(v / 2 - 1e-9)); };
    // A width of 405 becomes 406; the picture's own size, which may be odd, is the upper bound.
    w = even(w, size.width);
    h = even(h, size.height);
    // Halves the margin and rounds down to an even start, which suits the whole chroma samples
    // toBGRA needs: a margin of 846 gives 422 and not 423.
    const double x = 2 * std::floor((size.width - w) / 4), y = 2 * std::floor((size.height - h) / 4);
    return {{x, y}, {w, h}};
}

// Gives the part to read and the size to scale it to, which belong together as the region, width
// and height of toBGRA.
FilledPicture filledPicture(Size size, Size fill, bool crop, const AffineTransform& t) {
    FilledPicture out;
    out.part = crop ? fillingCrop(size, fill, t) : Rect{{0, 0}, size};
    const Size filled = fillingSize(out.part.size, fill, t);
    // When the part is made narrower its width is rounded up to an even number, 271 to 272, but
    // not beyond the part itself.
    out.width = filled.width < out.part.width() ? std::min(int(out.part.width()), (int(filled.width) + 1) / 2 * 2)
                                                : int(filled.width);
    out.height = int(filled.height);
    return out;
}

// When there is nothing to turn, or the transform is not of a kind handled here, the caller gets
// the same picture back and not a copy. The same happens when no output buffer can be made, so a
// picture that was given does not turn into null.
PixelBufferPtr applyTransform(const PixelBufferPtr& picture, const AffineTransform& t) {
    if (!picture || picture->format() != PixelFormat::BGRA || t.isIdentity() || !isQuarterTurnOrMirror(t) ||
        (t.a == 1 && t.d == 1))
        return picture;
    int w = picture->width(), h = picture->height();
    int a = static_cast<int>(t.a), b = static_cast<int>(t.b), c = static_cast<int>(t.c), d = static_cast<int>(t.d);
    // Pixel (x, y) goes to (a x + c y, b x + d y), shifted so that the result starts at 0.
    int outW = b != 0 ? h : w;
    int outH = b != 0 ? w : h;
    // The shifts bring negative coordinates back to 0. For a = 0, b = 1, c = -1, d = 0 on a 4x3
    // picture the result is 3x4 and offX is 2: pixel (0, 0) goes to (2, 0) and pixel (3, 2) to (0,
    // 3).
    int offX = (a < 0 ? w - 1 : 0) + (c < 0 ? h - 1 : 0);
    int offY = (b < 0 ? w - 1 : 0) + (d < 0 ? h - 1 : 0);
    auto out = PixelBuffer::create(PixelFormat::BGRA, outW, outH);
    if (!out) return picture;
    out->setOpaque(picture->isOpaque());
    const uint8_t* src = picture->data(0);
    uint8_t* dst = out->data(0);
    int ss = picture->bytesPerRow(0), ds = out->bytesPerRow(0);
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * ss);
        for (int x = 0; x < w; ++x) {
            int X = a * x + c * y + offX;
            int Y = b * x + d * y + offY;
            std::memcpy(dst + static_cast<size_t>(Y) * ds + static_cast<size_t>(X) * 4, &row[x], 4);
        }
    }
    return out;
}

// A stream without a display matrix, or with one too short for nine values, gives the default
// transform.
AffineTransform displayTransform(const AVStream* stream) {
    if (!stream) return {};
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t)) return {};
    int32_t m[9];
    std::memcpy(m, data, sizeof m);
    // 16.16 fixed point: a stored 65536 is 1.0 and -65536 is -1.0.
    auto fixed = [](int32_t v) { return static_cast<double>(v) / 65536.0; };
    // The third value of each row is left out: it belongs to the perspective part, which an affine
    // transform does not have.
    AffineTransform t{fixed(m[0]), fixed(m[1]), fixed(m[3]), fixed(m[4]), fixed(m[6]), fixed(m[7])};
    // Snap values within rounding of the fixed-point format.
    for (double* v : {&t.a, &t.b, &t.c, &t.d}) {
        // A stored 65535 reads as 0.99998 and becomes 1 here; the exact comparisons in isUnit
        // would otherwise refuse the turn.
        if (std::abs(*v - std::round(*v)) < 1e-4) *v = std::round(*v);
    }
    return t;
}

}  // namespace kit::media::detail

namespace kit::media {
// Both counters only grow and belong to the calling thread, so a caller compares the values before
// and after its work; what other threads open does not show.
uint64_t videoDecodersOpenedOnThisThread() { return detail::t_videoDecodersOpened; }
uint64_t demuxersOpenedOnThisThread() { return detail::t_demuxersOpened; }
}  // namespace kit::media
