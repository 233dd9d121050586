/*
 * Decodes an asset's pictures and sound ahead of playback on a thread of its own. run() picks one
 * of two paths, plain files through the demuxer and decoders or compositions through an asset
 * reader; each builds a seek function and a step function and hands both to serve(), which
 * alternates between them until told to stop. Callers on other threads only change fields under
 * mutex_, count a poke and wake the thread; pictures come back through takeFrame() and sound goes
 * straight to the audio source. Every seek carries a generation number, by which pictures and
 * sound of an earlier position are told apart and dropped. start() must come before any stop, and
 * the engine must be owned by a shared pointer by then.
 */
#include "platform/media/detail/ItemEngine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/AssetReader.h"
#include "platform/media/Composition.h"
#include "platform/media/LargeDecoders.h"
#include "platform/media/MediaLimits.h"
#include "platform/media/detail/FFmpeg.h"
#include "platform/media/detail/TestHold.h"

namespace kit::media::detail {

namespace {
// Slack, in seconds, for comparing times that went through rationals and doubles: a picture due
// exactly now must not be missed by a rounding error.
constexpr double kEpsilon = 1e-6;
// How far before its declared end a file may end without counting as cut short (edit
// lists and reordered frames move the last packet's end a little).
constexpr double kCutShortSeconds = 0.5;
}

// What only the thread touches.
struct ItemEngine::Work {
    // Declared first and so destroyed last: the two stream pointers below point into its context.
    std::unique_ptr<Demuxer> demuxer;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    std::unique_ptr<Decoder> video;
    std::unique_ptr<Decoder> audio;
    std::unique_ptr<VideoConverter> converter;
    std::unique_ptr<PixelBufferPool> pool;  // of the size pictures are converted to
    AffineTransform transform;              // the video's, turning its pictures upright
    std::unique_ptr<AudioConverter> resampler;
    std::deque<PacketPtr> videoPackets;
    std::deque<PacketPtr> audioPackets;
    // Grows with each packet read and shrinks as a queued one goes to its decoder;
    // readAheadAllows() stops the reading at kReadAheadBytes.
    size_t bytesQueued = 0;
    // Seconds; stands in for a picture that carries no duration and scales seekMargin.
    double frameDuration = 0;
    double seekMargin = 0;  // reordered frames: seek this much before the time
    double declaredEnd = 0;  // seconds: where the clock stream's packets should end

    // The generation being served.
    uint32_t generation = 0;
    // A picture at most `before` seconds ahead of the target lands the seek at once. With INFINITY
    // the first one decoded at or before the target will do.
    double target = 0, before = INFINITY, after = INFINITY;
    // A generation has landed once its first picture is queued or its first sound is taken by the
    // source, or once the end came without any.
    bool videoLanded = false;
    bool audioLanded = false;
    FramePtr pendingFrame;  // the latest picture at or before the target, not yet queued
    bool demuxEnded = false;
    bool videoDrained = false;
    bool audioDrained = false;
    bool audioEndSignalled = false;
    // Where the next sound should start, used for sound that comes without a time, such as what
    // the resampler gives out at the end.
    double nextAudioPts = 0;
    std::vector<uint8_t> converted;
    std::vector<float> pendingAudio;  // converted sound the source had no room for
    // The time of the first sample in pendingAudio; it moves on with each part the source takes.
    double pendingAudioPts = 0;
};

// The generation is in the state before the thread exists, so state() reports it from the first
// call.
ItemEngine::ItemEngine(AssetPtr asset, AudioSourcePtr audio, uint32_t generation)
    : asset_(std::move(asset)), audio_(std::move(audio)), initialGeneration_(generation) {
    state_.generation = generation;
}

ItemEngine::~ItemEngine() { stop(); }

namespace {
// The tests' hold of closings (Player::setClosingsHeldForTesting).
using ClosingHold = TestHold<struct Closings>;
}  // namespace

void ItemEngine::setClosingsHeldForTesting(bool held) { ClosingHold::current().set(held); }

// The thread's function holds a strong reference, so the engine lives at least until run() and
// closed() have returned. shared_from_this() needs a shared owner to exist already.
void ItemEngine::start() {
    auto self = shared_from_this();
    AppContext::current().stopWhenEnding(self, &ItemEngine::stop);  // quitting stops playback
    ClosingHold& hold = ClosingHold::current();
    // The hold is looked up here, on the caller's thread, and only referred to later on the
    // engine's thread.
    holdClosing_ = [&hold] {
        std::unique_lock lock(hold.mutex);
        hold.changed.wait(lock, [&] { return !hold.held; });
    };
    // Its decoders are closed once run() returns.
    thread_ = Thread("kit.player", [self] {
        self->run();
        self->closed();
    });
}

// Runs last on the engine's thread. closed_ is set and whenClosed_ taken under one lock, so either
// this call finds the callback or stopElsewhere() finds closed_ set: the join is started exactly
// once in both orders.
void ItemEngine::closed() {
    std::function<void()> then;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        then = std::move(whenClosed_);
    }
    // Called without the mutex, as the callback dispatches to other threads.
    if (then) then();
}

// Blocks until the thread has ended, unless called on that thread, which cannot join itself.
void ItemEngine::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex: a thread that has just checked it and is about to wait cannot miss
        // the notification.
        stopping_ = true;
    }
    wake_.notify_all();
    // On its own thread (the engine's last reference went there) the thread is handed
    // over and joined by the application context.
    if (thread_.isCurrent()) {
        Thread ending = std::move(thread_);
    } else {
        thread_.join();
    }
}

