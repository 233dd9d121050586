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
#include <map>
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
    script.picksBudget = uint64_t(std::max(0.0, detail::number(s, "picksBudgetMB", double(script.picksBudget >> 20)))) << 20;
    script.listingSeconds = std::max(0.0, detail::number(s, "listingSeconds", script.listingSeconds));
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
    const auto& types = MusicLibrary::songTypes();
    return std::find(types.begin(), types.end(), lowerExtension(path)) != types.end();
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

// What one listing may cost: folders within folders, entries looked at, and time
// (PickerScript::listingSeconds).
constexpr int kMaxDepth = 4;
constexpr size_t kMaxEntries = 20000;

uint64_t sizeLimitOf(const std::string& path);

// Why a file was left out of a listing, counted.
struct LeftOut {
    size_t empty = 0;
    size_t tooLarge = 0;
    size_t unreadable = 0;  // a broken link, a pipe, no permission
    size_t otherKind = 0;   // not of the kinds listed
    size_t tooDeep = 0;     // folders below the depth looked at
    size_t total() const { return empty + tooLarge + unreadable + otherKind; }
};

// The work of a walk: entries looked at, folders opened, files whose metadata was read
// (no file is opened).
struct Work {
    size_t entries = 0;
    size_t folders = 0;
    size_t metadata = 0;
};

struct Scan {
    std::vector<Dated> files;
    LeftOut leftOut;
    bool truncated = false; // the walk stopped at its budget
    Work work;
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
    ++scan.work.folders;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        if (++scan.work.entries > kMaxEntries || Clock::realNow() > scan.deadline) {
            scan.truncated = true;
            break;
        }
        const std::string name = entry->d_name;
        unsigned char type = entry->d_type;
        struct stat st{};
        if (type == DT_UNKNOWN) {
            ++scan.work.metadata;
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (depth >= kMaxDepth) {
                ++scan.leftOut.tooDeep;
                continue;
            }
            int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            walk(fd, path + "/" + name, relative + name + "/", depth + 1, keep, key, scan);
            if (scan.truncated) break;
            continue;
        }
        if (type != DT_REG && type != DT_LNK && type != DT_FIFO) continue;
        if (!keep(name)) {
            if (type == DT_REG) ++scan.leftOut.otherKind;
            continue;
        }
        ++scan.work.metadata;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) {
            ++scan.leftOut.unreadable;
            continue;
        }
        if (st.st_size <= 0) {
            ++scan.leftOut.empty;
            continue;
        }
        if (uint64_t(st.st_size) > sizeLimitOf(name)) {
            ++scan.leftOut.tooLarge;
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
    scan.deadline = Clock::realNow() + scriptStore().listingSeconds;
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

// What kind of file it is, in the user's words.
std::string kindOf(const std::string& path) {
    if (isSong(path)) return "歌曲";
    return PhotoAlbum::mediaTypeOfPath(path) == AlbumMediaTypeVideo ? "视频" : "图片";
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
    if (ext == "ogg") return at(0, "OggS");
    if (ext == "flac") return at(0, "fLaC") || at(0, "ID3");
    if (ext == "jpg" || ext == "jpeg") return n >= 3 && h[0] == 0xff && h[1] == 0xd8 && h[2] == 0xff;
    if (ext == "png") return at(0, "\x89PNG");
    if (ext == "gif") return at(0, "GIF8");
    return false;
}

// The file's name in quotes, as a Chinese sentence quotes it.
std::string quoted(const std::string& path) { return "“" + fs::path(path).filename().string() + "”"; }

// Why a picked file is refused, said in the application's language: "“NAME”无法使用:WHAT".
std::string refusalOf(const std::string& path, const std::string& what) { return quoted(path) + "无法使用:" + what; }

// What checking a picked file found: why it cannot be used ("" when it can), whether
// that is the file's content (empty, damaged, not what its name says), its size and who
// it is (device, inode, size, time).
struct Checked {
    std::string why;
    bool unreadable = false;
    uint64_t size = 0;
    std::string identity;
};

// A picked file of the user's folders must be a plain file of a size within the limit
// whose first bytes are what its name says; only those bytes are read. A file of the
// application's own album is not looked into.
Checked checkPicked(const std::string& source, bool lookInside) {
    auto refuse = [&](const std::string& what, bool unreadable = false) {
        Checked refused;
        refused.why = refusalOf(source, what);
        refused.unreadable = unreadable;
        return refused;
    };
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return refuse(errno == ENOENT                    ? "文件已不存在"
                      : errno == EACCES || errno == EPERM ? "没有读取这个文件的权限"
                                                          : "文件无法打开");
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse("这不是一个普通文件");
    }
    unsigned char header[16] = {};
    ssize_t got = st.st_size > 0 && lookInside ? ::read(fd, header, sizeof header) : 0;
    ::close(fd);
    if (st.st_size <= 0) return refuse("文件是空的", true);
    if (lookInside && uint64_t(st.st_size) > sizeLimitOf(source))
        return refuse("文件超过" + std::to_string(sizeLimitOf(source) / kMB) + " MB");
    if (lookInside && (got <= 0 || !headerMatches(source, header, size_t(got))))
        return refuse("文件已损坏,或不是" + kindOf(source) + "文件", true);
    Checked ok;
    ok.size = uint64_t(st.st_size);
    ok.identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
                  std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    return ok;
}

