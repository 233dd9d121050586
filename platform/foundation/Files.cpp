#include "platform/foundation/Files.h"

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace kit::files {

namespace fs = std::filesystem;

namespace {

// The data root as the environment names it, not made.
std::string configuredRoot() {
    if (const char* h = std::getenv("QUVELA_HOME"); h && *h) return h;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/quvela";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/quvela";
}

}  // namespace

std::string dataRoot() {
    std::string root = configuredRoot();
    createFolder(root);
    return root;
}

// A folder below the root is made with the folders on its way, the root too: the root is
// not made (nor opened) once more before it.
std::string libraryPath() {
    std::string p = configuredRoot() + "/Library";
    createFolder(p);
    return p;
}

std::string cachesPath() {
    std::string p = libraryPath() + "/Caches";
    createFolder(p);
    return p;
}

std::string tempPath() {
    std::string p = configuredRoot() + "/tmp";
    createFolder(p);
    return p;
}

namespace {

// The run of the context in force (0: none), for what is kept process-wide per run.
uint64_t runInForce() {
    const AppContext* context = AppContext::inForce();
    return context ? context->serial() : 0;
}

// The links and mounts said once in the run of the context in force, by their paths:
// kept process-wide and never destroyed (a worker may say something at the end), and
// begun afresh for each run. The first kSaidOnceBound are remembered; one met past them
// may be said again, a remembered one never.
struct SaidOnce {
    std::mutex mutex;
    uint64_t run = 0;
    std::set<std::string> met;
};
constexpr size_t kSaidOnceBound = 256;

// Says `message` on standard error. A link or a mount in the data root is met at every
// call that passes it (every file written below it, every sweep): with `met`, the path
// of that link or mount, the message is said once a run for it, whatever file met it.
void say(const std::string& message, const std::string& met = {}) {
    if (!met.empty()) {
        static auto* said = new SaidOnce;
        std::lock_guard lock(said->mutex);
        if (const uint64_t run = runInForce(); said->run != run) {
            said->met.clear();
            said->run = run;
        }
        if (said->met.count(met)) return;
        if (said->met.size() < kSaidOnceBound) said->met.insert(met);
    }
    kit::log::line(message);
}

// The links replaced by folders of the application's, or removed where its files stand, in
// the run of the context in force (takeReplacedLinks), kept process-wide as SaidOnce is:
// each path once a run, at most kReplacedLinksBound of them.
struct ReplacedLinks {
    std::mutex mutex;
    uint64_t run = 0;
    std::set<std::string> told;
    std::vector<ReplacedLink> waiting;
};
constexpr size_t kReplacedLinksBound = 64;

ReplacedLinks& replacedLinks() {
    static auto* links = new ReplacedLinks;
    return *links;
}

// Keeps the link that stood at `path` (below the data root; a file's with `file`) for those
// who tell the user, and lets them know on the main thread. Called where a lock of the
// caller may be held: nothing of the context is made here.
void noteReplacedLink(const std::string& path, const std::string& target, bool file) {
    ReplacedLinks& links = replacedLinks();
    {
        std::lock_guard lock(links.mutex);
        if (const uint64_t run = runInForce(); links.run != run) {
            links.told.clear();
            links.waiting.clear();
            links.run = run;
        }
        if (links.told.count(path) || links.told.size() >= kReplacedLinksBound) return;
        links.told.insert(path);
        links.waiting.push_back({path, target, file});
    }
    kit::dispatch::main().async([] { NotificationCenter::defaultCenter().post(kLinkReplacedNotification); });
}

// What the link `name` of the folder open as `dir` leads to, as it reads ("" when it
// cannot be read), at most 1024 bytes, control characters as "?" (it goes into the log
// and before the user).
std::string linkTarget(int dir, const std::string& name) {
    char buffer[1024];
    const ssize_t n = ::readlinkat(dir, name.c_str(), buffer, sizeof buffer);
    std::string target = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    for (char& c : target)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return target;
}

// `path` made absolute, without "." or ".." parts or a '/' at the end; empty when it
// cannot be.
fs::path plain(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec || path.empty()) return {};
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

struct BelowRoot {
    fs::path root;                   // as configured, or with its links resolved
    std::vector<std::string> parts;  // below it, to the last
};

// Where a walk from the data root stopped: why, and the link or mount met there (its
// path, by which it is said once a run).
struct Stop {
    std::string why;
    std::string at;
};

// Where the plain path `path` lies strictly below the data root; nullopt for a path
// elsewhere and for the root itself.
std::optional<BelowRoot> belowDataRoot(const fs::path& path) {
    auto within = [&](const fs::path& root) -> std::optional<BelowRoot> {
        const fs::path rest = path.lexically_relative(root);
        if (root.empty() || rest.empty() || rest == "." || *rest.begin() == "..") return std::nullopt;
        BelowRoot below{root, {}};
        for (const auto& part : rest) below.parts.push_back(part.string());
        return below;
    };
    const fs::path root = plain(configuredRoot());
    if (path == root) return std::nullopt;
    if (auto below = within(root)) return below;
    std::error_code ec;
    const fs::path resolved = fs::canonical(root, ec);
    if (!ec && resolved != root) return within(resolved);
    return std::nullopt;
}

// Which file system a folder lies on: its device and, where the system tells it, its
// mount (a bind mount of the same file system has the device of what it shows). Folders
// a test said to be mounts (OtherFileSystems) answer a mount of their own.
struct FileSystemId {
    dev_t device = 0;
    uint64_t mount = 0;
    bool operator==(const FileSystemId&) const = default;
};

struct OtherFileSystems {
    std::mutex mutex;
    std::set<std::pair<dev_t, ino_t>> folders;
};

// What one look at the folder or file open as `fd` tells: its kind and the file system it
// lies on (one statx where the system has it, else fstat).
struct Look {
    mode_t mode = 0;
    FileSystemId fileSystem;
};

std::optional<Look> lookAt(int fd) {
    Look look;
    ino_t inode = 0;
    bool seen = false;
#ifdef STATX_MNT_ID
    struct statx sx {};
    constexpr unsigned kAsked = STATX_TYPE | STATX_INO | STATX_MNT_ID;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kAsked, &sx) == 0 &&
        (sx.stx_mask & (STATX_TYPE | STATX_INO)) == (STATX_TYPE | STATX_INO)) {
        look.mode = sx.stx_mode;
        look.fileSystem = {makedev(sx.stx_dev_major, sx.stx_dev_minor), (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0};
        inode = sx.stx_ino;
        seen = true;
    }
#endif
    if (!seen) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return std::nullopt;
        look.mode = st.st_mode;
        look.fileSystem = {st.st_dev, 0};
        inode = st.st_ino;
    }
    // Only looked up, never made here (making takes the context's lock, which a caller
    // holding a lock of its own must not wait for).
    AppContext* context = AppContext::inForce();
    if (OtherFileSystems* others = context ? context->find<OtherFileSystems>() : nullptr) {
        std::lock_guard lock(others->mutex);
        if (others->folders.count({look.fileSystem.device, inode})) look.fileSystem.mount = ~static_cast<uint64_t>(inode);
    }
    return look;
}

