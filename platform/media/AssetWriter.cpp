/*
 * Encodes pictures and sound, or copies stored packets, into a MOV, MP4 or M4A file through
 * FFmpeg. An input hands its samples to its own Encoder, which turns them into packets and passes
 * these to the one Muxer that the writer's inputs share. The Muxer parks packets until the tracks
 * have announced their formats or finished, then writes the header and interleaves the packets.
 * Inputs are added first, then come startWriting, the session start, the appends and
 * finishWriting. Appends to an input are serialised by its mutex, the file by the Muxer's. Errors
 * end in the writer's Failed status.
 */
#include "platform/media/AssetWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "platform/foundation/Files.h"
#include "platform/media/detail/FFmpeg.h"
#include "platform/media/MediaLibraries.h"
#include "platform/media/detail/FFmpegCalls.h"


namespace kit::media {

namespace {

using detail::FramePtr;
using detail::makeFrame;
using detail::makePacket;
using detail::PacketPtr;

// Video times in the file: 1/90000 s holds 24, 25, 30, 50 and 60 fps exactly.
constexpr AVRational kVideoTimeBase{1, 90000};
// What may wait in memory before the file is laid out (an input that never starts).
constexpr size_t kMaxPendingBytes = 16 << 20;

// Rounds to the nearest tick of `tb`, going through seconds as a double: 1/30 s at 1/90000 gives
// 3000, and 0.5 s at 1/44100 gives 22050. The time must be numeric, so callers test that first.
int64_t toTicks(const MediaTime& t, AVRational tb) {
    return static_cast<int64_t>(std::llround(t.seconds() * tb.den / tb.num));
}

std::string pathOf(const std::string& address) {
    constexpr std::string_view scheme = "file://";
    if (address.compare(0, scheme.size(), scheme) == 0) return address.substr(scheme.size());
    return address;
}

// These are FFmpeg's names for its muxers; "ipod" is the one that writes M4A files.
const char* muxerName(FileType type) {
    switch (type) {
    case FileType::QuickTimeMovie: return "mov";
    case FileType::MPEG4: return "mp4";
    case FileType::AppleM4A: return "ipod";
    }
    return "mov";
}

// Null for Auto means that no profile option is set, which leaves the choice to x264.
const char* profileName(VideoProfile p) {
    switch (p) {
    case VideoProfile::Baseline: return "baseline";
    case VideoProfile::Main: return "main";
    case VideoProfile::High: return "high";
    case VideoProfile::Auto: break;
    }
    return nullptr;
}

AVPixelFormat avFormatOf(PixelFormat f) {
    switch (f) {
    case PixelFormat::BGRA: return AV_PIX_FMT_BGRA;
    case PixelFormat::NV12: return AV_PIX_FMT_NV12;
    case PixelFormat::I420: return AV_PIX_FMT_YUV420P;
    }
    return AV_PIX_FMT_NONE;
}

struct Rect2 {
    int x = 0, y = 0, w = 0, h = 0;
};

// Where a picture of `w` x `h` goes in an output of `ow` x `oh`: the part of the source
// used and the part of the output filled (even coordinates, as 4:2:0 needs).
void fitRects(ScalingMode mode, int w, int h, int ow, int oh, Rect2& src, Rect2& dst) {
    // Rounds to the nearest even number: 607.5 gives 608, and 5 gives 6.
    auto even = [](double v) { return static_cast<int>(std::lround(v / 2)) * 2; };
    src = {0, 0, w, h};
    dst = {0, 0, ow, oh};
    // Cross-multiplying compares the shapes without rounding: for 1920x1080 into 1280x720 both
    // products are 1382400. Equal shapes, like plain Resize, use the whole source and the whole
    // output.
    if (mode == ScalingMode::Resize || (w * oh == h * ow)) return;
    if (mode == ScalingMode::ResizeAspectFill) {
        // The larger scale covers the output, and the source loses what sticks out. 1920x1080 into
        // 1080x1080 gives s = 1, so a 1080x1080 part is taken from x = 420. The limits keep the
        // part at 2 pixels or more, yet inside the source.
        double s = std::max(double(ow) / w, double(oh) / h);
        src.w = std::min(w, std::max(2, even(ow / s)));
        src.h = std::min(h, std::max(2, even(oh / s)));
        src.x = ((w - src.w) / 2) & ~1;
        src.y = ((h - src.h) / 2) & ~1;
    } else {
        // The smaller scale fits the whole source in, which leaves bars. 1920x1080 into 1080x1080
        // gives s = 0.5625, so the picture fills 1080x608 from y = 236.
        double s = std::min(double(ow) / w, double(oh) / h);
        dst.w = std::min(ow, std::max(2, even(w * s)));
        dst.h = std::min(oh, std::max(2, even(h * s)));
        dst.x = ((ow - dst.w) / 2) & ~1;
        dst.y = ((oh - dst.h) / 2) & ~1;
    }
}

}  // namespace

// ---- the muxer ------------------------------------------------------------------------

struct AssetWriter::Muxer {
    // A track is Waiting until its format is known, and that holds back the header. It becomes
    // Finished from either other state, so an input that ends without a sample does not block the
    // file.
    enum class TrackState { Waiting, Ready, Finished };
    struct Track {
        MediaType type = MediaType::Other;
        AffineTransform transform;
        TrackState state = TrackState::Waiting;
        // Owned copy of the format the input announced; it stays null for a track that finished
        // without a sample, and such a track is left out of the file.
        AVCodecParameters* par = nullptr;
        // The unit of the packets the input hands in. The stream's own unit may differ once the
        // header is written.
        AVRational timeBase{1, 1};
        // Belongs to `ctx` and dies with it. It is null before the header and for tracks left out
        // of the file.
        AVStream* stream = nullptr;
        PacketPtr held;  // the last packet, whose duration the next one decides
        bool refused = false;  // started after the file was laid out
        ~Track() {
            if (par) avcodec_parameters_free(&par);
        }
    };
    struct Pending {
        int track;
        PacketPtr packet;
    };

    // Guards the muxer's state. ready, write and finished take it themselves; the functions ending
    // in Locked, and fail, expect the caller to hold it. It is not recursive, so code running
    // under it must not call those three.
    std::mutex mutex;
    AVFormatContext* ctx = nullptr;
    std::vector<std::unique_ptr<Track>> tracks;
    std::vector<Pending> pending;
    size_t pendingBytes = 0;
    // Set when laying out begins, not when it succeeds, so a failed header is not tried again.
    bool headerWritten = false;
    bool closed = false;
    MediaTime sessionStart = MediaTime::zero();
    MediaTime sessionEnd = MediaTime::invalid();
    std::vector<MetadataItem> metadata;
    bool faststart = false;
    std::function<void(const MediaError&)> onError;

