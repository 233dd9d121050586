#pragma once
// The moments SQLite opens a file, for tests: while an SqliteOpenings lives, SQLite's
// default VFS is its own ("unix" with a step before and after each opening), and `step`
// is called with the name of every file SQLite opens through it (the database, its
// "-wal", its "-journal"; not its "-shm", which SQLite opens beside the database by
// itself, after its "-wal"), on the thread that opens it: before the opening (`opened`
// false), and after it when it went through (`opened` true). Before, it returns 0 to let
// the opening go on, or SQLite's result code to fail it with (errno set by it stays what
// the failure reports: a full disk is ENOSPC); after, what it returns is not looked at.
// The application's own VFS passes its openings to the default one, so they reach
// `step` too.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace kit::test {

class SqliteOpenings {
public:
    using Step = std::function<int(const std::string& name, bool opened)>;

    explicit SqliteOpenings(Step step) {
        {
            std::lock_guard lock(mutex());
            hook() = std::move(step);
        }
        static sqlite3_vfs vfs = [] {
            sqlite3_vfs v = *sqlite3_vfs_find("unix");
            v.zName = "quvela-test-openings";
            v.pNext = nullptr;
            v.xOpen = &open;
            return v;
        }();
        EXPECT_EQ(sqlite3_vfs_register(&vfs, 1), SQLITE_OK);
    }
    ~SqliteOpenings() {
        sqlite3_vfs_register(sqlite3_vfs_find("unix"), 1);  // the default again; ours stays for the files it opened
        std::lock_guard lock(mutex());
        hook() = nullptr;
    }
    SqliteOpenings(const SqliteOpenings&) = delete;
    SqliteOpenings& operator=(const SqliteOpenings&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static Step& hook() {
        static Step h;
        return h;
    }
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        Step step;
        {
            std::lock_guard lock(mutex());
            step = hook();
        }
        if (step && name) {
            if (const int refused = step(name, false)) {
                const int error = errno;
                file->pMethods = nullptr;
                errno = error;
                return refused;
            }
        }
        sqlite3_vfs* unix = sqlite3_vfs_find("unix");
        const int rc = unix->xOpen(unix, name, file, flags, outFlags);
        if (step && name && rc == SQLITE_OK) step(name, true);
        return rc;
    }
};

}  // namespace kit::test
