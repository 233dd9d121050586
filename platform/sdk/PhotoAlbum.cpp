#include "platform/sdk/PhotoAlbum.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/sdk/Internal.h"

namespace kit::sdk {

namespace fs = std::filesystem;

namespace {

// A small plain picture (8 x 8, violet) for a camera with nothing else to show.
const unsigned char kPlainPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00, 0x00, 0x4b, 0x6d, 0x29, 0xdc, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xe8, 0x8a, 0xf9, 0x8a, 0x15, 0x31, 0x0c, 0x2d, 0x09, 0x00, 0x4b, 0xba, 0x76,
    0xc1, 0x1d, 0x31, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

std::mutex g_albumMutex;
std::atomic<int> g_tempCounter{0};

PickerScript scriptFrom(const nlohmann::json& s) {
    PickerScript script;
    if (!s.is_object()) return script;
    std::string choice = detail::text(s, "choice", "");
    if (choice == "newest") script.choice = PickerChoice::Newest;
    if (choice == "oldest") script.choice = PickerChoice::Oldest;
    if (choice == "index") script.choice = PickerChoice::Index;
    if (choice == "cancel") script.choice = PickerChoice::Cancel;
    if (choice == "error") script.choice = PickerChoice::Error;
    if (choice == "nothing") script.choice = PickerChoice::Nothing;
    script.index = size_t(std::max(0.0, detail::number(s, "index", 0)));
    script.pickName = detail::text(s, "pickName", "");
    script.errorDescription = detail::text(s, "errorDescription", script.errorDescription);
    script.cameraAvailable = detail::flag(s, "cameraAvailable", script.cameraAvailable);
    script.frontCameraAvailable = detail::flag(s, "frontCameraAvailable", script.frontCameraAvailable);
    script.libraryAvailable = detail::flag(s, "libraryAvailable", script.libraryAvailable);
    script.cameraImagePath = detail::text(s, "cameraImagePath", "");
    script.delay = detail::number(s, "delay", 0);
    return script;
}

PickerScript& scriptStore() {
    // The script of the application context, from the settings at first use.
    struct Scripted {
        PickerScript script = scriptFrom(standInSection("album"));
    };
    return AppContext::current().get<Scripted>().script;
}

std::string lowerExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool isSong(const std::string& path) {
    std::string ext = lowerExtension(path);
    return ext == "mp3" || ext == "m4a" || ext == "aac" || ext == "wav" || ext == "caf";
}

double modificationTime(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

void setModificationTime(const std::string& path, double when) {
    struct timespec times[2];
    times[0].tv_sec = time_t(std::floor(when));
    times[0].tv_nsec = long((when - std::floor(when)) * 1e9);
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The album's address of a file: its name in the data root's album, else its path below
// the folder of `key` ("pictures", "videos", or "picks" for the copies handed over).
std::string assetUrlFor(const std::string& id, const std::string& key = "") {
    std::string ext = lowerExtension(id);
    std::string url = "assets-library://asset/asset." + ext + "?id=" + detail::percentEscape(id) + "&ext=" + ext;
    if (!key.empty()) url += "&folder=" + key;
    return url;
}

struct Dated {
    std::string path;
    double date;
    std::string folderKey;  // "" for the data root's folder, else the user folder's key
    std::string relative;   // the path below that folder
};

// ---- the user's own folders ------------------------------------------------------------

std::string homeFolder() {
    if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
    return {};
}

// The value of `XDG_<name>_DIR` in user-dirs.dirs, read as xdg-user-dir reads it: a
// double-quoted "$HOME/..." or absolute path, backslash escaping the next character.
std::optional<std::string> configuredUserDirectory(const std::string& name, const std::string& home) {
    std::string config;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/') config = c;
    else if (!home.empty()) config = home + "/.config";
    else return std::nullopt;
    const std::string file = config + "/user-dirs.dirs";
    struct stat st{};
    // A settings file of a few lines; anything else is not read.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 64 * 1024) return std::nullopt;
    auto text = files::readFile(file);
    if (!text) return std::nullopt;
    const std::string key = "XDG_" + name + "_DIR=";
    std::optional<std::string> found;
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string_view line(text->data() + start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.substr(0, key.size()) != key) continue;
        line.remove_prefix(key.size());
        if (line.empty() || line.front() != '"') continue;
        line.remove_prefix(1);
        std::string value;
        bool closed = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) value += line[++i];
            else if (line[i] == '"') { closed = true; break; }
            else value += line[i];
        }
        if (!closed) continue;
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty()) continue;
            value = home + value.substr(5);
        } else if (value.empty() || value.front() != '/') {
            continue;
        }
        found = value;  // the last line of the name counts
    }
    return found;
}