    ~Muxer() { close(false); }

    // Does nothing once `ctx` is null, so it can be called repeatedly. FFmpeg allows a trailer
    // only after a successful header; a failed header has already closed the context through fail,
    // so it cannot get that far. Without a trailer an MP4 or MOV has no index and cannot be
    // played.
    void close(bool trailer) {
        if (!ctx) return;
        if (trailer && headerWritten) {
            int r = av_write_trailer(ctx);
            if (r < 0 && onError) onError(MediaError::ffmpeg(r, "completing the file"));
        }
        avio_closep(&ctx->pb);
        avformat_free_context(ctx);
        ctx = nullptr;
        closed = true;
    }

    // Every track has its format or is finished: the file can be laid out.
    bool allKnown() const {
        return std::all_of(tracks.begin(), tracks.end(), [](const auto& t) { return t->state != TrackState::Waiting; });
    }

    // Runs when the last waiting track becomes known, when too much is pending, or at the latest
    // from finishWriting. It creates the streams, writes the header, replays the parked packets
    // and then releases the last packets of tracks already finished.
    void writeHeaderLocked() {
        if (headerWritten || !ctx) return;
        // Set before the replay below, since writeLocked would otherwise park the same packets
        // again.
        headerWritten = true;
        for (auto& t : tracks) {
            // Streams cannot be added after the header, so a track whose format is still unknown
            // is shut out for good: ready later returns false for it and write drops its packets.
            if (t->state == TrackState::Waiting) {
                t->refused = true;
                continue;
            }
            if (!t->par) continue;  // finished without a sample
            AVStream* st = avformat_new_stream(ctx, nullptr);
            if (!st || avcodec_parameters_copy(st->codecpar, t->par) < 0) {
                fail(MediaError::ffmpeg(AVERROR(ENOMEM), "adding a track"));
                return;
            }
            // A tag taken over from another container may not suit this one; zero lets the muxer
            // pick its own.
            st->codecpar->codec_tag = 0;
            // This is a request: avformat_write_header may choose another unit, which is why
            // emitLocked rescales.
            st->time_base = t->timeBase;
            if (t->type == MediaType::Video && !t->transform.isIdentity()) {
                auto* m = reinterpret_cast<int32_t*>(
                    av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
                if (m) {
                    // The display matrix holds 16.16 fixed-point numbers, so 1.0 becomes 65536,
                    // except for the last column, which is 2.30, where 1.0 is 1 << 30. A transform
                    // with a = 0, b = 1, c = -1, d = 0 starts with 0, 65536, 0, -65536.
                    auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536)); };
                    const AffineTransform& a = t->transform;
                    int32_t values[9] = {fixed(a.a), fixed(a.b), 0, fixed(a.c), fixed(a.d), 0,
                                         fixed(a.tx), fixed(a.ty), 1 << 30};
                    std::memcpy(m, values, sizeof values);
                }
            }
            t->stream = st;
        }
        // Reached when the tracks that count as known have all finished without a sample.
        if (ctx->nb_streams == 0) {
            fail(MediaError::make(MediaErrorInvalidState, "nothing was appended to the writer"));
            return;
        }
        for (const auto& item : metadata)
            av_dict_set(&ctx->metadata, detail::containerMetadataKey(item.key).c_str(), item.value.c_str(), 0);
        AVDictionary* options = nullptr;
        // Makes FFmpeg move the index ahead of the media when the trailer is written, so playback
        // can begin before the whole file has arrived.
        if (faststart) av_dict_set(&options, "movflags", "+faststart", 0);
        int r = avformat_write_header(ctx, &options);
        // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success
        // and failure alike.
        av_dict_free(&options);
        if (r < 0) {
            fail(MediaError::ffmpeg(r, "laying out the file"));
            return;
        }
        // The packets are replayed in order of arrival, which keeps the order within a track. If a
        // write fails on the way, `ctx` is null and emitLocked drops the rest.
        auto waiting = std::move(pending);
        pending.clear();
        pendingBytes = 0;
        for (auto& p : waiting) writeLocked(p.track, std::move(p.packet));
        // finished returned early for these tracks because there was no header yet, so their held
        // packet has to be released here.
        for (auto& t : tracks) {
            if (t->state == TrackState::Finished) flushHeldLocked(*t);
        }
    }

    // Writes a finished track's last packet, lasting up to the session's end.
    void flushHeldLocked(Track& t) {
        if (!t.held) return;
        // With the end at tick 90000, a last packet at 88500 lasting 3000 is cut to 1500. One
        // without a duration is stretched to the end, and one that stops earlier keeps its length.
        if (sessionEnd.isNumeric() && t.held->pts != AV_NOPTS_VALUE) {
            int64_t end = toTicks(sessionEnd - sessionStart, t.timeBase);
            if (end > t.held->pts && (t.held->duration <= 0 || t.held->pts + t.held->duration > end))
                t.held->duration = end - t.held->pts;
        }
        emitLocked(t, std::move(t.held));
    }

    // Reports first, then closes the file without a trailer. `ctx` is null afterwards, so callers
    // must return at once, and later packets are dropped instead of failing again.
    void fail(const MediaError& e) {
        if (onError) onError(e);
        close(false);
    }

    void emitLocked(Track& t, PacketPtr packet) {
        // `ctx` has to be tested first, because the stream pointers are dead once the context is
        // freed.
        if (!ctx || !t.stream) return;
        av_packet_rescale_ts(packet.get(), t.timeBase, t.stream->time_base);
        packet->stream_index = t.stream->index;
        // FFmpeg takes over the packet's data and may keep it for a while, so as to put the
        // tracks' packets in decode order. An error here can therefore concern an earlier packet.
        int r = av_interleaved_write_frame(ctx, packet.get());
        if (r < 0) fail(MediaError::ffmpeg(r, "writing a sample"));
    }

    // A packet is dropped, parked or exchanged for the held one. Each track runs one packet
    // behind, because a missing duration is known only when the next packet, or the session's end,
    // arrives.
    void writeLocked(int index, PacketPtr packet) {
        Track& t = *tracks[size_t(index)];
        // Nothing from the session's end on.
        if (sessionEnd.isNumeric() && packet->pts != AV_NOPTS_VALUE &&
            packet->pts >= toTicks(sessionEnd - sessionStart, t.timeBase))
            return;
        if (!headerWritten) {
            pendingBytes += size_t(packet->size);
            pending.push_back({index, std::move(packet)});
            // Lays the file out without the tracks still waiting, so that one silent input cannot
            // make the others pile up in memory.
            if (pendingBytes > kMaxPendingBytes) writeHeaderLocked();
            return;
        }
        if (t.held) {
            // Decode times are used because presentation times jump back and forth when pictures
            // are reordered. Packets with dts 3000 and 6000 give the first a duration of 3000; a
            // duration that came with the packet is kept.
            if (t.held->duration <= 0 && packet->dts != AV_NOPTS_VALUE && t.held->dts != AV_NOPTS_VALUE)
                t.held->duration = packet->dts - t.held->dts;
            emitLocked(t, std::move(t.held));
        }
        t.held = std::move(packet);
    }

    // ---- what the inputs call ----

    bool ready(int index, const AVCodecParameters* par, AVRational timeBase) {
        // Announces a track's format, once per track and before its first packet. False means that
        // the file was laid out without this track or is closed. The caller keeps ownership of
        // `par`, which is copied. The last track to announce writes the header on its own thread.
        std::lock_guard lock(mutex);
        Track& t = *tracks[size_t(index)];
        if (t.refused || !ctx) return false;
        t.par = avcodec_parameters_alloc();
        avcodec_parameters_copy(t.par, par);
        t.timeBase = timeBase;
        t.state = TrackState::Ready;
        if (allKnown()) writeHeaderLocked();
        return true;
    }

    void write(int index, PacketPtr packet) {
        std::lock_guard lock(mutex);
        if (!ctx || tracks[size_t(index)]->refused) return;
        writeLocked(index, std::move(packet));
    }

    void finished(int index) {
        // A repeated call has no effect. Finishing may be what the header was waiting for, so this
        // can lay the file out too.
        std::lock_guard lock(mutex);
        Track& t = *tracks[size_t(index)];
        if (t.state == TrackState::Finished) return;
        t.state = TrackState::Finished;
        if (!headerWritten) {
            // Laying the file out writes what waited, this track's last packet too.
            if (allKnown()) writeHeaderLocked();
            return;
        }
        flushHeldLocked(t);
    }
};

