/*
 * Pulls decoded pictures, PCM sound, stored packets or a sound mix out of an asset, one sample
 * buffer per call, within the reader's time range. An AssetReader starts its outputs together;
 * after that each copyNextSampleBuffer() call does the work of one next() on the caller's thread.
 * Files are read through a StreamReader or Demuxer, while compositions are split into pieces:
 * sound through nested PcmSource objects, pictures and packets through an inner AssetReader per
 * piece. The outputs share the reader's atomic status, which turns Completed once all of them have
 * ended, and Failed when one reports an error.
 */
#include "platform/media/AssetReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <cstring>

#include "platform/media/Composition.h"
#include "platform/media/detail/StreamReader.h"
#include "platform/media/detail/FFmpegCalls.h"


namespace kit::media {

namespace {

// Tolerance in seconds for comparing times that went through floating point. It is far below one
// sound frame (about 20.8 microseconds at 48000 Hz), so it absorbs rounding without dropping or
// repeating a frame.
constexpr double kEpsilon = 1e-7;
// The most frames in one chunk of silence or of the mix, about 21 ms at 48000 Hz.
constexpr int kMixFrames = 1024;

// A start that is not a number, or lies before zero, reads from the beginning.
double rangeStart(const TimeRange& r) {
    double s = r.start.isNumeric() ? r.start.seconds() : 0;
    return std::max(0.0, s);
}

// An end that is not a number becomes infinity, so the comparisons with the end never stop the
// reading and the source runs to its own end.
double rangeEnd(const TimeRange& r) {
    MediaTime end = r.end();
    return end.isNumeric() ? end.seconds() : INFINITY;
}

// A picture of any decoded format in the format asked for (no copy where the decoder
// already gives it).
PixelBufferPtr convert(const AVFrame* frame, PixelFormat format, detail::VideoConverter& bgra, SwsContext*& sws,
                       std::unique_ptr<PixelBufferPool>& pool) {
    // BGRA goes through the shared converter and a pool that is rebuilt when the frame size
    // changes, because a pool hands out buffers of one size.
    if (format == PixelFormat::BGRA) {
        // Pictures the reader of the samples has let go of are filled again.
        if (!pool || pool->width() != frame->width || pool->height() != frame->height)
            pool = std::make_unique<PixelBufferPool>(frame->width, frame->height, 4);
        return bgra.toBGRA(frame, 0, 0, pool.get());
    }
    if ((format == PixelFormat::I420 && frame->format == AV_PIX_FMT_YUV420P) ||
        (format == PixelFormat::NV12 && frame->format == AV_PIX_FMT_NV12))
        return PixelBuffer::wrap(frame);
    auto out = PixelBuffer::create(format, frame->width, frame->height);
    if (!out) return nullptr;
    AVPixelFormat target = format == PixelFormat::NV12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
    // sws_getCachedContext() returns the same context while the sizes and formats stay the same,
    // and otherwise frees it and makes another. The result must therefore replace the caller's
    // pointer, which is why `sws` is a reference. The size does not change here, so point sampling
    // is enough.
    sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                               frame->width, frame->height, target, SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws) return nullptr;
    uint8_t* dst[4] = {out->data(0), out->data(1), out->data(2), nullptr};
    int stride[4] = {out->bytesPerRow(0), out->bytesPerRow(1), out->bytesPerRow(2), 0};
    if (sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride) <= 0) return nullptr;
    out->setFullRange(frame->color_range == AVCOL_RANGE_JPEG);
    return out;
}

// Sound of one track as PCM, cut to a time range, a chunk at a time.
struct PcmSource {
    virtual ~PcmSource() = default;
    // The next chunk appended to `out`, with the time of its first frame; 0 at the end.
    virtual int read(std::vector<uint8_t>& out, double* pts, MediaError* error) = 0;
    // Set when the sound is used up, not when reading fails. As both make read() return 0, a
    // caller has to look at the error to tell them apart.
    bool ended = false;
};

// Decoded sound of one track of a file.
struct PcmReader : PcmSource {
    // Frames flow from the reader through the converter into `bytes`, and read() copies the part
    // inside the range to the caller.
    std::unique_ptr<detail::StreamReader> reader;
    std::unique_ptr<detail::AudioConverter> converter;
    double start = 0, end = INFINITY;
    double next = 0;  // time of the next frame handed out
    // `drained` means the decoder has no more frames and the converter has been asked for its
    // remainder; the next turn of the loop then ends the source.
    bool started = false, drained = false;
    std::vector<uint8_t> bytes;

    bool open(const Asset& asset, int stream, const AudioOutputSettings& s, double from, double to,
              MediaError* error) {
        reader = detail::StreamReader::open(asset, AVMEDIA_TYPE_AUDIO, stream, 1, {}, error);
        if (!reader) return false;
        converter = std::make_unique<detail::AudioConverter>(s.sampleRate, s.channels, s.format);
        start = from;
        end = to;
        next = from;
        // The seek may land before `from`; read() cuts away what comes too early.
        if (from > 0 && !reader->seekTo(from, error)) return false;
        return true;
    }