// ---- a bounded walk of a folder ------------------------------------------------------------

// What one listing may cost: folders within folders, entries looked at, time.
constexpr int kMaxDepth = 4;
constexpr size_t kMaxEntries = 20000;
constexpr int kMaxScanMilliseconds = 500;
// The pickers' pages list the newest items that fit on a screen.
constexpr size_t kMaxChoices = 6;

uint64_t sizeLimitOf(const std::string& path);

struct Scan {
    std::vector<Dated> files;
    size_t skipped = 0;     // empty, too large, unreadable or a broken link
    bool truncated = false; // the walk stopped at its budget
    size_t entries = 0;
    double deadline = 0;  // on Clock::realNow()
};

// Collects the files below the open folder `dirFd` that `keep` accepts. Links to files
// are followed (a loop of links fails to resolve and is skipped), links to folders are
// not, so that no walk goes round in circles or leaves the folder; hidden entries are
// skipped. Nothing is read but the folders and the files' metadata.
void walk(int dirFd, const std::string& path, const std::string& relative, int depth, bool (*keep)(const std::string&),
          const std::string& key, Scan& scan) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        if (++scan.entries > kMaxEntries || Clock::realNow() > scan.deadline) {
            scan.truncated = true;
            break;
        }
        const std::string name = entry->d_name;
        unsigned char type = entry->d_type;
        struct stat st{};
        if (type == DT_UNKNOWN) {
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (depth >= kMaxDepth) continue;
            int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            walk(fd, path + "/" + name, relative + name + "/", depth + 1, keep, key, scan);
            if (scan.truncated) break;
            continue;
        }
        if ((type != DT_REG && type != DT_LNK) || !keep(name)) continue;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
            uint64_t(st.st_size) > sizeLimitOf(name)) {
            ++scan.skipped;
            continue;
        }
        scan.files.push_back({path + "/" + name, double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9, key,
                              relative + name});
    }
    ::closedir(dir);
}

void scanFolder(const std::string& folder, int maxDepth, bool (*keep)(const std::string&), const std::string& key,
                Scan& scan) {
    if (folder.empty() || scan.truncated) return;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    walk(fd, folder, "", kMaxDepth - maxDepth, keep, key, scan);
}

void sortByDate(std::vector<Dated>& files) {
    std::sort(files.begin(), files.end(), [](const Dated& a, const Dated& b) {
        return a.date != b.date ? a.date < b.date : a.path < b.path;
    });
}

// Files of `dir` (not below it) accepted by `keep`, oldest first (name breaks ties).
std::vector<Dated> datedFiles(const std::string& dir, bool (*keep)(const std::string&)) {
    Scan scan;
    scan.deadline = Clock::realNow() + kMaxScanMilliseconds / 1000.0;
    scanFolder(dir, 0, keep, "", scan);
    sortByDate(scan.files);
    return std::move(scan.files);
}

bool isAlbumFile(const std::string& path) { return PhotoAlbum::mediaTypeOfPath(path) != AlbumMediaTypeAny; }

constexpr uint64_t kMB = 1024 * 1024;

// The largest file of each kind that is listed and handed over.
uint64_t sizeLimitOf(const std::string& path) {
    if (isSong(path)) return 200 * kMB;
    int type = PhotoAlbum::mediaTypeOfPath(path);
    if (type == AlbumMediaTypeImage) return 50 * kMB;
    if (type == AlbumMediaTypeVideo) return 2048 * kMB;
    return 0;
}

std::string kindOf(const std::string& path) {
    if (isSong(path)) return "song";
    return PhotoAlbum::mediaTypeOfPath(path) == AlbumMediaTypeVideo ? "video" : "picture";
}

// Whether the first bytes of a file are what its extension says.
bool headerMatches(const std::string& path, const unsigned char* h, size_t n) {
    auto at = [&](size_t offset, const char* magic) {
        size_t len = std::strlen(magic);
        return n >= offset + len && std::memcmp(h + offset, magic, len) == 0;
    };
    const std::string ext = lowerExtension(path);
    const bool isoMedia = at(4, "ftyp") || at(4, "moov") || at(4, "mdat") || at(4, "wide") || at(4, "free") ||
                          at(4, "skip");
    if (ext == "mp4" || ext == "m4v" || ext == "mov" || ext == "m4a" || ext == "heic") return isoMedia;
    if (ext == "mp3") return at(0, "ID3") || (n >= 2 && h[0] == 0xff && (h[1] & 0xe0) == 0xe0);
    if (ext == "aac") return at(0, "ADIF") || (n >= 2 && h[0] == 0xff && (h[1] & 0xf6) == 0xf0);
    if (ext == "wav") return at(0, "RIFF") && at(8, "WAVE");
    if (ext == "caf") return at(0, "caff");
    if (ext == "jpg" || ext == "jpeg") return n >= 3 && h[0] == 0xff && h[1] == 0xd8 && h[2] == 0xff;
    if (ext == "png") return at(0, "\x89PNG");
    if (ext == "gif") return at(0, "GIF8");
    return false;
}