std::optional<FileSystemId> fileSystemOf(int fd) {
    const auto look = lookAt(fd);
    if (!look) return std::nullopt;
    return look->fileSystem;
}

// Opens the folder `name` of the folder open as `dir` without following a link (`mode`:
// O_PATH to walk through it, O_RDONLY to read it), and gives the file system it lies on in
// `fileSystem` (when given) from the same look. -1 otherwise, with errno ELOOP when a link
// stands there and ENOTDIR for anything else that is no folder.
int openFolderAt(int dir, const std::string& name, int mode, FileSystemId* fileSystem = nullptr) {
    const int fd = ::openat(dir, name.c_str(), mode | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (const auto look = lookAt(fd); look && S_ISDIR(look->mode)) {
            if (fileSystem) *fileSystem = look->fileSystem;
            return fd;
        }
    }
    const int error = fd >= 0 ? ENOTDIR : errno;
    if (fd >= 0) ::close(fd);
    struct stat st {};
    if (error == ELOOP || error == ENOTDIR)
        errno = ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    else
        errno = error;
    return -1;
}

// True when the folder open as `fd` lies on the file system of the folder open as
// `parent`; false for a mount (or a folder that cannot be looked at).
bool sameFileSystem(int parent, int fd) {
    const auto a = fileSystemOf(parent), b = fileSystemOf(fd);
    return a && b && *a == *b;
}

// The walks from the root, for tests: the process's by the folder they reached
// (walksFromRootForTesting), and each thread's number (a plain number, there while the
// thread ends).
struct Walks {
    std::mutex mutex;
    std::map<std::string, uint64_t> byFolder;
};
Walks& walks() {
    static auto* all = new Walks;  // used while the process ends
    return *all;
}
thread_local uint64_t t_walks = 0;

void countWalk(const BelowRoot& below, size_t count) {
    ++t_walks;
    std::string folder;
    for (size_t i = 0; i < count; ++i) folder += (i ? "/" : "") + below.parts[i];
    Walks& all = walks();
    std::lock_guard lock(all.mutex);
    ++all.byFolder[folder];
}

std::string mountMessage(const std::string& at) {
    return at + " is another file system mounted in the data root: the application neither writes nor removes there";
}

