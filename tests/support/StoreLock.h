#pragma once
// Another holder of the lock on the application's database file, as another process
// holds it: a connection of the test's own in a write transaction (the application's
// searches go on, its writes find the file locked), or in exclusive locking mode
// (nothing of the application gets through; taken before the application opens the
// file). Let go by release() or at the end of its scope.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace kit::test {

class StoreLock {
public:
    enum class Kind { Writer, Exclusive };

    explicit StoreLock(const std::filesystem::path& file, Kind kind = Kind::Writer) {
        std::filesystem::create_directories(file.parent_path());
        EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
        const char* take = kind == Kind::Writer
                               ? "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS held (x INTEGER);"
                               : "PRAGMA journal_mode=WAL; PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"
                                 " CREATE TABLE IF NOT EXISTS held (x INTEGER);";
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, take, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    }
    ~StoreLock() { release(); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    bool held() const { return db_ != nullptr; }
    void release() {
        if (!db_) return;
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace kit::test
