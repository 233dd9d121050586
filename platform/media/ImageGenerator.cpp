#include "platform/media/ImageGenerator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/Composition.h"
#include "platform/media/LargeDecoders.h"
#include "platform/media/MediaLimits.h"
#include "platform/media/detail/StreamReader.h"
#include "platform/media/detail/TestHold.h"

namespace kit::media {

// The settings as a run copies them, so that a worker never reads the generator.
struct ImageGenerator::Settings {
    bool turn = false;
    Size maximumSize;
    Size fillSize;
    double before = 0, after = 0;
    // A composition's video segments as they stood when the run began (its first video
    // track's); empty for a file.
    bool composed = false;
    std::vector<CompositionSegment> pieces;
};

struct ImageGenerator::Session : Settings {
    std::unique_ptr<detail::StreamReader> reader;
    detail::VideoConverter converter;
    AffineTransform transform;
    double duration = 0;
};

namespace {

// The tests' hold of batches (setBatchesHeldForTesting).
using BatchHold = detail::TestHold<struct Batches>;

double toleranceSeconds(const MediaTime& t) {
    if (t.isPositiveInfinity() || !t.isValid()) return INFINITY;
    double s = t.seconds();
    return std::isnan(s) || s < 0 ? 0 : s;
}

}  // namespace

ImageGenerator::ImageGenerator(AssetPtr asset)
    : asset_(std::move(asset)), cancelGeneration_(std::make_shared<std::atomic<long>>(0)) {}

ImageGenerator::~ImageGenerator() = default;

ImageGenerator::Settings ImageGenerator::settings() const {
    Settings s;
    s.turn = appliesPreferredTrackTransform;
    s.maximumSize = maximumSize;
    s.fillSize = fillSize;
    s.before = toleranceSeconds(requestedTimeToleranceBefore);
    s.after = toleranceSeconds(requestedTimeToleranceAfter);
    if (const Composition* c = Composition::of(*asset_)) {
        s.composed = true;
        auto tracks = c->tracksWithMediaType(MediaType::Video);
        if (!tracks.empty()) s.pieces = c->segmentsOfTrack(tracks.front().trackID);
    }
    return s;
}

// What a run reads: the asset's own video, or for a composition the file of the segment
// each time falls in, at the segment's own time (one segment's decoder open at a time: the
// times come in ascending order, so each file is opened once). Its pictures are turned
// upright by their own file's transform.
class ImageGenerator::Reading {
public:
    Reading(AssetPtr asset, const Settings& settings, std::function<bool()> interrupted)
        : asset_(std::move(asset)), settings_(settings), interrupted_(std::move(interrupted)) {}

    Generated at(const MediaTime& time) {
        AssetPtr source = asset_;
        MediaTime shift = MediaTime::zero();  // the source's time less the asked time
        if (settings_.composed) {
            const CompositionSegment* piece = nullptr;
            for (const auto& p : settings_.pieces)
                if (!p.isEmpty() && time >= p.target.start && time < p.target.end()) piece = &p;
            if (!piece) {
                Generated g;
                g.requestedTime = time;
                g.error = MediaError::make(MediaErrorNoFrameAtTime, "no video at this time of the composition");
                return g;
            }
            source = piece->asset;
            shift = piece->source.start - piece->target.start;
        }
        if (source != opened_) {
            close();
            opened_ = source;
            openError_ = MediaError();
            session_ = openSession(source, settings_, &openError_, interrupted_);
        }
        if (!session_) {
            Generated g;
            g.requestedTime = time;
            g.error = openError_;
            return g;
        }
        Generated g = generateOne(*session_, time + shift);
        g.requestedTime = time;
        if (g.actualTime.isValid()) g.actualTime = g.actualTime - shift;
        return g;
    }
    // Closes the decoder open (before the last result is handed over).
    void close() {
        if (session_) {
            seeks_ += session_->reader->seeks();
            decoded_ += session_->reader->decodedFrames();
        }
        session_.reset();
    }
    long seeks() const { return seeks_; }
    long decodedFrames() const { return decoded_; }

private:
    AssetPtr asset_;
    Settings settings_;
    std::function<bool()> interrupted_;
    AssetPtr opened_;
    std::unique_ptr<Session> session_;
    MediaError openError_;
    long seeks_ = 0, decoded_ = 0;
};

std::unique_ptr<ImageGenerator::Session> ImageGenerator::openSession(const AssetPtr& asset, const Settings& settings,
                                                                     MediaError* error, std::function<bool()> interrupted) {
    auto s = std::make_unique<Session>();
    static_cast<Settings&>(*s) = settings;
    detail::InputHooks hooks;
    hooks.interrupted = std::move(interrupted);
    s->reader = detail::StreamReader::open(*asset, AVMEDIA_TYPE_VIDEO, -1, 1, std::move(hooks), error);
    if (!s->reader) return nullptr;
    asset->setProbed(s->reader->demuxer().probe(), {});
    AVStream* st = s->reader->stream();
    s->transform = detail::displayTransform(st);
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        s->duration = detail::seconds(st->duration, st->time_base);
        if (st->start_time != AV_NOPTS_VALUE) s->duration += detail::seconds(st->start_time, st->time_base);
    } else if (auto info = asset->info()) {
        s->duration = info->duration.seconds();
    }
    return s;
}

