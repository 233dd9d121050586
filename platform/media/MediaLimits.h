#pragma once
// How large a video picture the media layer decodes. A stream from outside may claim any
// size FFmpeg accepts (about 16000 on a side), and every picture is decoded and converted
// at its full size, so one over this limit is refused when its decoder opens
// (MediaErrorTooLarge: the player's item fails, a reader or a thumbnail reports the
// error), and no decoder makes a larger picture, whatever its packets say later. A setting
// of the application context (kit::AppContext); 4K UHD (3840 x 2160, either way up)
// unless set. Any thread.

#include <cstdint>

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
// reference pictures of 100 MB and more, so their openers keep one open at a time
// (LargeDecoders.h; the player decodes them on one thread; the edit screen makes its
// thumbnails before its player opens).
constexpr bool isLargeVideo(int width, int height) { return int64_t(width) * height > 1920 * 1088; }

// Video decoders of any size opened on the calling thread so far (a test checks that the
// main thread decodes no picture of a clip), and inputs opened and probed on it (which
// decodes a few pictures to learn the streams: a test checks that the main thread opens no
// clip): the thread's own counts across contexts, which a test reads as differences.
uint64_t videoDecodersOpenedOnThisThread();
uint64_t demuxersOpenedOnThisThread();

VideoSizeLimit videoSizeLimit();
// Values of 0 or less keep the default.
void setVideoSizeLimit(VideoSizeLimit limit);
// The refusal of a picture of `width` x `height` over `limit` (MediaErrorTooLarge).
MediaError tooLargeError(int width, int height, const VideoSizeLimit& limit);

}  // namespace kit::media
