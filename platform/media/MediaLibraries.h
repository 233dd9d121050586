#pragma once
// FFmpeg's libraries are not linked into the programs: a program that never shows a video
// or opens a camera never loads them. They are opened, once per process, when first
// needed: libavutil for the first picture buffer; the codecs, containers and converters
// for the first asset read or written; libavdevice (which alone brings in some two
// hundred libraries of capture and output devices) for the first camera opened through
// it. The media layer's entry points call loadMediaLibraries and fail with its error, so
// a missing library is a clear failure of that call, never a crash.

#include <string>

#include "platform/media/MediaError.h"

namespace kit::media {

// The libraries, each after those it needs.
enum class MediaLibrary { avutil, swscale, swresample, avcodec, avformat, avdevice };

enum class MediaNeed {
    Pictures,  // libavutil
    Codecs,    // all but libavdevice
    Devices,   // all
};

// Loads what `need` asks for (already loaded: nothing to do). On failure a
// MediaErrorLibraryMissing that names the library and the loader's reason.
MediaError loadMediaLibraries(MediaNeed need);
// The same on a background worker, for a moment when nothing waits for the processor
// (after start-up), so that the first video does not wait for the loader; a failure
// shows at the first use. Codecs and devices bring the sound output's libraries (SDL2,
// libpulse) along, and ICU, which the video page's numbers and times go through.
void preloadMediaLibraries(MediaNeed need);

// "libavformat".
const char* mediaLibraryName(MediaLibrary library);
// The file the loader opens for a library: the one the layer was built against
// ("libavformat.so.59").
std::string mediaLibraryFile(MediaLibrary library);
// Makes the loader open `file` for a library from now on; a library loaded under another
// name then counts as missing when it is next needed, as it would in a process that
// started with this name. For tests of the failure; the file given before restores it.
void setMediaLibraryFile(MediaLibrary library, std::string file);

}  // namespace kit::media