// ---- the copies handed over --------------------------------------------------------------

// The copies of the application context that someone holds, by path.
struct PickRegistry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<PickedCopy>> held;
};

std::shared_ptr<PickRegistry> pickRegistry() {
    struct Picks {
        std::shared_ptr<PickRegistry> registry = std::make_shared<PickRegistry>();
    };
    return AppContext::current().get<Picks>().registry;
}

}  // namespace

struct PickedCopy {
    PickedCopy(std::string p, std::shared_ptr<PickRegistry> r) : path(std::move(p)), registry(std::move(r)) {}
    PickedCopy(const PickedCopy&) = delete;
    PickedCopy& operator=(const PickedCopy&) = delete;
    // The last hold gone: the copy goes, unless a new hold took the path meanwhile.
    ~PickedCopy() {
        std::lock_guard lock(registry->mutex);
        auto it = registry->held.find(path);
        if (it != registry->held.end() && !it->second.expired()) return;
        if (it != registry->held.end()) registry->held.erase(it);
        files::remove(path);
    }
    const std::string path;
    std::string identity;  // of the file copied (under the registry's lock); "" while writing
    const std::shared_ptr<PickRegistry> registry;
};

namespace {

// Removes what lies in the picks folder that no hold keeps (a copy being written is kept
// with its copy); the bytes of what stays but the file `except`, and the number removed
// in `removed`. The folder is swept by its handle: nothing behind a link goes.
uint64_t removeUnheld(PickRegistry& registry, size_t* removed = nullptr, const std::string& except = {}) {
    const std::string folder = PhotoAlbum::picksFolder();
    std::lock_guard lock(registry.mutex);
    uint64_t kept = 0;
    const size_t gone = files::sweep(folder, [&](const files::FolderEntry& entry) {
        const std::string path = folder + "/" + entry.name;
        const size_t part = path.rfind(".tmp-");
        const std::string copy = part == std::string::npos ? path : path.substr(0, part);
        auto it = registry.held.find(copy);
        if (it != registry.held.end() && !it->second.expired() && entry.kind == files::FolderEntry::Kind::File) {
            if (path != except) kept += entry.size;
            return true;
        }
        if (it != registry.held.end() && it->second.expired()) registry.held.erase(it);
        return false;
    });
    if (removed) *removed += gone;
    return kept;
}

// The copy of `source` in the picks folder: one path per source.
std::string copyPathFor(const std::string& source) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(source));
    return PhotoAlbum::picksFolder() + "/" + hash + "-" + fs::path(source).filename().string();
}

struct HandedOver {
    std::string path;  // the copy, "" when refused
    std::string why;   // what was wrong with the picked file
    PickHold hold;
    bool unreadable = false;  // its content was (Checked::unreadable)
};