// Returns without waiting for the thread. The Thread object moves into shared ownership, so it
// outlives the engine's own member until some other thread has joined it.
void ItemEngine::stopElsewhere() {
    // Taken before the thread is told to stop: it finds none of its own to hand over.
    auto thread = std::make_shared<Thread>(std::move(thread_));
    // Closing a 4K decoder (its frame threads, 100 MB and more of pictures) takes tens of
    // milliseconds, on the thread itself. Once its decoders are closed it tells the main
    // loop, which has a worker join it (it is ending); the turn ends once it is joined. The
    // application context's end waits for the thread, turning the main loop meanwhile:
    // then, its workers ending, the main thread joins the thread itself.
    auto turn = std::make_shared<LargeDecoderTurn>();
    // Called either by closed() on the ending thread or at the bottom of this method. Going
    // through the main loop means the ending thread never joins itself.
    auto join = [thread, turn]() mutable {
        dispatch::main().async([thread, turn] {
            if (AppContext* context = AppContext::inForce(); !context || context->isEnding()) {
                thread->join();
                *turn = LargeDecoderTurn();
                return;
            }
            dispatch::global().async([thread, turn] {
                thread->join();
                *turn = LargeDecoderTurn();
            });
        });
    };
    bool done;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Read under the same lock that installs whenClosed_, the counterpart of closed().
        done = closed_;
        // A video above 1080p, or one not known yet: what opens a large decoder waits
        // until this one has closed.
        const bool small = state_.phase != EngineState::Phase::Opening
                               ? !state_.hasVideo || !isLargeVideo(int(state_.videoSize.width), int(state_.videoSize.height))
                               : !detail::mayOpenLargeDecoder(*asset_);
        // Filled in before the lock is released: closed() needs the mutex to get at the callback,
        // so the turn cannot be given back before it was taken.
        if (!small) *turn = LargeDecoderTurn::atOnce();
        if (!done) whenClosed_ = join;
    }
    wake_.notify_all();
    if (done) join();
}

// Makes serve() try another step. The counter, not the notification alone, carries the news: a
// poke that arrives while the thread is busy is still seen before it waits.
void ItemEngine::poke() {
    {
        std::lock_guard lock(mutex_);
        ++pokes_;
    }
    wake_.notify_all();
}

// Only records the request; the engine's thread carries it out between two steps. A second seek
// before that overwrites the first, so just the latest is served.
void ItemEngine::seek(double seconds, double before, double after, uint32_t generation) {
    {
        std::lock_guard lock(mutex_);
        seek_ = {seconds, before, after, generation, true};
        ++pokes_;
        // Pictures of older generations are of no use any more.
        std::erase_if(frames_, [&](const DecodedFramePtr& f) { return f->generation != generation; });
    }
    wake_.notify_all();
}

// Takes the latest picture due at `seconds` and discards those before it. With pictures at 0.00,
// 0.04 and 0.08, asking for 0.05 removes the first two, returns the one at 0.04 and sets `later`
// to true. Returns null when none is due, and the caller keeps what it shows.
DecodedFramePtr ItemEngine::takeFrame(double seconds, uint32_t generation, bool* later) {
    DecodedFramePtr found;
    bool took = false;
    {
        std::lock_guard lock(mutex_);
        while (!frames_.empty() &&
               (frames_.front()->generation != generation || frames_.front()->pts <= seconds + kEpsilon)) {
            // Pictures of another generation are removed but never returned.
            if (frames_.front()->generation == generation) found = frames_.front();
            frames_.pop_front();
            took = true;
        }
        if (later) *later = !frames_.empty();
        // Removing pictures made room in the queue, so the thread may have something to decode
        // again.
        if (took) ++pokes_;
    }
    if (took) wake_.notify_all();
    return found;
}

// Moves the point from which read-ahead is measured, which may allow more reading. An unchanged
// time wakes nobody, so a paused player does not keep the thread busy.
void ItemEngine::setPlayhead(double seconds) {
    bool changed;
    {
        std::lock_guard lock(mutex_);
        changed = seconds != playhead_;
        playhead_ = seconds;
        if (changed) ++pokes_;
    }
    if (changed) wake_.notify_all();
}

// Ends a wait for data in runFile(), which watches ticks_. The poke also keeps settle() from
// taking the idle state before this tick for the one after it.
void ItemEngine::tick() {
    {
        std::lock_guard lock(mutex_);
        ++ticks_;
        ++pokes_;
    }
    wake_.notify_all();
}

EngineState ItemEngine::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// Waits until the thread has nothing left to do, has finished or has failed; false when the time
// ran out first. waiting_ alone would not do: just after a poke the thread still counts as
// waiting, though it has yet to look, so seen_ must have caught up with pokes_.
bool ItemEngine::settle(double maxSeconds) {
    std::unique_lock lock(mutex_);
    return settled_.wait_for(lock, std::chrono::duration<double>(maxSeconds), [this] {
        return finished_ || state_.phase == EngineState::Phase::Failed || (waiting_ && seen_ == pokes_);
    });
}

