#pragma once
// The thread behind a player item: it opens the asset, reads ahead (up to 30 s or 16 MB
// of packets past the play position; the loaded range ends at the last packet read),
// decodes pictures into a queue of BGRA frames (8 frames, and no more than 24 MB past the
// first: pictures are no larger than the media layer's size limit), each converted at
// once to the size it is shown at when a fill size is set, else at the source size,
// and sound into the item's AudioSource (0.5 s), and carries out seeks. Every seek has a generation number;
// frames of an older generation are dropped wherever they are met. The main thread
// takes frames, asks for seeks and reads a snapshot of the state; it never waits for the
// thread, except in strict mode (settle()), with a bound.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/foundation/Thread.h"
#include "platform/media/Asset.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/audio/AudioBus.h"

namespace kit::media::detail {

struct DecodedFrame {
    double pts = 0;       // item seconds
    double duration = 0;  // seconds (0 when unknown)
    uint32_t generation = 0;
    PixelBufferPtr picture;
    double decodedAt = 0;  // Clock::monotonic() when it was queued
};
using DecodedFramePtr = std::shared_ptr<const DecodedFrame>;

struct EngineState {
    enum class Phase { Opening, Ready, Failed };
    Phase phase = Phase::Opening;
    MediaError error;
    std::shared_ptr<const Asset::Info> info;
    bool hasVideo = false;
    bool hasAudio = false;
    AffineTransform transform;
    Size videoSize;
    double duration = 0;         // seconds (0 when unknown)
    double videoEnd = 0;         // end of the video track, seconds
    uint32_t generation = 0;     // the seek being served
    uint32_t landed = 0;         // the latest generation whose first output is ready
    bool hasLanded = false;
    double loadedStart = 0;      // seconds
    double loadedEnd = 0;
    bool demuxEnded = false;     // every packet of this generation was read
    bool videoEnded = false;     // every picture of this generation is in the queue
    bool audioEnded = false;     // all sound of this generation is in the source
    bool readFailed = false;     // reading stopped with an error before the end (in `error`)
    bool starved = false;        // waiting for a byte source
    bool bufferFull = false;     // the read-ahead limit is reached
    long conversions = 0;        // pictures converted
    size_t peakQueuedBytes = 0;  // the most bytes of pictures the queue held at once
};

class ItemEngine : public std::enable_shared_from_this<ItemEngine> {
public:
    static constexpr size_t kMaxFrames = 8;
    // Past the first picture: five of a 4K clip's filling the edit screen's preview, six of
    // a full-screen picture.
    static constexpr size_t kMaxQueuedBytes = 24u << 20;
    static constexpr double kReadAheadSeconds = 30;
    static constexpr size_t kReadAheadBytes = 16u << 20;

    // Serves `generation` from the start until the first seek.
    ItemEngine(AssetPtr asset, AudioSourcePtr audio, uint32_t generation);
    ~ItemEngine();

    void start();
    // Ends the thread (interrupting blocking reads) and waits for it.
    void stop();
    // Ends the thread without waiting for it (what the main thread calls): once its
    // decoders are closed and its memory given back, a worker joins it. Until then it holds
    // a turn of the large decoders (LargeDecoders.h) unless its video is known to be small.
    // A stop() after it returns at once.
    void stopElsewhere();
    // Tests (Player::setClosingsHeldForTesting): while held, a thread told to stop keeps its
    // decoders open until it is let go. A setting of the application context; its end lets
    // go.
    static void setClosingsHeldForTesting(bool held);

    // Main thread: serve `generation` from the frame shown at `seconds` (a frame within
    // [seconds − before, seconds + after] is accepted at once).
    void seek(double seconds, double before, double after, uint32_t generation);
    // The newest frame of `generation` with pts ≤ `seconds` (older ones are dropped);
    // null when none. `later`: a frame after it is already queued.
    DecodedFramePtr takeFrame(double seconds, uint32_t generation, bool* later);
    // Where playback stands (the read-ahead window follows it).
    void setPlayhead(double seconds);
    // A display tick passed: a reader waiting for a byte source looks again.
    void tick();
    // The size in pixels of the view the pictures fill (turned upright): each picture
    // decoded from now on is scaled down to the smallest size that covers it (see
    // detail::fillingSize), and with `crop` cut to what the view shows of it first
    // (detail::fillingCrop). Empty: the source size.
    void setFillSize(Size pixels, bool crop = false);
    EngineState state() const;
    // Strict mode: waits up to `maxSeconds` of real time until the thread has done all it
    // can for now (nothing to do, waiting for room or for bytes, ended or failed);
    // false when the bound ran out.
    bool settle(double maxSeconds);

private:
    struct Work;
    void run();
    // A file or an address, through FFmpeg.
    void runFile();
    // A composition: its pieces read in turn through an asset reader per seek.
    void runComposition();
    struct SeekRequest;
    // The thread's loop: seeks first, then steps of work, waiting when there is none;
    // returns when the engine stops.
    void serve(const std::function<void(const SeekRequest&)>& doSeek, const std::function<bool()>& step);
    void poke();  // something changed for the thread (the caller does not hold mutex_)
    // The thread's last act, its decoders closed: what stopElsewhere() left for it.
    void closed();
    // The queue takes another picture (the caller does not hold mutex_).
    bool roomForFrame() const;
    // Bytes of the pictures in the queue (the caller holds mutex_).
    size_t queuedBytes() const;
    // Queues a picture, noting the most bytes queued (the caller holds mutex_).
    void pushFrame(DecodedFramePtr frame);
    Size fillSize(bool* crop = nullptr) const;  // the caller does not hold mutex_
    // A generation ended with nothing to show (the caller holds mutex_).
    void landOnNothing(uint32_t generation);

    AssetPtr asset_;
    AudioSourcePtr audio_;
    uint32_t initialGeneration_;
    Thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // the thread waits here
    std::condition_variable settled_;  // strict waiters wait here
    bool stopping_ = false;
    uint64_t pokes_ = 0;     // changes made for the thread
    uint64_t seen_ = 0;      // pokes_ when the thread last went to wait
    bool waiting_ = false;   // the thread waits for work, room or bytes
    bool finished_ = false;  // the thread ended
    bool closed_ = false;    // its decoders closed too
    std::function<void()> whenClosed_;  // what runs then (stopElsewhere)
    std::function<void()> holdClosing_;  // the tests' hold of closings, on the thread
    uint64_t ticks_ = 0;
    double playhead_ = 0;
    Size fillSize_;
    bool fillCrops_ = false;
    struct SeekRequest {
        double seconds = 0, before = 0, after = 0;
        uint32_t generation = 0;
        bool pending = false;
    } seek_;
    std::deque<DecodedFramePtr> frames_;
    EngineState state_;
};

}  // namespace kit::media::detail