// Copies a picked file to its one copy `dest` (under a temporary name, renamed when
// complete) after checking it; a copy held already and made of the same file is handed
// over again as it is. The copies nobody holds go first; past the budget the pick is
// refused.
HandedOver copyPicked(const std::string& source, const std::string& dest, bool lookInside, uint64_t budget,
                      const std::shared_ptr<PickRegistry>& registry) {
    const Checked checked = checkPicked(source, lookInside);
    if (!checked.why.empty()) return {"", checked.why, nullptr, checked.unreadable};
    std::shared_ptr<PickedCopy> hold;
    {
        std::lock_guard lock(registry->mutex);
        hold = registry->held[dest].lock();
        if (hold && hold->identity == checked.identity && files::fileSize(dest) == checked.size)
            return {dest, "", hold};
        if (!hold) {
            hold = std::make_shared<PickedCopy>(dest, registry);
            registry->held[dest] = hold;
        }
        hold->identity.clear();
    }
    const uint64_t others = removeUnheld(*registry, nullptr, dest);  // the old copy is replaced
    if (others + checked.size > budget)
        return {"", refusalOf(source, "已选取且仍在使用的文件占了" + std::to_string(others / kMB) + " MB,可用的空间共" +
                                          std::to_string(budget / kMB) + " MB"),
                nullptr};
    if (!files::copy(source, dest))
        return {"", refusalOf(source, "无法复制到应用的文件夹"), nullptr};
    std::lock_guard lock(registry->mutex);
    hold->identity = checked.identity;
    return {dest, "", hold};
}

using HandOverDone = std::function<void(HandedOver result)>;

// Hands `path` over as its copy in the application's folders, made on a worker; `done`
// runs on the main thread with the copy and its hold, or with no path and the reason.
void handOver(const std::string& path, bool lookInside, HandOverDone done) {
    const std::string dest = copyPathFor(path);
    auto registry = pickRegistry();
    const uint64_t budget = pickerScript().picksBudget;
    dispatch::global().async([path, dest, lookInside, budget, registry, done = std::move(done)] {
        // The hold goes over to the main thread whole: no copy of it stays with this task,
        // so the copy goes as soon as its last holder there lets it go.
        HandedOver result = copyPicked(path, dest, lookInside, budget, registry);
        dispatch::runOnMain(
            [result = std::move(result), done]() mutable { done(std::move(result)); },
            false);
    });
}

// A file written into the picks folder (the camera's plain picture), held.
std::pair<std::string, PickHold> heldFile(const std::string& name, std::string_view bytes) {
    auto registry = pickRegistry();
    const std::string dest = PhotoAlbum::picksFolder() + "/" + name;
    auto hold = std::make_shared<PickedCopy>(dest, registry);
    {
        std::lock_guard lock(registry->mutex);
        registry->held[dest] = hold;
    }
    if (!files::writeFileAtomic(dest, bytes)) return {"", nullptr};
    return {dest, hold};
}

// The album picker's error code of a picked file that was refused.
int64_t refusalCode(bool unreadable) { return unreadable ? AlbumPickerErrorUnreadable : AlbumPickerErrorRefused; }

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
    LeftOut leftOut;
    bool truncated = false;
    double seconds = 0;  // its budget of real time
    Work work;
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
    out.seconds = scriptStore().listingSeconds;
    scan.deadline = Clock::realNow() + out.seconds;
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
    out.leftOut = scan.leftOut;
    out.truncated = scan.truncated;
    out.work = scan.work;
    return out;
}

Listing albumListing() { return listing(PhotoAlbum::folder(), {"pictures", "videos"}, &isAlbumFile); }
Listing musicListing() { return listing(MusicLibrary::folder(), {"music"}, &isSong); }

// A folder as the user knows it: below the home folder as "~/...".
std::string shownFolder(const std::string& folder) {
    const std::string home = homeFolder();
    if (!home.empty() && (folder == home || folder.rfind(home + "/", 0) == 0)) return "~" + folder.substr(home.size());
    return folder;
}

// Where a listed file lies: its folder, shown as the user knows it.
std::string folderOf(const Dated& d) { return shownFolder(fs::path(d.path).parent_path().string()); }