    // The next chunk of frames in [start, end) appended to `out`; 0 at the end.
    int read(std::vector<uint8_t>& out, double* pts, MediaError* error) override {
        const int bpf = converter->bytesPerFrame();
        const int rate = converter->sampleRate();
        // Loops until a chunk has something to hand out, since a frame may yield no output yet or
        // lie wholly before the start.
        while (!ended) {
            bytes.clear();
            double framePts = NAN;
            int n;
            if (!drained) {
                detail::FramePtr f = reader->next(error);
                if (!f) {
                    // Returns without setting `ended`, so that a failure is not taken for the end
                    // of the sound.
                    if (error && error->isError()) return 0;
                    drained = true;
                    // A null frame asks the converter for the samples it still holds; without this
                    // the last few would be lost.
                    n = converter->convert(nullptr, bytes);
                } else {
                    framePts = reader->ptsOf(f.get());
                    n = converter->convert(f.get(), bytes);
                }
            } else {
                ended = true;
                return 0;
            }
            if (n <= 0) continue;
            // Frames without a timestamp, and the converter's remainder, continue where the
            // previous chunk stopped.
            double t = std::isnan(framePts) ? next : framePts;
            if (!started) {
                started = true;
                if (std::isnan(framePts)) t = start;
            }
            // Drops the frames before the start. With start 1.0, a chunk of 1024 frames at 0.99
            // and 48000 Hz skips 480, so `first` becomes 1.0 and 544 frames are left. If the end
            // is 1.005, the cut below keeps 240 of them.
            int skip = t < start ? static_cast<int>(std::min<double>(n, std::llround((start - t) * rate))) : 0;
            double first = t + static_cast<double>(skip) / rate;
            int keep = n - skip;
            if (first >= end - kEpsilon) {
                ended = true;
                return 0;
            }
            // An open range keeps everything (llround of infinity is undefined).
            if (std::isfinite(end)) keep = std::min<int>(keep, static_cast<int>(std::llround((end - first) * rate)));
            if (keep <= 0) continue;
            out.insert(out.end(), bytes.begin() + static_cast<long>(skip) * bpf,
                       bytes.begin() + static_cast<long>(skip + keep) * bpf);
            next = first + static_cast<double>(keep) / rate;
            if (pts) *pts = first;
            return keep;
        }
        return 0;
    }
};

// Declared ahead because it and CompositionPcm use each other: a piece of a composition may itself
// come from a composition, and is then opened the same way.
std::unique_ptr<PcmSource> openPcm(const Asset& asset, const AssetTrack& track, const AudioOutputSettings& s,
                                   double from, double to, MediaError* error);

// Sound of a composition's track: the segments in turn, silence where none plays.
struct CompositionPcm : PcmSource {
    // `sourceStart` and `sourceEnd` are seconds on the piece's own asset, `targetStart` is seconds
    // on the composition's timeline.
    struct Piece {
        AssetPtr asset;
        AssetTrack track;
        double sourceStart, sourceEnd, targetStart;
    };
    // Played in list order. read() only fills gaps forward, so it counts on segmentsOfTrack()
    // giving the segments in the order of the timeline.
    std::vector<Piece> pieces;
    size_t piece = 0;
    std::unique_ptr<PcmSource> current;
    AudioOutputSettings settings;
    // The composition time of the next frame handed out. It advances by the frames delivered, so
    // chunks adjoin exactly.
    double next = 0, end = INFINITY;
    int bytesPerFrame = 0;

    bool open(const Composition& c, int trackID, const AudioOutputSettings& s, double from, double to) {
        settings = s;
        // Has to match the frame size the piece readers produce, as silence() writes this many
        // zero bytes per frame.
        bytesPerFrame = s.channels * (s.format == SampleFormat::Float32 ? 4 : 2);
        next = from;
        end = to;
        for (const auto& seg : c.segmentsOfTrack(trackID)) {
            // Empty segments are left out here; the gap they leave is filled with silence when the
            // next piece is due.
            if (seg.isEmpty()) continue;
            double a = seg.target.start.seconds(), b = seg.target.end().seconds();
            double lo = std::max(a, from), hi = std::min(b, to);
            if (hi - lo <= kEpsilon) continue;
            // The distance from composition time to source time. A segment that plays source
            // second 3 at target 10 to 14, read from 12, has a shift of -7: it yields source 5 to
            // 7, placed at 12. Only the offset is applied, so a piece plays at its source's speed.
            double shift = seg.source.start.seconds() - a;
            pieces.push_back({seg.asset, seg.sourceTrack, lo + shift, hi + shift, lo});
        }
        return true;
    }

    int silence(std::vector<uint8_t>& out, double until, double* pts) {
        // Gives at most kMixFrames per call. A gap of one second at 44100 Hz comes out as 43
        // chunks of 1024 frames and a last one of 68.
        int frames = static_cast<int>(std::min<double>(kMixFrames, std::llround((until - next) * settings.sampleRate)));
        // The rest of the gap is less than half a frame. Moving `next` to `until` lets read() go
        // on to the piece; otherwise it would ask for the same gap forever.
        if (frames <= 0) {
            next = until;
            return 0;
        }
        out.insert(out.end(), size_t(frames) * size_t(bytesPerFrame), uint8_t(0));
        if (pts) *pts = next;
        next += double(frames) / settings.sampleRate;
        return frames;
    }

