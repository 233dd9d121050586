#include "platform/media/MediaLimits.h"

#include <atomic>

namespace kit::media {

namespace {
std::atomic<int64_t> g_maxPixels{VideoSizeLimit{}.maxPixels};
std::atomic<int> g_maxSide{VideoSizeLimit{}.maxSide};
}  // namespace

VideoSizeLimit videoSizeLimit() { return {g_maxPixels.load(), g_maxSide.load()}; }

void setVideoSizeLimit(VideoSizeLimit limit) {
    const VideoSizeLimit fallback;
    g_maxPixels = limit.maxPixels > 0 ? limit.maxPixels : fallback.maxPixels;
    g_maxSide = limit.maxSide > 0 ? limit.maxSide : fallback.maxSide;
}

}  // namespace kit::media
