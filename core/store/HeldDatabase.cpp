#include "core/store/HeldDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

#include "platform/foundation/Files.h"

namespace store {

namespace {

constexpr char kVfsName[] = "quvela-held";
// The names of files in a held folder (kit::files::HeldFolder::pathOf).
constexpr char kHeldPrefix[] = "/proc/self/fd/";

// The VFS every call is passed to: SQLite's default one (ours is never made the default).
sqlite3_vfs* base() { return sqlite3_vfs_find(nullptr); }

int heldOpen(sqlite3_vfs* self, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    sqlite3_vfs* b = base();
    if (b->szOsFile > self->szOsFile) return SQLITE_CANTOPEN;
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

std::shared_ptr<const kit::files::HeldFolder> holdFolder(const std::string& path) {
    auto fresh = std::make_shared<const kit::files::HeldFolder>(path);
    struct stat st {};
    if (!fresh->valid() || ::stat(fresh->pathOf(".").c_str(), &st) != 0) return nullptr;  // errno says why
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

// Removes a link standing at a side file of `name` in `folder`. One opening at a time, so
// that a side file one opening made after removing the link is not taken for a link by
// another that looked before.
void removeSideLinks(const kit::files::HeldFolder& folder, const std::string& name) {
    static std::mutex* const mutex = new std::mutex;  // used while the process ends
    std::lock_guard lock(*mutex);
    for (const char* side : kSideFiles) folder.removeLinkAt(name + side);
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

int HeldDatabase::open(const std::string& path, int flags, bool* noRoom, int* systemError) {
    close();
    if (noRoom) *noRoom = false;
    if (systemError) *systemError = 0;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return SQLITE_CANTOPEN;
    folderPath_ = slash == 0 ? std::string("/") : path.substr(0, slash);
    folder_ = holdFolder(folderPath_);
    if (!folder_) {
        if (systemError) *systemError = errno;
        if (noRoom) *noRoom = errno == ENOSPC || errno == EDQUOT;
        return SQLITE_CANTOPEN;
    }
    const std::string file = path.substr(slash + 1);
    if (flags & SQLITE_OPEN_READWRITE) removeSideLinks(*folder_, file);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(folder_->pathOf(file).c_str(), &db, flags, heldVfs());
    if (rc != SQLITE_OK) {
        if (noRoom) *noRoom = isNoRoom(db, rc);
        if (systemError && db) *systemError = sqlite3_system_errno(db);
        sqlite3_close(db);
        folder_.reset();
        return rc;
    }
    db_ = db;
    return SQLITE_OK;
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