// The folder the copies handed over are kept in, inside the data root.
std::string picksFolder() {
    std::string path = files::tempPath() + "/picks";
    files::createFolder(path);
    return path;
}

bool insideDataRoot(const std::string& path) { return files::resolveInside(files::dataRoot(), path).has_value(); }

struct HandedOver {
    std::string path;  // the file of the application's folders, "" when refused
    std::string why;   // what was wrong with the picked file
};

// Copies a picked file of the user's folders to `dest` (under a temporary name, renamed
// when complete), after checking it is a plain file of a size within the limit whose
// first bytes are what its name says. Reads only those bytes before the copy.
HandedOver copyPicked(const std::string& source, const std::string& dest) {
    const std::string name = "\u201c" + fs::path(source).filename().string() + "\u201d";
    auto refuse = [&](const std::string& what) { return HandedOver{"", name + " cannot be used: " + what + "."}; };
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return refuse("it cannot be opened (" + std::string(std::strerror(errno)) + ")");
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse("it is not a plain file");
    }
    unsigned char header[16] = {};
    ssize_t got = st.st_size > 0 ? ::read(fd, header, sizeof header) : 0;
    ::close(fd);
    if (st.st_size <= 0) return refuse("the file is empty");
    if (uint64_t(st.st_size) > sizeLimitOf(source))
        return refuse("it is larger than " + std::to_string(sizeLimitOf(source) / kMB) + " MB");
    if (got <= 0 || !headerMatches(source, header, size_t(got)))
        return refuse("it is damaged or not a " + kindOf(source) + " file");
    struct stat same{};
    if (::stat(dest.c_str(), &same) == 0 && same.st_size == st.st_size) return {dest, ""};  // handed over before
    if (!files::copy(source, dest)) return refuse("it could not be copied into the application's folder");
    return {dest, ""};
}

// Hands `path`, a file outside the application's folders, over as a copy in them, made on
// a worker. `done` runs on the main thread with the copy, or with "" and the reason.
void handOver(const std::string& path, std::function<void(const std::string& file, const std::string& why)> done) {
    // The same file (by device, inode, size and time) is copied once.
    struct stat st{};
    std::string dest;
    if (::stat(path.c_str(), &st) == 0) {
        const std::string identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                                     std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                                     std::to_string(st.st_mtim.tv_nsec);
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(identity));
        dest = picksFolder() + "/" + hash + "-" + fs::path(path).filename().string();
    }
    dispatch::global().async([path, dest, done = std::move(done)] {
        HandedOver result = dest.empty() ? HandedOver{"", "\u201c" + fs::path(path).filename().string() +
                                                              "\u201d cannot be used: it is gone."}
                                         : copyPicked(path, dest);
        dispatch::runOnMain([result, done] { done(result.path, result.why); }, false);
    });
}

// Tells the user why a pick was refused (on a page when there is a presenter), then
// runs `then`.
void tellRefusal(const std::string& title, const std::string& why, std::function<void()> then) {
    Record::add("picker", "refused", {{"title", title}, {"why", why}});
    StandInPage page;
    page.sdk = "picker";
    page.title = title;
    page.message = why;
    page.choices = {"OK"};
    if (!detail::askPage(page, [then](size_t) { then(); })) then();
}

// ---- the listings ----------------------------------------------------------------------

struct Listing {
    std::vector<Dated> files;                 // oldest first
    std::vector<std::string> folders;         // where they were looked for
    size_t skipped = 0;
    bool truncated = false;
};

std::string userFolderOf(const std::string& key) {
    if (key == "music") return userDirectory("MUSIC");
    if (key == "pictures") return userDirectory("PICTURES");
    if (key == "videos") return userDirectory("VIDEOS");
    return {};
}

// The data root's folder (its own files, not below) and the user's folders of `keys`
// (down to a few levels), within one budget of entries and time.
Listing listing(const std::string& ownFolder, std::initializer_list<const char*> keys,
                bool (*keep)(const std::string&)) {
    Listing out;
    Scan scan;
    scan.deadline = Clock::realNow() + kMaxScanMilliseconds / 1000.0;
    out.folders.push_back(ownFolder);
    scanFolder(ownFolder, 0, keep, "", scan);
    for (const char* key : keys) {
        std::string folder = userFolderOf(key);
        if (folder.empty() || std::find(out.folders.begin(), out.folders.end(), folder) != out.folders.end()) continue;
        out.folders.push_back(folder);
        scanFolder(folder, kMaxDepth, keep, key, scan);
    }
    sortByDate(scan.files);
    out.files = std::move(scan.files);
    out.skipped = scan.skipped;
    out.truncated = scan.truncated;
    return out;
}

