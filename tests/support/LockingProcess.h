#pragma once
// Another process that holds the write lock on a database file, as a database browser
// with unsaved edits does (`BEGIN IMMEDIATE` on a connection in WAL mode): this test
// program started again running only a disabled case of its own that calls
// holdTheLockInThisProcess() (ChildCase.h). It takes the lock, says so, and keeps it until it reads the
// end of its standard input: release() closes that pipe, and the process commits and
// ends at its own pace, whatever the application is doing then. A test that ends without
// a release (a failed assertion, a crash) closes the pipe all the same.
//
//   TEST_F(Suite, DISABLED_HoldsTheStoreLock) { kit::test::holdTheLockInThisProcess(); }
//   kit::test::LockingProcess other(file, "Suite.DISABLED_HoldsTheStoreLock");
//   ASSERT_TRUE(other.held());

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/ChildCase.h"

namespace kit::test {

// The variable that names the file to the child, and the descriptor it says "held" on.
inline constexpr char kLockedFileVariable[] = "QUVELA_TEST_LOCKED_FILE";
inline constexpr int kHeldDescriptor = 3;

class LockingProcess {
public:
    // Starts the child case `testName` on `file`; held() tells whether it took the lock
    // (waited for at most `seconds` of real time).
    LockingProcess(const std::filesystem::path& file, const std::string& testName, int seconds = 60) {
        int release[2] = {-1, -1}, held[2] = {-1, -1};
        if (::pipe2(release, O_CLOEXEC) != 0 || ::pipe2(held, O_CLOEXEC) != 0) return;
        pid_ = startChildCase(testName, {std::string(kLockedFileVariable) + "=" + file.string()}, {},
                              {{release[0], STDIN_FILENO}, {held[1], kHeldDescriptor}});
        ::close(release[0]);
        ::close(held[1]);
        release_ = release[1];
        if (pid_ < 0) {
            ::close(held[0]);
            return;
        }
        pollfd p{held[0], POLLIN, 0};
        char said = 0;
        held_ = ::poll(&p, 1, seconds * 1000) == 1 && ::read(held[0], &said, 1) == 1 && said == 'h';
        ::close(held[0]);
    }
    ~LockingProcess() {
        release();
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;

    bool held() const { return held_; }
    // Tells the process to let the lock go (it does once it reads the end of its input).
    void release() {
        if (release_ >= 0) ::close(release_);
        release_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// The child's side: takes the lock on the file named by kLockedFileVariable, says "h" on
// kHeldDescriptor, waits for the end of standard input, commits and returns. Skips the
// case when started any other way.
inline void holdTheLockInThisProcess() {
    const char* file = std::getenv(kLockedFileVariable);
    if (!file) GTEST_SKIP() << "run by LockingProcess only";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file, &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS held (x INTEGER);",
                                nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    if (rc == SQLITE_OK) {
        const char said = 'h';
        EXPECT_EQ(::write(kHeldDescriptor, &said, 1), 1);
    }
    ::close(kHeldDescriptor);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace kit::test
