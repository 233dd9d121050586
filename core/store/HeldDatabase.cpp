#include "core/store/HeldDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace store {

namespace {

constexpr char kVfsName[] = "quvela-held";
// The names of files in a held folder (kit::files::HeldFolder::pathOf).
constexpr char kHeldPrefix[] = "/proc/self/fd/";

// The VFS every call is passed to: SQLite's default one (ours is never made the default).
sqlite3_vfs* base() { return sqlite3_vfs_find(nullptr); }

// What the entry `st` is when it is neither a plain file nor a symbolic link ("a folder",
// "a pipe" ...), else null.
const char* notAFile(const struct stat& st) {
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return nullptr;
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a pipe";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    return "no file";
}

// The system's error an opening of such an entry would meet, or that stands for it.
int errorOf(const struct stat& st) { return S_ISDIR(st.st_mode) ? EISDIR : ENXIO; }

// The system's open SQLite's unix VFS used before ours (its own, a plain open).
using OpenCall = int (*)(const char*, int, int);
OpenCall previousOpen = nullptr;

// The open of SQLite's unix VFS, for every file it opens (its database files, their
// "-wal", "-journal" and "-shm", the folder it syncs, /dev/urandom ...). A file of a held
// database (a name through a held folder, opened without following a link, as SQLite
// opens the database, its journals, its log and its index) is opened without waiting and
// kept only when what was opened is a plain file: a pipe put at the name by anyone, at
// any moment before, is opened without waiting for a writer and refused, and so is a
// folder, a socket or a device. The refusal is an error SQLite meets as any failed open
// (SQLITE_CANTOPEN): EISDIR for a folder, ENXIO for the rest. Every other open is
// SQLite's own.
int openPlainFile(const char* name, int flags, int mode) {
    if (!name || (flags & O_NOFOLLOW) == 0 || std::strncmp(name, kHeldPrefix, sizeof kHeldPrefix - 1) != 0)
        return previousOpen(name, flags, mode);
    const int fd = previousOpen(name, flags | O_NONBLOCK | O_NOCTTY, mode);
    if (fd < 0) return fd;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = errorOf(st);
    } else if ((flags & O_NONBLOCK) == 0) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error == 0) return fd;
    ::close(fd);
    errno = error;
    return -1;
}

// Puts openPlainFile in the place of the open of SQLite's unix VFS (shared by every
// unix VFS of the process, ours passes its openings to it). SQLite's table of system
// calls is no thread's own: it is changed once, as the process starts, before any thread
// can open a file through SQLite. SQLite is left unstarted when it was found so, so that
// what is configured before it starts still may be (the change stays: it is the unix
// VFS's table, not the configuration).
bool installOpen() {
    sqlite3_mem_methods memory{};
    const bool wasStarted = sqlite3_config(SQLITE_CONFIG_GETMALLOC, &memory) != SQLITE_OK;  // refused once started
    sqlite3_vfs* unix = sqlite3_vfs_find("unix");
    bool installed = false;
    if (unix && unix->iVersion >= 3 && unix->xGetSystemCall && unix->xSetSystemCall) {
        previousOpen = reinterpret_cast<OpenCall>(unix->xGetSystemCall(unix, "open"));
        installed = previousOpen &&
                    unix->xSetSystemCall(unix, "open", reinterpret_cast<sqlite3_syscall_ptr>(&openPlainFile)) == SQLITE_OK;
    }
    if (!wasStarted) sqlite3_shutdown();
    return installed;
}

// Done as the library is loaded, before main and any thread of the process.
const bool openInstalled = installOpen();

int heldOpen(sqlite3_vfs* self, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* b = base();
    if (b->szOsFile > self->szOsFile || !openInstalled) {
        file->pMethods = nullptr;
        return SQLITE_CANTOPEN;
    }
    return b->xOpen(b, name, file, flags, outFlags);
}

int heldDelete(sqlite3_vfs*, const char* name, int syncDir) {
    sqlite3_vfs* b = base();
    return b->xDelete(b, name, syncDir);
}

int heldAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    sqlite3_vfs* b = base();
    return b->xAccess(b, name, flags, out);
}

// A name through a held folder is taken as it stands: resolving the descriptor's link
// would name the folder by its path again, which a link swapped in could redirect.
int heldFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    if (std::strncmp(name, kHeldPrefix, sizeof kHeldPrefix - 1) == 0 && std::strstr(name, "/..") == nullptr) {
        const size_t length = std::strlen(name);
        if (length + 1 > static_cast<size_t>(size)) return SQLITE_CANTOPEN;
        std::memcpy(out, name, length + 1);
        return SQLITE_OK;
    }
    sqlite3_vfs* b = base();
    return b->xFullPathname(b, name, size, out);
}