// Opens (O_PATH) the folder that the first `count` parts of `below` name, from the data
// root part by part: a link is never followed and another file system never entered
// (each folder is compared with the one that holds it). With `make`, a missing folder is
// made and a link standing where a folder should be is removed as a link (what it leads
// to is not touched; said on standard error) and the folder made in its place. -1
// otherwise, with errno (ELOOP: a link on the way, when not making; EXDEV: a mount) and
// `stop` saying where.
int walkFromRoot(const BelowRoot& below, size_t count, bool make, Stop& stop) {
    countWalk(below, count);
    int fd = ::open(below.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && make) {
        std::error_code ec;
        fs::create_directories(below.root, ec);
        fd = ::open(below.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    // Each folder is looked at once, as it is opened: the one that holds the next is known.
    std::optional<FileSystemId> held = fd >= 0 && count > 0 ? fileSystemOf(fd) : std::nullopt;
    fs::path at = below.root;
    for (size_t i = 0; fd >= 0 && i < count; ++i) {
        const std::string& part = below.parts[i];
        at /= part;
        FileSystemId fileSystem;
        int next = openFolderAt(fd, part, O_PATH, &fileSystem);
        int error = errno;
        if (next < 0 && error == ENOENT && make) {
            if (::mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
                error = errno;
                ::close(fd);
                errno = error;
                return -1;
            }
            next = openFolderAt(fd, part, O_PATH, &fileSystem);
            error = errno;
        }
        if (next < 0 && error == ELOOP) {
            const std::string target = make ? linkTarget(fd, part) : std::string();
            if (make && ::unlinkat(fd, part.c_str(), 0) == 0) {
                say("removed the symbolic link " + at.string() + (target.empty() ? "" : " to " + target) +
                    " (what it leads to is not touched): a folder of the application's stands there");
                std::string folder;
                for (size_t k = 0; k <= i; ++k) folder += (k ? "/" : "") + below.parts[k];
                noteReplacedLink(folder, target, false);
                if (::mkdirat(fd, part.c_str(), 0777) == 0 || errno == EEXIST)
                    next = openFolderAt(fd, part, O_PATH, &fileSystem);
                error = errno;
            } else {
                stop = {at.string() + " is a symbolic link" + (make ? " that could not be removed" : ""), at.string()};
            }
        }
        if (next >= 0 && !(held && *held == fileSystem)) {
            ::close(next);
            next = -1;
            error = EXDEV;
            stop = {mountMessage(at.string()), at.string()};
        }
        ::close(fd);
        fd = next;
        held = fileSystem;
        errno = error;
    }
    return fd;
}

// Opens the folder that holds the last part of `path` (for the *at calls) and gives that
// part in `name`. Below the data root the folders on the way are walked from the root
// (walkFromRoot: with `make`, made, a link in the way replaced by a folder); elsewhere the
// folder is opened as its path names it (with `make`, made first). -1 with errno
// otherwise (`stop` says where a link or a mount stood).
int openHolder(const std::string& path, std::string& name, Stop& stop, bool make = false) {
    const fs::path plainPath = plain(path);
    if (plainPath.empty() || !plainPath.has_filename() || plainPath.filename() == "..") {
        errno = EINVAL;
        return -1;
    }
    name = plainPath.filename().string();
    const auto below = belowDataRoot(plainPath);
    if (!below) {
        if (make) {
            std::error_code ec;
            fs::create_directories(plainPath.parent_path(), ec);
        }
        return ::open(plainPath.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return walkFromRoot(*below, below->parts.size() - 1, make, stop);
}

// Says why a walk from the data root stopped, for `what` ("not removing <path>"): once a
// run for the link or the mount met, whatever path met it.
void sayRefused(const std::string& what, const Stop& stop) {
    if (errno == ELOOP) say(what + ": " + stop.why + ", not followed", stop.at);
    if (errno == EXDEV) say(what + ": " + stop.why, stop.at);
}

// How deep folders are emptied: each level holds a descriptor.
constexpr int kMaxDepth = 64;

struct Removal {
    bool tooDeep = false;
    std::vector<std::pair<int, std::string>> mounts;  // the depths and names of the mounts met, left as they are
};

void sayMounts(const std::string& where, const Removal& removal) {
    for (const auto& [depth, name] : removal.mounts) {
        const std::string at = where + (depth == 0 ? "/" : "/.../") + name;
        say(mountMessage(at) + " (left as it is)", at + (depth == 0 ? "" : "@" + std::to_string(depth)));
    }
}

bool removeAt(int dir, const std::string& name, bool folders, int depth, Removal& removal);

// Removes the entries of the folder open as `fd` (read; closed here) that `keep` (when
// set) does not keep; `removed`, when given, counts them. True when every entry that was
// to go went.
bool sweepOpen(int fd, const std::function<bool(const FolderEntry&)>& keep, int depth, Removal& removal,
               size_t* removed) {
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return false;
    }
    const int dir = ::dirfd(folder);
    bool complete = true;
    while (const dirent* e = ::readdir(folder)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        if (keep) {
            FolderEntry entry;
            entry.name = name;
            entry.kind = S_ISREG(st.st_mode)   ? FolderEntry::Kind::File
                         : S_ISDIR(st.st_mode) ? FolderEntry::Kind::Folder
                         : S_ISLNK(st.st_mode) ? FolderEntry::Kind::Link
                                               : FolderEntry::Kind::Other;
            entry.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
            entry.modified = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
            if (keep(entry)) continue;
        }
        if (!removeAt(dir, name, true, depth, removal)) {
            complete = false;
        } else if (removed) {
            ++*removed;
        }
    }
    ::closedir(folder);
    return complete;
}

// Removes the entry `name` of the folder open as `dir`, following nothing: a file or a
// link by unlinkat; a folder (when `folders`) opened without following a link, emptied
// through that descriptor and removed. What stands there is looked at again when it
// changed meanwhile (a folder swapped for a link goes as a link). True when it is gone.
bool removeAt(int dir, const std::string& name, bool folders, int depth, Removal& removal) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
        if (!S_ISDIR(st.st_mode)) {
            if (::unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) return true;
            if (errno == EISDIR) continue;  // a folder took its place
            return false;
        }
        if (!folders) return false;
        if (depth >= kMaxDepth) {
            removal.tooDeep = true;
            return false;
        }
        const int fd = openFolderAt(dir, name, O_RDONLY);
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR) continue;  // no longer a folder: never followed
            return errno == ENOENT;
        }
        if (!sameFileSystem(dir, fd)) {
            // A mount: what it shows is not the application's.
            ::close(fd);
            removal.mounts.emplace_back(depth, name);
            return false;
        }
        if (!sweepOpen(fd, {}, depth + 1, removal, nullptr)) return false;
        if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return true;
        if (errno != ENOTEMPTY && errno != EEXIST && errno != ENOTDIR) return false;
        // Something came in meanwhile, or another thing took its place: look again.
    }
    return false;
}

bool removePath(const std::string& path, bool folders) {
    std::string name;
    Stop stop;
    const int holder = openHolder(path, name, stop);
    if (holder < 0) {
        if (errno == ENOENT) return true;  // nothing there
        sayRefused("not removing " + path, stop);
        return false;
    }
    Removal removal;
    const bool gone = removeAt(holder, name, folders, 0, removal);
    ::close(holder);
    sayMounts(path, removal);
    if (removal.tooDeep) say("not removing all of " + path + ": its folders go deeper than " + std::to_string(kMaxDepth));
    return gone;
}

// Makes `path` with its intermediate folders and opens it (O_PATH); below the data root
// part by part from the root (walkFromRoot: a link in the way replaced by a folder, a
// mount refused). Its descriptor, or why it cannot be made or opened.
Result<int> makeAndOpenFolder(const std::string& path) {
    const fs::path plainPath = plain(path);
    if (plainPath.empty()) return Failure::of(EINVAL, "no folder named");
    const std::string failed = "the folder " + path + " could not be made or opened";
    const auto below = belowDataRoot(plainPath);
    if (!below) {
        std::error_code ec;
        fs::create_directories(plainPath, ec);
        const int fd = ::open(plainPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Failure::of(errno, failed);
        return fd;
    }
    Stop stop;
    const int fd = walkFromRoot(*below, below->parts.size(), true, stop);
    if (fd >= 0) return fd;
    const Failure failure = Failure::of(errno, stop.why.empty() ? failed : stop.why);
    sayRefused(path + " not made", stop);
    return failure;
}

}  // namespace

Result<> createFolder(const std::string& path) {
    const auto fd = makeAndOpenFolder(path);
    if (!fd) return fd.failure();
    ::close(*fd);
    return {};
}

bool exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool remove(const std::string& path) { return !path.empty() && removePath(path, true); }

bool removeFile(const std::string& path) { return !path.empty() && removePath(path, false); }