// ---- the encoders -----------------------------------------------------------------------

struct WriterInput::Encoder {
    // Borrowed from the writer, which the append calls keep alive while they run. The input may
    // outlive the writer, so the destructor must not touch this.
    AssetWriter::Muxer* muxer = nullptr;
    int index = -1;
    bool started = false;
    // The muxer turned the track away. Samples are then declined without an error, so the other
    // tracks carry on.
    bool refused = false;
    MediaError error;

    // Video.
    AVCodecContext* ctx = nullptr;
    SwsContext* sws = nullptr;
    int outWidth = 0, outHeight = 0;
    int64_t lastPts = INT64_MIN;  // pictures: of the last one sent; packets: the last dts
    // The encoder may hand pictures back in another order, so their lengths are looked up by time.
    // Entries are removed as packets come out.
    std::map<int64_t, int64_t> durations;  // of the pictures sent, by pts
    // The length of one picture at the expected rate, for pictures that come without a duration:
    // 90000 / 30 = 3000 ticks.
    int64_t fallbackDuration = 0;

    // Audio.
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    int inRate = 0, inChannels = 0;
    SampleFormat inFormat = SampleFormat::Float32;
    int64_t fifoStart = 0;    // sample number (output rate) of the first sample in the fifo
    // The sample number that follows the last one queued, or INT64_MIN before the first sound. It
    // equals fifoStart plus what the fifo holds, and enqueue and encodeFifo must keep it so.
    int64_t nextSample = INT64_MIN;
    std::vector<float> planes;

    // Pass-through.
    AVRational packetTimeBase{1, 90000};
    std::shared_ptr<const AVCodecParameters> format;  // of the packets copied so far

    // Compares what a track's one header describes, including the codec's setup bytes: packets
    // that need other setup data could not be decoded from the same track.
    static bool sameFormat(const AVCodecParameters& a, const AVCodecParameters& b) {
        return a.codec_id == b.codec_id && a.width == b.width && a.height == b.height &&
               a.sample_rate == b.sample_rate && a.ch_layout.nb_channels == b.ch_layout.nb_channels &&
               a.extradata_size == b.extradata_size &&
               (a.extradata_size == 0 || std::memcmp(a.extradata, b.extradata, size_t(a.extradata_size)) == 0);
    }

    ~Encoder() {
        if (ctx && ctx->codec_type == AVMEDIA_TYPE_AUDIO && !flushed) {
            // Quietly drop what the encoder still holds (a cancelled file).
            if (avcodec_send_frame(ctx, nullptr) == 0) {
                PacketPtr p = makePacket();
                while (avcodec_receive_packet(ctx, p.get()) == 0) av_packet_unref(p.get());
            }
        }
        // These three calls accept null, so an encoder that was never opened, or one that just
        // copied packets, is torn down the same way.
        avcodec_free_context(&ctx);
        sws_freeContext(sws);
        swr_free(&swr);
        if (fifo) av_audio_fifo_free(fifo);
    }

    MediaTime start() const { return muxer->sessionStart; }
    MediaTime end() const { return muxer->sessionEnd; }

    // Takes what the encoder has ready: EAGAIN means that it wants more input, AVERROR_EOF that it
    // has been flushed. Running this after each frame sent keeps the encoder's output from filling
    // up and blocking the next send. A fresh packet is needed each time because the muxer takes it
    // over.
    bool drainPackets() {
        for (;;) {
            PacketPtr p = makePacket();
            int r = avcodec_receive_packet(ctx, p.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                error = MediaError::ffmpeg(r, "encoding");
                return false;
            }
            if (ctx->codec_type == AVMEDIA_TYPE_VIDEO) {
                auto it = durations.find(p->pts);
                if (it != durations.end()) {
                    p->duration = it->second;
                    durations.erase(it);
                } else {
                    p->duration = fallbackDuration;
                }
            }
            muxer->write(index, std::move(p));
        }
    }

    // Must follow avcodec_open2, because the codec's setup bytes exist only from then on. The time
    // base passed on is the one in which the encoder's packets come out.
    bool announce() {
        AVCodecParameters* par = avcodec_parameters_alloc();
        avcodec_parameters_from_context(par, ctx);
        bool ok = muxer->ready(index, par, ctx->time_base);
        avcodec_parameters_free(&par);
        started = true;
        if (!ok) refused = true;
        return ok;
    }

    // ---- video ----