Listing albumListing() { return listing(PhotoAlbum::folder(), {"pictures", "videos"}, &isAlbumFile); }
Listing musicListing() { return listing(MusicLibrary::folder(), {"music"}, &isSong); }

// What a picker's page says above its choices: how many items, from which folders, what
// was left out.
std::string pageMessage(const Listing& l, size_t count) {
    std::string home = homeFolder();
    auto shown = [&](const std::string& folder) {
        if (!home.empty() && folder.rfind(home + "/", 0) == 0) return "~" + folder.substr(home.size());
        return folder;
    };
    std::string message;
    if (count == 0) message = "(empty)\nNothing found in:";
    else if (count > kMaxChoices) message = std::to_string(count) + " items, the newest " + std::to_string(kMaxChoices) + " listed, from:";
    else message = std::to_string(count) + " item(s) from:";
    for (const auto& folder : l.folders) message += "\n" + shown(folder);
    if (l.skipped) message += "\nSkipped " + std::to_string(l.skipped) + " file(s): empty, too large or unreadable.";
    if (l.truncated) message += "\nStopped looking after " + std::to_string(kMaxEntries) + " entries or " +
                                std::to_string(kMaxScanMilliseconds) + " ms.";
    return message;
}

// Copies `source` into `dir` under a free name, dated just after everything there.
std::optional<std::string> copyInDated(const std::string& source, const std::string& dir,
                                       const std::vector<Dated>& existing) {
    fs::path src(source);
    std::string stem = src.stem().string(), ext = src.extension().string();
    std::string name = src.filename().string();
    for (int n = 1; files::exists(dir + "/" + name); ++n) name = stem + "-" + std::to_string(n) + ext;
    std::string dest = dir + "/" + name;
    if (!files::copy(source, dest)) return std::nullopt;
    double when = Clock::now();
    for (const auto& d : existing) when = std::max(when, d.date + 0.001);
    setModificationTime(dest, when);
    return dest;
}

AlbumItem itemOf(const Dated& d) {
    AlbumItem item;
    item.path = d.path;
    item.name = fs::path(d.path).filename().string();
    item.assetURL = d.folderKey.empty() ? assetUrlFor(item.name) : assetUrlFor(d.relative, d.folderKey);
    item.mediaType = PhotoAlbum::mediaTypeOfPath(d.path);
    item.creationDate = d.date;
    return item;
}

std::string tempCopy(const std::string& source, const std::string& ext) {
    std::string dir = files::tempPath();
    files::createFolder(dir);
    std::string dest = dir + "/standin-pick-" + std::to_string(::getpid()) + "-" + std::to_string(++g_tempCounter) +
                       "." + ext;
    return files::copy(source, dest) ? dest : std::string();
}

// What the script picks from `items`: an index, or -1 (cancel), -2 (error), -3 (nothing).
template <class T, class NameOf>
long scriptedPick(const std::vector<T>& items, NameOf nameOf) {
    const PickerScript& script = scriptStore();
    if (!script.pickName.empty()) {
        for (size_t i = 0; i < items.size(); ++i)
            if (nameOf(items[i]) == script.pickName) return long(i);
        return -3;
    }
    switch (script.choice) {
    case PickerChoice::Cancel: return -1;
    case PickerChoice::Error: return -2;
    case PickerChoice::Nothing: return -3;
    case PickerChoice::Newest: return items.empty() ? -3 : long(items.size() - 1);
    case PickerChoice::Oldest: return items.empty() ? -3 : 0;
    case PickerChoice::Index: return script.index < items.size() ? long(script.index) : -3;
    }
    return -3;
}

// Runs `answer` with the pick: through a page listing the newest of `titles` (newest
// first) and "Cancel", or from the script.
void choose(const std::string& title, const std::vector<std::string>& titles, const std::string& message,
            std::function<void(long)> answer, long scripted) {
    StandInPage page;
    page.sdk = "picker";
    page.title = title;
    page.message = message;
    std::vector<long> indices;
    for (long i = long(titles.size()) - 1; i >= 0 && indices.size() < kMaxChoices; --i) {
        page.choices.push_back(titles[size_t(i)]);
        indices.push_back(i);
    }
    page.choices.push_back("Cancel");
    bool shown = detail::askPage(page, [answer, indices](size_t choice) {
        answer(choice < indices.size() ? indices[choice] : -1);
    });
    if (!shown) detail::onMain(scriptStore().delay, [answer, scripted] { answer(scripted); });
}

}  // namespace