void ItemEngine::run() {
    try {
        if (Composition::of(*asset_))
            runComposition();
        else
            runFile();
    } catch (const std::bad_alloc&) {
        // Memory ran out while decoding: the item fails (or, once ready, ends as failed
        // reading), the process goes on.
        if (audio_) audio_->setSpaceListener(nullptr);
        {
            std::lock_guard lock(mutex_);
            state_.error = MediaError::ffmpeg(AVERROR(ENOMEM), "decoding");
            if (state_.phase == EngineState::Phase::Opening) state_.phase = EngineState::Phase::Failed;
            // No more pictures or sound will come, so all the ends are reported and nobody waits
            // for them.
            state_.demuxEnded = state_.videoEnded = state_.audioEnded = state_.readFailed = true;
            finished_ = true;
        }
        settled_.notify_all();
    }
}

// Ends a seek for which there was no picture or sound. The caller holds mutex_. A phase other than
// Opening stays as it is: a seek past the end does not turn a ready item into a failed one.
void ItemEngine::landOnNothing(uint32_t generation) {
    state_.landed = generation;
    state_.hasLanded = true;
    if (state_.phase != EngineState::Phase::Opening) return;
    // Reading failed before the item gave a picture or a sound (a damaged file): it cannot
    // play. Otherwise it is ready with nothing to show.
    if (state_.readFailed) {
        state_.phase = EngineState::Phase::Failed;
        // An error noted by the reading itself says more and is kept.
        if (!state_.error) state_.error = MediaError::make(MediaErrorUnsupported, "nothing could be read");
    } else {
        state_.phase = EngineState::Phase::Ready;
    }
}

// The caller holds mutex_. Counts the first plane: a picture of 1080 rows at 7680 bytes each adds
// 8,294,400 bytes.
size_t ItemEngine::queuedBytes() const {
    size_t bytes = 0;
    for (const auto& f : frames_) {
        if (f->picture) bytes += size_t(f->picture->bytesPerRow(0)) * size_t(f->picture->height());
    }
    return bytes;
}

bool ItemEngine::roomForFrame() const {
    std::lock_guard lock(mutex_);
    // An empty queue has room whatever the limits, or a single picture larger than kMaxQueuedBytes
    // could never be shown.
    if (frames_.empty()) return true;
    if (frames_.size() >= kMaxFrames) return false;
    // Asked before decoding, so the queue may end above the limit by what is decoded next.
    return queuedBytes() < kMaxQueuedBytes;
}

// The caller holds mutex_. The peak is taken after adding, when the queue is at its largest.
void ItemEngine::pushFrame(DecodedFramePtr frame) {
    frames_.push_back(std::move(frame));
    state_.peakQueuedBytes = std::max(state_.peakQueuedBytes, queuedBytes());
}

// Holds for file pictures converted from now on; those already queued keep their size, and
// compositions do not use it.
void ItemEngine::setFillSize(Size pixels, bool crop) {
    std::lock_guard lock(mutex_);
    fillSize_ = pixels;
    fillCrops_ = crop;
}

Size ItemEngine::fillSize(bool* crop) const {
    std::lock_guard lock(mutex_);
    if (crop) *crop = fillCrops_;
    return fillSize_;
}