size_t sweep(const std::string& folder, const std::function<bool(const FolderEntry&)>& keep, bool* complete) {
    std::string name;
    Stop stop;
    size_t removed = 0;
    bool done = false;
    int fd = -1;
    if (const int holder = openHolder(folder, name, stop); holder >= 0) {
        fd = openFolderAt(holder, name, O_RDONLY);
        int error = errno;
        if (fd < 0 && error == ELOOP) stop = {"it is a symbolic link", folder};
        if (fd >= 0 && !sameFileSystem(holder, fd)) {
            ::close(fd);
            fd = -1;
            error = EXDEV;
            stop = {mountMessage(folder), folder};
        }
        ::close(holder);
        errno = error;
    }
    if (fd >= 0) {
        Removal removal;
        done = sweepOpen(fd, keep, 0, removal, &removed);
        sayMounts(folder, removal);
        if (removal.tooDeep)
            say("not removing all in " + folder + ": its folders go deeper than " + std::to_string(kMaxDepth));
    } else if (errno == ENOENT) {
        done = true;  // nothing there
    } else {
        sayRefused("not sweeping " + folder, stop);
    }
    if (complete) *complete = done;
    return removed;
}

std::optional<std::string> resolveInside(const std::string& folder, const std::string& stored) {
    if (folder.empty() || stored.empty() || stored.find('\0') != std::string::npos) return std::nullopt;
    const fs::path given(stored);
    for (const auto& part : given)
        if (part == "..") return std::nullopt;
    std::error_code ec;
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    // Every link resolved, as far as the path exists; the rest is taken as written. A file
    // removed (or made) while it is resolved makes the resolving fail: it is resolved again.
    const fs::path full = given.is_absolute() ? given : fs::path(folder) / given;
    fs::path resolved;
    for (int attempt = 0; attempt < 8; ++attempt) {
        resolved = fs::weakly_canonical(full, ec);
        if (!ec || ec != std::errc::no_such_file_or_directory) break;
    }
    if (ec) return std::nullopt;
    const fs::path within = resolved.lexically_relative(base);
    if (within.empty() || within == "." || *within.begin() == "..") return std::nullopt;
    return resolved.string();
}

std::optional<std::string> pathBelowRoot(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    for (const auto& part : fs::path(path))
        if (part == "." || part == "..") return std::nullopt;
    const auto below = belowDataRoot(plain(path));
    if (!below) return std::nullopt;
    std::string relative;
    for (const auto& part : below->parts) relative += (relative.empty() ? "" : "/") + part;
    return relative;
}

std::string pathInRoot(const std::string& below) { return (plain(configuredRoot()) / below).string(); }

bool isInDataRoot(const std::string& path) {
    return !path.empty() && path.front() == '/' && resolveInside(dataRoot(), path).has_value();
}

namespace {

// Opens a file for reading without waiting on a FIFO or a device, and keeps it only when
// it is a regular file: its descriptor, or why not (a file of another kind: NotAFile, with
// no system error). `flags` are added to the opening's (O_NOFOLLOW: a symbolic link fails
// with ELOOP); `found`, when given, receives the file's status.
// `dir`: a folder open to open `path` relative to (AT_FDCWD: as the path names it).
Result<int> openRegular(const std::string& path, int flags = 0, struct stat* found = nullptr, int dir = AT_FDCWD) {
    const int fd = ::openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd < 0) return Failure::of(errno, path + " could not be opened");
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return Failure::of(error, path + " could not be looked at");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Failure{Failure::Kind::NotAFile, 0, path + " is not a regular file"};
    }
    if (found) *found = st;
    return fd;
}

// A name beside `path` for a file being written ("<path>.tmp-<pid>-<n>"), which
// removeStaleTemporaries() recognises when its process ended before renaming it.
std::string temporaryBeside(const std::string& path) {
    std::random_device rd;
    return path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
}

}  // namespace