    int read(std::vector<uint8_t>& out, double* pts, MediaError* error) override {
        while (piece < pieces.size()) {
            const Piece& p = pieces[piece];
            if (!current) {
                if (p.targetStart > next + kEpsilon) {
                    if (int n = silence(out, p.targetStart, pts)) return n;
                    continue;
                }
                // Opened only when its turn comes, so a long composition holds one source open per
                // level. A failure leaves the reason in `error` and `ended` unset.
                current = openPcm(*p.asset, p.track, settings, p.sourceStart, p.sourceEnd, error);
                if (!current) return 0;
            }
            // The piece's own time is not asked for, since it counts on the source's timeline; the
            // chunk is stamped with `next` instead.
            int n = current->read(out, nullptr, error);
            if (n > 0) {
                if (pts) *pts = next;
                next += double(n) / settings.sampleRate;
                return n;
            }
            if (error && error->isError()) return 0;
            // A piece whose sound ran short leaves `next` before the following piece's start, so
            // the difference is filled with silence there. After the last piece nothing is added.
            current.reset();
            ++piece;
        }
        ended = true;
        return 0;
    }
};

std::unique_ptr<PcmSource> openPcm(const Asset& asset, const AssetTrack& track, const AudioOutputSettings& s,
                                   double from, double to, MediaError* error) {
    // A composition's track is found by its track ID, a file's by FFmpeg's stream index. Opening a
    // composition reads nothing yet, so errors in its pieces appear from read().
    if (const Composition* c = Composition::of(asset)) {
        auto pcm = std::make_unique<CompositionPcm>();
        pcm->open(*c, track.trackID, s, from, to);
        return pcm;
    }
    auto pcm = std::make_unique<PcmReader>();
    if (!pcm->open(asset, track.streamIndex, s, from, to, error)) return nullptr;
    return pcm;
}

// Which piece of which asset a composition track's pictures or packets come from.
struct SegmentPiece {
    AssetPtr asset;
    AssetTrack track;
    TimeRange source;
    MediaTime targetStart;
};

// The counterpart of CompositionPcm::open() for pictures and packets, in MediaTime so that uncut
// segment bounds stay exact. Segments that touch the range by no more than kEpsilon are left out.
std::vector<SegmentPiece> piecesOf(const Composition& c, int trackID, double from, double to) {
    std::vector<SegmentPiece> out;
    for (const auto& seg : c.segmentsOfTrack(trackID)) {
        if (seg.isEmpty()) continue;
        double a = seg.target.start.seconds(), b = seg.target.end().seconds();
        if (std::min(b, to) - std::max(a, from) <= kEpsilon) continue;
        MediaTime lo = seg.target.start, hi = seg.target.end();
        // Only a bound that the range really cuts is rebuilt from seconds, in units of 1/90000 s.
        if (from > a) lo = MediaTime::withSeconds(from, 90000);
        if (to < b) hi = MediaTime::withSeconds(to, 90000);
        MediaTime shift = seg.source.start - seg.target.start;
        out.push_back({seg.asset, seg.sourceTrack, TimeRange::fromTimeToTime(lo + shift, hi + shift), lo});
    }
    return out;
}

// ---- pictures of a piece shown otherwise than the first ---------------------------
//
// A composition track shows every picture through one transform at one size, as it
// would show its first piece. A later piece recorded in another orientation or at
// another size is redrawn into the first piece's frame: upright as the piece itself
// shows it, fitted whole into the first piece's shown frame (with black bars), then
// turned back by the first piece's transform, so that it shows as the first piece does.

bool nearlyEqual(const AffineTransform& x, const AffineTransform& y) {
    // Turning and inverting transforms leaves tiny rounding differences; they should not cause a
    // redraw, or make nextPiece() refuse to copy packets.
    const double e = 1e-6;
    return std::abs(x.a - y.a) < e && std::abs(x.b - y.b) < e && std::abs(x.c - y.c) < e && std::abs(x.d - y.d) < e &&
           std::abs(x.tx - y.tx) < e && std::abs(x.ty - y.ty) < e;
}

// `track`: the first piece's track, the frame every piece is drawn into.
bool needsRedrawing(const AssetTrack& piece, const AssetTrack& track) {
    // Without both sizes there is no frame to fit into, so the picture is left as it is. This also
    // keeps the divisions in pieceFromTrack() and redraw() away from zero.
    if (track.naturalSize.width <= 0 || track.naturalSize.height <= 0) return false;
    if (piece.naturalSize.width <= 0 || piece.naturalSize.height <= 0) return false;
    return !nearlyEqual(piece.preferredTransform, track.preferredTransform) ||
           piece.naturalSize.width != track.naturalSize.width || piece.naturalSize.height != track.naturalSize.height;
}

