#include "platform/media/MediaLimits.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace kit::media {

namespace {
// The limit of the application context (decoders read it on their threads).
struct Limit {
    std::atomic<int64_t> maxPixels{VideoSizeLimit{}.maxPixels};
    std::atomic<int> maxSide{VideoSizeLimit{}.maxSide};
};
Limit& limitOfContext() { return AppContext::current().get<Limit>(); }

// Of the process: its memory is what the count is about.
struct LargeDecoders {
    std::mutex mutex;
    LargeDecoderCount count;
};
LargeDecoders& largeDecoders() {
    static LargeDecoders* counts = new LargeDecoders;  // decoders may close while the process ends
    return *counts;
}
}  // namespace

LargeDecoderCount largeVideoDecoders() {
    LargeDecoders& d = largeDecoders();
    std::lock_guard lock(d.mutex);
    return d.count;
}

void resetLargeVideoDecoderPeak() {
    LargeDecoders& d = largeDecoders();
    std::lock_guard lock(d.mutex);
    d.count.peak = d.count.open;
}

namespace {
// The decoders let go still closing, the batches under way and what waits for them: of
// the application context, on the main thread.
struct Closings {
    int closing = 0;
    struct Waiter {
        std::function<void()> then;
        RunLoop::TimerId bound = 0;
    };
    std::map<uint64_t, Waiter> waiting;
    uint64_t next = 0;

    void closed() {
        if (--closing > 0) return;
        // In the order they asked, one at a time: what one starts that is waited for too
        // (a batch of pictures) holds the next back until it is over.
        while (closing == 0 && !waiting.empty()) {
            auto first = waiting.begin();
            Waiter w = std::move(first->second);
            waiting.erase(first);
            RunLoop::main().cancel(w.bound);
            w.then();
        }
    }
    void wait(std::function<void()> then) {
        if (closing == 0) return then();
        const uint64_t id = ++next;
        Waiter& w = waiting[id];
        w.then = std::move(then);
        // What does not close is waited for no longer than this.
        w.bound = RunLoop::main().scheduleRealTime(kClosingWaitSeconds, [this, id] {
            auto it = waiting.find(id);
            if (it == waiting.end()) return;
            auto late = std::move(it->second.then);
            waiting.erase(it);
            log::format("media: %d video decoder(s) let go %.0f s ago still open: another opens beside them", closing,
                        kClosingWaitSeconds);
            late();
        });
    }
};
Closings& closings() { return AppContext::current().get<Closings>(); }
}  // namespace

void afterDecodersClosed(std::function<void()> then) { closings().wait(std::move(then)); }

int decodersClosing() { return closings().closing; }

namespace detail {
std::function<void()> beginClosing() {
    Closings& c = closings();
    ++c.closing;
    // Told on the main loop while this context is in force (one that ended keeps no count).
    return [&c, serial = AppContext::current().serial()] {
        dispatch::main().async([&c, serial] {
            if (AppContext* context = AppContext::inForce(); context && context->serial() == serial) c.closed();
        });
    };
}

void countLargeDecoder(int change) {
    LargeDecoders& d = largeDecoders();
    std::lock_guard lock(d.mutex);
    d.count.open += change;
    d.count.peak = std::max(d.count.peak, d.count.open);
}
}  // namespace detail

VideoSizeLimit videoSizeLimit() {
    const Limit& l = limitOfContext();
    return {l.maxPixels.load(), l.maxSide.load()};
}

void setVideoSizeLimit(VideoSizeLimit limit) {
    const VideoSizeLimit fallback;
    Limit& l = limitOfContext();
    l.maxPixels = limit.maxPixels > 0 ? limit.maxPixels : fallback.maxPixels;
    l.maxSide = limit.maxSide > 0 ? limit.maxSide : fallback.maxSide;
}

MediaError tooLargeError(int width, int height, const VideoSizeLimit& limit) {
    return MediaError::make(MediaErrorTooLarge, "the video is " + std::to_string(width) + "x" + std::to_string(height) +
                                                    ", larger than " + std::to_string(limit.maxSide) + " on a side or " +
                                                    std::to_string(limit.maxPixels) + " pixels");
}

}  // namespace kit::media
