// The sources paced on kit::Clock: the synthetic and the file camera, the synthetic
// microphone, and the strict capture mode of the tests.

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AssetReader.h"
#include "platform/media/capture/CameraSource.h"

namespace kit::media {

// ---- strict mode ------------------------------------------------------------------------

namespace {
// The strict mode of the application context.
struct StrictCapture {
    // The context's strict mode starts off; both fields are atomics because the tick and a test
    // may reach them from different threads without a lock.
    std::atomic<bool> on{false};
    // Real seconds, read by runAndWait through strictWaitSeconds(); 20 holds until setStrictMode
    // gives another value.
    std::atomic<double> maxWait{20};
};
// Looked up on every call instead of being kept in a static, so that the answer follows whichever
// application context is current.
StrictCapture& strictCapture() { return AppContext::current().get<StrictCapture>(); }

// Runs `task` on `queue` and waits for it, for at most the strict mode's real time.
void runAndWait(dispatch::Queue& queue, std::function<void()> task) {
    // The queued block shares the semaphore, because the wait below may time out and return while
    // the task is still pending; its late signal then still has an object to reach.
    auto done = std::make_shared<dispatch::Semaphore>(0);
    queue.async([task = std::move(task), done] {
        task();
        done->signal();
    });
    done->wait(capture::strictWaitSeconds());
}
}  // namespace

namespace capture {
void setStrictMode(bool on, double maxWaitSeconds) {
    StrictCapture& s = strictCapture();
    s.on = on;
    s.maxWait = maxWaitSeconds;
}
bool strictMode() { return strictCapture().on.load(); }
double strictWaitSeconds() { return strictCapture().maxWait.load(); }
}  // namespace capture

// ---- the pacer --------------------------------------------------------------------------

struct ClockPacer::State {
    std::mutex mutex;
    bool running = false;
    // Raised by start() and by a stop() that ends a run. A timer callback keeps the value it was
    // armed with and does nothing when the two differ, which covers a callback that cancel() came
    // too late for.
    uint64_t generation = 0;
    RunLoop::TimerId timer = 0;
    // Tick n is due at start + n * interval, counted from the start so that late wake-ups do not
    // add up to a drift.
    double start = 0, interval = 0;
    long count = 0;  // ticks so far
    Tick tick;