    bool openVideo(const VideoSettings& s, int width, int height) {
        if (s.codec != "h264") {
            error = MediaError::make(MediaErrorUnsupported, "no encoder for the codec " + s.codec);
            return false;
        }
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) {
            error = MediaError::make(MediaErrorUnsupported, "FFmpeg has no H.264 encoder (libx264)");
            return false;
        }
        // 4:2:0 chroma has half the width and height, so odd sizes are rounded down: 1081 becomes
        // 1080. A size of 1 becomes 0 and is refused below.
        outWidth = (s.width > 0 ? s.width : width) & ~1;
        outHeight = (s.height > 0 ? s.height : height) & ~1;
        if (outWidth <= 0 || outHeight <= 0) {
            error = MediaError::make(MediaErrorUnsupported, "the picture is too small to encode");
            return false;
        }
        ctx = avcodec_alloc_context3(codec);
        // The rate guides the encoder and sets the default key frame spacing, one per second. It
        // does not time the pictures; their own timestamps do.
        const int rate = s.expectedSourceFrameRate > 0 ? s.expectedSourceFrameRate : 30;
        ctx->width = outWidth;
        ctx->height = outHeight;
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx->time_base = kVideoTimeBase;
        ctx->framerate = {rate, 1};
        ctx->bit_rate = s.averageBitRate;
        ctx->gop_size = s.maxKeyFrameInterval > 0 ? s.maxKeyFrameInterval : rate;
        ctx->max_b_frames = s.allowFrameReordering ? 3 : 0;
        ctx->thread_count = s.encoderThreads;
        // The tags must match the matrix toEncoderFrame converts to, so this test has to stay the
        // same as the one there. 1280x720 is tagged BT.709, 640x480 BT.601.
        bool hd = outHeight >= 720 || outWidth >= 1280;
        ctx->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        ctx->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
        ctx->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
        ctx->color_range = AVCOL_RANGE_MPEG;
        // Puts the parameter sets into the context's extradata instead of the stream, where
        // announce picks them up for the track header that MP4 and MOV need.
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (s.level > 0) ctx->level = s.level;
        fallbackDuration = kVideoTimeBase.den / rate;
        AVDictionary* opts = nullptr;
        av_dict_set(&opts, "preset", s.encoderSpeed.empty() ? "veryfast" : s.encoderSpeed.c_str(), 0);
        if (const char* p = profileName(s.profile)) av_dict_set(&opts, "profile", p, 0);
        av_dict_set(&opts, "x264-params", "log=-1", 0);
        int r = avcodec_open2(ctx, codec, &opts);
        av_dict_free(&opts);
        if (r < 0) {
            error = MediaError::ffmpeg(r, "opening the H.264 encoder");
            return false;
        }
        return true;
    }

    // The picture as yuv420p of the output size (the picture's own frame when it is so
    // already).
    FramePtr toEncoderFrame(const PixelBuffer& picture, ScalingMode mode, std::atomic<long>& conversions) {
        const int w = picture.width(), h = picture.height();
        // A picture already in the encoder's layout, range and size skips the scaler and does not
        // count as a conversion.
        if (picture.format() == PixelFormat::I420 && !picture.isFullRange() && w == outWidth && h == outHeight) {
            FramePtr f(picture.makeAVFrame());
            if (f) f->color_range = AVCOL_RANGE_MPEG;
            return f;
        }
        Rect2 src, dst;
        fitRects(mode, w, h, outWidth, outHeight, src, dst);
        FramePtr out = makeFrame();
        out->format = AV_PIX_FMT_YUV420P;
        out->width = outWidth;
        out->height = outHeight;
        if (av_frame_get_buffer(out.get(), 0) < 0) return nullptr;
        // The whole frame is painted and the scaler then overwrites the picture's part. In limited
        // range, black is luma 16 with both chroma planes at the neutral 128.
        if (dst.w != outWidth || dst.h != outHeight) {
            // Black bars.
            for (int y = 0; y < outHeight; ++y) std::memset(out->data[0] + size_t(y) * out->linesize[0], 16, size_t(outWidth));
            for (int p = 1; p < 3; ++p)
                for (int y = 0; y < (outHeight + 1) / 2; ++y)
                    std::memset(out->data[p] + size_t(y) * out->linesize[p], 128, size_t((outWidth + 1) / 2));
        }
        const AVPixelFormat srcFormat = avFormatOf(picture.format());
        // The cached context is reused while sizes, formats and filter stay the same, and
        // otherwise freed and replaced, so the result must be stored back. Without a size change,
        // point sampling avoids needless filtering.
        sws = sws_getCachedContext(sws, src.w, src.h, srcFormat, dst.w, dst.h, AV_PIX_FMT_YUV420P,
                                   src.w == dst.w && src.h == dst.h ? SWS_POINT : SWS_BILINEAR, nullptr, nullptr,
                                   nullptr);
        if (!sws) return nullptr;
        const int space = outHeight >= 720 || outWidth >= 1280 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        const int srcSpace = picture.colorMatrix() == ColorMatrix::BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        // BGRA is full range and has no YUV matrix of its own. The details are set for each
        // picture because range and matrix can change while size and format, which the cache
        // compares, do not.
        const bool srcFull = picture.format() == PixelFormat::BGRA || picture.isFullRange();
        sws_setColorspaceDetails(sws, sws_getCoefficients(picture.format() == PixelFormat::BGRA ? space : srcSpace),
                                 srcFull ? 1 : 0, sws_getCoefficients(space), 0, 0, 1 << 16, 1 << 16);
        const uint8_t* in[4] = {nullptr, nullptr, nullptr, nullptr};
        int inStride[4] = {0, 0, 0, 0};
        for (int p = 0; p < picture.planeCount(); ++p) {
            inStride[p] = picture.bytesPerRow(p);
            // Cropping is done by moving the start pointers. For x = 420, y = 10, BGRA starts 10
            // rows and 1680 bytes in, NV12 chroma 5 rows and 420 bytes, I420 chroma 5 rows and 210
            // bytes. NV12 keeps x because its chroma bytes come in pairs. fitRects gives even
            // offsets, so the halving is exact.
            int x = src.x, y = src.y;
            int bytes = 1;
            if (picture.format() == PixelFormat::BGRA) {
                bytes = 4;
            } else if (p > 0) {
                y /= 2;
                x = picture.format() == PixelFormat::NV12 ? x : x / 2;
            }
            in[p] = picture.data(p) + size_t(y) * size_t(inStride[p]) + size_t(x) * size_t(bytes);
        }
        uint8_t* dstPlanes[4] = {out->data[0] + size_t(dst.y) * out->linesize[0] + size_t(dst.x),
                                 out->data[1] + size_t(dst.y / 2) * out->linesize[1] + size_t(dst.x / 2),
                                 out->data[2] + size_t(dst.y / 2) * out->linesize[2] + size_t(dst.x / 2), nullptr};
        if (sws_scale(sws, in, inStride, 0, src.h, dstPlanes, out->linesize) <= 0) return nullptr;
        ++conversions;
        out->color_range = AVCOL_RANGE_MPEG;
        return out;
    }

    // Opens the encoder on the first picture, whose size stands in where the settings give none.
    // False without `error` means that the picture was merely left out: before the session, at or
    // after its end, or not later than the previous one. The writer fails only when `error` is
    // set.
    bool encodePicture(const VideoSettings& s, const PixelBuffer& picture, const MediaTime& pts,
                       const MediaTime& duration, std::atomic<long>& conversions) {
        if (!ctx) {
            if (!openVideo(s, picture.width(), picture.height()) || !announce()) return false;
        }
        if (refused) return false;
        MediaTime t = pts - start();
        if (!t.isNumeric() || t < MediaTime::zero()) return false;
        if (end().isNumeric() && pts >= end()) return false;
        int64_t ticks = toTicks(t, kVideoTimeBase);
        // The encoder needs strictly rising times, so of two pictures that round to the same tick
        // the second is dropped. Testing before the conversion saves that work.
        if (ticks <= lastPts) return false;
        FramePtr f = toEncoderFrame(picture, s.scalingMode, conversions);
        if (!f) {
            error = MediaError::make(MediaErrorUnsupported, "the picture could not be converted for encoding");
            return false;
        }
        f->pts = ticks;
        // Leaves the frame type to the encoder; a type already set on the frame would be taken as
        // an order.
        f->pict_type = AV_PICTURE_TYPE_NONE;
        lastPts = ticks;
        // Recorded before sending, because drainPackets may get this picture's packet back at
        // once. 1/25 s is stored as 3600.
        durations[ticks] = duration.isNumeric() && duration > MediaTime::zero() ? toTicks(duration, kVideoTimeBase)
                                                                              : fallbackDuration;
        int r = avcodec_send_frame(ctx, f.get());
        if (r < 0) {
            error = MediaError::ffmpeg(r, "encoding a picture");
            return false;
        }
        return drainPackets();
    }

    // ---- audio ----

    bool openAudio(const AudioSettings& s) {
        if (s.codec != "aac") {
            error = MediaError::make(MediaErrorUnsupported, "no encoder for the codec " + s.codec);
            return false;
        }
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) {
            error = MediaError::make(MediaErrorUnsupported, "FFmpeg has no AAC encoder");
            return false;
        }
        ctx = avcodec_alloc_context3(codec);
        ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        ctx->sample_rate = s.sampleRate > 0 ? s.sampleRate : 44100;
        av_channel_layout_default(&ctx->ch_layout, s.channels > 0 ? s.channels : 2);
        ctx->bit_rate = s.bitRate;
        // One tick is one sample, so timestamps are sample numbers: a second frame of 1024 samples
        // starts 1024 after the first.
        ctx->time_base = {1, ctx->sample_rate};
        ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int r = avcodec_open2(ctx, codec, nullptr);
        if (r < 0) {
            error = MediaError::ffmpeg(r, "opening the AAC encoder");
            return false;
        }
        // frame_size is known only after the encoder is opened. Four frames are a starting size,
        // since the fifo grows when more is written.
        fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, ctx->ch_layout.nb_channels, ctx->frame_size * 4);
        return fifo != nullptr;
    }

    bool configureResampler(const SampleBuffer& s) {
        const auto& d = s.formatDescription();
        // The resampler carries state from one sample to the next, so it is kept as long as the
        // input format stays the same.
        if (swr && d.sampleRate == inRate && d.channels == inChannels && d.sampleFormat == inFormat) return true;
        swr_free(&swr);
        AVChannelLayout in;
        av_channel_layout_default(&in, d.channels);
        AVSampleFormat inFmt = d.sampleFormat == SampleFormat::Float32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
        int r = swr_alloc_set_opts2(&swr, &ctx->ch_layout, AV_SAMPLE_FMT_FLTP, ctx->sample_rate, &in, inFmt,
                                    d.sampleRate, 0, nullptr);
        av_channel_layout_uninit(&in);
        if (r < 0 || swr_init(swr) < 0) {
            swr_free(&swr);
            error = MediaError::make(MediaErrorUnsupported, "the sound cannot be converted for encoding");
            return false;
        }
        inRate = d.sampleRate;
        inChannels = d.channels;
        inFormat = d.sampleFormat;
        return true;
    }

    // The encoder takes full frames, and a shorter one only as the last. With 2500 samples and a
    // frame size of 1024, two frames go out and 452 samples wait; `all` sends those too, so it
    // belongs to the final flush.
    bool encodeFifo(bool all) {
        const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
        while (av_audio_fifo_size(fifo) >= frameSize || (all && av_audio_fifo_size(fifo) > 0)) {
            int n = std::min(frameSize, av_audio_fifo_size(fifo));
            FramePtr f = makeFrame();
            f->nb_samples = n;
            f->format = ctx->sample_fmt;
            f->sample_rate = ctx->sample_rate;
            av_channel_layout_copy(&f->ch_layout, &ctx->ch_layout);
            if (av_frame_get_buffer(f.get(), 0) < 0) return false;
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(f->data), n);
            f->pts = fifoStart;
            fifoStart += n;
            int r = avcodec_send_frame(ctx, f.get());
            if (r < 0) {
                error = MediaError::ffmpeg(r, "encoding sound");
                return false;
            }
            if (!drainPackets()) return false;
        }
        return true;
    }

    // Puts `count` samples of `data` (planar, `channels` planes of `stride` floats) at
    // sample number `at` into the fifo, with silence for a gap before them and without
    // what overlaps samples already there.
    bool enqueue(float** data, int count, int64_t at) {
        const int rate = ctx->sample_rate, channels = ctx->ch_layout.nb_channels;
        int skip = 0;
        // The first sound sets the start of the numbering, and no silence is put before it.
        if (nextSample == INT64_MIN) {
            nextSample = fifoStart = at;
        } else if (at > nextSample + rate / 50) {
            // Differences of up to 1/50 s, 882 samples at 44100 Hz, are ignored and the sound
            // simply follows on, so rounded timestamps cause no clicks. With nextSample 44100,
            // sound at 48510 gets 4410 samples of silence first. The channels can share one block
            // of zeros because it is only read.
            int64_t gap = at - nextSample;
            std::vector<float> zeros(size_t(gap), 0.0f);
            std::vector<float*> z(static_cast<size_t>(channels), zeros.data());
            av_audio_fifo_write(fifo, reinterpret_cast<void**>(z.data()), int(gap));
            nextSample += gap;
        } else if (at < nextSample - rate / 50) {
            // With nextSample 44100, 4096 samples at 42100 lose their first 2000. A block that
            // lies wholly in the past is skipped altogether.
            skip = static_cast<int>(std::min<int64_t>(count, nextSample - at));
        }
        if (end().isNumeric()) {
            // `count` is an end index into `data`, hence the added `skip`. With 900 samples of
            // room and a skip of 2000 it becomes 2900 at most, so 900 are written; with no room it
            // equals `skip` and nothing is.
            int64_t last = toTicks(end() - start(), {1, rate});
            count = static_cast<int>(std::clamp<int64_t>(last - nextSample + skip, skip, count));
        }
        if (count - skip > 0) {
            std::vector<float*> from(static_cast<size_t>(channels));
            for (int c = 0; c < channels; ++c) from[size_t(c)] = data[c] + skip;
            av_audio_fifo_write(fifo, reinterpret_cast<void**>(from.data()), count - skip);
            nextSample += count - skip;
        }
        return encodeFifo(false);
    }

    bool encodeSound(const AudioSettings& s, const SampleBuffer& sample) {
        if (!ctx) {
            if (!openAudio(s) || !announce()) return false;
        }
        // An empty sample counts as accepted; a refused track does not.
        if (refused || sample.numSamples() <= 0) return !refused;
        if (!configureResampler(sample)) return false;
        const int channels = ctx->ch_layout.nb_channels;
        // An upper bound that includes what the resampler still holds. The planes are resized
        // before pointers into them are taken, since resizing can move the storage.
        const int capacity = swr_get_out_samples(swr, sample.numSamples());
        planes.resize(size_t(capacity) * size_t(channels));
        std::vector<float*> out(static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c) out[size_t(c)] = planes.data() + size_t(c) * size_t(capacity);
        const uint8_t* in[1] = {sample.audioBytes().data()};
        int n = swr_convert(swr, reinterpret_cast<uint8_t**>(out.data()), capacity, in, sample.numSamples());
        if (n < 0) {
            error = MediaError::ffmpeg(n, "converting sound");
            return false;
        }
        MediaTime t = sample.presentationTimeStamp() - start();
        // Sound without a usable time follows what is already queued, or starts at 0.
        int64_t at = t.isNumeric() ? toTicks(t, {1, ctx->sample_rate}) : (nextSample == INT64_MIN ? 0 : nextSample);
        // The resampler holds some samples back; what comes out began that much earlier.
        at -= swr_get_delay(swr, ctx->sample_rate);
        // Sound from before the session is cut: 1024 samples at -300 lose 300, and 724 are queued
        // at 0. A block wholly before the start is dropped but still counts as accepted.
        int skip = at < 0 ? static_cast<int>(std::min<int64_t>(n, -at)) : 0;
        if (skip >= n) return true;
        for (auto& p : out) p += skip;
        return enqueue(out.data(), n - skip, at + skip);
    }

    bool flushed = false;

    // The fifo's remainder has to go in before the null frame, which ends the encoder's input; the
    // drain then collects the last packets. Without a context no sound ever arrived, and that is
    // no error.
    bool flushAudio() {
        if (!ctx) return true;
        flushed = true;
        if (!encodeFifo(true)) return false;
        avcodec_send_frame(ctx, nullptr);
        return drainPackets();
    }

    bool flushVideo() {
        if (!ctx) return true;
        // The null frame makes the encoder give out the pictures it was still holding back for
        // reordering.
        avcodec_send_frame(ctx, nullptr);
        return drainPackets();
    }

    // ---- pass-through ----

    bool copyPacket(MediaType type, const SampleBuffer& sample) {
        const AVPacket* source = sample.packet();
        const auto& par = sample.formatDescription().codecParameters;
        if (!source || !par) return false;
        // The first packet fixes the track's format and its time unit: the timescale of its
        // timestamp, else one audio sample, else 1/90000 s.
        if (!started) {
            MediaTime pts = sample.presentationTimeStamp();
            if (pts.isNumeric() && pts.timescale > 0)
                packetTimeBase = {1, pts.timescale};
            else if (type == MediaType::Audio && par->sample_rate > 0)
                packetTimeBase = {1, par->sample_rate};
            if (!muxer->ready(index, par.get(), packetTimeBase)) {
                started = true;
                refused = true;
                return false;
            }
            started = true;
            format = par;
        }
        if (refused) return false;
        // The pointers are compared first because that is cheap. Equal formats may sit in separate
        // objects, as when pieces come from different sources, and then the contents decide.
        if (par != format && !sameFormat(*par, *format)) {
            error = MediaError::make(MediaErrorUnsupported,
                                     "packets of another format cannot be copied into the same track");
            return false;
        }
        format = par;
        // The clone gets its own times while the source packet stays as it was, so a sample can be
        // appended elsewhere too.
        PacketPtr p(av_packet_clone(source));
        if (!p) return false;
        auto ticks = [&](const MediaTime& t) {
            return t.isNumeric() ? toTicks(t - start(), packetTimeBase) : AV_NOPTS_VALUE;
        };
        if (end().isNumeric() && sample.presentationTimeStamp().isNumeric() && sample.presentationTimeStamp() >= end())
            return false;
        p->pts = ticks(sample.presentationTimeStamp());
        p->dts = ticks(sample.decodeTimeStamp());
        // Where pieces meet, a packet of the next piece may reach back (sound's priming
        // packet): what is not after the last packet is left out.
        if (p->dts != AV_NOPTS_VALUE) {
            if (lastPts != INT64_MIN && p->dts <= lastPts) return false;
            lastPts = p->dts;
        }
        // Zero stands for unknown; the muxer then fills in the distance to the next packet.
        p->duration = sample.duration().isNumeric() ? toTicks(sample.duration(), packetTimeBase) : 0;
        // This is the byte position in the source file and means nothing in the new one.
        p->pos = -1;
        muxer->write(index, std::move(p));
        return true;
    }
};

