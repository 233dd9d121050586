#include "platform/media/MediaLibraries.h"

#include <array>
#include <memory>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/IcuLibrary.h"
#include "platform/foundation/LazyLibrary.h"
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

}  // namespace

MediaError loadMediaLibraries(MediaNeed need) {
    Loader& l = loader();
    for (size_t i = 0; i < librariesOf(need); ++i)
        if (std::string why = l.libraries[i]->load(); !why.empty())
            return MediaError::make(MediaErrorLibraryMissing, why);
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