// Opens the file, picks its streams and publishes what it found, then defines the pieces of
// decoding as local functions around `w` and leaves the loop to serve(). All of `w` belongs to
// this thread; just state_, frames_ and the other members shared with callers need the mutex.
void ItemEngine::runFile() {
    std::atomic<bool> opened{false};  // before `w`: the demuxer's hooks refer to it
    Work w;
    w.generation = initialGeneration_;
    InputHooks hooks;
    hooks.interrupted = [this] {
        std::lock_guard lock(mutex_);
        return stopping_;
    };
    // A byte source has nothing yet: wait for the next display tick (or a seek, or the
    // end), telling strict waiters that nothing more happens before it.
    hooks.waitForData = [this, &opened] {
        std::unique_lock lock(mutex_);
        state_.starved = true;
        // Compared with the count at entry: any tick after this point ends the wait, even one that
        // comes before the thread sleeps.
        uint64_t ticks = ticks_;
        // A seek ends the wait only once the file is open; before that it stays pending until
        // serve() picks it up.
        while (!stopping_ && ticks_ == ticks && !(opened && seek_.pending)) {
            waiting_ = true;
            // Renewed at each turn of the loop: a poke that is no tick wakes the thread too, and
            // settle() needs seen_ to match again.
            seen_ = pokes_;
            settled_.notify_all();
            wake_.wait(lock);
            waiting_ = false;
        }
        state_.starved = false;
        // False when a stop or a seek ended the wait instead of a tick.
        return !stopping_ && !(opened && seek_.pending);
    };

    auto fail = [this](const MediaError& error) {
        {
            std::lock_guard lock(mutex_);
            state_.phase = EngineState::Phase::Failed;
            state_.error = error;
            finished_ = true;
        }
        settled_.notify_all();
    };

    MediaError error;
    w.demuxer = Demuxer::open(*asset_, hooks, &error);
    if (!w.demuxer) {
        asset_->setProbed(nullptr, error);
        return fail(error);
    }
    auto info = w.demuxer->probe();
    asset_->setProbed(info, {});
    int videoIndex = w.demuxer->bestStream(AVMEDIA_TYPE_VIDEO);
    // Without a source to write to, no sound stream is chosen, and the loop below has its packets
    // discarded.
    int audioIndex = audio_ ? w.demuxer->bestStream(AVMEDIA_TYPE_AUDIO) : -1;
    w.videoStream = w.demuxer->stream(videoIndex);
    w.audioStream = w.demuxer->stream(audioIndex);
    if (!w.videoStream && !w.audioStream)
        return fail(MediaError::make(MediaErrorNoSuchTrack, "the asset has neither video nor sound"));
    // AVDISCARD_ALL lets FFmpeg drop the packets of streams that are not decoded here.
    for (unsigned i = 0; i < w.demuxer->context()->nb_streams; ++i) {
        if (static_cast<int>(i) != videoIndex && static_cast<int>(i) != audioIndex)
            w.demuxer->context()->streams[i]->discard = AVDISCARD_ALL;
    }
    if (w.videoStream) {
        AVCodecParameters* par = w.videoStream->codecpar;
        // Two frame threads from 720p; above 1080p one: each frame thread keeps pictures
        // of its own, which at 4K (12 MB each) cost more than the speed is worth.
        const int threads = par->width * par->height >= 1280 * 720 && !isLargeVideo(par->width, par->height) ? 2 : 1;
        w.video = Decoder::open(w.videoStream, threads, &error);
        if (!w.video) return fail(error);
        w.converter = std::make_unique<VideoConverter>();
        w.transform = displayTransform(w.videoStream);
        AVRational rate = w.videoStream->avg_frame_rate.num > 0 ? w.videoStream->avg_frame_rate
                                                                 : w.videoStream->r_frame_rate;
        // The inverse of the rate: 30000/1001 pictures a second give about 0.0334 s. Without any
        // declared rate 30 a second are assumed.
        w.frameDuration = rate.num > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 30;
        // With a delay of 2 pictures at 25 a second the margin is (2 + 2) * 0.04 = 0.16 s.
        if (par->video_delay > 0) w.seekMargin = (par->video_delay + 2) * w.frameDuration;
    }
    if (w.audioStream) {
        w.audio = Decoder::open(w.audioStream, 1, &error);
        if (!w.audio) {
            // A movie whose sound cannot be decoded still plays its pictures.
            w.audioStream = nullptr;
        } else {
            // One fixed format from here on, so counting frames and turning them into seconds
            // needs only the two constants.
            w.resampler = std::make_unique<AudioConverter>(kAudioSampleRate, kAudioChannels, SampleFormat::Float32);
        }
    }
    {
        // Published while the phase is still Opening; Ready follows with the first picture, or the
        // first sound when there is no video.
        std::lock_guard lock(mutex_);
        state_.info = info;
        state_.hasVideo = w.videoStream != nullptr;
        state_.hasAudio = w.audioStream != nullptr;
        double duration = info->duration.isNumeric() ? info->duration.seconds() : 0;
        state_.duration = duration;
        if (w.videoStream) {
            state_.transform = w.transform;
            state_.videoSize = {double(w.videoStream->codecpar->width), double(w.videoStream->codecpar->height)};
            for (const auto& t : info->tracks) {
                if (t.streamIndex == w.videoStream->index) state_.videoEnd = t.timeRange.end().seconds();
            }
        }
    }
    // From here a pending seek may break off a wait for data, as serve() will be there to handle
    // it.
    opened = true;

    // Seeking and the loaded range go by one stream: the video if there is one, otherwise the
    // sound.
    auto clockStream = [&w] { return w.videoStream ? w.videoStream : w.audioStream; };
    // Where the packets of the clock stream should end, as the container declares it
    // (0 when it does not say).
    for (const auto& t : info->tracks) {
        if (t.streamIndex == clockStream()->index) w.declaredEnd = t.timeRange.end().seconds();
    }

    // Queues a picture (converted now) and notes the landing of a seek.
    auto queue = [&](const AVFrame* frame, double pts) {
        // Converted at once to the size it is shown at: no picture of the source's size
        // waits in the queue.
        bool crop = false;
        const Size fill = fillSize(&crop);
        const FilledPicture filled =
            filledPicture({double(frame->width), double(frame->height)}, fill, crop, w.transform);
        const Rect& part = filled.part;
        const int width = filled.width, height = filled.height;
        // The pool fits one size only, so a new fill size or a change of the source's size makes a
        // new pool.
        if (!w.pool || w.pool->width() != width || w.pool->height() != height) {
            // The pool keeps no more pictures than the queue holds, the one shown and the
            // one being converted: its memory is bounded like the queue's.
            const size_t pictureBytes = size_t(width) * size_t(height) * 4;
            // If the byte limit holds 7.5 pictures, roomForFrame() lets an eighth in while seven
            // are queued, hence 7 + 1 = 8, and with the 2 extra the pool keeps 10, or kMaxFrames +
            // 2 if that is lower.
            w.pool = std::make_unique<PixelBufferPool>(width, height,
                                                       std::min(kMaxFrames, kMaxQueuedBytes / pictureBytes + 1) + 2);
        }
        PixelBufferPtr picture = w.converter->toBGRA(frame, width, height, w.pool.get(), part);
        // A picture that cannot be converted is left out and lands nothing; the seek waits for the
        // next one.
        if (!picture) return;
        auto decoded = std::make_shared<DecodedFrame>();
        decoded->pts = pts;
        decoded->duration = frame->pkt_duration > 0 ? seconds(frame->pkt_duration, w.videoStream->time_base)
                                                     : w.frameDuration;
        decoded->generation = w.generation;
        decoded->picture = std::move(picture);
        decoded->decodedAt = Clock::monotonic();
        std::lock_guard lock(mutex_);
        pushFrame(std::move(decoded));
        state_.conversions = w.converter->conversions();
        // Under the same lock as the push, so no caller can see the landing before its picture is
        // in the queue.
        if (!w.videoLanded) {
            w.videoLanded = true;
            state_.landed = w.generation;
            state_.hasLanded = true;
            state_.phase = EngineState::Phase::Ready;
        }
    };

    auto framePts = [&](const AVFrame* f, AVStream* st) {
        // The decoder's best estimate comes first, as not every frame carries a usable pts.
        int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        return seconds(ts, st->time_base);
    };

    // A decoded picture: before the seek lands only the one shown at the target counts.
    auto onVideoFrame = [&](FramePtr frame) {
        double pts = framePts(frame.get(), w.videoStream);
        // Without a time a picture cannot be placed in the queue.
        if (std::isnan(pts)) return;
        if (w.videoLanded) return queue(frame.get(), pts);
        // Take a target of 10.0 and pictures at 9.90, 9.94, 9.98 and 10.02. With `before` at 0.01
        // the first three replace each other in pendingFrame, and 10.02 shows that 9.98 was the
        // right one: both are queued, in that order. With `before` at 0.05 the picture at 9.98 is
        // near enough and is queued at once, without decoding further.
        if (pts <= w.target + kEpsilon) {
            if (w.target - pts <= w.before + kEpsilon) {
                w.pendingFrame.reset();
                return queue(frame.get(), pts);
            }
            w.pendingFrame = std::move(frame);
            return;
        }
        if (w.pendingFrame) {
            queue(w.pendingFrame.get(), framePts(w.pendingFrame.get(), w.videoStream));
            w.pendingFrame.reset();
        }
        queue(frame.get(), pts);
    };

    auto receiveVideo = [&] {
        for (;;) {
            FramePtr f = makeFrame();
            // One packet may give no picture or several, so pictures are taken until receive() has
            // none to give.
            if (w.video->receive(f.get()) < 0) break;
            onVideoFrame(std::move(f));
        }
    };

    // Hands converted sound to the source; true when it took some.
    auto writeAudio = [&] {
        if (w.pendingAudio.empty()) return false;
        int frames = static_cast<int>(w.pendingAudio.size() / kAudioChannels);
        // The source may take only part. If it takes 300 of 1000 frames, 300 * kAudioChannels
        // floats are erased and the time moves on by 300 / kAudioSampleRate seconds; the rest
        // waits for the next call.
        int n = audio_->write(w.pendingAudio.data(), frames, w.pendingAudioPts, w.generation);
        if (n <= 0) return false;
        w.pendingAudio.erase(w.pendingAudio.begin(), w.pendingAudio.begin() + static_cast<long>(n) * kAudioChannels);
        w.pendingAudioPts += static_cast<double>(n) / kAudioSampleRate;
        if (!w.audioLanded) {
            w.audioLanded = true;
            // With video the picture decides when a seek has landed; sound does so only when it is
            // alone.
            if (!w.videoStream) {
                std::lock_guard lock(mutex_);
                state_.landed = w.generation;
                state_.hasLanded = true;
                state_.phase = EngineState::Phase::Ready;
            }
        }
        return true;
    };

    // Converts decoded sound, dropping what lies before the target of a seek.
    auto onAudioFrame = [&](const AVFrame* frame) {
        // A null frame asks the resampler for what it still holds; having no time of its own, it
        // continues at nextAudioPts.
        double pts = frame ? framePts(frame, w.audioStream) : NAN;
        w.converted.clear();
        int n = w.resampler->convert(frame, w.converted);
        if (n <= 0) return;
        if (std::isnan(pts)) pts = w.nextAudioPts;
        w.nextAudioPts = pts + static_cast<double>(n) / kAudioSampleRate;
        const float* samples = reinterpret_cast<const float*>(w.converted.data());
        int skip = 0;
        if (!w.audioLanded && pts < w.target) {
            // Sound that starts 0.01 s before the target loses 480 frames at a rate of 48,000 a
            // second. A block lying wholly before the target is limited to n, and is then dropped
            // below.
            skip = static_cast<int>(std::min<double>(n, std::llround((w.target - pts) * kAudioSampleRate)));
        }
        if (skip >= n) return;
        // Sound added behind waiting sound leaves the time alone, which belongs to the first
        // sample.
        if (w.pendingAudio.empty()) w.pendingAudioPts = pts + static_cast<double>(skip) / kAudioSampleRate;
        w.pendingAudio.insert(w.pendingAudio.end(), samples + static_cast<size_t>(skip) * kAudioChannels,
                              samples + static_cast<size_t>(n) * kAudioChannels);
    };

    auto receiveAudio = [&] {
        for (;;) {
            FramePtr f = makeFrame();
            if (w.audio->receive(f.get()) < 0) break;
            onAudioFrame(f.get());
        }
    };

    auto roomForFrames = [&] { return roomForFrame(); };

    auto readAheadAllows = [&] {
        std::lock_guard lock(mutex_);
        // Full when either limit is reached. With 12 s loaded and the playhead at 4 s, the 8 s
        // between them are held against kReadAheadSeconds.
        bool full = w.bytesQueued >= kReadAheadBytes || state_.loadedEnd - playhead_ >= kReadAheadSeconds;
        state_.bufferFull = full;
        return !full;
    };

    // Reads one packet into its queue, or notes the end or an error. Either one sets demuxEnded,
    // on which step() drains the decoders.
    auto readPacket = [&] {
        PacketPtr packet = makePacket();
        int r = w.demuxer->read(packet.get());
        if (r == AVERROR_EOF) {
            std::lock_guard lock(mutex_);
            w.demuxEnded = true;
            state_.demuxEnded = true;
            // With a declared end of 60 s, a file read up to 59.7 s is complete (60.2 is not below
            // 60), while one that stops at 58 s is cut short.
            if (w.declaredEnd > 0 && state_.loadedEnd + kCutShortSeconds < w.declaredEnd) {
                // The file ends well before the end its container declares: cut short.
                state_.readFailed = true;
                state_.error = MediaError::ffmpeg(AVERROR_EOF, "reading (the file ends at " +
                                                                   std::to_string(state_.loadedEnd) + " s of " +
                                                                   std::to_string(w.declaredEnd) + " s)");
                return;
            }
            // The clock stream may end a little before the whole item does; at a proper end
            // everything counts as loaded.
            if (state_.duration > state_.loadedEnd) state_.loadedEnd = state_.duration;
            return;
        }
        if (r < 0) {
            std::lock_guard lock(mutex_);
            // The interrupt or the broken-off wait shows up as a read error here. It is not the
            // end of the file, and serve() looks at both flags next.
            if (stopping_ || seek_.pending) return;  // interrupted on purpose
            w.demuxEnded = true;
            state_.demuxEnded = true;
            state_.readFailed = true;
            state_.error = MediaError::ffmpeg(r, "reading");
            return;
        }
        // The stream, the end and the size are read now, since the packet is moved into its queue
        // below.
        AVStream* st = w.demuxer->stream(packet->stream_index);
        double end = NAN;
        if (st == clockStream() && packet->pts != AV_NOPTS_VALUE) {
            end = seconds(packet->pts, st->time_base);
            if (packet->duration > 0) end += seconds(packet->duration, st->time_base);
        }
        w.bytesQueued += static_cast<size_t>(packet->size);
        if (st == w.videoStream)
            w.videoPackets.push_back(std::move(packet));
        else if (st == w.audioStream)
            w.audioPackets.push_back(std::move(packet));
        if (!std::isnan(end)) {
            std::lock_guard lock(mutex_);
            // Packets come in decoding order, where a time may be lower than the one before, so
            // the loaded end only ever grows within a generation.
            state_.loadedEnd = std::max(state_.loadedEnd, end);
        }
    };

    // Clears all that belongs to the old position, in the queues, decoders and resampler, before
    // the demuxer moves; anything left would be decoded under the new generation number.
    auto doSeek = [&](const SeekRequest& rq) {
        w.generation = rq.generation;
        w.target = rq.seconds;
        w.before = rq.before;
        w.after = rq.after;
        w.videoLanded = w.audioLanded = false;
        w.pendingFrame.reset();
        w.videoPackets.clear();
        w.audioPackets.clear();
        w.bytesQueued = 0;
        if (w.video) w.video->flush();
        if (w.audio) w.audio->flush();
        if (w.resampler) w.resampler->reset();
        w.pendingAudio.clear();
        if (audio_) audio_->dropPartial();
        w.demuxEnded = w.videoDrained = w.audioDrained = w.audioEndSignalled = false;
        // Sound without a time counts from the target.
        w.nextAudioPts = rq.seconds;
        AVStream* st = clockStream();
        // Never below zero. A target of 5.0 with a margin of 0.16 seeks to 4.84; what is decoded
        // ahead of the target is sorted out by onVideoFrame() and onAudioFrame().
        int64_t ts = timestamp(std::max(0.0, rq.seconds - w.seekMargin), st->time_base);
        w.demuxer->seek(st->index, ts);
        std::lock_guard lock(mutex_);
        state_.generation = rq.generation;
        // The loaded range starts afresh at the target, as the packets read before are gone.
        state_.loadedStart = state_.loadedEnd = rq.seconds;
        state_.demuxEnded = state_.videoEnded = state_.audioEnded = state_.readFailed = false;
        // seek() has already done this once, but the thread may have queued another old picture
        // before it saw the request.
        std::erase_if(frames_, [&](const DecodedFramePtr& f) { return f->generation != rq.generation; });
    };

    // One unit of work; false when nothing can be done now.
    auto step = [&]() -> bool {
        // Pictures come first, then sound, and reading only when neither has work. Each call does
        // one small unit, so that serve() can look for a stop or a seek in between.
        if (w.video) {
            if (!w.videoPackets.empty() && roomForFrames()) {
                PacketPtr p = std::move(w.videoPackets.front());
                w.videoPackets.pop_front();
                w.bytesQueued -= static_cast<size_t>(p->size);
                w.video->send(p.get());
                receiveVideo();
                return true;
            }
            if (w.demuxEnded && w.videoPackets.empty() && !w.videoDrained && roomForFrames()) {
                // A null packet tells the decoder that no more will come, and it gives out the
                // pictures it kept back for reordering.
                w.video->send(nullptr);
                receiveVideo();
                // No picture came after the target to release this one: it is the last of the
                // video and is what the target shows.
                if (w.pendingFrame) {
                    queue(w.pendingFrame.get(), framePts(w.pendingFrame.get(), w.videoStream));
                    w.pendingFrame.reset();
                }
                w.videoDrained = true;
                std::lock_guard lock(mutex_);
                state_.videoEnded = true;
                if (!w.videoLanded) {
                    // Nothing at or after the target: the seek lands on nothing.
                    w.videoLanded = true;
                    landOnNothing(w.generation);
                }
                return true;
            }
        }
        if (w.audio) {
            // No further sound is decoded until the source has taken what waits, which keeps
            // pendingAudio small. When the source is full the step goes on to reading.
            if (!w.pendingAudio.empty()) {
                if (writeAudio()) return true;
            } else if (!w.audioPackets.empty()) {
                PacketPtr p = std::move(w.audioPackets.front());
                w.audioPackets.pop_front();
                w.bytesQueued -= static_cast<size_t>(p->size);
                w.audio->send(p.get());
                receiveAudio();
                writeAudio();
                return true;
            } else if (w.demuxEnded && !w.audioDrained) {
                // Draining goes in two stages: the decoder gives up its last frames first, then
                // the resampler its remainder.
                w.audio->send(nullptr);
                receiveAudio();
                onAudioFrame(nullptr);  // what the resampler still holds
                w.audioDrained = true;
                writeAudio();
                return true;
            } else if (w.audioDrained && !w.audioEndSignalled) {
                // Reached only with pendingAudio empty, so the source has had all the sound before
                // it is told to flush.
                audio_->flushPartial();
                w.audioEndSignalled = true;
                std::lock_guard lock(mutex_);
                state_.audioEnded = true;
                if (!w.videoStream && !w.audioLanded) {
                    w.audioLanded = true;
                    landOnNothing(w.generation);
                }
                return true;
            }
        }
        if (!w.demuxEnded && readAheadAllows()) {
            readPacket();
            return true;
        }
        return false;
    };

    // A weak reference: the engine holds the source, and a strong one in the listener would keep
    // both alive for good.
    if (audio_) audio_->setSpaceListener([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->poke();
    });

    serve(doSeek, step);
}