// From a point of the track's stored frame to the point of the piece's stored frame
// that shows there.
AffineTransform pieceFromTrack(const AssetTrack& piece, const AssetTrack& track) {
    Rect trackShown = track.preferredTransform.apply(Rect{0, 0, track.naturalSize.width, track.naturalSize.height});
    Rect pieceShown = piece.preferredTransform.apply(Rect{0, 0, piece.naturalSize.width, piece.naturalSize.height});
    // The larger scale that still shows the piece whole. A portrait piece shown at 1080x1920
    // inside 1920x1080 gets min(1.78, 0.5625) = 0.5625: it is 607.5 wide, with bars of 656.25 on
    // the left and right and none above or below.
    double k = std::min(trackShown.size.width / pieceShown.size.width, trackShown.size.height / pieceShown.size.height);
    double ox = (trackShown.size.width - pieceShown.size.width * k) / 2;
    double oy = (trackShown.size.height - pieceShown.size.height * k) / 2;
    // Runs from output to input, so that redraw() can look up a source point for each pixel it
    // writes and leave no holes. The steps apply in the order written: stored to shown, off with
    // the origin and the bar, undo the fit, onto the piece's shown frame, back to how the piece is
    // stored. The origins matter because a turn can move the frame away from zero.
    return track.preferredTransform.concat(AffineTransform::translation(-trackShown.origin.x - ox, -trackShown.origin.y - oy))
        .concat(AffineTransform::scale(1 / k, 1 / k))
        .concat(AffineTransform::translation(pieceShown.origin.x, pieceShown.origin.y))
        .concat(piece.preferredTransform.inverted());
}

// `picture` (stored as `piece` stores it) redrawn at the track's size, bilinear, each
// plane on its own; black where the piece does not reach.
PixelBufferPtr redraw(const PixelBuffer& picture, const AssetTrack& piece, const AssetTrack& track) {
    const int width = static_cast<int>(track.naturalSize.width), height = static_cast<int>(track.naturalSize.height);
    PixelBufferPtr out = PixelBuffer::create(picture.format(), width, height);
    if (!out) return nullptr;
    // The picture may be stored at another size than the track reports.
    const AffineTransform map = pieceFromTrack(piece, track).concat(AffineTransform::scale(
        picture.width() / piece.naturalSize.width, picture.height() / piece.naturalSize.height));
    struct Plane {
        int bytes;                 // per pixel
        std::array<uint8_t, 4> black;
    };
    // Black differs by format: opaque for BGRA, luma 16 with neutral chroma 128 for limited-range
    // YCbCr. NV12 keeps both chroma values in one plane, hence its two bytes per pixel.
    std::vector<Plane> planes;
    switch (picture.format()) {
    case PixelFormat::BGRA: planes = {{4, {0, 0, 0, 255}}}; break;
    case PixelFormat::I420: planes = {{1, {16}}, {1, {128}}, {1, {128}}}; break;
    case PixelFormat::NV12: planes = {{1, {16}}, {2, {128, 128}}}; break;
    }
    for (int p = 0; p < static_cast<int>(planes.size()); ++p) {
        const int n = planes[p].bytes;
        const int ow = out->planeWidth(p), oh = out->planeHeight(p);
        const int sw = picture.planeWidth(p), sh = picture.planeHeight(p);
        // Chroma planes are smaller than the picture, while `map` works in whole-picture
        // coordinates. These ratios convert between the two, taken from the real plane sizes so
        // that odd dimensions work too.
        const double outScaleX = double(ow) / width, outScaleY = double(oh) / height;
        const double inScaleX = double(sw) / picture.width(), inScaleY = double(sh) / picture.height();
        const uint8_t* src = picture.data(p);
        const int srcRow = picture.bytesPerRow(p);
        for (int j = 0; j < oh; ++j) {
            uint8_t* row = out->data(p) + static_cast<ptrdiff_t>(j) * out->bytesPerRow(p);
            for (int i = 0; i < ow; ++i) {
                // Pixel centres are mapped, not corners. In a chroma plane of half width, column 0
                // gives 0.5 / 0.5 = 1.0, the middle of the two luma columns it covers.
                Point at = map.apply(Point{(i + 0.5) / outScaleX, (j + 0.5) / outScaleY});
                // Taking off 0.5 turns a position back into a sample index, where a whole number
                // means the centre of a sample.
                double x = at.x * inScaleX - 0.5, y = at.y * inScaleY - 0.5;
                uint8_t* px = row + static_cast<ptrdiff_t>(i) * n;
                // A point up to half a sample beyond the outermost centres still lies inside the
                // picture; anything farther belongs to the bars.
                if (x < -0.5 || y < -0.5 || x > sw - 0.5 || y > sh - 0.5) {
                    std::memcpy(px, planes[p].black.data(), static_cast<size_t>(n));
                    continue;
                }
                // The clamps keep the neighbours inside the plane. At x = -0.3 the floor is -1, so
                // x0 becomes 0 and fx becomes 0, which repeats the edge sample.
                int x0 = std::clamp(static_cast<int>(std::floor(x)), 0, sw - 1), y0 = std::clamp(static_cast<int>(std::floor(y)), 0, sh - 1);
                int x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
                double fx = std::clamp(x - x0, 0.0, 1.0), fy = std::clamp(y - y0, 0.0, 1.0);
                const uint8_t* r0 = src + static_cast<ptrdiff_t>(y0) * srcRow;
                const uint8_t* r1 = src + static_cast<ptrdiff_t>(y1) * srcRow;
                // Each byte of a pixel is blended with the same byte of its neighbours, so
                // interleaved chroma and the colour channels do not mix.
                for (int c = 0; c < n; ++c) {
                    double top = r0[x0 * n + c] * (1 - fx) + r0[x1 * n + c] * fx;
                    double bottom = r1[x0 * n + c] * (1 - fx) + r1[x1 * n + c] * fx;
                    px[c] = static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
                }
            }
        }
    }
    return out;
}

}  // namespace

