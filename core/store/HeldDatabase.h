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
// Those files beside it are the application's as the database file is, and SQLite opens
// them without a look at what they are: a pipe there would hold its opening for ever (it
// waits for a writer), a folder at "-shm" leaves the connection unable to write. So
// before SQLite opens anything, what stands at each name is looked at (never opened): an
// opening that may write removes a symbolic link standing at any of them as a link (what
// it leads to is not touched; told as kit::files tells a link replaced), since SQLite
// would otherwise refuse every opening (its files are never followed), and sets aside
// anything else that is no plain file (a pipe, a folder with what it holds, a socket, a
// device) under a name of its own beside it, "<name>.set-aside-n<number>", which the log
// says (kit::files::setAside: of each name the newest kAsideKept set aside are kept,
// older ones removed with what they hold, never one this run set aside); one that cannot
// be set aside refuses the opening with that cause, and so does anything but a plain file
// at the database's own name, or, for an opening that only reads, at any of them.
// Something put at one of the names after that look holds no opening either: every file
// SQLite opens by a name through a held folder (the database, its "-wal", "-journal" and
// "-shm", which SQLite opens by itself, not through ours) is opened by the open of
// SQLite's unix VFS, which ours replaces once as the process starts: without waiting
// (O_NONBLOCK, cleared once open), and kept only when the descriptor it opened is a plain
// file. Anything else is closed at once and SQLite's opening fails as when the system
// refuses it (SQLITE_CANTOPEN, the system's error EISDIR for a folder, ENXIO for the
// rest); the next opening that may write sets it aside.
//
// The folder stays held for as long as the connection lives. The connections to files of
// one folder share one held descriptor (SQLite's shared memory of a file keeps the name
// under which the first connection opened it, and removes it by that name when the last
// one closes).

#include <memory>
#include <string>

#include "platform/foundation/Failure.h"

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
    // folder held: done, or why not (failureOf(): Busy for a file locked elsewhere, Damaged
    // for one that is no database, NoRoom when the disk had no room for what SQLite
    // needed, else the kind of the system's error behind it, with what stood in the way in
    // words for the log); on failure the connection is closed.
    kit::files::Result<> open(const std::string& path, int flags);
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

// The failure of SQLite's result `code` on `db` (null: no connection was made), as one
// value: of kind Busy for a file locked (SQLITE_BUSY, SQLITE_LOCKED), Damaged for one that
// is no database or whose pages are damaged (SQLITE_NOTADB, SQLITE_CORRUPT), NoRoom when
// the disk had no room (isNoRoom()), else the kind the system's error behind it tells; its
// error is that system error (sqlite3_system_errno, 0 when none was seen), and its step
// `step` ("" for SQLite's own words).
kit::files::Failure failureOf(sqlite3* db, int code, std::string step = {});

}  // namespace store