// The loop of both paths. Stop comes before seek and seek before work, and the thread sleeps only
// when a step found nothing to do and nobody has poked since before that step. It returns only
// when stopping.
void ItemEngine::serve(const std::function<void(const SeekRequest&)>& doSeek, const std::function<bool()>& step) {
    for (;;) {
        SeekRequest rq;
        uint64_t before;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            if (seek_.pending) {
                rq = seek_;
                seek_.pending = false;
            }
            // Noted before the step: a poke during it makes the counts differ, and the loop tries
            // again instead of sleeping over it.
            before = pokes_;
        }
        if (rq.pending) {
            doSeek(rq);
            // Back to the top, since a newer seek may have come in meanwhile.
            continue;
        }
        if (step()) continue;
        std::unique_lock lock(mutex_);
        if (stopping_) break;
        if (seek_.pending || pokes_ != before) continue;
        waiting_ = true;
        seen_ = pokes_;
        settled_.notify_all();
        // Compares counts, so a wake-up without a poke or a stop goes back to sleep.
        wake_.wait(lock, [&] { return stopping_ || pokes_ != seen_; });
        waiting_ = false;
    }
    // Taken off before finishing, so the source no longer pokes an engine that has stopped
    // working.
    if (audio_) audio_->setSpaceListener(nullptr);
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    settled_.notify_all();
    // A test's hold (Player::setClosingsHeldForTesting) of a thread let go: the decoders stay open
    // until it is let go.
    bool elsewhere;
    {
        std::lock_guard lock(mutex_);
        // Set only by stopElsewhere(). A plain stop() is never held, as its caller is blocked in
        // the join.
        elsewhere = bool(whenClosed_);
    }
    if (elsewhere && holdClosing_) holdClosing_();
}