ImageGenerator::Generated ImageGenerator::generateOne(Session& s, const MediaTime& time) {
    try {
        return generateOneFrame(s, time);
    } catch (const std::bad_alloc&) {
        // Memory ran out while decoding: this picture fails, the process goes on.
        Generated g;
        g.requestedTime = time;
        g.error = MediaError::ffmpeg(AVERROR(ENOMEM), "decoding");
        return g;
    }
}

ImageGenerator::Generated ImageGenerator::generateOneFrame(Session& s, const MediaTime& time) {
    Generated g;
    g.requestedTime = time;
    double t = time.seconds();
    if (!time.isNumeric() || t < 0 || (s.duration > 0 && t >= s.duration - 1e-9)) {
        g.error = MediaError::make(MediaErrorNoFrameAtTime, "the time lies outside the video");
        return g;
    }
    detail::FramePtr frame = s.reader->frameAt(t, s.before, s.after, &g.error);
    if (!frame) return g;
    AVStream* st = s.reader->stream();
    int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    g.actualTime = detail::mediaTime(pts, st->time_base);

    g.picture = detail::stillPicture(frame.get(), s.turn ? s.transform : AffineTransform{}, s.maximumSize, s.fillSize,
                                     s.converter);
    if (!g.picture) {
        g.error = MediaError::make(MediaErrorUnsupported, "the picture could not be converted");
        return g;
    }
    g.result = Result::Succeeded;
    return g;
}

PixelBufferPtr ImageGenerator::copyPixelBufferAtTime(const MediaTime& time, MediaTime* actualTime, MediaError* error) {
    Reading reading(asset_, settings(), {});
    Generated g = reading.at(time);
    reading.close();
    lastSeeks_ = reading.seeks();
    lastDecoded_ = reading.decodedFrames();
    if (actualTime) *actualTime = g.actualTime;
    if (error) *error = g.error;
    return g.picture;
}

Image ImageGenerator::copyImageAtTime(const MediaTime& time, MediaTime* actualTime, MediaError* error) {
    auto picture = copyPixelBufferAtTime(time, actualTime, error);
    return picture ? picture->image(1.0) : Image{};
}

std::vector<ImageGenerator::Generated> ImageGenerator::generateImagesForTimes(std::vector<MediaTime> times) {
    std::stable_sort(times.begin(), times.end());
    std::vector<Generated> out;
    Reading reading(asset_, settings(), {});
    for (const auto& t : times) out.push_back(reading.at(t));
    reading.close();
    lastSeeks_ = reading.seeks();
    lastDecoded_ = reading.decodedFrames();
    return out;
}

void ImageGenerator::generateImagesAsynchronouslyForTimes(std::vector<MediaTime> times, Handler handler) {
    std::stable_sort(times.begin(), times.end());
    auto cancel = cancelGeneration_;
    long generation = cancel->load();
    // The worker has its own copies of what it needs; the generator may go meanwhile.
    BatchHold& hold = BatchHold::current();
    // A clip not known to be small: the batch holds a turn of the large decoders from now
    // until its decoder has closed, so that what waits for one waits for it.
    auto turn = std::make_shared<LargeDecoderTurn>();
    if (detail::mayOpenLargeDecoder(*asset_)) *turn = LargeDecoderTurn::atOnce();
    auto work = [settings = settings(), times = std::move(times), handler = std::move(handler), cancel, generation,
                 asset = asset_, &hold, turn]() mutable {
        auto cancelled = [cancel, generation] { return cancel->load() != generation; };
        std::unique_lock lock(hold.mutex);
        if (hold.held && !cancelled()) {
            // A test's hold, no work under way meanwhile; a cancel is seen within a few
            // milliseconds.
            dispatch::OutsideWait outside;
            while (hold.held && !cancelled()) hold.changed.wait_for(lock, std::chrono::milliseconds(5));
        }
        lock.unlock();
        Reading reading(asset, settings, cancelled);
        for (size_t i = 0; i < times.size(); ++i) {
            const MediaTime& t = times[i];
            Generated g;
            if (!cancelled()) g = reading.at(t);
            if (cancelled() && g.result != Result::Succeeded) {
                // Also the picture whose reading the cancel interrupted.
                g = Generated{};
                g.requestedTime = t;
                g.result = Result::Cancelled;
                g.error = MediaError::make(MediaErrorCancelled, "image generation was cancelled");
            }
            // The decoder is closed before the last result is handed over.
            if (i + 1 == times.size()) {
                reading.close();
                *turn = LargeDecoderTurn();
            }
            dispatch::main().async([handler, g] { handler(g); });
        }
        *turn = LargeDecoderTurn();
    };
    dispatch::global().async(std::move(work));
}

void ImageGenerator::cancelAllImageGeneration() { cancelGeneration_->fetch_add(1); }

void ImageGenerator::setBatchesHeldForTesting(bool held) { BatchHold::current().set(held); }

}  // namespace kit::media
