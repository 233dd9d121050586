#include "platform/media/MediaLibraries.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/foundation/Dispatch.h"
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

struct Entry {
    MediaLibrary library;
    const char* name;
    void* slot;  // the table's entry
};

// The table's entries; `#` and `##` keep the names from standing for the entries.
#define QV_FFMPEG_SLOT(library, function) \
    Entry{MediaLibrary::library, #function, static_cast<void*>(&detail::ffmpeg.function##_)},
const Entry kEntries[] = {QV_FFMPEG_FUNCTIONS(QV_FFMPEG_SLOT)};
#undef QV_FFMPEG_SLOT

struct Library {
    std::string file;        // what to open
    void* handle = nullptr;  // opened, its functions in the table
    std::string loadedFile;  // the file `handle` came from
};

struct Loader {
    std::mutex mutex;
    std::array<Library, kLibraries> libraries;
    // The highest MediaNeed fully loaded, + 1 (0: none); read without the lock.
    std::atomic<int> loaded{0};
    std::atomic<bool> renamed{false};
    Loader() {
        for (size_t i = 0; i < kLibraries; ++i) libraries[i].file = kBuiltFiles[i];
    }
};

// Process-wide like the dynamic linker's own state: a library once opened stays open
// until the process ends (every thread that decodes is joined before then).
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

MediaError missing(size_t i, const std::string& file, const std::string& why) {
    return MediaError::make(MediaErrorLibraryMissing,
                            std::string("cannot load ") + kNames[i] + " (" + file + "): " + why);
}

MediaError open(size_t i, Library& lib) {
    if (lib.handle && lib.loadedFile == lib.file) return {};
    void* handle = ::dlopen(lib.file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return missing(i, lib.file, why ? why : "not found");
    }
    if (lib.handle) {  // loaded before under another name, now found again
        ::dlclose(handle);
        lib.loadedFile = lib.file;
        return {};
    }
    for (const Entry& e : kEntries) {
        if (size_t(e.library) != i) continue;
        void* symbol = ::dlsym(handle, e.name);
        if (!symbol) {
            ::dlclose(handle);
            return missing(i, lib.file, std::string("it has no ") + e.name);
        }
        std::memcpy(e.slot, &symbol, sizeof symbol);
    }
    lib.handle = handle;
    lib.loadedFile = lib.file;
    return {};
}

}  // namespace

MediaError loadMediaLibraries(MediaNeed need) {
    Loader& l = loader();
    const int level = int(need) + 1;
    if (!l.renamed.load(std::memory_order_acquire) && l.loaded.load(std::memory_order_acquire) >= level) return {};
    std::lock_guard lock(l.mutex);
    for (size_t i = 0; i < librariesOf(need); ++i)
        if (MediaError e = open(i, l.libraries[i])) return e;
    if (level > l.loaded.load(std::memory_order_relaxed)) l.loaded.store(level, std::memory_order_release);
    return {};
}

void preloadMediaLibraries(MediaNeed need) {
    dispatch::global(dispatch::Priority::Background).async([need] { (void)loadMediaLibraries(need); });
}

const char* mediaLibraryName(MediaLibrary library) { return kNames[size_t(library)]; }

std::string mediaLibraryFile(MediaLibrary library) {
    Loader& l = loader();
    std::lock_guard lock(l.mutex);
    return l.libraries[size_t(library)].file;
}

void setMediaLibraryFile(MediaLibrary library, std::string file) {
    Loader& l = loader();
    std::lock_guard lock(l.mutex);
    l.libraries[size_t(library)].file = std::move(file);
    bool renamed = false;
    for (size_t i = 0; i < kLibraries; ++i) renamed = renamed || l.libraries[i].file != kBuiltFiles[i];
    l.renamed.store(renamed, std::memory_order_release);
}

}  // namespace kit::media