// ---- outputs ------------------------------------------------------------------------

AssetReaderOutput::~AssetReaderOutput() = default;

// Null can mean the end, a failure, a cancel, or a reader that is gone or not started; the
// reader's status tells which. Only a weak reference to the reader is kept, so the caller has to
// keep the reader alive while it reads.
SampleBufferPtr AssetReaderOutput::copyNextSampleBuffer() {
    auto reader = reader_.lock();
    if (!reader || reader->status() != AssetReader::Status::Reading || ended_) return nullptr;
    MediaError error;
    SampleBufferPtr s;
    try {
        s = next(&error);
    } catch (const std::bad_alloc&) {
        // Memory ran out while decoding: reading fails, the process goes on.
        error = MediaError::ffmpeg(AVERROR(ENOMEM), "decoding");
        s = nullptr;
    }
    if (!s) {
        // Set before outputEnded(), which looks at this flag of every output to decide whether the
        // whole reading is complete.
        ended_ = true;
        reader->outputEnded(error);
    }
    // A cancel that arrived while this sample was being decoded drops the sample.
    return reader->status() == AssetReader::Status::Cancelled ? nullptr : s;
}

// What an output needs between calls. The mode, and whether the asset is a composition, decide
// which of the fields are filled.
struct AssetReaderTrackOutput::State {
    std::unique_ptr<detail::StreamReader> reader;  // pictures
    detail::VideoConverter bgra;
    std::unique_ptr<PixelBufferPool> pool;
    SwsContext* sws = nullptr;
    std::unique_ptr<PcmSource> pcm;                 // sound
    // A composition's track: the pieces in turn, each through a reader of its own.
    std::vector<SegmentPiece> pieces;
    size_t piece = 0;
    // Must be held here: `pieceOutput` refers to it only weakly and would give no samples without
    // it.
    AssetReaderPtr pieceReader;
    std::shared_ptr<AssetReaderTrackOutput> pieceOutput;
    bool composition = false;
    AssetTrack firstPiece;  // the frame of the track's pictures
    std::unique_ptr<detail::Demuxer> demuxer;       // packets
    FormatDescription packetDescription;
    double start = 0, end = INFINITY;
    detail::FramePtr pending;  // the picture shown at the start of the range
    bool first = true;
    // convert() may replace the context from picture to picture; the state owns the last one.
    ~State() {
        if (sws) sws_freeContext(sws);
    }
};

std::shared_ptr<AssetReaderTrackOutput> AssetReaderTrackOutput::make(const AssetTrack& track, Mode mode,
                                                                     MediaType type) {
    auto o = std::shared_ptr<AssetReaderTrackOutput>(new AssetReaderTrackOutput);
    o->track_ = track;
    o->mode_ = mode;
    o->mediaType_ = type;
    return o;
}

std::shared_ptr<AssetReaderTrackOutput> AssetReaderTrackOutput::videoOutput(const AssetTrack& track,
                                                                            PixelFormat pixelFormat) {
    auto o = make(track, Mode::Video, MediaType::Video);
    o->pixelFormat_ = pixelFormat;
    return o;
}

std::shared_ptr<AssetReaderTrackOutput> AssetReaderTrackOutput::audioOutput(const AssetTrack& track,
                                                                            AudioOutputSettings settings) {
    auto o = make(track, Mode::Audio, MediaType::Audio);
    o->audio_ = settings;
    return o;
}

std::shared_ptr<AssetReaderTrackOutput> AssetReaderTrackOutput::packetOutput(const AssetTrack& track) {
    return make(track, Mode::Packets, track.mediaType);
}

AssetReaderTrackOutput::~AssetReaderTrackOutput() = default;

