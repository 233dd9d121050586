#pragma once
// How large a video picture the media layer decodes. A stream from outside may claim any
// size FFmpeg accepts (about 16000 on a side), and every picture is decoded and converted
// at its full size, so one over this limit is refused when its decoder opens
// (MediaErrorTooLarge: the player's item fails, a reader or a thumbnail reports the
// error), and no decoder makes a larger picture, whatever its packets say later. A setting
// of the application context (kit::AppContext); 4K UHD (3840 x 2160, either way up)
// unless set. Any thread.

#include <cstdint>
#include <functional>

#include "platform/media/MediaError.h"

namespace kit::media {

struct VideoSizeLimit {
    int64_t maxPixels = 3840 * 2160;  // width x height
    int maxSide = 3840;               // the longer side

    // A size of 0 (not known yet) is allowed: the decoder's own limit holds it later.
    bool allows(int width, int height) const {
        return width <= maxSide && height <= maxSide && int64_t(width) * height <= maxPixels;
    }
};

// Pictures above 1080p (more than 1920 x 1088 pixels): a decoder of such pictures keeps
// reference pictures of 100 MB and more, so their users keep one open at a time (the
// player decodes them on one thread; the edit screen makes its thumbnails before its
// player opens).
constexpr bool isLargeVideo(int width, int height) { return int64_t(width) * height > 1920 * 1088; }

// Video decoders of large pictures open now, and the most that were open at once since
// the last reset (tests check that a screen keeps one).
struct LargeDecoderCount {
    int open = 0;
    int peak = 0;
};
LargeDecoderCount largeVideoDecoders();
// The peak starts again from the decoders open now.
void resetLargeVideoDecoderPeak();
// Video decoders of any size opened on the calling thread so far (a test checks that the
// main thread decodes no picture of a clip): the thread's own count across contexts, which
// a test reads as a difference.
uint64_t videoDecodersOpenedOnThisThread();

// Runs `then` on the main thread once no video decoder let go is still closing (a
// player's item let go closes its decoders on its own thread: a screen that went leaves
// them closing) and no batch of an image generator is under way
// (generateImagesAsynchronouslyForTimes), at once when none is: what opens a large decoder
// waits for it, so that two are not open at once. Those waiting run in the order they
// asked, and one that starts a batch holds the others back until it is over. What has not
// closed after kClosingWaitSeconds of real time is waited for no longer, and the log says
// so. Main thread; of the application context.
void afterDecodersClosed(std::function<void()> then);
constexpr double kClosingWaitSeconds = 10;
// The decoders let go and still closing, and the batches under way, that
// afterDecodersClosed waits for now.
int decodersClosing();

VideoSizeLimit videoSizeLimit();
// Values of 0 or less keep the default.
void setVideoSizeLimit(VideoSizeLimit limit);
// The refusal of a picture of `width` x `height` over `limit` (MediaErrorTooLarge).
MediaError tooLargeError(int width, int height, const VideoSizeLimit& limit);

}  // namespace kit::media
