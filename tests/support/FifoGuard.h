#pragma once
// A FIFO that nobody writes, put where a reader of files comes upon it. A reader that
// opens it blocking waits for a writer for ever; the guard frees such a reader (it opens
// the write end, so the reader's open returns and its read sees the end of the file)
// once the work has not come back within kGiveUp of real time, the kit's bound of a wait,
// far longer than any reader that does not wait needs on any machine (a reader that only
// looks at the FIFO holds it open for a moment, in which the guard's open would count as
// a wait), and the case learns that it had to.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/support/Await.h"

namespace kit::test {

class FifoGuard {
public:
    static constexpr std::chrono::duration<double> kGiveUp{kRealWaitSeconds};

    // Makes the FIFO at `path`; ok() tells whether it could.
    explicit FifoGuard(std::filesystem::path path) : path_(std::move(path)) {
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    }
    bool ok() const { return made_; }
    const std::filesystem::path& path() const { return path_; }

    // Runs `work` (on this thread); true when it came back without being freed, i.e.
    // no open of the FIFO waited. Work may end on other threads too: it is freed alike.
    bool returnsWithoutWaiting(const std::function<void()>& work) {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::atomic<bool> freed{false};
        std::thread watcher([&] {
            std::unique_lock lock(mutex);
            if (cv.wait_for(lock, kGiveUp, [&] { return done; })) return;
            // A reader waits: the write end lets it through, as often as one comes.
            while (!done) {
                lock.unlock();
                int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    freed = true;
                    ::close(fd);
                }
                lock.lock();
                cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; });
            }
        });
        work();
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        cv.notify_all();
        watcher.join();
        return !freed;
    }

private:
    std::filesystem::path path_;
    bool made_ = false;
};

}  // namespace kit::test
