#pragma once
// A connection to a database file of the data root, opened through the folder that holds
// it: the folder is made and held open as every folder of the application's is
// (kit::files::HeldFolder: a link standing there replaced by a folder, a mount refused),
// and SQLite opens the file, and every file it opens beside it ("-wal", "-shm",
// "-journal"), by a name through that held descriptor ("/proc/self/fd/<n>/<name>"),
// under a VFS of ours that takes such a name as it stands (SQLite's own VFS would
// resolve it to the folder's path again). A link swapped in for the folder between the
// check and any of those openings leads none of them elsewhere. The last part of each
// name is never followed (SQLite opens its files with O_NOFOLLOW).
//
// Those files beside it are the application's as the database file is: an opening that
// may write first removes a symbolic link standing at any of them as a link (what it leads
// to is not touched; told as kit::files tells a link replaced), since SQLite would
// otherwise refuse every opening (its files are never followed).
//
// The folder stays held for as long as the connection lives. The connections to files of
// one folder share one held descriptor (SQLite's shared memory of a file keeps the name
// under which the first connection opened it, and removes it by that name when the last
// one closes).

#include <memory>
#include <string>

struct sqlite3;

namespace kit::files {
class HeldFolder;
}

namespace store {

class HeldDatabase {
public:
    HeldDatabase() = default;
    ~HeldDatabase() { close(); }
    HeldDatabase(HeldDatabase&& other) noexcept;
    HeldDatabase& operator=(HeldDatabase&& other) noexcept;
    HeldDatabase(const HeldDatabase&) = delete;
    HeldDatabase& operator=(const HeldDatabase&) = delete;

    // Opens the database file `path` (`flags`: those of sqlite3_open_v2) through its
    // folder held; SQLite's result code. On failure the connection is closed, `noRoom`
    // (when given) tells whether the disk had no room for what SQLite needed to open it
    // (SQLITE_FULL, or a system error ENOSPC or EDQUOT), and `systemError` (when given)
    // receives the system's error behind the failure (errno: EMFILE, EACCES ...; 0 when
    // none was seen).
    int open(const std::string& path, int flags, bool* noRoom = nullptr, int* systemError = nullptr);
    sqlite3* get() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }
    // Whether the path the folder was opened by still names the folder held.
    bool folderStillThere() const;
    // Closes the connection (its statements must be finalized), then lets the folder go.
    void close();

private:
    sqlite3* db_ = nullptr;
    std::shared_ptr<const kit::files::HeldFolder> folder_;
    std::string folderPath_;
};

// Whether the last failure of `db` says the disk had no room (SQLITE_FULL, or a system
// error ENOSPC or EDQUOT behind an I/O error). `code`: the failure's result code.
bool isNoRoom(sqlite3* db, int code);

}  // namespace store
