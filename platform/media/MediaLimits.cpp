/*
 * Keeps the picture size limit of the current application context in atomics, so that decoder
 * threads read it without a lock.
 */
#include "platform/media/MediaLimits.h"

#include <atomic>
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

}  // namespace

VideoSizeLimit videoSizeLimit() {
    const Limit& l = limitOfContext();
    return {l.maxPixels.load(), l.maxSide.load()};
}

void setVideoSizeLimit(VideoSizeLimit limit) {
    // Each field falls back by itself: {0, 1920} keeps the default 8294400 pixels and sets the
    // side to 1920.
    const VideoSizeLimit fallback;
    Limit& l = limitOfContext();
    l.maxPixels = limit.maxPixels > 0 ? limit.maxPixels : fallback.maxPixels;
    l.maxSide = limit.maxSide > 0 ? limit.maxSide : fallback.maxSide;
}

// Names both limits, since either may be the one broken: 4096x2000 has only 8192000 pixels but is
// too long on a side.
MediaError tooLargeError(int width, int height, const VideoSizeLimit& limit) {
    return MediaError::make(MediaErrorTooLarge, "the video is " + std::to_string(width) + "x" + std::to_string(height) +
                                                    ", larger than " + std::to_string(limit.maxSide) + " on a side or " +
                                                    std::to_string(limit.maxPixels) + " pixels");
}

}  // namespace kit::media