// ---- inputs -----------------------------------------------------------------------------

WriterInput::~WriterInput() = default;

// Settings are not checked here. The encoder object is made in startWriting and opened by the
// first sample, so a codec that cannot be encoded shows up as a failed append.
std::shared_ptr<WriterInput> WriterInput::videoInput(VideoSettings settings) {
    std::shared_ptr<WriterInput> in(new WriterInput);
    in->mediaType_ = MediaType::Video;
    in->video_ = std::move(settings);
    return in;
}

std::shared_ptr<WriterInput> WriterInput::audioInput(AudioSettings settings) {
    std::shared_ptr<WriterInput> in(new WriterInput);
    in->mediaType_ = MediaType::Audio;
    in->audio_ = std::move(settings);
    return in;
}

std::shared_ptr<WriterInput> WriterInput::passThroughInput(MediaType type) {
    std::shared_ptr<WriterInput> in(new WriterInput);
    in->mediaType_ = type;
    in->passThrough_ = true;
    return in;
}

// There is no queue that could fill up: appending encodes on the caller's thread. The answer
// therefore depends only on the writer's status and on whether the input was finished.
bool WriterInput::isReadyForMoreMediaData() const {
    auto w = writer_.lock();
    return w && w->status() == AssetWriter::Status::Writing && !finished_.load();
}