    // Schedules the next tick (the caller holds the mutex). Ticks that fell behind the
    // clock by more than one interval are skipped.
    void arm(const std::shared_ptr<State>& self) {
        // With start 10, interval 0.5 and count 3 the next tick is due at 12.0. At 12.3 it is kept
        // and simply runs late. At 13.2 it is more than an interval behind: count becomes
        // floor(3.2 / 0.5) = 6 and the tick moves to 13.5.
        double now = Clock::now();
        double at = start + double(count + 1) * interval;
        if (at < now - interval) {
            count = static_cast<long>(std::floor((now - start) / interval));
            at = start + double(count + 1) * interval;
        }
        // The timer holds the state weakly: a pending timer does not keep the state of a destroyed
        // pacer alive.
        std::weak_ptr<State> weak = self;
        uint64_t generation = this->generation;
        timer = RunLoop::main().schedule(at, [weak, generation] {
            auto s = weak.lock();
            if (!s) return;
            Tick tick;
            {
                std::lock_guard lock(s->mutex);
                if (!s->running || s->generation != generation) return;
                ++s->count;
                // The tick is copied here and called after the lock is released, so that it may
                // itself call start() or stop(), which take the same mutex.
                tick = s->tick;
                s->arm(s);
            }
            tick(Clock::monotonic());
        });
    }
};

ClockPacer::ClockPacer() : state_(std::make_shared<State>()) {}
ClockPacer::~ClockPacer() { stop(); }

// Starting a running pacer replaces its run: the pending timer is cancelled and the count begins
// again. The first tick comes one interval from now, not at once.
void ClockPacer::start(double interval, Tick tick) {
    std::lock_guard lock(state_->mutex);
    if (state_->running) RunLoop::main().cancel(state_->timer);
    state_->running = true;
    ++state_->generation;
    state_->interval = interval;
    state_->start = Clock::now();
    state_->count = 0;
    state_->tick = std::move(tick);
    state_->arm(state_);
}

void ClockPacer::stop() {
    std::lock_guard lock(state_->mutex);
    if (!state_->running) return;
    state_->running = false;
    ++state_->generation;
    RunLoop::main().cancel(state_->timer);
    // Lets go of what the tick captured; a copy the timer callback has already taken keeps its own
    // captures.
    state_->tick = nullptr;
}

// ---- paced cameras ----------------------------------------------------------------------

struct PacedCamera::State {
    std::shared_ptr<dispatch::Queue> queue;
    // Set by the tick that queues a picture and cleared on the queue once it is done, so outside
    // strict mode one picture at most is under way.
    std::atomic<bool> busy{false};
    // Not cleared by start(): the count adds up over all runs of the camera.
    std::atomic<long> dropped{0};
    // Cleared by stop() or by a picture that fails. Jobs test it on the queue, so one queued
    // earlier makes no picture afterwards.
    std::atomic<bool> running{false};
    long number = 0;  // on the queue
    Sink sink;
    Failure failure;
};

PacedCamera::PacedCamera(std::string label) : state_(std::make_shared<State>()) {
    state_->queue = dispatch::serial(label);
}

PacedCamera::~PacedCamera() { stop(); }

// The order matters: the earlier run ends before open() replaces the source, and the pacer starts
// last because its ticks read the sink, the number and the flag. When open() fails nothing is
// paced.
bool PacedCamera::start(const CaptureFormat& format, const MediaTime& frameDuration, Sink sink, Failure failure,
                        MediaError* error) {
    stop();
    format_ = format;
    if (!open(format, error)) return false;
    state_->sink = std::move(sink);
    state_->failure = std::move(failure);
    state_->number = 0;
    state_->running = true;
    // A duration that is missing, zero or negative falls back to 30 pictures a second; 1/25 gives
    // a tick every 0.04 s.
    double interval = frameDuration.isNumeric() && frameDuration > MediaTime::zero() ? frameDuration.seconds() : 1.0 / 30;
    // The queue runs `this`; stop() (also from the destructor) waits for it.
    pacer_.start(interval, [this, state = state_](double now) {
        auto produce = [this, state, now] {
            if (!state->running.load()) return;
            MediaError e;
            // The number advances only when a picture is tried, so a dropped tick leaves no gap in
            // the numbers, only in the times.
            PixelBufferPtr picture = makePicture(state->number++, &e);
            if (!picture) {
                // The first failure ends the run and is reported once: later jobs see the flag and
                // return, while the pacer goes on until stop().
                state->running = false;
                if (state->failure) state->failure(e);
                return;
            }
            // The time is that of the tick, not of the finished picture, so slow drawing does not
            // shift it.
            if (state->sink) state->sink(picture, MediaTime::withSeconds(now, 90000));
        };
        // In strict mode the tick waits for its picture, so pictures are not dropped for being
        // busy.
        if (capture::strictMode()) {
            runAndWait(*state->queue, produce);
            return;
        }
        if (state->busy.exchange(true)) {
            ++state->dropped;
            return;
        }
        state->queue->async([produce, state] {
            produce();
            state->busy = false;
        });
    });
    return true;
}

void PacedCamera::stop() {
    pacer_.stop();
    // A failing picture clears running while its job may still be inside the failure callback;
    // busy then tells that the queue has to be waited for before the callbacks are cleared.
    if (!state_->running.exchange(false) && !state_->busy.load()) return;
    state_->queue->sync([] {});  // what runs finishes
    state_->sink = nullptr;
    state_->failure = nullptr;
}

long PacedCamera::droppedFrames() const { return state_->dropped.load(); }

// ---- the synthetic camera -----------------------------------------------------------------

SyntheticCamera::SyntheticCamera(CaptureDevicePosition position)
    : PacedCamera(position == CaptureDevicePosition::Front ? "camera.synthetic.front" : "camera.synthetic.back"),
      left_(position == CaptureDevicePosition::Front ? 0xd02020 : 0x00c000),
      right_(position == CaptureDevicePosition::Front ? 0x2020d0 : 0xc000c0) {}

// The top 32 rows show the low 8 bits of the number as blocks 40 pixels wide, lowest bit on the
// left, white for 1. Number 5 gives white, black, white, then five black blocks, and grey from x =
// 320. The pattern repeats after 256 pictures, and a picture narrower than 320 cuts off the higher
// bits.
PixelBufferPtr SyntheticCamera::makePicture(long number, MediaError* error) {
    const int w = format_.width, h = format_.height;
    if (!pool_ || pool_->width() != w || pool_->height() != h) pool_ = std::make_unique<PixelBufferPool>(w, h, 4);
    PixelBufferPtr pb = pool_->makeBuffer();
    if (!pb) {
        if (error) *error = MediaError::make(MediaErrorUnsupported, "no picture of that size");
        return nullptr;
    }
    const uint32_t grey = 0xff808080u, white = 0xffffffffu, black = 0xff000000u;
    // left_ and right_ carry no alpha; the top byte added here makes the pixels opaque.
    const uint32_t left = 0xff000000u | left_, right = 0xff000000u | right_;
    const int index = static_cast<int>(number & 0xff);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pb->data(0) + size_t(y) * size_t(pb->bytesPerRow(0)));
        if (y < 32) {
            for (int x = 0; x < w; ++x) {
                int bit = x / 40;
                row[x] = bit < 8 ? (((index >> bit) & 1) ? white : black) : grey;
            }
        } else {
            std::fill(row, row + w / 2, left);
            std::fill(row + w / 2, row + w, right);
        }
    }
    return pb;
}

