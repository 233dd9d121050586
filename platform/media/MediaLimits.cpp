#include "platform/media/MediaLimits.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/foundation/AppContext.h"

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

namespace detail {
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