// A sample of the wrong kind is turned down without failing the writer. Pictures are passed on
// before the lock is taken, because appendPicture takes appendMutex_ itself.
bool WriterInput::appendSampleBuffer(const SampleBufferPtr& sample) {
    if (!sample) return false;
    if (passThrough_) {
        if (sample->kind() != SampleBuffer::Kind::Packet) return false;
    } else if (mediaType_ == MediaType::Video) {
        if (sample->kind() != SampleBuffer::Kind::Video || !sample->imageBuffer()) return false;
        return appendPicture(sample->imageBuffer(), sample->presentationTimeStamp(), sample->duration());
    } else if (sample->kind() != SampleBuffer::Kind::Audio) {
        return false;
    }
    // The strong reference keeps the writer and its muxer alive during the call. Being declared
    // before the lock, it is released after it.
    auto w = writer_.lock();
    std::lock_guard lock(appendMutex_);
    // Tested under the lock that markAsFinished also takes, so no sample can follow the flush into
    // the encoder.
    if (!w || !isReadyForMoreMediaData() || !encoder_) return false;
    bool ok = passThrough_ ? encoder_->copyPacket(mediaType_, *sample) : encoder_->encodeSound(audio_, *sample);
    if (!ok && encoder_->error.isError()) w->fail(encoder_->error);
    return ok;
}