bool AssetReaderTrackOutput::start(const AssetReader& reader, MediaError* error) {
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.start = rangeStart(reader.timeRange);
    s.end = rangeEnd(reader.timeRange);
    const Asset& asset = *reader.asset();
    // Sound is left to openPcm(), which handles compositions itself and can fill their gaps with
    // silence.
    if (const Composition* c = Composition::of(asset); c && mode_ != Mode::Audio) {
        s.composition = true;
        s.pieces = piecesOf(*c, track_.trackID, s.start, s.end);
        // Taken from the whole track, not from the pieces inside the range, so that the output
        // frame is the same whichever part is read.
        for (const auto& seg : c->segmentsOfTrack(track_.trackID)) {
            if (seg.isEmpty()) continue;
            s.firstPiece = seg.sourceTrack;
            break;
        }
        // No piece is opened yet; a piece that cannot be read fails later, in nextPiece().
        return true;
    }
    switch (mode_) {
    case Mode::Video:
        s.reader = detail::StreamReader::open(asset, AVMEDIA_TYPE_VIDEO, track_.streamIndex, 1, {}, error);
        if (!s.reader) return false;
        if (s.start > 0) {
            // The first picture is the one shown at the start.
            s.pending = s.reader->frameAt(s.start, 0, 0, error);
            // Having no picture at the start is not a failure; next() then simply reads on. The
            // error left behind does no harm, because startReading() looks at it only when start()
            // returns false.
            if (!s.pending && error && error->isError() && error->code != MediaErrorNoFrameAtTime) return false;
        }
        return true;
    case Mode::Audio:
        s.pcm = openPcm(asset, track_, audio_, s.start, s.end, error);
        return s.pcm != nullptr;
    case Mode::Packets: {
        s.demuxer = detail::Demuxer::open(asset, {}, error);
        if (!s.demuxer) return false;
        AVStream* st = s.demuxer->stream(track_.streamIndex);
        if (!st) {
            if (error) *error = MediaError::make(MediaErrorNoSuchTrack, "the asset has no such track");
            return false;
        }
        // Lets the demuxer drop the packets of other streams early; next() still checks the stream
        // index of what it gets.
        for (unsigned i = 0; i < s.demuxer->context()->nb_streams; ++i) {
            if (static_cast<int>(i) != track_.streamIndex) s.demuxer->context()->streams[i]->discard = AVDISCARD_ALL;
        }
        // A copy of its own, shared by the samples made from it, so that the parameters can
        // outlive the demuxer.
        AVCodecParameters* par = avcodec_parameters_alloc();
        avcodec_parameters_copy(par, st->codecpar);
        s.packetDescription.codecParameters = std::shared_ptr<const AVCodecParameters>(
            par, [](const AVCodecParameters* p) {
                // avcodec_parameters_free() takes the address of a non-const pointer, so the const
                // added for sharing has to come off here.
                auto* q = const_cast<AVCodecParameters*>(p);
                avcodec_parameters_free(&q);
            });
        s.packetDescription.mediaType = track_.mediaType;
        s.packetDescription.codec = track_.codec;
        s.packetDescription.width = par->width;
        s.packetDescription.height = par->height;
        s.packetDescription.sampleRate = par->sample_rate;
        s.packetDescription.channels = par->ch_layout.nb_channels;
        // next() checks packets only against the end, so those between the place the seek lands
        // and the start are handed out too, with their own times.
        if (s.start > 0) s.demuxer->seek(track_.streamIndex, detail::timestamp(s.start, st->time_base));
        return true;
    }
    }
    return false;
}

SampleBufferPtr AssetReaderTrackOutput::next(MediaError* error) {
    State& s = *state_;
    if (s.composition) return nextPiece(error);
    switch (mode_) {
    case Mode::Video: {
        // The picture found by start() goes first, once; moving it out empties `pending`. It may
        // carry a time before the range's start, which nextPiece() allows for.
        detail::FramePtr f = s.pending ? std::move(s.pending) : s.reader->next(error);
        if (!f) return nullptr;
        double pts = s.reader->ptsOf(f.get());
        // Null with no error set is the normal end.
        if (pts >= s.end - kEpsilon) return nullptr;
        AVStream* st = s.reader->stream();
        // FFmpeg's best-effort timestamp also covers frames whose own pts is missing or
        // unreliable.
        int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        PixelBufferPtr picture = convert(f.get(), pixelFormat_, s.bgra, s.sws, s.pool);
        if (!picture) {
            if (error) *error = MediaError::make(MediaErrorUnsupported, "the picture could not be converted");
            return nullptr;
        }
        // A frame without a duration gets the track's shortest frame duration.
        MediaTime duration = f->pkt_duration > 0 ? detail::mediaTime(f->pkt_duration, st->time_base) : track_.minFrameDuration;
        return SampleBuffer::makeVideo(std::move(picture), detail::mediaTime(ts, st->time_base), duration);
    }
    case Mode::Audio: {
        std::vector<uint8_t> bytes;
        double pts = 0;
        int n = s.pcm->read(bytes, &pts, error);
        if (n <= 0) return nullptr;
        // With the sample rate as the timescale, a chunk's start falls on a whole frame number.
        return SampleBuffer::makeAudio(std::move(bytes), n, audio_.channels, audio_.sampleRate, audio_.format,
                                       MediaTime::withSeconds(pts, audio_.sampleRate));
    }
    case Mode::Packets: {
        detail::PacketPtr p = detail::makePacket();
        for (;;) {
            int r = s.demuxer->read(p.get());
            if (r == AVERROR_EOF) return nullptr;
            if (r < 0) {
                if (error) *error = MediaError::ffmpeg(r, "reading");
                return nullptr;
            }
            if (p->stream_index != track_.streamIndex) {
                // The packet is reused for the next read, so its data has to be released first.
                av_packet_unref(p.get());
                continue;
            }
            AVStream* st = s.demuxer->stream(p->stream_index);
            double pts = detail::seconds(p->pts, st->time_base);
            // A packet without a presentation time cannot be compared with the end and is passed
            // on.
            if (!std::isnan(pts) && pts >= s.end - kEpsilon) return nullptr;
            return SampleBuffer::makePacket(p.get(), st->time_base.num, st->time_base.den, s.packetDescription);
        }
    }
    }
    return nullptr;
}

