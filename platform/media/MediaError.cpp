/*
 * Builds the media layer's error values, from FFmpeg's codes or the layer's own, and prints them.
 */
#include "platform/media/MediaError.h"

#include <ostream>
#include "platform/media/detail/FFmpegCalls.h"


namespace kit::media {

MediaError MediaError::ffmpeg(int averror, std::string_view doing) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(averror, text, sizeof text);
    MediaError e;
    e.domain = kMediaErrorDomain;
    // A 0 would read as no error, so it becomes AVERROR_UNKNOWN and the result counts as a failure
    // whatever was passed in.
    e.code = averror != 0 ? averror : AVERROR_UNKNOWN;
    e.description = std::string(doing) + ": " + text;
    return e;
}

MediaError MediaError::make(MediaErrorCode code, std::string description) {
    MediaError e;
    e.domain = kMediaErrorDomain;
    e.code = code;
    e.description = std::move(description);
    return e;
}

std::ostream& operator<<(std::ostream& os, const MediaError& e) {
    if (!e) return os << "no error";
    return os << e.domain << " " << e.code << ": " << e.description;
}

}  // namespace kit::media