// ---- the file camera ---------------------------------------------------------------------

struct FileCamera::Reader {
    AssetPtr asset;
    AssetTrack track;
    AssetReaderPtr reader;
    std::shared_ptr<AssetReaderTrackOutput> output;

    // Starts from the beginning with a new reader and a new output, reusing the asset and track
    // that open() found.
    bool rewind(MediaError* error) {
        reader = AssetReader::assetReaderWithAsset(asset);
        output = AssetReaderTrackOutput::videoOutput(track, PixelFormat::BGRA);
        reader->addOutput(output);
        if (reader->startReading()) return true;
        if (error) *error = reader->error();
        return false;
    }
};

FileCamera::FileCamera(std::string path) : PacedCamera("camera.file"), path_(std::move(path)) {}
FileCamera::~FileCamera() { stop(); }

// The reader is built aside and moved into reader_ only once it reads, so a failing open() leaves
// the earlier one in place. The requested format is not used.
bool FileCamera::open(const CaptureFormat&, MediaError* error) {
    auto r = std::make_unique<Reader>();
    r->asset = Asset::assetWithURL(path_);
    if (r->asset->load() != Asset::Status::Loaded) {
        if (error) *error = r->asset->error();
        return false;
    }
    auto tracks = r->asset->tracksWithMediaType(MediaType::Video);
    if (tracks.empty()) {
        if (error) *error = MediaError::make(MediaErrorNoSuchTrack, "the clip has no pictures");
        return false;
    }
    r->track = tracks.front();
    if (!r->rewind(error)) return false;
    reader_ = std::move(r);
    return true;
}

PixelBufferPtr FileCamera::makePicture(long, MediaError* error) {
    if (!reader_) return nullptr;
    SampleBufferPtr s = reader_->output->copyNextSampleBuffer();
    // A missing sample is taken for the end of the clip. One rewind is tried for each picture, so
    // a clip that yields nothing ends in an error and not in an endless loop.
    if (!s) {
        // At the end the clip starts again.
        if (!reader_->rewind(error)) return nullptr;
        s = reader_->output->copyNextSampleBuffer();
    }
    if (!s) {
        if (error) *error = MediaError::make(MediaErrorNoFrameAtTime, "the clip gives no picture");
        return nullptr;
    }
    // Each tick takes the next picture whatever its time in the clip: the pace is the frame
    // duration given to start().
    return s->imageBuffer();
}