// A row's second line: when the file was last changed and where it lies.
std::string subtitleOf(const Dated& d) {
    char when[32] = "";
    const time_t t = time_t(d.date);
    struct tm local{};
    if (::localtime_r(&t, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    return std::string(when) + "  " + folderOf(d);
}

// "1 song", "2 songs".
std::string counted(size_t n, const std::string& thing) {
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// What a picker's page says about its list: how many items (of the kind `kind`: "song",
// "video", ...), from which folders, what was left out and why.
std::string summaryOf(const Listing& l, size_t count, const std::string& kind) {
    std::string message;
    if (count == 0) message = "(empty)\nNothing found in:";
    else message = counted(count, kind) + ", newest first, from:";
    for (const auto& folder : l.folders) message += "\n" + shownFolder(folder);
    const LeftOut& o = l.leftOut;
    std::vector<std::string> reasons;
    auto add = [&](size_t n, const std::string& why) {
        if (n) reasons.push_back(std::to_string(n) + " " + why);
    };
    add(o.empty, "empty");
    add(o.tooLarge, "too large");
    add(o.unreadable, "unreadable");
    add(o.otherKind, "of other kinds");
    if (!reasons.empty()) {
        message += "\nLeft out " + counted(o.total(), "file") + ": ";
        for (size_t i = 0; i < reasons.size(); ++i) message += (i ? ", " : "") + reasons[i];
        message += ".";
    }
    if (o.tooDeep) message += "\nNot looked into: " + counted(o.tooDeep, "folder") + " more than " +
                              std::to_string(kMaxDepth) + " levels down.";
    if (l.truncated) message += "\nStopped looking after " + std::to_string(kMaxEntries) + " entries or " +
                                std::to_string(std::lround(l.seconds * 1000)) + " ms.";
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

MediaItem songOf(const Dated& d) {
    MediaItem item;
    item.title = fs::path(d.path).stem().string();
    item.assetURL = d.path;
    item.folder = d.folderKey.empty() ? std::string() : folderOf(d);
    return item;
}

// What the script picks from items (oldest first) of these names (the file's, and its
// path below its folder): an index, or -1 (cancel), -2 (error), -3 (nothing).
using Names = std::vector<std::pair<std::string, std::string>>;
long scriptedPick(const Names& names) {
    const PickerScript& script = scriptStore();
    if (!script.pickName.empty()) {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i].first == script.pickName || names[i].second == script.pickName) return long(i);
        return -3;
    }
    switch (script.choice) {
    case PickerChoice::Cancel: return -1;
    case PickerChoice::Error: return -2;
    case PickerChoice::Nothing: return -3;
    case PickerChoice::Newest: return names.empty() ? -3 : long(names.size() - 1);
    case PickerChoice::Oldest: return names.empty() ? -3 : 0;
    case PickerChoice::Index: return script.index < names.size() ? long(script.index) : -3;
    }
    return -3;
}

// What a listing offers a picker: the items, oldest first, each with its row.
template <class Item>
struct Offer {
    std::vector<Item> items;
    std::vector<StandInRow> rows;      // the same, newest first
    Names names;  // for the script
    std::string summary;
    Work work;  // of the listing
};

// Runs `answer` with the pick (an index into the items, oldest first, or -1 cancel,
// -2 error, -3 nothing) and the items: the listing runs on a worker; a list page shows
// at once and is filled in when the listing is done, or the script picks once it is.
template <class Item>
void offer(const std::string& title, std::function<Offer<Item>()> list,
           std::function<void(long index, const std::vector<Item>& items)> answer) {
    auto rows = std::make_shared<StandInList>();
    auto items = std::make_shared<std::vector<Item>>();
    StandInPage page;
    page.sdk = "picker";
    page.title = title;
    page.message = "Looking for items...";
    page.choices = {"Cancel"};
    page.list = rows;
    const size_t buttons = page.choices.size();
    const bool shown = detail::askPage(page, [answer, items, buttons](size_t choice) {
        if (choice < buttons) return answer(-1, *items);
        const size_t row = choice - buttons;
        answer(row < items->size() ? long(items->size() - 1 - row) : -3, *items);
    });
    dispatch::global().async([list = std::move(list), rows, items, shown, answer] {
        auto found = std::make_shared<Offer<Item>>(list());
        dispatch::runOnMain([found, rows, items, shown, answer] {
            *items = std::move(found->items);
            const Work& work = found->work;
            Record::add("picker", "listed", {{"count", items->size()}, {"entries", work.entries},
                                             {"folders", work.folders}, {"metadata", work.metadata}});
            rows->fill(std::move(found->rows), std::move(found->summary));
            if (shown) return;
            const long scripted = scriptedPick(found->names);
            detail::onMain(scriptStore().delay, [answer, items, scripted] { answer(scripted, *items); });
        }, false);
    });
}

// The rows of a listing, newest first, and what the script matches names against.
template <class Item>
void addRows(Offer<Item>& out, const std::vector<Dated>& files, bool titleWithoutExtension) {
    out.rows.reserve(files.size());
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        const fs::path path(it->path);
        out.rows.push_back({(titleWithoutExtension ? path.stem() : path.filename()).string(), subtitleOf(*it)});
    }
    for (const auto& d : files) out.names.emplace_back(fs::path(d.path).filename().string(), d.relative);
}

// The album's items that `wanted` accepts (of images, videos or both), as a picker offers
// them.
Offer<AlbumItem> albumOffer(const std::function<bool(const AlbumItem&)>& wanted, bool images, bool videos) {
    std::lock_guard lock(g_albumMutex);
    Listing all = albumListing();
    std::vector<Dated> kept;
    Offer<AlbumItem> out;
    for (const auto& d : all.files) {
        AlbumItem item = itemOf(d);
        if (!wanted(item)) continue;
        out.items.push_back(item);
        kept.push_back(d);
    }
    addRows(out, kept, false);
    const char* kind = videos && !images ? "video" : images && !videos ? "picture" : "item";
    out.summary = summaryOf(all, out.items.size(), kind);
    out.work = all.work;
    return out;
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

std::string PhotoAlbum::picksFolder() {
    std::string path = files::tempPath() + "/picks";
    files::createFolder(path);  // never a link to someone's folder
    return path;
}

size_t PhotoAlbum::removeUnusedPicks() {
    size_t removed = 0;
    removeUnheld(*pickRegistry(), &removed);
    return removed;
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
    std::lock_guard lock(g_albumMutex);
    const Listing all = albumListing();
    for (auto it = all.files.rbegin(); it != all.files.rend(); ++it)
        if (mediaType == AlbumMediaTypeAny || mediaTypeOfPath(it->path) == mediaType) return itemOf(*it);
    return std::nullopt;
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

// What the image picker hands back for a picked item: an image in place when it is the
// album's own (`file` its copy otherwise), a movie always as a copy that the caller may
// delete, as the real picker does.
ImagePickerInfo infoFor(const AlbumItem& item, const std::string& file, PickHold hold, bool allowsEditing) {
    ImagePickerInfo info;
    info.referenceURL = item.assetURL;
    info.hold = std::move(hold);
    if (item.mediaType == AlbumMediaTypeVideo) {
        info.mediaType = kUTTypeMovie;
        info.mediaURL = file;
    } else {
        info.mediaType = kUTTypeImage;
        info.originalImage = file;
        if (allowsEditing) info.editedImage = file;
    }
    return info;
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
    const bool allowEdit = allowsEditing;
    // Hands a picked item over: the album's own picture in place, anything else as a copy.
    auto deliver = [finish, allowEdit](const AlbumItem& item, const std::string& title) {
        const bool own = files::isInDataRoot(item.path);
        if (own && item.mediaType == AlbumMediaTypeImage) return finish(infoFor(item, item.path, nullptr, allowEdit));
        handOver(item.path, !own, [finish, item, allowEdit, title](HandedOver got) {
            if (got.path.empty()) return tellRefusal(title, got.why, [finish] { finish(std::nullopt); });
            finish(infoFor(item, got.path, std::move(got.hold), allowEdit));
        });
    };
    if (sourceType == ImagePickerSourceTypeCamera) {
        // What the camera takes is a new file: a copy of the scripted picture, else of the
        // newest album image (looked for on a worker, as every listing is), else a plain one.
        auto shoot = [finish, allowEdit](const std::string& source) {
            AlbumItem picture;  // a new picture: no address in the album
            picture.mediaType = AlbumMediaTypeImage;
            if (!source.empty()) {
                return handOver(source, false, [finish, picture, allowEdit](HandedOver got) {
                    if (got.path.empty()) return finish(std::nullopt);
                    finish(infoFor(picture, got.path, std::move(got.hold), allowEdit));
                });
            }
            auto [file, hold] = heldFile("camera-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(++g_tempCounter) + ".png",
                                         std::string_view(reinterpret_cast<const char*>(kPlainPicture), sizeof kPlainPicture));
            if (file.empty()) return finish(std::nullopt);
            finish(infoFor(picture, file, std::move(hold), allowEdit));
        };
        auto answer = [finish, shoot, wantImages](bool take) {
            if (!take || !wantImages) return finish(std::nullopt);
            const std::string scripted = pickerScript().cameraImagePath;
            dispatch::global().async([shoot, scripted] {
                std::string source = scripted;
                if (source.empty() || !files::exists(source)) {
                    auto newest = PhotoAlbum::newestItem(AlbumMediaTypeImage);
                    source = newest ? newest->path : std::string();
                }
                dispatch::runOnMain([shoot, source] { shoot(source); }, false);
            });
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
    const std::string title = "Stand-in: photo library";
    offer<AlbumItem>(title, [wantImages, wantMovies] {
        return albumOffer([&](const AlbumItem& item) {
            return item.mediaType == AlbumMediaTypeImage ? wantImages : wantMovies;
        }, wantImages, wantMovies);
    }, [finish, deliver, title](long index, const std::vector<AlbumItem>& items) {
        if (index < 0 || size_t(index) >= items.size()) return finish(std::nullopt);
        deliver(items[size_t(index)], title);
    });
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
    auto tell = [weak](const AlbumItem* item, const std::string& error, int64_t code = AlbumPickerErrorAlbum) {
        auto picker = weak.lock();
        if (!picker) return;
        auto d = picker->delegate.lock();
        if (!error.empty()) {
            Error e{kAlbumPickerErrorDomain, code, error};
            Record::add("picker", "albumPicker.error", {{"description", e.description}});
            if (d) d->albumPicker(*picker, nullptr, &e);
        } else if (item) {
            Record::add("picker", "albumPicker.pick", {{"name", item->name}, {"assetURL", item->assetURL}});
            if (d) d->albumPicker(*picker, item, nullptr);
        } else {
            Record::add("picker", "albumPicker.nothing");
            if (d) d->albumPicker(*picker, nullptr, nullptr);
        }
    };
    auto cancel = [weak] {
        auto picker = weak.lock();
        if (!picker) return;
        Record::add("picker", "albumPicker.cancel");
        if (auto d = picker->delegate.lock()) d->albumPickerDidCancel(*picker);
    };
    const PickerScript& script = pickerScript();
    if (!script.libraryAvailable) {
        detail::onMain(0, [tell, description = script.errorDescription] { tell(nullptr, description); });
        return;
    }
    const int type = mediaType;
    if (sourceType == AlbumPickerSourceTypeNewest) {
        // No screen: the newest matching item, unless the script says otherwise. It is
        // handed back where it lies, checked and granted to be read there: nothing is
        // copied for what the user did not pick.
        const PickerChoice choice = script.choice;
        const double delay = script.delay;
        const std::string description = script.errorDescription;
        dispatch::global().async([tell, type, choice, delay, description] {
            std::optional<AlbumItem> newest;
            Checked checked;
            if (choice != PickerChoice::Error && choice != PickerChoice::Nothing) newest = PhotoAlbum::newestItem(type);
            if (newest && !files::isInDataRoot(newest->path)) {
                checked = checkPicked(newest->path, true);
                if (checked.why.empty()) files::grantRead(newest->path);
            }
            dispatch::runOnMain([tell, newest, checked, choice, delay, description] {
                detail::onMain(delay, [tell, newest, checked, choice, description] {
                    if (choice == PickerChoice::Error) return tell(nullptr, description);
                    if (!checked.why.empty()) return tell(nullptr, checked.why, refusalCode(checked.unreadable));
                    tell(newest ? &*newest : nullptr, "");
                });
            }, false);
        });
        return;
    }
    const std::string pickName = script.pickName;
    const std::string errorText = script.errorDescription;
    offer<AlbumItem>("Stand-in: photo album", [type, pickName] {
        return albumOffer([&](const AlbumItem& item) {
            return type == AlbumMediaTypeAny || item.mediaType == type || item.name == pickName;
        }, type != AlbumMediaTypeVideo, type != AlbumMediaTypeImage);
    }, [tell, cancel, errorText](long index, const std::vector<AlbumItem>& items) {
        if (index == -1) return cancel();
        if (index == -2) return tell(nullptr, errorText);
        if (index < 0 || size_t(index) >= items.size()) return tell(nullptr, "");
        const AlbumItem& item = items[size_t(index)];
        if (files::isInDataRoot(item.path)) return tell(&item, "");
        // A file of the user's folders is handed over as a copy in the application's.
        handOver(item.path, true, [tell, item](HandedOver got) {
            if (got.path.empty()) return tell(nullptr, got.why, refusalCode(got.unreadable));
            AlbumItem copy = item;
            copy.path = got.path;
            copy.assetURL = assetUrlFor(fs::path(got.path).filename().string(), "picks");
            copy.hold = std::move(got.hold);
            tell(&copy, "");
        });
    });
}

void AlbumPicker::dismiss() { Record::add("picker", "albumPicker.dismiss"); }

// ---- MusicLibrary ----------------------------------------------------------------------

const std::vector<std::string>& MusicLibrary::songTypes() {
    static const std::vector<std::string> types{"mp3", "m4a", "aac", "wav", "caf", "ogg", "flac"};
    return types;
}

std::string MusicLibrary::folder() {
    std::string path = files::dataRoot() + "/MusicLibrary";
    files::createFolder(path);
    return path;
}

std::vector<std::string> MusicLibrary::folders() { return musicListing().folders; }

std::vector<MediaItem> MusicLibrary::items() {
    std::lock_guard lock(g_albumMutex);
    std::vector<MediaItem> out;
    for (const auto& d : musicListing().files) out.push_back(songOf(d));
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
    auto answer = [weak](bool cancelled, std::optional<MediaItem> song) {
        auto picker = weak.lock();
        if (!picker) return;
        auto d = picker->delegate.lock();
        if (cancelled) {
            Record::add("picker", "mediaPicker.cancel");
            if (d) d->mediaPickerDidCancel(*picker);
            return;
        }
        std::vector<MediaItem> picked;
        if (song) picked.push_back(*song);
        Record::add("picker", "mediaPicker.pick", {{"count", picked.size()}});
        if (d) d->mediaPicker(*picker, picked);
    };
    offer<MediaItem>("Stand-in: music library", [] {
        std::lock_guard lock(g_albumMutex);
        Listing all = musicListing();
        Offer<MediaItem> out;
        out.items.reserve(all.files.size());
        for (const auto& d : all.files) out.items.push_back(songOf(d));
        addRows(out, all.files, true);
        out.summary = summaryOf(all, out.items.size(), "song");
        out.work = all.work;
        return out;
    }, [answer](long index, const std::vector<MediaItem>& items) {
        if (index < 0 || size_t(index) >= items.size()) return answer(index == -1, std::nullopt);
        const MediaItem& song = items[size_t(index)];
        if (files::isInDataRoot(song.assetURL)) return answer(false, song);
        // A song of the user's folder is handed over as a copy in the application's.
        handOver(song.assetURL, true, [answer, song](HandedOver got) {
            if (got.path.empty())
                return tellRefusal("Stand-in: music library", got.why, [answer] { answer(true, std::nullopt); });
            MediaItem copy = song;
            copy.assetURL = got.path;
            copy.hold = std::move(got.hold);
            answer(false, copy);
        });
    });
}

void MediaLibraryPicker::dismiss() { Record::add("picker", "mediaPicker.dismiss"); }

}  // namespace kit::sdk