namespace {

// Writes below the folders a test named fail with its error (failWritesForTesting), for
// the context in force.
struct FailingWrites {
    std::mutex mutex;
    std::vector<std::pair<fs::path, int>> folders;
};

// The error a test asked writes of `path` to fail with; 0 for none.
int failureAskedFor(const std::string& path) {
    // Only looked up, never made here (a writer may hold a lock of its own).
    AppContext* context = AppContext::inForce();
    FailingWrites* failing = context ? context->find<FailingWrites>() : nullptr;
    if (!failing) return 0;
    const fs::path file = plain(path);
    std::lock_guard lock(failing->mutex);
    for (const auto& [folder, error] : failing->folders) {
        const fs::path rest = file.lexically_relative(folder);
        if (!rest.empty() && rest != "." && *rest.begin() != "..") return error;
    }
    return 0;
}

// Writes a file `path` through a temporary one beside it, which `fill` writes (the system's
// error that stopped it, 0 once written), and renames it when complete; the folder is
// opened as openHolder() opens it for making, and the file is written and renamed relative
// to it, so that a folder swapped for a link meanwhile cannot move where it lands. Done once
// written, else the step that failed with its error.
Result<> writeInFolder(int dir, const std::string& name, const std::string& path, unsigned mode, bool sync,
                       const std::function<int(int fd)>& fill);

Result<> writeThroughTemporary(const std::string& path, unsigned mode, bool sync, const std::function<int(int fd)>& fill) {
    std::string name;
    Stop stop;
    const int dir = openHolder(path, name, stop, true);
    if (dir < 0) {
        const Failure failure =
            Failure::of(errno, stop.why.empty() ? "the folder of " + path + " could not be made or opened" : stop.why);
        sayRefused("not writing " + path, stop);
        return failure;
    }
    auto failure = writeInFolder(dir, name, path, mode, sync, fill);
    ::close(dir);
    return failure;
}

// writeThroughTemporary() in the folder open as `dir`, for the file `name` there (`path`
// names it in what is said and for the writes a test makes fail).
Result<> writeInFolder(int dir, const std::string& name, const std::string& path, unsigned mode, bool sync,
                       const std::function<int(int fd)>& fill) {
    const std::string tmp = fs::path(temporaryBeside(path)).filename().string();
    const int fd = ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return Failure::of(errno, "the temporary file beside " + path + " could not be made");
    ::fchmod(fd, mode);  // the umask must not widen or narrow what the caller asked
    std::optional<Failure> failure;
    const std::string written = "the temporary file beside " + path;
    if (const int asked = failureAskedFor(path)) {
        failure = Failure::of(asked, written + " could not be written");
    } else if (const int error = fill(fd)) {
        failure = Failure::of(error, written + " could not be written");
    }
    if (!failure && sync && ::fsync(fd) != 0) failure = Failure::of(errno, written + " could not be synced");
    if (::close(fd) != 0 && !failure) failure = Failure::of(errno, written + " could not be closed");
    if (!failure && ::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0)
        failure = Failure::of(errno, written + " could not be renamed over it");
    if (failure) ::unlinkat(dir, tmp.c_str(), 0);
    if (failure) return *failure;
    return {};
}

// Writes `size` bytes of `data` to `fd`: 0 once written, else the system's error.
int writeAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

Result<> copy(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (fs::is_directory(from, ec)) {
        const bool existed = fs::exists(to, ec);
        fs::copy(from, to, fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
        if (!ec) return {};
        if (!existed) remove(to);  // no half-copied folder is left
        return Failure::of(ec.value(), "the folder " + from + " could not be copied to " + to);
    }
    // A file is written under a temporary name and renamed when complete: a copy that
    // fails (a full disk, a file size limit) leaves neither a partial file nor a changed
    // destination.
    const std::string target = fs::is_directory(to, ec) ? (fs::path(to) / fs::path(from).filename()).string() : to;
    struct stat st {};
    const auto source = openRegular(from, 0, &st);
    if (!source) return source.failure();
    int readError = 0;
    auto written = writeThroughTemporary(target, st.st_mode & 07777, false, [&](int fd) {
        std::vector<char> buf(1 << 16);
        for (;;) {
            const ssize_t n = ::read(*source, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return readError = errno;
            if (n == 0) return 0;
            if (const int error = writeAll(fd, buf.data(), static_cast<size_t>(n))) return error;
        }
    });
    ::close(*source);
    if (readError != 0) return Failure::of(readError, from + " could not be read");
    return written;
}

Result<> move(const std::string& from, const std::string& to) {
    std::string fromName, toName;
    Stop stop;
    const int fromDir = openHolder(from, fromName, stop);
    if (fromDir < 0) {
        const Failure failure =
            Failure::of(errno, stop.why.empty() ? "the folder of " + from + " could not be opened" : stop.why);
        sayRefused("not moving " + from, stop);
        return failure;
    }
    const int toDir = openHolder(to, toName, stop, true);
    if (toDir < 0) {
        const Failure failure =
            Failure::of(errno, stop.why.empty() ? "the folder of " + to + " could not be made or opened" : stop.why);
        sayRefused("not moving " + from + " to " + to, stop);
        ::close(fromDir);
        return failure;
    }
    const bool moved = ::renameat(fromDir, fromName.c_str(), toDir, toName.c_str()) == 0;
    const int error = errno;
    ::close(fromDir);
    ::close(toDir);
    if (moved) return {};
    if (error != EXDEV) return Failure::of(error, from + " could not be renamed to " + to);
    // Across file systems: copy, then remove the source.
    if (auto copied = copy(from, to); !copied) return copied;
    remove(from);
    return {};
}

uint64_t fileSize(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
    return S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

uint64_t folderSize(const std::string& path) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return fileSize(path);
    uint64_t total = 0;
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        if (it->is_regular_file(e2)) total += it->file_size(e2);
    }
    return total;
}

Result<> readChunks(const std::string& path, size_t chunk, const std::function<bool(const char*, size_t)>& piece) {
    if (chunk == 0) chunk = 4096;
    const auto fd = openRegular(path);
    if (!fd) return fd.failure();
    std::vector<char> buf(chunk);
    std::optional<Failure> failure;
    for (;;) {
        const ssize_t n = ::read(*fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = Failure::of(errno, path + " could not be read");
            break;
        }
        if (n == 0) break;
        if (!piece(buf.data(), static_cast<size_t>(n))) break;
    }
    ::close(*fd);
    if (failure) return *failure;
    return {};
}

Result<std::string> readRange(const std::string& path, uint64_t offset, size_t length) {
    const auto fd = openRegular(path);
    if (!fd) return fd.failure();
    std::string out(length, '\0');
    size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(*fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(*fd);
            return Failure::of(error, path + " could not be read");
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(*fd);
    out.resize(got);
    return out;
}

Result<std::string> readFile(const std::string& path) {
    std::string out;
    const auto read = readChunks(path, 1 << 16, [&](const char* d, size_t n) {
        out.append(d, n);
        return true;
    });
    if (!read) return read.failure();
    return out;
}

namespace {

// readRegularFile() of `path` relative to the folder open as `dir` (AT_FDCWD: as the path
// names it).
Result<std::string> readRegularIn(int dir, const std::string& path, uint64_t maxBytes) {
    using Kind = Failure::Kind;
    // A failure of the system is said with its words: "unreadable: Too many open files".
    const auto unreadable = [](int error) { return Failure::of(error, "unreadable"); };
    struct stat st {};
    const auto fd = openRegular(path, O_NOFOLLOW, &st, dir);
    if (!fd) {
        switch (fd.failure().kind) {
            case Kind::Link: return Failure{Kind::Link, 0, "a symbolic link"};
            case Kind::Gone: return Failure{Kind::Gone, 0, "gone"};
            case Kind::NotAFile: return Failure{Kind::NotAFile, 0, "not a regular file"};
            default: return unreadable(fd.failure().error);
        }
    }
    const auto tooLarge = [&] {
        ::close(*fd);
        return Failure{Kind::TooLarge, 0, "too large"};
    };
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return tooLarge();
    // The size may change while it is read: never more than the budget.
    std::string out;
    char buf[1 << 14];
    for (;;) {
        const ssize_t n = ::read(*fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(*fd);
            return unreadable(error);
        }
        if (n == 0) break;
        if (out.size() + static_cast<size_t>(n) > maxBytes) return tooLarge();
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(*fd);
    return out;
}

}  // namespace

Result<std::string> readRegularFile(const std::string& path, uint64_t maxBytes) {
    return readRegularIn(AT_FDCWD, path, maxBytes);
}

Result<> writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
    return writeThroughTemporary(path, mode, true, [&](int fd) { return writeAll(fd, data.data(), data.size()); });
}

size_t removeStaleTemporaries(const std::string& path) {
    const fs::path target(path);
    const std::string prefix = target.filename().string() + ".tmp-";
    return sweep(target.has_parent_path() ? target.parent_path().string() : ".", [&](const FolderEntry& entry) {
        if (entry.kind == FolderEntry::Kind::Folder || !entry.name.starts_with(prefix)) return true;
        // "<pid>-<n>": a writer that still runs may yet rename its file.
        const char* digits = entry.name.c_str() + prefix.size();
        char* after = nullptr;
        const long pid = std::strtol(digits, &after, 10);
        return after != digits && *after == '-' && pid > 0 && pid <= INT32_MAX &&
               (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
    });
}

namespace {

// Opens what `path` names for changing it by its descriptor (fchmod, fsetxattr): from
// the folder that holds it, opened as openHolder() opens it (below the data root part by
// part from the root, never through a link nor into a mount; nothing made), and itself
// opened without following a link and without waiting (a FIFO): a regular file, or a
// folder that lies on the file system of the folder holding it. -1 otherwise (said, once a
// run for a link or a mount met; `doing` names the change: "not narrowing the mode of").
int openToChange(const std::string& path, const char* doing) {
    std::string name;
    Stop stop;
    const int dir = openHolder(path, name, stop);
    if (dir < 0) {
        sayRefused(std::string(doing) + " " + path, stop);
        return -1;
    }
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int error = errno;
    const auto look = fd >= 0 ? lookAt(fd) : std::nullopt;  // one look: its kind and its file system
    if (fd >= 0 &&
        (!look || !(S_ISREG(look->mode) || (S_ISDIR(look->mode) && fileSystemOf(dir) == look->fileSystem)))) {
        if (look && S_ISDIR(look->mode)) say(std::string(doing) + " " + path + ": " + mountMessage(path), path);
        ::close(fd);
        fd = -1;
    } else if (fd < 0 && error == ELOOP) {
        say(std::string(doing) + " " + path + ": it is a symbolic link, not followed", path);
    }
    ::close(dir);
    return fd;
}

}  // namespace

void makePrivate(const std::string& path) {
    const int fd = path.empty() ? -1 : openToChange(path, "not narrowing the mode of");
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    ::close(fd);
}

namespace {

struct ReadGrants {
    std::mutex mutex;
    std::set<std::string> files;  // with every link resolved
};

}  // namespace

void grantRead(const std::string& path) {
    std::error_code ec;
    const fs::path file = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(file, ec)) return;
    ReadGrants& grants = AppContext::current().get<ReadGrants>();
    std::lock_guard lock(grants.mutex);
    grants.files.insert(file.string());
}

bool isReadGranted(const std::string& resolvedPath) {
    ReadGrants& grants = AppContext::current().get<ReadGrants>();
    std::lock_guard lock(grants.mutex);
    return grants.files.count(resolvedPath) != 0;
}

Result<HeldFolder> HeldFolder::open(const std::string& path) {
    auto fd = makeAndOpenFolder(path);
    if (!fd) return fd.failure();
    return HeldFolder(*fd, path);
}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) ::close(fd_);
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

std::string HeldFolder::pathOf(const std::string& name) const {
    return fd_ < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
}

bool HeldFolder::removeLinkAt(const std::string& name) const {
    struct stat st {};
    if (fd_ < 0 || name.empty() || name.find('/') != std::string::npos ||
        ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
        return false;
    const std::string target = linkTarget(fd_, name);
    if (::unlinkat(fd_, name.c_str(), 0) != 0) return false;
    const std::string path = (fs::path(path_) / name).string();
    say("removed the symbolic link " + path + (target.empty() ? "" : " to " + target) +
        " (what it leads to is not touched): a file of the application's stands there");
    if (const auto below = pathBelowRoot(path)) noteReplacedLink(*below, target, true);
    return true;
}

namespace {

// A name of a file in a folder itself: no '/', not "." nor "..".
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

Result<std::string> HeldFolder::readRegularFile(const std::string& name, uint64_t maxBytes) const {
    if (fd_ < 0) return Failure::of(EBADF, "unreadable");
    if (!isPlainName(name)) return Failure::of(EINVAL, "unreadable");
    return readRegularIn(fd_, name, maxBytes);
}

Result<> HeldFolder::writeAtomic(const std::string& name, std::string_view data, unsigned mode) const {
    const std::string path = (fs::path(path_) / name).string();
    if (fd_ < 0) return Failure::of(EBADF, "the folder of " + path + " could not be made or opened");
    if (!isPlainName(name)) return Failure::of(EINVAL, path + " is no file of the folder " + path_);
    return writeInFolder(fd_, name, path, mode, true, [&](int fd) { return writeAll(fd, data.data(), data.size()); });
}

bool HeldFolder::removeFile(const std::string& name) const {
    if (fd_ < 0 || !isPlainName(name)) return false;
    Removal removal;
    return removeAt(fd_, name, false, 0, removal);
}

bool HeldFolder::isAt(const std::string& path) const {
    struct stat held {}, named {};
    return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISDIR(named.st_mode) &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void takeAsMountForTesting(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    OtherFileSystems& others = AppContext::current().get<OtherFileSystems>();
    std::lock_guard lock(others.mutex);
    others.folders.insert({st.st_dev, st.st_ino});
}

void failWritesForTesting(const std::string& folder, int error) {
    FailingWrites& failing = AppContext::current().get<FailingWrites>();
    const fs::path at = plain(folder);
    std::lock_guard lock(failing.mutex);
    std::erase_if(failing.folders, [&](const auto& f) { return f.first == at; });
    if (error != 0) failing.folders.emplace_back(at, error);
}

uint64_t walksFromRootOfThisThreadForTesting() { return t_walks; }

std::map<std::string, uint64_t> walksFromRootForTesting() {
    Walks& all = walks();
    std::lock_guard lock(all.mutex);
    return all.byFolder;
}

std::vector<ReplacedLink> takeReplacedLinks() {
    ReplacedLinks& links = replacedLinks();
    std::lock_guard lock(links.mutex);
    if (links.run != runInForce()) return {};  // those of an ended run
    return std::exchange(links.waiting, {});
}

bool excludeFromBackup(const std::string& path) {
    const int fd = path.empty() ? -1 : openToChange(path, "not marking for no backup");
    if (fd < 0) return false;
    const char one = '1';
    // Not every file system takes user attributes: false then, and that is fine.
    const bool set = ::fsetxattr(fd, kExcludeFromBackupAttribute, &one, 1, 0) == 0;
    ::close(fd);
    return set;
}


// ---- What the application sets aside --------------------------------------------------

namespace {

// What the run of the context in force set aside, by identity, kept process-wide as
// SaidOnce is (begun afresh for each run; the first kMadeInRunBound are remembered, and
// past them the ranks alone keep the newest). Its mutex makes one set-aside at a time in
// the process: a number chosen is taken before another is chosen.
struct SetAsideInRun {
    std::mutex mutex;
    uint64_t run = 0;
    std::set<std::pair<uint64_t, uint64_t>> made;
};
constexpr size_t kMadeInRunBound = 256;

SetAsideInRun& setAsideInRun() {
    static auto* inRun = new SetAsideInRun;  // used while the process ends
    return *inRun;
}

// The set-asides a test refuses (failSetAsideForTesting), for the context in force.
struct RefusedSetAsides {
    std::mutex mutex;
    std::vector<std::pair<fs::path, int>> folders;
};

int refusalAskedFor(const std::string& folder) {
    AppContext* context = AppContext::inForce();
    RefusedSetAsides* refused = context ? context->find<RefusedSetAsides>() : nullptr;
    if (!refused) return 0;
    const fs::path at = plain(folder);
    std::lock_guard lock(refused->mutex);
    for (const auto& [f, error] : refused->folders)
        if (f == at) return error;
    return 0;
}

// Where a name set aside ranks among those of its file and word: the numbered ones by
// their number, above every one an earlier build named by its time (then its n).
struct AsideRank {
    bool numbered = false;
    uint64_t number = 0;
    int64_t time = 0, n = 1;
    auto operator<=>(const AsideRank&) const = default;
};

// Numbers of more digits are no name of ours (so that one more always fits).
constexpr size_t kMaxNumberDigits = 18;

// The rank of `tail`, what follows "<file>.<word>-" in a name: "n<number>", or
// "<time>[-<n>]" as an earlier build wrote it; nullopt for anything else.
std::optional<AsideRank> rankOfTail(std::string_view tail) {
    const char* p = tail.data();
    const char* end = p + tail.size();
    AsideRank rank;
    if (!tail.empty() && tail.front() == 'n') {
        ++p;
        if (end - p > static_cast<std::ptrdiff_t>(kMaxNumberDigits) || p == end || *p == '+' || *p == '-')
            return std::nullopt;
        const auto r = std::from_chars(p, end, rank.number);
        if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
        rank.numbered = true;
        return rank;
    }
    const auto r = std::from_chars(p, end, rank.time);
    if (r.ec != std::errc() || r.ptr == p) return std::nullopt;
    if (r.ptr != end) {
        if (*r.ptr != '-') return std::nullopt;
        const char* q = r.ptr + 1;
        const auto r2 = std::from_chars(q, end, rank.n);
        if (r2.ec != std::errc() || r2.ptr == q || r2.ptr != end) return std::nullopt;
    }
    return rank;
}

// What goes with a file set aside: a database's log and index.
constexpr const char* kAsideCompanions[] = {"-wal", "-shm"};

// The names set aside for one file and word: "<file>.<word>-", and the companions of each.
struct AsideNames {
    std::string prefix;

    // The rank of `name` and whether it is a companion of the name so ranked (the name
    // without it in `base`); nullopt for a name of no set-aside of this file and word.
    std::optional<AsideRank> rankOf(const std::string& name, std::string* base = nullptr) const {
        if (!name.starts_with(prefix)) return std::nullopt;
        const std::string_view tail = std::string_view(name).substr(prefix.size());
        if (auto rank = rankOfTail(tail)) {
            if (base) base->clear();
            return rank;
        }
        for (const std::string_view companion : kAsideCompanions) {
            if (!tail.ends_with(companion)) continue;
            if (auto rank = rankOfTail(tail.substr(0, tail.size() - companion.size()))) {
                if (base) *base = name.substr(0, name.size() - companion.size());
                return rank;
            }
        }
        return std::nullopt;
    }
};

std::optional<std::pair<uint64_t, uint64_t>> identityAt(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

// Reads every name of the folder open as `dir` (O_PATH or not; not closed here), handing
// each that is one of `names` to `found` with its rank, and, with `base`, the name it is a
// companion of ("" for none; without `base`, companions are passed over). Only such names
// are made strings. False when the folder cannot be read.
bool forEachAside(int dir, const AsideNames& names,
                  const std::function<void(const std::string& name, const AsideRank& rank, const std::string& base)>& found,
                  bool companions = false) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(folder)) {
        if (std::strncmp(e->d_name, names.prefix.c_str(), names.prefix.size()) != 0) continue;
        const std::string name = e->d_name;
        std::string base;
        if (auto rank = names.rankOf(name, &base); rank && (companions || base.empty())) found(name, *rank, base);
    }
    ::closedir(folder);
    return true;
}

// Renames `from` to `to` in the folder open as `dir`, never over something standing at
// `to` (EEXIST then).
bool renameNoReplace(int dir, const std::string& from, const std::string& to) {
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot rename so: looked at first (one set-aside at a time).
    struct stat st {};
    if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0;
}

// Sets aside `from` of the folder open as `dir` (O_PATH; not closed here) for the file
// `file` of that folder (see the header); `shownAs` names the folder in the log.
Result<SetAside> setAsideIn(int dir, const std::string& shownAs, const std::string& file, AsideKind kind,
                            const std::string& from) {
    SetAside out;
    const auto failed = [&](int error) { return Failure::of(error, shownAs + "/" + from + " could not be set aside"); };
    const AsideNames names{file + "." + asideWord(kind) + "-"};
    SetAsideInRun& inRun = setAsideInRun();
    std::lock_guard lock(inRun.mutex);
    if (const uint64_t run = runInForce(); inRun.run != run) {
        inRun.made.clear();
        inRun.run = run;
    }
    if (!identityAt(dir, from)) return failed(errno);
    if (const int refused = refusalAskedFor(shownAs)) return failed(refused);
    // The number: one more than any present; and the ranks of the newest kept but one,
    // which the one set aside now joins. A link counts as what it is, an entry set aside
    // (a link standing where a file of ours should be is set aside as any other).
    uint64_t highest = 0;
    std::vector<AsideRank> newest;
    const bool listed = forEachAside(dir, names, [&](const std::string&, const AsideRank& rank, const std::string&) {
        if (rank.numbered) highest = std::max(highest, rank.number);
        newest.push_back(rank);
        std::sort(newest.begin(), newest.end(), std::greater<>());
        if (newest.size() > kAsideKept - 1) newest.pop_back();
    });
    if (!listed) return failed(errno);
    // The next number free (one taken meanwhile by another process is passed over).
    std::string aside;
    for (uint64_t number = highest + 1;; ++number) {
        aside = names.prefix + "n" + std::to_string(number);
        if (renameNoReplace(dir, from, aside)) break;
        if (errno != EEXIST || number > highest + kMadeInRunBound) return failed(errno);
    }
    out.name = aside;
    const auto remember = [&](const std::string& name) {
        if (auto id = identityAt(dir, name); id && inRun.made.size() < kMadeInRunBound) inRun.made.insert(*id);
    };
    remember(aside);
    for (const std::string companion : kAsideCompanions) {
        if (!identityAt(dir, from + companion)) continue;
        if (renameNoReplace(dir, from + companion, aside + companion)) {
            remember(aside + companion);
        } else {
            kit::log::format("%s/%s could not be set aside with %s: %s", shownAs.c_str(), (from + companion).c_str(),
                             aside.c_str(), std::strerror(errno));
        }
    }
    if (newest.size() < kAsideKept - 1) return out;  // the bound is kept
    // Older than the newest kept and not this run's: removed by the folder's handle as a
    // sweep removes (a folder with what it holds, a link as a link, never what it leads
    // to; nothing in a mount), with their log and index.
    const AsideRank oldestKept = newest.back();
    const auto kept = [&](const std::string& name) {
        const auto id = identityAt(dir, name);
        return id && inRun.made.count(*id) != 0;
    };
    Removal removal;
    forEachAside(
        dir, names,
        [&](const std::string& name, const AsideRank& rank, const std::string& base) {
            if (rank >= oldestKept || kept(name) || (!base.empty() && kept(base))) return;
            if (removeAt(dir, name, true, 0, removal)) ++out.removed;
        },
        true);
    sayMounts(shownAs, removal);
    if (removal.tooDeep)
        say("not removing all set aside in " + shownAs + ": its folders go deeper than " + std::to_string(kMaxDepth));
    if (out.removed > 0)
        kit::log::format("%zu older entr%s set aside for %s/%s removed (the newest %zu kept)", out.removed,
                         out.removed == 1 ? "y" : "ies", shownAs.c_str(), file.c_str(), kAsideKept);
    return out;
}

}  // namespace

const char* asideWord(AsideKind kind) {
    switch (kind) {
        case AsideKind::Damaged: return "corrupt";
        case AsideKind::Unread: return "unread";
        case AsideKind::InTheWay: return "set-aside";
    }
    return "set-aside";
}

Result<SetAside> setAside(const std::string& file, AsideKind kind, const std::string& from) {
    std::string name;
    Stop stop;
    const int dir = openHolder(file, name, stop);
    if (dir < 0) {
        const Failure failure =
            Failure::of(errno, stop.why.empty() ? "the folder of " + file + " could not be opened" : stop.why);
        sayRefused("not setting aside " + file, stop);
        return failure;
    }
    const std::string folder = plain(file).parent_path().string();
    const std::string what = from.empty() ? name : from;
    const Result<SetAside> out = what.find('/') != std::string::npos || what == "." || what == ".."
                                     ? Result<SetAside>(Failure::of(EINVAL, what + " names no entry of " + folder))
                                     : setAsideIn(dir, folder, name, kind, what);
    ::close(dir);
    return out;
}

Result<SetAside> setAside(const HeldFolder& folder, const std::string& shownAs, const std::string& name,
                          AsideKind kind) {
    if (!folder.valid()) return Failure::of(EBADF, shownAs + " is not held");
    const int dir = ::open(folder.pathOf(".").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return Failure::of(errno, shownAs + " could not be opened");
    const Result<SetAside> out = setAsideIn(dir, shownAs, name, kind, name);
    ::close(dir);
    return out;
}

std::vector<AsideEntry> setAsideOf(const std::string& file, AsideKind kind, size_t most) {
    std::string name;
    Stop stop;
    const int dir = openHolder(file, name, stop);
    if (dir < 0) return {};
    const AsideNames names{name + "." + asideWord(kind) + "-"};
    std::vector<std::pair<AsideRank, AsideEntry>> found;
    forEachAside(dir, names, [&](const std::string& entry, const AsideRank& rank, const std::string&) {
        struct stat st {};
        if (::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
        found.emplace_back(rank, AsideEntry{entry, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        if (found.size() > most) found.pop_back();
    });
    ::close(dir);
    std::vector<AsideEntry> out;
    for (auto& [rank, entry] : found) out.push_back(std::move(entry));
    return out;
}

std::optional<AsideEntry> asideEntryAt(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return AsideEntry{fs::path(path).filename().string(), static_cast<uint64_t>(st.st_dev),
                      static_cast<uint64_t>(st.st_ino)};
}

void failSetAsideForTesting(const std::string& folder, int error) {
    RefusedSetAsides& refused = AppContext::current().get<RefusedSetAsides>();
    const fs::path at = plain(folder);
    std::lock_guard lock(refused.mutex);
    std::erase_if(refused.folders, [&](const auto& f) { return f.first == at; });
    if (error != 0) refused.folders.emplace_back(at, error);
}

}  // namespace kit::files