// ---- the synthetic microphone -----------------------------------------------------------

struct SyntheticMicrophone::State {
    std::shared_ptr<dispatch::Queue> queue = dispatch::serial("microphone.synthetic");
    std::atomic<bool> running{false};
    Sink sink;
    int rate = 44100, channels = 2;
    // In the monotonic time that the ticks carry, so that the difference of the two is the time
    // recorded so far.
    double start = 0;
    int64_t delivered = 0;  // frames, on the queue
};

SyntheticMicrophone::SyntheticMicrophone(double hertz, double amplitude)
    : hertz_(hertz), amplitude_(amplitude), state_(std::make_shared<State>()) {}

SyntheticMicrophone::~SyntheticMicrophone() { stop(); }

// The tick captures the shared state and copies of the tone's values, not `this`. A rate that is
// not positive becomes 44100, a channel count that is not positive becomes 1.
bool SyntheticMicrophone::start(int sampleRate, int channels, Sink sink, MediaError*) {
    stop();
    auto s = state_;
    s->sink = std::move(sink);
    s->rate = sampleRate > 0 ? sampleRate : 44100;
    s->channels = channels > 0 ? channels : 1;
    s->start = Clock::monotonic();
    s->delivered = 0;
    s->running = true;
    const double hertz = hertz_, amplitude = amplitude_;
    // One tick for every 1024 frames of sound, about 23.2 ms at 44100 Hz.
    pacer_.start(1024.0 / s->rate, [s, hertz, amplitude](double now) {
        auto produce = [s, hertz, amplitude, now] {
            if (!s->running.load()) return;
            // The frames due are counted from the start, so a late or skipped tick is made up by
            // the next: 0.05 s at 44100 Hz makes 2205 frames due, delivered as 1024, 1024 and 157.
            // The small addition keeps a product just under a whole number from losing a frame.
            int64_t due = static_cast<int64_t>(std::floor((now - s->start) * s->rate + 1e-6));
            while (s->delivered < due) {
                int frames = static_cast<int>(std::min<int64_t>(1024, due - s->delivered));
                std::vector<uint8_t> bytes(size_t(frames) * size_t(s->channels) * sizeof(float));
                auto* f = reinterpret_cast<float*>(bytes.data());
                for (int i = 0; i < frames; ++i) {
                    // The phase follows the total frame index, so the wave runs on smoothly from
                    // one buffer to the next.
                    float v = float(amplitude * std::sin(2 * M_PI * hertz * double(s->delivered + i) / s->rate));
                    for (int c = 0; c < s->channels; ++c) f[i * s->channels + c] = v;
                }
                // Counted in delivered frames and not taken from the tick, so each buffer begins
                // exactly where the one before it ended.
                MediaTime pts = MediaTime::withSeconds(s->start, s->rate) + MediaTime::make(s->delivered, s->rate);
                s->delivered += frames;
                if (s->sink)
                    s->sink(SampleBuffer::makeAudio(std::move(bytes), frames, s->channels, s->rate,
                                                    SampleFormat::Float32, pts));
            }
        };
        if (capture::strictMode())
            runAndWait(*s->queue, produce);
        else
            s->queue->async(produce);
    });
    return true;
}

// The timer goes first, then the flag that makes queued blocks return, then the empty block that
// waits for a running one; only then may the sink be cleared. A repeated stop returns at the flag.
void SyntheticMicrophone::stop() {
    pacer_.stop();
    if (!state_->running.exchange(false)) return;
    state_->queue->sync([] {});
    state_->sink = nullptr;
}

}  // namespace kit::media