bool WriterInput::appendPicture(const PixelBufferPtr& picture, const MediaTime& pts, const MediaTime& duration) {
    auto w = writer_.lock();
    std::lock_guard lock(appendMutex_);
    if (!w || !picture || !isReadyForMoreMediaData() || !encoder_ || mediaType_ != MediaType::Video || passThrough_)
        return false;
    bool ok = encoder_->encodePicture(video_, *picture, pts, duration, conversions_);
    if (!ok && encoder_->error.isError()) w->fail(encoder_->error);
    return ok;
}

void WriterInput::markAsFinished() {
    auto w = writer_.lock();
    std::lock_guard lock(appendMutex_);
    // The exchange lets the first call through and makes later ones harmless, so finishWriting can
    // call this for inputs that were already finished.
    if (finished_.exchange(true) || !w || !encoder_) return;
    if (w->status() != AssetWriter::Status::Writing) return;
    bool ok = true;
    if (!passThrough_) ok = mediaType_ == MediaType::Video ? encoder_->flushVideo() : encoder_->flushAudio();
    if (!ok && encoder_->error.isError()) {
        w->fail(encoder_->error);
        return;
    }
    // Must come after the flush, whose packets still belong to the track: finished closes the
    // track by writing its held packet.
    w->muxer().finished(index_);
}

// The block is queued once and not called again, so it has to append everything itself.
void WriterInput::requestMediaDataWhenReady(std::shared_ptr<dispatch::Queue> queue, std::function<void()> block) {
    if (!queue || !block) return;
    queue->async(std::move(block));
}

// ---- adaptor ----------------------------------------------------------------------------

std::shared_ptr<PixelBufferAdaptor> PixelBufferAdaptor::make(WriterInputPtr input, PixelFormat format, int width,
                                                             int height) {
    if (!input || input->mediaType() != MediaType::Video || input->isPassThrough()) return nullptr;
    auto a = std::make_shared<PixelBufferAdaptor>();
    a->input_ = std::move(input);
    a->format_ = format;
    // Sizes not given come from the input's settings. They may still be 0 there, and then
    // pixelBufferPool returns null.
    a->width_ = width > 0 ? width : a->input_->videoSettings().width;
    a->height_ = height > 0 ? height : a->input_->videoSettings().height;
    return a;
}

// The pool is created on first use and belongs to the adaptor, so the pointer must not outlive it.
// Null is a normal answer for other formats or an unknown size.
PixelBufferPool* PixelBufferAdaptor::pixelBufferPool() {
    std::lock_guard lock(mutex_);
    if (format_ != PixelFormat::BGRA || width_ <= 0 || height_ <= 0) return nullptr;
    if (!pool_) pool_ = std::make_unique<PixelBufferPool>(width_, height_, 4);
    return pool_.get();
}

bool PixelBufferAdaptor::appendPixelBuffer(const PixelBufferPtr& picture, const MediaTime& presentationTime) {
    // An invalid duration makes the encoder use the length of one picture at the expected rate.
    return appendPixelBuffer(picture, presentationTime, MediaTime::invalid());
}

bool PixelBufferAdaptor::appendPixelBuffer(const PixelBufferPtr& picture, const MediaTime& presentationTime,
                                           const MediaTime& duration) {
    return input_->appendPicture(picture, presentationTime, duration);
}

// ---- writer -----------------------------------------------------------------------------

std::shared_ptr<AssetWriter> AssetWriter::assetWriterWithURL(const std::string& address, FileType fileType,
                                                             MediaError* error) {
    // Checks the path and creates nothing; the file appears in startWriting. An existing file is
    // refused, not replaced. `error` may be null.
    std::string path = pathOf(address);
    auto refuse = [&](const std::string& why) -> std::shared_ptr<AssetWriter> {
        if (error) *error = MediaError::make(MediaErrorNotAllowed, why);
        return nullptr;
    };
    if (path.empty() || path.front() != '/') return refuse("the output is not an absolute file path");
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return refuse("a file is already at " + path);
    if (!std::filesystem::is_directory(std::filesystem::path(path).parent_path(), ec))
        return refuse("the folder of " + path + " does not exist");
    std::shared_ptr<AssetWriter> w(new AssetWriter);
    w->path_ = path;
    w->fileType_ = fileType;
    return w;
}

AssetWriter::~AssetWriter() {
    // Letting go of a writer that was not finished cancels it, which removes the partial file.
    if (status_.load() == Status::Writing) cancelWriting();
}

// Inputs can be added only before startWriting, and an input belongs to one living writer at a
// time. M4A takes sound alone.
bool AssetWriter::canAddInput(const WriterInputPtr& input) const {
    if (!input || status_.load() != Status::Unknown || input->writer_.lock()) return false;
    if (fileType_ == FileType::AppleM4A && input->mediaType() != MediaType::Audio) return false;
    return std::find(inputs_.begin(), inputs_.end(), input) == inputs_.end();
}

