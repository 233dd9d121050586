#include "platform/media/MediaLibraries.h"

#include <array>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/IcuLibrary.h"
#include "platform/foundation/LazyLibrary.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SdlLibrary.h"
#include "platform/media/audio/PulseLibrary.h"
#include "platform/media/detail/FFmpegCalls.h"

namespace kit::media {

namespace detail {
FFmpegTable ffmpeg;
}

namespace {

#define QV_STRING(x) #x
#define QV_SONAME(name, major) ("lib" name ".so." QV_STRING(major))

constexpr size_t kLibraries = 6;

const char* const kNames[kLibraries] = {"libavutil",   "libswscale", "libswresample",
                                        "libavcodec", "libavformat", "libavdevice"};
const char* const kBuiltFiles[kLibraries] = {
    QV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),     QV_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    QV_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR), QV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    QV_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR), QV_SONAME("avdevice", LIBAVDEVICE_VERSION_MAJOR)};

// The table's entries of one library; `#` and `##` keep the names from standing for the
// entries.
std::vector<LazyLibrary::Function> functionsOf(MediaLibrary library) {
    std::vector<LazyLibrary::Function> out;
#define QV_FFMPEG_SLOT(lib, function) \
    if (MediaLibrary::lib == library) out.push_back({#function, static_cast<void*>(&detail::ffmpeg.function##_)});
    QV_FFMPEG_FUNCTIONS(QV_FFMPEG_SLOT)
#undef QV_FFMPEG_SLOT
    return out;
}

struct Loader {
    std::array<std::unique_ptr<LazyLibrary>, kLibraries> libraries;
    Loader() {
        for (size_t i = 0; i < kLibraries; ++i)
            libraries[i] = std::make_unique<LazyLibrary>(kNames[i], kBuiltFiles[i], functionsOf(MediaLibrary(i)));
    }
};

// Process-wide like the dynamic linker's own state (LazyLibrary.h).
Loader& loader() {
    static Loader l;
    return l;
}

size_t librariesOf(MediaNeed need) {
    switch (need) {
    case MediaNeed::Pictures: return 1;
    case MediaNeed::Codecs: return size_t(MediaLibrary::avformat) + 1;
    case MediaNeed::Devices: return kLibraries;
    }
    return kLibraries;
}

// FFmpeg's messages go to the application's log, each of their lines a line there
// ("ffmpeg: [h264 @ 0x...] ..."), never onto the terminal by FFmpeg's own printing. Warnings and errors only:
// FFmpeg's progress and statistics (x264's and the AAC encoder's at the end of an export)
// are of no use. A message FFmpeg hands over in parts is written once whole; one that
// comes again at once (a damaged stream's, frame after frame) is counted, not written
// again, and the count is written before the next other message.
//
// FFmpeg calls the callback on whichever thread speaks (a decoder's frame threads, a
// reader's, an export's), several at once: a message in parts is gathered by the thread
// that writes it, and only whole messages meet under the lock, so that no line holds the
// parts of two.
struct FFmpegLog {
    std::mutex mutex;
    std::string last;
    size_t repeats = 0;
};

FFmpegLog& ffmpegLog() {
    static auto* log = new FFmpegLog;  // never destroyed: a decoder may say something at the end
    return *log;
}

// A message of this thread not yet ended by its line end, and whether the next part starts
// a line (FFmpeg's prefix, "[h264 @ 0x...] ", goes before it).
struct FFmpegPending {
    std::string text;
    int printPrefix = 1;
};
thread_local FFmpegPending t_ffmpegPending;

constexpr size_t kFFmpegLineBudget = 2048;  // a message in parts longer than this is written as it stands

void ffmpegToLog(void* object, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) return;
    FFmpegPending& pending = t_ffmpegPending;
    char part[1024];
    av_log_format_line2(object, level, format, args, part, sizeof part, &pending.printPrefix);
    pending.text += part;
    const bool ended = !pending.text.empty() && pending.text.back() == '\n';
    if (!ended && pending.text.size() < kFFmpegLineBudget) return;
    std::string message = std::move(pending.text);
    pending.text.clear();
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    if (message.empty()) return;
    FFmpegLog& log = ffmpegLog();
    std::lock_guard lock(log.mutex);
    if (message == log.last) {
        ++log.repeats;
        return;
    }
    if (log.repeats > 0)
        log::line("ffmpeg: the message before came " + std::to_string(log.repeats) + " more time(s)");
    log.repeats = 0;
    log.last = message;
    // A message of several lines is several lines of the log, each marked as FFmpeg's.
    for (size_t start = 0; start <= message.size();) {
        size_t end = message.find('\n', start);
        if (end == std::string::npos) end = message.size();
        if (end > start) log::line("ffmpeg: " + message.substr(start, end - start));
        start = end + 1;
    }
}

// Once libavutil is loaded: FFmpeg's messages to the log, at warnings and errors.
void installFFmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (av_log_get_level() > AV_LOG_WARNING) av_log_set_level(AV_LOG_WARNING);
        av_log_set_callback(ffmpegToLog);
    });
}

}  // namespace

MediaError loadMediaLibraries(MediaNeed need) {
    Loader& l = loader();
    for (size_t i = 0; i < librariesOf(need); ++i) {
        if (std::string why = l.libraries[i]->load(); !why.empty())
            return MediaError::make(MediaErrorLibraryMissing, why);
        if (MediaLibrary(i) == MediaLibrary::avutil) installFFmpegLog();
    }
    return {};
}

void preloadMediaLibraries(MediaNeed need) {
    dispatch::global(dispatch::Priority::Background).async([need] {
        (void)loadMediaLibraries(need);
        if (need == MediaNeed::Pictures) return;
        // A clip's sound goes out through SDL, which asks the sound server first.
        (void)loadPulseLibrary();
        (void)loadSdlLibrary();
        // The video page formats its counts and its comments' times through ICU.
        (void)loadIcuLibrary(IcuLibrary::i18n);
    });
}

const char* mediaLibraryName(MediaLibrary library) { return kNames[size_t(library)]; }

std::string mediaLibraryFile(MediaLibrary library) { return loader().libraries[size_t(library)]->file(); }

void setMediaLibraryFile(MediaLibrary library, std::string file) {
    loader().libraries[size_t(library)]->setFile(std::move(file));
}

}  // namespace kit::media