// Reads the pieces one after another, each through an inner reader limited to the piece's source
// range, and moves the samples to the composition's time. Because the inner reader is a full
// AssetReader, a piece that is itself a composition works as well.
SampleBufferPtr AssetReaderTrackOutput::nextPiece(MediaError* error) {
    State& s = *state_;
    while (s.piece < s.pieces.size()) {
        const SegmentPiece& p = s.pieces[s.piece];
        if (!s.pieceOutput) {
            if (mode_ == Mode::Packets && needsRedrawing(p.track, s.firstPiece)) {
                // Stored packets cannot be turned: such a copy needs re-encoding.
                if (error)
                    *error = MediaError::make(MediaErrorUnsupported,
                                              "the composition's pieces are shown in different orientations or sizes");
                return nullptr;
            }
            s.pieceReader = AssetReader::assetReaderWithAsset(p.asset);
            s.pieceReader->timeRange = p.source;
            s.pieceOutput = mode_ == Mode::Video ? videoOutput(p.track, pixelFormat_) : packetOutput(p.track);
            s.pieceReader->addOutput(s.pieceOutput);
            if (!s.pieceReader->startReading()) {
                if (error) *error = s.pieceReader->error();
                return nullptr;
            }
        }
        if (SampleBufferPtr sample = s.pieceOutput->copyNextSampleBuffer()) {
            // To the composition's timeline; the picture shown at a piece's start starts it.
            MediaTime shift = p.targetStart - p.source.start;
            // Normally the shift is constant: a piece with source start 3 placed at 10 moves a
            // picture at 4 to 11. The picture already showing at the start may be stamped 2.98;
            // the constant shift would put it at 9.98, before the piece, so it gets 7.02 and lands
            // on 10.
            if (mode_ == Mode::Video && sample->presentationTimeStamp() < p.source.start)
                shift = p.targetStart - sample->presentationTimeStamp();
            if (mode_ == Mode::Video && sample->imageBuffer() && needsRedrawing(p.track, s.firstPiece)) {
                PixelBufferPtr picture = redraw(*sample->imageBuffer(), p.track, s.firstPiece);
                if (!picture) {
                    if (error) *error = MediaError::make(MediaErrorUnsupported, "the picture could not be redrawn");
                    return nullptr;
                }
                MediaTime pts = sample->presentationTimeStamp() + shift;
                return SampleBuffer::makeVideo(std::move(picture), pts, sample->duration());
            }
            return SampleBuffer::makeRetimed(*sample, shift);
        }
        // The inner output gives null both for a failure and at its end; only the end may lead on
        // to the next piece.
        if (s.pieceReader->status() == AssetReader::Status::Failed) {
            if (error) *error = s.pieceReader->error();
            return nullptr;
        }
        // An empty `pieceOutput` makes the next turn open the following piece.
        s.pieceOutput.reset();
        s.pieceReader.reset();
        ++s.piece;
    }
    return nullptr;
}

struct AssetReaderAudioMixOutput::State {
    std::vector<std::unique_ptr<PcmSource>> readers;
    // One queue of interleaved float samples per input, at the same index as in `readers` and
    // `inputs_`.
    std::vector<std::vector<float>> fifo;  // converted, not yet mixed
    double start = 0;
    // Frames handed out so far. Times are computed from this count, so rounding does not add up
    // over a long mix.
    int64_t produced = 0;
};

std::shared_ptr<AssetReaderAudioMixOutput> AssetReaderAudioMixOutput::make(std::vector<Input> inputs,
                                                                          AudioOutputSettings settings) {
    auto o = std::shared_ptr<AssetReaderAudioMixOutput>(new AssetReaderAudioMixOutput);
    o->inputs_ = std::move(inputs);
    // Whatever format was asked for is overridden; next() reads the sources' bytes as floats and
    // relies on this.
    settings.format = SampleFormat::Float32;  // mixed in floating point
    o->settings_ = settings;
    o->mediaType_ = MediaType::Audio;
    return o;
}

std::shared_ptr<AssetReaderAudioMixOutput> AssetReaderAudioMixOutput::make(const AssetPtr& asset, const AudioMix& mix,
                                                                          AudioOutputSettings settings) {
    std::vector<Input> inputs;
    // The track list is read at the time of this call. An asset that lists no sound tracks gives a
    // mix without inputs, which ends at the first read.
    for (const auto& t : asset->tracksWithMediaType(MediaType::Audio))
        inputs.push_back({asset, t, mix.volumeOfTrack(t.trackID)});
    return make(std::move(inputs), settings);
}

AssetReaderAudioMixOutput::~AssetReaderAudioMixOutput() = default;

bool AssetReaderAudioMixOutput::start(const AssetReader& reader, MediaError* error) {
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.start = rangeStart(reader.timeRange);
    double end = rangeEnd(reader.timeRange);
    s.readers.resize(inputs_.size());
    s.fifo.resize(inputs_.size());
    for (size_t i = 0; i < inputs_.size(); ++i) {
        // An input without an asset of its own reads from the reader's asset.
        const Asset& asset = inputs_[i].asset ? *inputs_[i].asset : *reader.asset();
        s.readers[i] = openPcm(asset, inputs_[i].track, settings_, s.start, end, error);
        if (!s.readers[i]) return false;
    }
    return true;
}