PickerScript& pickerScript() { return scriptStore(); }

namespace detail {
void resetAlbum(const nlohmann::json& settings) { scriptStore() = scriptFrom(settings); }
}  // namespace detail

// ---- the user's folders --------------------------------------------------------------------

std::string userDirectory(const std::string& name) {
    const std::string home = homeFolder();
    std::string folder;
    if (auto configured = configuredUserDirectory(name, home)) {
        folder = *configured;
    } else {
        if (home.empty()) return {};
        if (name == "MUSIC") folder = home + "/Music";
        else if (name == "PICTURES") folder = home + "/Pictures";
        else if (name == "VIDEOS") folder = home + "/Videos";
        else return {};
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The home folder itself is the desktop's way of saying there is no such folder.
    if (folder == home || folder == "/") return {};
    return folder;
}

// ---- PhotoAlbum ----------------------------------------------------------------------

std::string PhotoAlbum::folder() {
    std::string path = files::dataRoot() + "/PhotoAlbum";
    files::createFolder(path);
    return path;
}

bool PhotoAlbum::isAvailable() { return pickerScript().libraryAvailable; }

int PhotoAlbum::mediaTypeOfPath(const std::string& path) {
    std::string ext = lowerExtension(path);
    if (ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "gif" || ext == "heic") return AlbumMediaTypeImage;
    if (ext == "mov" || ext == "mp4" || ext == "m4v") return AlbumMediaTypeVideo;
    return AlbumMediaTypeAny;
}

std::vector<std::string> PhotoAlbum::folders() { return albumListing().folders; }

std::vector<AlbumItem> PhotoAlbum::items(int mediaType) {
    std::lock_guard lock(g_albumMutex);
    std::vector<AlbumItem> out;
    for (const auto& d : albumListing().files) {
        AlbumItem item = itemOf(d);
        if (mediaType == AlbumMediaTypeAny || item.mediaType == mediaType) out.push_back(item);
    }
    return out;
}

std::optional<AlbumItem> PhotoAlbum::newestItem(int mediaType) {
    auto all = items(mediaType);
    if (all.empty()) return std::nullopt;
    return all.back();
}

std::optional<AlbumItem> PhotoAlbum::addItem(const std::string& sourcePath) {
    Record::add("album", "addItem", {{"path", sourcePath}});
    if (mediaTypeOfPath(sourcePath) == AlbumMediaTypeAny) return std::nullopt;
    std::lock_guard lock(g_albumMutex);
    std::string dir = folder();
    auto dest = copyInDated(sourcePath, dir, datedFiles(dir, &isAlbumFile));
    if (!dest) return std::nullopt;
    return itemOf({*dest, modificationTime(*dest), "", ""});
}

std::optional<AlbumItem> PhotoAlbum::itemForAssetURL(const std::string& assetURL) {
    if (assetURL.rfind("assets-library://", 0) != 0) return std::nullopt;
    const nlohmann::json query = detail::queryOf(assetURL);
    const std::string id = query.value("id", std::string());
    const std::string key = query.value("folder", std::string());
    std::string base;
    if (key.empty()) base = folder();
    else if (key == "picks") base = picksFolder();
    else if (key == "pictures" || key == "videos") base = userFolderOf(key);
    if (base.empty() || id.empty() || id.front() == '/' || id.find('\0') != std::string::npos) return std::nullopt;
    // A name in the application's folders; a path below a user's folder, never above it.
    const bool nested = key == "pictures" || key == "videos";
    if (!nested && id.find('/') != std::string::npos) return std::nullopt;
    int depth = 0;
    for (const auto& part : fs::path(id)) {
        if (part == ".." || part == "." || part.empty()) return std::nullopt;
        ++depth;
    }
    if (depth > kMaxDepth + 1) return std::nullopt;
    const std::string path = base + "/" + id;
    struct stat st{};
    if (!isAlbumFile(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        uint64_t(st.st_size) > sizeLimitOf(path))
        return std::nullopt;
    return itemOf({path, double(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9, key, id});
}

std::string PhotoAlbum::pathForAssetURL(const std::string& assetURL) {
    if (assetURL.rfind("assets-library://", 0) == 0) {
        auto item = itemForAssetURL(assetURL);
        return item ? item->path : std::string();
    }
    if (assetURL.rfind("file://", 0) == 0) return detail::percentUnescape(assetURL.substr(7));
    return assetURL;
}

// ---- ImagePickerController -----------------------------------------------------------

bool ImagePickerController::isSourceTypeAvailable(int sourceType) {
    const PickerScript& script = pickerScript();
    if (sourceType == ImagePickerSourceTypeCamera) return script.cameraAvailable;
    if (sourceType == ImagePickerSourceTypePhotoLibrary || sourceType == ImagePickerSourceTypeSavedPhotosAlbum)
        return script.libraryAvailable;
    return false;
}

bool ImagePickerController::isCameraDeviceAvailable(int cameraDevice) {
    const PickerScript& script = pickerScript();
    if (!script.cameraAvailable) return false;
    return cameraDevice == ImagePickerCameraDeviceRear || script.frontCameraAvailable;
}

std::vector<std::string> ImagePickerController::availableMediaTypesForSourceType(int sourceType) {
    if (!isSourceTypeAvailable(sourceType)) return {};
    return {kUTTypeImage, kUTTypeMovie};
}

namespace {

ImagePickerInfo infoFor(const AlbumItem& item, bool allowsEditing) {
    ImagePickerInfo info;
    info.referenceURL = item.assetURL;
    if (item.mediaType == AlbumMediaTypeVideo) {
        // The real picker hands over a copy of the movie that the caller may delete.
        info.mediaType = kUTTypeMovie;
        info.mediaURL = tempCopy(item.path, lowerExtension(item.path));
    } else {
        info.mediaType = kUTTypeImage;
        info.originalImage = item.path;
        if (allowsEditing) info.editedImage = item.path;
    }
    return info;
}

// The camera's picture: the scripted file, else the newest album image, else a plain one.
std::string takePicture() {
    const PickerScript& script = pickerScript();
    std::string source = script.cameraImagePath;
    if (source.empty() || !files::exists(source)) {
        auto newest = PhotoAlbum::newestItem(AlbumMediaTypeImage);
        source = newest ? newest->path : std::string();
    }
    if (!source.empty()) return tempCopy(source, lowerExtension(source));
    std::string dir = files::tempPath();
    files::createFolder(dir);
    std::string dest = dir + "/standin-camera-" + std::to_string(::getpid()) + "-" + std::to_string(++g_tempCounter) + ".png";
    files::writeFileAtomic(dest, std::string_view(reinterpret_cast<const char*>(kPlainPicture), sizeof kPlainPicture));
    return dest;
}

}  // namespace

void ImagePickerController::show() {
    Record::add("picker", "imagePicker.show",
                {{"sourceType", sourceType}, {"mediaTypes", mediaTypes}, {"cameraDevice", cameraDevice},
                 {"allowsEditing", allowsEditing}});
    std::weak_ptr<ImagePickerController> weak = self<ImagePickerController>();
    if (weak.expired()) return;  // must be owned by a shared_ptr
    shown_ = true;
    auto finish = [weak](std::optional<ImagePickerInfo> info) {
        auto picker = weak.lock();
        if (!picker) return;
        auto d = picker->delegate.lock();
        if (info) {
            Record::add("picker", "imagePicker.pick",
                        {{"mediaType", info->mediaType}, {"originalImage", info->originalImage},
                         {"mediaURL", info->mediaURL}, {"referenceURL", info->referenceURL}});
            if (d) d->imagePickerController(*picker, *info);
        } else {
            Record::add("picker", "imagePicker.cancel");
            if (d) d->imagePickerControllerDidCancel(*picker);
        }
    };
    bool wantImages = std::find(mediaTypes.begin(), mediaTypes.end(), kUTTypeImage) != mediaTypes.end();
    bool wantMovies = std::find(mediaTypes.begin(), mediaTypes.end(), kUTTypeMovie) != mediaTypes.end();
    if (!isSourceTypeAvailable(sourceType)) {
        detail::onMain(0, [finish] { finish(std::nullopt); });
        return;
    }
    if (sourceType == ImagePickerSourceTypeCamera) {
        bool allowEdit = allowsEditing;
        auto answer = [finish, wantImages, allowEdit](bool take) {
            if (!take || !wantImages) return finish(std::nullopt);
            ImagePickerInfo info;
            info.mediaType = kUTTypeImage;
            info.originalImage = takePicture();
            if (allowEdit) info.editedImage = info.originalImage;
            finish(info);
        };
        StandInPage page;
        page.sdk = "picker";
        page.title = "Stand-in: camera";
        page.message = cameraDevice == ImagePickerCameraDeviceFront ? "front camera" : "rear camera";
        page.choices = {"Take picture", "Cancel"};
        if (!detail::askPage(page, [answer](size_t choice) { answer(choice == 0); })) {
            PickerChoice c = pickerScript().choice;
            bool take = c != PickerChoice::Cancel && c != PickerChoice::Error && c != PickerChoice::Nothing;
            detail::onMain(pickerScript().delay, [answer, take] { answer(take); });
        }
        return;
    }
    Listing all = albumListing();
    std::vector<AlbumItem> list;
    for (const auto& d : all.files) {
        AlbumItem item = itemOf(d);
        if ((item.mediaType == AlbumMediaTypeImage && wantImages) || (item.mediaType == AlbumMediaTypeVideo && wantMovies))
            list.push_back(item);
    }
    std::vector<std::string> names;
    for (const auto& item : list) names.push_back(item.name);
    long scripted = scriptedPick(list, [](const AlbumItem& i) { return i.name; });
    bool allowEdit = allowsEditing;
    choose("Stand-in: photo library", names, pageMessage(all, list.size()), [finish, list, allowEdit](long index) {
        if (index < 0) return finish(std::nullopt);
        const AlbumItem& item = list[size_t(index)];
        if (insideDataRoot(item.path)) return finish(infoFor(item, allowEdit));
        // A file of the user's folders is handed over as a copy in the application's.
        handOver(item.path, [finish, item, allowEdit](const std::string& file, const std::string& why) {
            if (file.empty()) return tellRefusal("Stand-in: photo library", why, [finish] { finish(std::nullopt); });
            AlbumItem copy = item;
            copy.path = file;
            finish(infoFor(copy, allowEdit));
        });
    }, scripted);
}

void ImagePickerController::dismiss() {
    Record::add("picker", "imagePicker.dismiss");
    shown_ = false;
}

// ---- AlbumPicker ---------------------------------------------------------------------

void AlbumPicker::show() {
    Record::add("picker", "albumPicker.show",
                {{"sourceType", sourceType}, {"mediaType", mediaType}, {"allowsEditing", allowsEditing},
                 {"videoMaximumDuration", videoMaximumDuration}, {"videoQualityType", videoQualityType}});
    std::weak_ptr<AlbumPicker> weak = self<AlbumPicker>();
    if (weak.expired()) return;
    // -1 cancel, -2 error, -3 nothing, else an index into `list`.
    auto answerWith = [weak](std::vector<AlbumItem> list) {
        return [weak, list](long index) {
            auto picker = weak.lock();
            if (!picker) return;
            auto d = picker->delegate.lock();
            if (index == -1) {
                Record::add("picker", "albumPicker.cancel");
                if (d) d->albumPickerDidCancel(*picker);
            } else if (index == -2) {
                Error error{"AlbumPickerErrorDomain", -1, pickerScript().errorDescription};
                Record::add("picker", "albumPicker.error", {{"description", error.description}});
                if (d) d->albumPicker(*picker, nullptr, &error);
            } else if (index < 0 || size_t(index) >= list.size()) {
                Record::add("picker", "albumPicker.nothing");
                if (d) d->albumPicker(*picker, nullptr, nullptr);
            } else if (const AlbumItem& item = list[size_t(index)]; insideDataRoot(item.path)) {
                Record::add("picker", "albumPicker.pick", {{"name", item.name}, {"assetURL", item.assetURL}});
                if (d) d->albumPicker(*picker, &item, nullptr);
            } else {
                // A file of the user's folders is handed over as a copy in the application's.
                handOver(item.path, [weak, item](const std::string& file, const std::string& why) {
                    auto picker = weak.lock();
                    if (!picker) return;
                    auto d = picker->delegate.lock();
                    if (file.empty()) {
                        Error error{"AlbumPickerErrorDomain", -1, why};
                        Record::add("picker", "albumPicker.error", {{"description", error.description}});
                        if (d) d->albumPicker(*picker, nullptr, &error);
                        return;
                    }
                    AlbumItem copy = item;
                    copy.path = file;
                    copy.assetURL = assetUrlFor(fs::path(file).filename().string(), "picks");
                    Record::add("picker", "albumPicker.pick", {{"name", copy.name}, {"assetURL", copy.assetURL}});
                    if (d) d->albumPicker(*picker, &copy, nullptr);
                });
            }
        };
    };
    if (!pickerScript().libraryAvailable) {
        detail::onMain(0, [answer = answerWith({})] { answer(-2); });
        return;
    }
    const PickerScript& script = pickerScript();
    if (sourceType == AlbumPickerSourceTypeNewest) {
        // No screen: the newest matching item, unless the script says otherwise.
        std::vector<AlbumItem> all = PhotoAlbum::items();
        std::vector<AlbumItem> list;
        for (const auto& item : all)
            if (mediaType == AlbumMediaTypeAny || item.mediaType == mediaType) list.push_back(item);
        long index = list.empty() ? -3 : long(list.size() - 1);
        if (script.choice == PickerChoice::Error) index = -2;
        if (script.choice == PickerChoice::Nothing) index = -3;
        detail::onMain(script.delay, [answer = answerWith(list), index] { answer(index); });
        return;
    }
    Listing all = albumListing();
    std::vector<AlbumItem> list;
    for (const auto& d : all.files) {
        AlbumItem item = itemOf(d);
        bool matches = mediaType == AlbumMediaTypeAny || item.mediaType == mediaType;
        if (matches || item.name == script.pickName) list.push_back(item);
    }
    std::vector<std::string> names;
    for (const auto& item : list) names.push_back(item.name);
    long scripted = scriptedPick(list, [](const AlbumItem& i) { return i.name; });
    choose("Stand-in: photo album", names, pageMessage(all, list.size()), answerWith(list), scripted);
}

void AlbumPicker::dismiss() { Record::add("picker", "albumPicker.dismiss"); }

// ---- MusicLibrary ----------------------------------------------------------------------

std::string MusicLibrary::folder() {
    std::string path = files::dataRoot() + "/MusicLibrary";
    files::createFolder(path);
    return path;
}

std::vector<std::string> MusicLibrary::folders() { return musicListing().folders; }

std::vector<MediaItem> MusicLibrary::items() {
    std::lock_guard lock(g_albumMutex);
    std::vector<MediaItem> out;
    for (const auto& d : musicListing().files) {
        MediaItem item;
        item.title = fs::path(d.path).stem().string();
        item.assetURL = d.path;
        out.push_back(item);
    }
    return out;
}

std::optional<MediaItem> MusicLibrary::addItem(const std::string& sourcePath) {
    Record::add("music", "addItem", {{"path", sourcePath}});
    if (!isSong(sourcePath)) return std::nullopt;
    std::lock_guard lock(g_albumMutex);
    std::string dir = folder();
    auto dest = copyInDated(sourcePath, dir, datedFiles(dir, &isSong));
    if (!dest) return std::nullopt;
    MediaItem item;
    item.title = fs::path(*dest).stem().string();
    item.assetURL = *dest;
    return item;
}

// ---- MediaLibraryPicker ----------------------------------------------------------------

void MediaLibraryPicker::show() {
    Record::add("picker", "mediaPicker.show",
                {{"mediaTypes", mediaTypes}, {"allowsPickingMultipleItems", allowsPickingMultipleItems},
                 {"prompt", prompt}});
    std::weak_ptr<MediaLibraryPicker> weak = self<MediaLibraryPicker>();
    if (weak.expired()) return;
    Listing all;
    std::vector<MediaItem> list;
    {
        std::lock_guard lock(g_albumMutex);
        all = musicListing();
    }
    for (const auto& d : all.files) {
        MediaItem item;
        item.title = fs::path(d.path).stem().string();
        item.assetURL = d.path;
        list.push_back(item);
    }
    std::vector<std::string> titles;
    for (const auto& item : list) titles.push_back(item.title);
    long scripted = scriptedPick(list, [](const MediaItem& i) { return fs::path(i.assetURL).filename().string(); });
    auto answer = [weak](long index, std::optional<MediaItem> song) {
        auto picker = weak.lock();
        if (!picker) return;
        auto d = picker->delegate.lock();
        if (index == -1) {
            Record::add("picker", "mediaPicker.cancel");
            if (d) d->mediaPickerDidCancel(*picker);
            return;
        }
        std::vector<MediaItem> picked;
        if (song) picked.push_back(*song);
        Record::add("picker", "mediaPicker.pick", {{"count", picked.size()}});
        if (d) d->mediaPicker(*picker, picked);
    };
    choose("Stand-in: music library", titles, pageMessage(all, list.size()), [answer, list](long index) {
        if (index < 0 || size_t(index) >= list.size()) return answer(index == -1 ? -1 : -3, std::nullopt);
        const MediaItem& song = list[size_t(index)];
        if (insideDataRoot(song.assetURL)) return answer(index, song);
        // A song of the user's folder is handed over as a copy in the application's.
        handOver(song.assetURL, [answer, index, song](const std::string& file, const std::string& why) {
            if (file.empty())
                return tellRefusal("Stand-in: music library", why, [answer] { answer(-1, std::nullopt); });
            MediaItem copy = song;
            copy.assetURL = file;
            answer(index, copy);
        });
    }, scripted);
}

void MediaLibraryPicker::dismiss() { Record::add("picker", "mediaPicker.dismiss"); }

}  // namespace kit::sdk
