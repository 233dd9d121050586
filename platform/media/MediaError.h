#pragma once
// Failures of the media layer: values with a domain, a code and a readable text. The
// domain "media" carries FFmpeg's (negative) error codes with FFmpeg's own text, and
// the layer's own positive codes below.

#include <iosfwd>
#include <string>
#include <string_view>

namespace kit::media {

inline constexpr char kMediaErrorDomain[] = "media";

enum MediaErrorCode : int {
    MediaErrorNone = 0,
    // The address is not one the application may open (scheme, folder, protocol).
    MediaErrorNotAllowed = 1,
    // The asset has no track of the kind asked for.
    MediaErrorNoSuchTrack = 2,
    // No frame at or near the time asked for.
    MediaErrorNoFrameAtTime = 3,
    MediaErrorCancelled = 4,
    // The object is not in a state that allows the call.
    MediaErrorInvalidState = 5,
    // A byte source had nothing to give and nothing may wait for it here.
    MediaErrorSourceStalled = 6,
    MediaErrorUnsupported = 7,
    // A video picture larger than the media layer decodes (MediaLimits.h).
    MediaErrorTooLarge = 8,
    // A library of FFmpeg could not be loaded (MediaLibraries.h); the text names it.
    MediaErrorLibraryMissing = 9,
    // The movie lasts no time: its video has no length.
    MediaErrorEmpty = 10,
    // The file ends before samples that its container lists (a file cut short).
    MediaErrorTruncated = 11,
};

struct MediaError {
    std::string domain;
    int code = 0;
    std::string description;

    bool isError() const { return code != 0; }
    explicit operator bool() const { return isError(); }

    // An FFmpeg failure (AVERROR code) with what was being done.
    static MediaError ffmpeg(int averror, std::string_view doing);
    static MediaError make(MediaErrorCode code, std::string description);
};

std::ostream& operator<<(std::ostream& os, const MediaError& e);

}  // namespace kit::media