void AssetWriter::addInput(const WriterInputPtr& input) {
    if (!canAddInput(input)) return;
    input->writer_ = std::static_pointer_cast<AssetWriter>(shared_from_this());
    // The position in inputs_ also serves as the muxer's track index, because startWriting creates
    // the tracks in this order.
    input->index_ = static_cast<int>(inputs_.size());
    inputs_.push_back(input);
}

bool AssetWriter::startWriting() {
    if (status_.load() != Status::Unknown) return false;
    muxer_ = std::make_unique<Muxer>();
    // Runs with the muxer's mutex held, so it must not call back into the muxer. The first error
    // is kept, as later ones are usually its consequences.
    muxer_->onError = [this](const MediaError& e) {
        std::lock_guard lock(errorMutex_);
        if (!error_.isError()) error_ = e;
        status_ = Status::Failed;
    };
    muxer_->metadata = metadata;
    muxer_->faststart = shouldOptimizeForNetworkUse;
    if (inputs_.empty()) {
        fail(MediaError::make(MediaErrorInvalidState, "the writer has no input"));
        return false;
    }
    if (MediaError missing = loadMediaLibraries(MediaNeed::Codecs)) {
        fail(missing);
        return false;
    }
    const std::filesystem::path target(path_);
    auto held = files::HeldFolder::open(target.parent_path().string());
    if (!held) {
        fail(MediaError::make(MediaErrorNotAllowed, "the folder of " + path_ + " is not the application's to write in"));
        return false;
    }
    // Stored in the writer, not left local, because the path made from it is needed again when the
    // index is moved to the front at the end.
    folder_ = std::make_unique<files::HeldFolder>(std::move(*held));
    // The prefix keeps FFmpeg from reading a colon in the path as a protocol name.
    const std::string url = "file:" + folder_->pathOf(target.filename().string());
    int r = avformat_alloc_output_context2(&muxer_->ctx, nullptr, muxerName(fileType_), url.c_str());
    if (r < 0 || !muxer_->ctx) {
        fail(MediaError::ffmpeg(r < 0 ? r : AVERROR(ENOMEM), "preparing " + path_));
        return false;
    }
    // Only plain files, also for the second pass that moves the index to the front.
    muxer_->ctx->protocol_whitelist = av_strdup("file");
    // The whitelist on the context covers files opened later; this one covers the open right here.
    // The context's string is made with av_strdup because FFmpeg frees it along with the context.
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    r = avio_open2(&muxer_->ctx->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        fail(MediaError::ffmpeg(r, "creating " + path_));
        return false;
    }
    for (const auto& in : inputs_) {
        auto t = std::make_unique<Muxer::Track>();
        t->type = in->mediaType();
        t->transform = in->transform;
        muxer_->tracks.push_back(std::move(t));
        in->encoder_ = std::make_unique<WriterInput::Encoder>();
        in->encoder_->muxer = muxer_.get();
        in->encoder_->index = in->index_;
    }
    // Set last, because this status lets appends through and by now the inputs have their
    // encoders.
    status_ = Status::Writing;
    return true;
}

// Works only after startWriting and belongs before the first sample, since the time is subtracted
// from timestamps as they arrive. With a start of 10 s, a picture at 10.5 s lands on tick 45000. A
// time that is not numeric is ignored.
void AssetWriter::startSessionAtSourceTime(const MediaTime& time) {
    if (!muxer_) return;
    std::lock_guard lock(muxer_->mutex);
    if (time.isNumeric()) muxer_->sessionStart = time;
}

// The end itself is excluded: a sample starting exactly there is dropped. It must be set before
// finishWriting to limit the last packets.
void AssetWriter::endSessionAtSourceTime(const MediaTime& time) {
    if (!muxer_) return;
    std::lock_guard lock(muxer_->mutex);
    if (time.isNumeric()) muxer_->sessionEnd = time;
}

// Blocks until the encoders are flushed and the file is closed. Calling it again after success
// returns true. After a failure it still runs, to close and remove the file.
bool AssetWriter::finishWriting() {
    Status s = status_.load();
    if (s == Status::Completed) return true;
    if (s != Status::Writing && s != Status::Failed) return false;
    if (s == Status::Writing) {
        // Done without the muxer's mutex, which the flushed packets and finished need to take.
        for (const auto& in : inputs_) in->markAsFinished();
    }
    {
        std::lock_guard lock(muxer_->mutex);
        if (status_.load() == Status::Writing) {
            // The header can still be missing if a track neither announced a format nor finished.
            // Writing it may fail, hence the second look at the status before the trailer.
            if (!muxer_->headerWritten) muxer_->writeHeaderLocked();
            if (status_.load() == Status::Writing) muxer_->close(true);
        }
        // Closes a failed file without a trailer; after a successful close it does nothing.
        muxer_->close(false);
    }
    // Only Writing turns into Completed, so a failure or a cancel that came in meanwhile stands.
    Status expected = Status::Writing;
    status_.compare_exchange_strong(expected, Status::Completed);
    if (status_.load() == Status::Failed) {
        // A broken file is of no use to anyone.
        files::removeFile(path_);
    }
    return status_.load() == Status::Completed;
}

void AssetWriter::finishWritingWithCompletion(std::function<void()> handler) {
    // The strong reference keeps the writer alive until the work is done. The handler also runs
    // after a failure, so it should look at the status.
    auto self = std::static_pointer_cast<AssetWriter>(shared_from_this());
    dispatch::global().async([self, handler = std::move(handler)] {
        self->finishWriting();
        if (handler) handler();
    });
}

void AssetWriter::cancelWriting() {
    Status s = status_.load();
    if (s == Status::Completed || s == Status::Cancelled) return;
    // Changed before waiting for the mutex, so that further appends are turned away while the file
    // is being closed.
    status_ = Status::Cancelled;
    if (muxer_) {
        std::lock_guard lock(muxer_->mutex);
        muxer_->close(false);
    }
    // Judged by the earlier status: a writer that was never started has made no file, so whatever
    // is at the path is left alone.
    if (s == Status::Writing || s == Status::Failed) files::removeFile(path_);
}

void AssetWriter::fail(const MediaError& e) {
    {
        std::lock_guard lock(errorMutex_);
        if (!error_.isError()) error_ = e;
    }
    // A status of Completed or Cancelled is kept, so a late error does not overturn the outcome.
    Status s = status_.load();
    if (s == Status::Unknown || s == Status::Writing) status_ = Status::Failed;
}

MediaError AssetWriter::error() const {
    // Returns a copy made under the lock, because an encoding thread may be storing an error at
    // the same moment.
    std::lock_guard lock(errorMutex_);
    return error_;
}

}  // namespace kit::media