void* heldDlOpen(sqlite3_vfs*, const char* name) {
    sqlite3_vfs* b = base();
    return b->xDlOpen(b, name);
}
void heldDlError(sqlite3_vfs*, int size, char* out) {
    sqlite3_vfs* b = base();
    b->xDlError(b, size, out);
}
void (*heldDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    sqlite3_vfs* b = base();
    return b->xDlSym(b, handle, symbol);
}
void heldDlClose(sqlite3_vfs*, void* handle) {
    sqlite3_vfs* b = base();
    b->xDlClose(b, handle);
}
int heldRandomness(sqlite3_vfs*, int size, char* out) {
    sqlite3_vfs* b = base();
    return b->xRandomness(b, size, out);
}
int heldSleep(sqlite3_vfs*, int microseconds) {
    sqlite3_vfs* b = base();
    return b->xSleep(b, microseconds);
}
int heldCurrentTime(sqlite3_vfs*, double* now) {
    sqlite3_vfs* b = base();
    return b->xCurrentTime(b, now);
}
int heldGetLastError(sqlite3_vfs*, int size, char* out) {
    sqlite3_vfs* b = base();
    return b->xGetLastError ? b->xGetLastError(b, size, out) : 0;
}
int heldCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
    sqlite3_vfs* b = base();
    if (b->iVersion >= 2 && b->xCurrentTimeInt64) return b->xCurrentTimeInt64(b, now);
    double day = 0;
    const int rc = b->xCurrentTime(b, &day);
    *now = static_cast<sqlite3_int64>(day * 86400000.0);
    return rc;
}

// The held VFS, registered once (not as the default).
const char* heldVfs() {
    static const char* const name = [] {
        static sqlite3_vfs vfs{};
        sqlite3_vfs* b = base();
        sqlite3_vfs* unix = sqlite3_vfs_find("unix");
        vfs.iVersion = 2;
        vfs.szOsFile = std::max(b->szOsFile, unix ? unix->szOsFile : 0);
        vfs.mxPathname = b->mxPathname;
        vfs.zName = kVfsName;
        vfs.xOpen = heldOpen;
        vfs.xDelete = heldDelete;
        vfs.xAccess = heldAccess;
        vfs.xFullPathname = heldFullPathname;
        vfs.xDlOpen = heldDlOpen;
        vfs.xDlError = heldDlError;
        vfs.xDlSym = heldDlSym;
        vfs.xDlClose = heldDlClose;
        vfs.xRandomness = heldRandomness;
        vfs.xSleep = heldSleep;
        vfs.xCurrentTime = heldCurrentTime;
        vfs.xGetLastError = heldGetLastError;
        vfs.xCurrentTimeInt64 = heldCurrentTimeInt64;
        sqlite3_vfs_register(&vfs, 0);
        return kVfsName;
    }();
    return name;
}

// The folders held for connections, by identity: one descriptor per folder while a
// connection to a file in it lives.
struct HeldFolders {
    std::mutex mutex;
    std::map<std::pair<dev_t, ino_t>, std::weak_ptr<const kit::files::HeldFolder>> folders;
};

HeldFolders& heldFolders() {
    static HeldFolders* const folders = new HeldFolders;  // used while the process ends
    return *folders;
}

// The folder held for `path`, or why it cannot be.
kit::files::Result<std::shared_ptr<const kit::files::HeldFolder>> holdFolder(const std::string& path) {
    const std::string failed = "the folder " + path + " cannot be opened";
    auto opened = kit::files::HeldFolder::open(path);
    if (!opened) {
        const kit::files::Failure& failure = opened.failure();
        return kit::files::Failure{failure.kind, failure.error != 0 ? failure.error : EIO, failed};
    }
    auto fresh = std::make_shared<const kit::files::HeldFolder>(std::move(*opened));
    struct stat st {};
    if (::stat(fresh->pathOf(".").c_str(), &st) != 0) return kit::files::Failure::of(errno, failed);
    HeldFolders& held = heldFolders();
    std::lock_guard lock(held.mutex);
    for (auto it = held.folders.begin(); it != held.folders.end();) {
        it = it->second.expired() ? held.folders.erase(it) : std::next(it);
    }
    auto& entry = held.folders[{st.st_dev, st.st_ino}];
    if (auto same = entry.lock()) return same;
    entry = fresh;
    return fresh;
}

// The files SQLite opens beside a database file.
constexpr const char* kSideFiles[] = {"-wal", "-shm", "-journal"};