// Does for compositions what runFile() does for files, but an AssetReader reads, decodes and
// mixes, so there are no packets and no read-ahead to manage.
void ItemEngine::runComposition() {
    const Composition& composition = *Composition::of(*asset_);
    auto info = asset_->info();
    std::optional<AssetTrack> videoTrack, audioTrack;
    for (const auto& t : composition.tracks()) {
        if (t.mediaType == MediaType::Video && !videoTrack) videoTrack = t;
        if (t.mediaType == MediaType::Audio && !audioTrack && audio_) audioTrack = t;
    }
    {
        std::lock_guard lock(mutex_);
        if (!videoTrack && !audioTrack) {
            state_.phase = EngineState::Phase::Failed;
            state_.error = MediaError::make(MediaErrorNoSuchTrack, "the composition has neither video nor sound");
            finished_ = true;
        } else {
            state_.info = info;
            state_.hasVideo = videoTrack.has_value();
            state_.hasAudio = audioTrack.has_value();
            double duration = composition.duration().isNumeric() ? composition.duration().seconds() : 0;
            state_.duration = duration;
            // Everything is local: loaded to the end from the start.
            state_.loadedEnd = duration;
            state_.demuxEnded = true;
            if (videoTrack) {
                state_.transform = videoTrack->preferredTransform;
                auto pieces = composition.segmentsOfTrack(videoTrack->trackID);
                // Empty pieces have no source, so the size comes from the first piece with
                // content.
                for (const auto& p : pieces) {
                    if (!p.isEmpty()) {
                        state_.videoSize = p.sourceTrack.naturalSize;
                        break;
                    }
                }
                state_.videoEnd = videoTrack->timeRange.end().seconds();
            }
        }
    }
    // Read without the mutex: only this thread ever writes it.
    if (finished_) {
        settled_.notify_all();
        return;
    }

    // All that belongs to one generation. open() replaces it as a whole, so nothing of the old
    // position is carried over.
    struct Reading {
        AssetReaderPtr reader;
        std::shared_ptr<AssetReaderTrackOutput> video;
        std::shared_ptr<AssetReaderAudioMixOutput> audio;
        uint32_t generation = 0;
        bool videoLanded = false, audioLanded = false;
        // Ended until open() adds the output: a track the composition lacks is passed over by
        // step().
        bool videoEnded = true, audioEnded = true;
        std::vector<float> pendingAudio;
        double pendingAudioPts = 0;
        double target = 0;
    } r;

    auto land = [&] {
        std::lock_guard lock(mutex_);
        state_.landed = r.generation;
        state_.hasLanded = true;
        state_.phase = EngineState::Phase::Ready;
    };

    // Moves to a position by building a new reader whose range starts there; the old one is
    // cancelled first. Used for the start as well as for each seek.
    auto open = [&](double seconds, uint32_t generation) {
        if (r.reader) r.reader->cancelReading();
        r = Reading{};
        r.generation = generation;
        r.target = seconds;
        r.reader = AssetReader::assetReaderWithAsset(asset_);
        r.reader->timeRange = TimeRange::make(MediaTime::withSeconds(std::max(0.0, seconds), 600000),
                                              MediaTime::positiveInfinity());
        if (videoTrack) {
            r.video = AssetReaderTrackOutput::videoOutput(*videoTrack, PixelFormat::BGRA);
            r.reader->addOutput(r.video);
            r.videoEnded = false;
        }
        if (audioTrack) {
            r.audio = AssetReaderAudioMixOutput::make(asset_, AudioMix{},
                                                      {kAudioSampleRate, kAudioChannels, SampleFormat::Float32});
            r.reader->addOutput(r.audio);
            r.audioEnded = false;
        }
        if (audio_) audio_->dropPartial();
        bool started = r.reader->startReading();
        std::lock_guard lock(mutex_);
        state_.generation = generation;
        state_.videoEnded = state_.audioEnded = state_.readFailed = false;
        if (!started) {
            state_.readFailed = true;
            r.videoEnded = r.audioEnded = true;
        }
        // Removes old pictures the thread queued between the request and now.
        std::erase_if(frames_, [&](const DecodedFramePtr& f) { return f->generation != generation; });
    };

    auto roomForFrames = [&] { return roomForFrame(); };

    auto writeAudio = [&] {
        if (r.pendingAudio.empty()) return false;
        int frames = static_cast<int>(r.pendingAudio.size() / kAudioChannels);
        int n = audio_->write(r.pendingAudio.data(), frames, r.pendingAudioPts, r.generation);
        if (n <= 0) return false;
        r.pendingAudio.erase(r.pendingAudio.begin(), r.pendingAudio.begin() + static_cast<long>(n) * kAudioChannels);
        r.pendingAudioPts += static_cast<double>(n) / kAudioSampleRate;
        if (!r.audioLanded) {
            r.audioLanded = true;
            if (!videoTrack) land();
        }
        return true;
    };

    auto step = [&]() -> bool {
        if (!r.videoEnded && roomForFrames()) {
            SampleBufferPtr sample = r.video->copyNextSampleBuffer();
            // No sample means the end or a failure; the reader's status tells which.
            if (!sample) {
                r.videoEnded = true;
                {
                    std::lock_guard lock(mutex_);
                    state_.videoEnded = true;
                    if (r.reader->status() == AssetReader::Status::Failed) state_.readFailed = true;
                }
                if (!r.videoLanded) {
                    r.videoLanded = true;
                    land();
                }
                return true;
            }
            auto decoded = std::make_shared<DecodedFrame>();
            decoded->pts = sample->presentationTimeStamp().seconds();
            decoded->duration = sample->duration().isNumeric() ? sample->duration().seconds() : 0;
            decoded->generation = r.generation;
            decoded->picture = sample->imageBuffer();
            {
                std::lock_guard lock(mutex_);
                // Queued before land() is called, so a landing is not reported ahead of its
                // picture.
                pushFrame(std::move(decoded));
            }
            if (!r.videoLanded) {
                r.videoLanded = true;
                land();
            }
            return true;
        }
        if (!r.audioEnded) {
            // There is nothing else to do while the source is full: false lets serve() sleep until
            // the space listener pokes.
            if (!r.pendingAudio.empty()) return writeAudio();
            SampleBufferPtr sample = r.audio->copyNextSampleBuffer();
            if (!sample) {
                r.audioEnded = true;
                audio_->flushPartial();
                {
                    std::lock_guard lock(mutex_);
                    state_.audioEnded = true;
                }
                if (!r.audioLanded) {
                    r.audioLanded = true;
                    if (!videoTrack) land();
                }
                return true;
            }
            const float* samples = sample->floatSamples();
            int n = sample->numSamples();
            double pts = sample->presentationTimeStamp().seconds();
            int skip = 0;
            // As for files, the first sound is cut to begin at the target; a block wholly before
            // it is skipped.
            if (!r.audioLanded && pts < r.target)
                skip = static_cast<int>(std::min<double>(n, std::llround((r.target - pts) * kAudioSampleRate)));
            if (skip < n && samples) {
                r.pendingAudioPts = pts + static_cast<double>(skip) / kAudioSampleRate;
                // Replaces instead of appending: this point is reached only when pendingAudio is
                // empty.
                r.pendingAudio.assign(samples + static_cast<size_t>(skip) * kAudioChannels,
                                      samples + static_cast<size_t>(n) * kAudioChannels);
                writeAudio();
            }
            return true;
        }
        return false;
    };

    if (audio_) audio_->setSpaceListener([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->poke();
    });
    // The first position is opened before the loop; a seek already requested is then served ahead
    // of any step.
    open(0, initialGeneration_);
    serve([&](const SeekRequest& rq) { open(rq.seconds, rq.generation); }, step);
    if (r.reader) r.reader->cancelReading();
}

}  // namespace kit::media::detail