SampleBufferPtr AssetReaderAudioMixOutput::next(MediaError* error) {
    State& s = *state_;
    // Counted in samples, not frames: 2048 for stereo. The queues are measured the same way.
    const size_t want = static_cast<size_t>(kMixFrames) * settings_.channels;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < s.readers.size(); ++i) {
        // Sources give chunks of varying length, so each is read until its queue holds a full
        // chunk or its sound is over.
        while (s.fifo[i].size() < want && !s.readers[i]->ended) {
            bytes.clear();
            int n = s.readers[i]->read(bytes, nullptr, error);
            if (error && error->isError()) return nullptr;
            if (n <= 0) break;
            const float* f = reinterpret_cast<const float*>(bytes.data());
            s.fifo[i].insert(s.fifo[i].end(), f, f + static_cast<size_t>(n) * settings_.channels);
        }
    }
    size_t frames = 0;
    // The longest queue sets the length of the chunk. If one input has 300 frames left and another
    // 1024 or more, the chunk has 1024 frames and only the first 300 contain both; the shorter
    // input adds nothing to the rest, which starts out as zeros.
    for (const auto& q : s.fifo) frames = std::max(frames, std::min(q.size(), want));
    frames /= static_cast<size_t>(settings_.channels);
    if (frames == 0) return nullptr;
    std::vector<uint8_t> mixed(frames * settings_.channels * sizeof(float), 0);
    float* out = reinterpret_cast<float*>(mixed.data());
    for (size_t i = 0; i < s.fifo.size(); ++i) {
        size_t n = std::min(s.fifo[i].size(), frames * settings_.channels);
        float v = inputs_[i].volume;
        // Sums are not limited: two inputs at 0.8 give 1.6, which float samples can hold.
        for (size_t k = 0; k < n; ++k) out[k] += v * s.fifo[i][k];
        // What exceeds this chunk stays queued for the next one.
        s.fifo[i].erase(s.fifo[i].begin(), s.fifo[i].begin() + static_cast<long>(n));
    }
    double pts = s.start + static_cast<double>(s.produced) / settings_.sampleRate;
    s.produced += static_cast<int64_t>(frames);
    return SampleBuffer::makeAudio(std::move(mixed), static_cast<int>(frames), settings_.channels, settings_.sampleRate,
                                   SampleFormat::Float32, MediaTime::withSeconds(pts, settings_.sampleRate));
}

// ---- reader -------------------------------------------------------------------------

std::shared_ptr<AssetReader> AssetReader::assetReaderWithAsset(AssetPtr asset) {
    auto r = std::make_shared<AssetReader>();
    r->asset_ = std::move(asset);
    return r;
}

bool AssetReader::canAddOutput(const std::shared_ptr<AssetReaderOutput>& output) const {
    // Outputs can be added only before reading starts, and an output belongs to one living reader
    // at a time because it keeps that reader in `reader_`.
    return output && status_.load() == Status::Unknown && !output->reader_.lock() &&
           std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void AssetReader::addOutput(const std::shared_ptr<AssetReaderOutput>& output) {
    // A refused output is ignored without an error; callers who need to know ask canAddOutput()
    // first.
    if (!canAddOutput(output)) return;
    // shared_from_this() needs a reader that a shared_ptr already owns, as assetReaderWithAsset()
    // returns it.
    output->reader_ = std::static_pointer_cast<AssetReader>(shared_from_this());
    outputs_.push_back(output);
}

// Works once per reader: after a failure, a cancel or the end, another pass needs a new reader
// with new outputs.
bool AssetReader::startReading() {
    if (status_.load() != Status::Unknown) return false;
    if (!timeRange.isValid()) {
        error_ = MediaError::make(MediaErrorInvalidState, "the time range is not valid");
        status_ = Status::Failed;
        return false;
    }
    for (const auto& o : outputs_) {
        MediaError e;
        if (!o->start(*this, &e)) {
            // An output may refuse to start without giving a reason; a general error then stands
            // in, so that Failed comes with one.
            error_ = e.isError() ? e : MediaError::make(MediaErrorUnsupported, "an output could not start");
            status_ = Status::Failed;
            return false;
        }
    }
    // A cancel from another thread while the outputs started wins.
    Status expected = Status::Unknown;
    // Reading is set only after every output has started, since copyNextSampleBuffer() gives
    // nothing before that. The result is false when a cancel came first.
    return status_.compare_exchange_strong(expected, Status::Reading);
}

void AssetReader::cancelReading() {
    Status s = status_.load();
    // A failed exchange reloads `s`, so the loop tries again after a spurious failure and stops
    // once the status is final. Completed and Failed are thus never overwritten. Decoding under
    // way is not interrupted; its sample is dropped afterwards.
    while ((s == Status::Reading || s == Status::Unknown) && !status_.compare_exchange_weak(s, Status::Cancelled)) {
    }
}

// Called by an output when it has no more samples. An error in one output ends the reading for all
// of them.
void AssetReader::outputEnded(const MediaError& error) {
    if (status_.load() != Status::Reading) return;
    if (error.isError()) {
        // Stored before the status changes, so that whoever sees Failed finds the error in place.
        error_ = error;
        Status reading = Status::Reading;  // a cancel meanwhile stands
        status_.compare_exchange_strong(reading, Status::Failed);
        return;
    }
    // Completed needs every output to have been read until it gave null; while one is left unread,
    // the status stays Reading.
    bool all = std::all_of(outputs_.begin(), outputs_.end(), [](const auto& o) { return o->ended_; });
    Status reading = Status::Reading;
    if (all) status_.compare_exchange_strong(reading, Status::Completed);
}

}  // namespace kit::media