// Looks at what stands at the database's name `name` in `folder` and at the names beside
// it before SQLite opens any of them (see the header): a link at a file beside it is
// removed as a link and anything else that is no plain file set aside (`writes`), or the
// opening refused. One opening at a time, so that a file one opening made after clearing
// the way is not taken for something in the way by another that looked before.
std::optional<kit::files::Failure> clearTheWay(const kit::files::HeldFolder& folder, const std::string& folderPath,
                                               const std::string& name, bool writes) {
    static std::mutex* const mutex = new std::mutex;  // used while the process ends
    std::lock_guard lock(*mutex);
    const auto refused = [&](int error, const std::string& cause) { return kit::files::Failure::of(error, cause); };
    struct stat st {};
    if (::lstat(folder.pathOf(name).c_str(), &st) == 0) {
        if (const char* kind = notAFile(st)) return refused(errorOf(st), name + " is " + kind + ", not a database file");
    }
    for (const char* suffix : kSideFiles) {
        const std::string side = name + suffix;
        if (writes && folder.removeLinkAt(side)) continue;
        if (::lstat(folder.pathOf(side).c_str(), &st) != 0) continue;
        const char* kind = notAFile(st);
        if (!kind) continue;
        if (!writes) return refused(errorOf(st), side + " is " + kind + ", not a file of the database's");
        // Under a name of its own beside it (kit::files::setAside: the newest few of each
        // name kept).
        const auto aside = kit::files::setAside(folder, folderPath, side, kit::files::AsideKind::InTheWay);
        if (!aside && aside.failure().kind == kit::files::Failure::Kind::Gone) continue;  // gone meanwhile
        if (!aside) {
            return refused(aside.failure().error,
                           side + " is " + kind + ", not a file of the database's, and cannot be set aside");
        }
        kit::log::format("%s/%s was %s, not a file of the database's: set aside as %s (nothing in it was touched)",
                         folderPath.c_str(), side.c_str(), kind, aside->name.c_str());
    }
    return std::nullopt;
}

}  // namespace

bool isNoRoom(sqlite3* db, int code) {
    const int primary = code & 0xff;
    if (primary == SQLITE_FULL) return true;
    if (!db || (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN)) return false;
    const int error = sqlite3_system_errno(db);
    return error == ENOSPC || error == EDQUOT;
}

HeldDatabase::HeldDatabase(HeldDatabase&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      folder_(std::move(other.folder_)),
      folderPath_(std::move(other.folderPath_)) {}

HeldDatabase& HeldDatabase::operator=(HeldDatabase&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        folder_ = std::move(other.folder_);
        folderPath_ = std::move(other.folderPath_);
    }
    return *this;
}

kit::files::Failure failureOf(sqlite3* db, int code, std::string step) {
    using kit::files::Failure;
    const int error = db ? sqlite3_system_errno(db) : 0;
    Failure failure = Failure::of(error, step.empty() ? std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(code)) : std::move(step));
    const int primary = code & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        failure.kind = Failure::Kind::Busy;
    } else if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
        failure.kind = Failure::Kind::Damaged;
    } else if (isNoRoom(db, code)) {
        failure.kind = Failure::Kind::NoRoom;
    }
    return failure;
}

kit::files::Result<> HeldDatabase::open(const std::string& path, int flags) {
    close();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return kit::files::Failure::of(EINVAL, "no file named");
    folderPath_ = slash == 0 ? std::string("/") : path.substr(0, slash);
    auto held = holdFolder(folderPath_);
    if (!held) return held.failure();
    folder_ = std::move(*held);
    const std::string file = path.substr(slash + 1);
    if (auto refused = clearTheWay(*folder_, folderPath_, file, (flags & SQLITE_OPEN_READWRITE) != 0)) {
        folder_.reset();
        return *refused;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(folder_->pathOf(file).c_str(), &db, flags, heldVfs());
    if (rc != SQLITE_OK) {
        kit::files::Failure failed = failureOf(db, rc);
        sqlite3_close(db);
        folder_.reset();
        return failed;
    }
    db_ = db;
    return {};
}

bool HeldDatabase::folderStillThere() const { return folder_ && folder_->isAt(folderPath_); }

void HeldDatabase::close() {
    if (db_ && sqlite3_close(db_) != SQLITE_OK) {
        // Statements still live: SQLite closes the file with the last of them, by the names
        // it has, so the folder stays held for it.
        sqlite3_close_v2(db_);
        new std::shared_ptr<const kit::files::HeldFolder>(folder_);
    }
    db_ = nullptr;
    folder_.reset();
}

}  // namespace store
