#pragma once
// What a piece of work wrote, as the kernel saw it: the bytes the calling thread sent
// toward the disk (/proc/thread-self/io "write_bytes": the pages it dirtied, whoever
// wrote them: SQLite, a file written through kit::files; no pipe or socket, where the
// sanitizers' and the network's writes go; nothing on a file system in memory), and the
// files written into a folder (inotify: a file closed after writing, or renamed into
// it), by name.

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace kit::test {

// The bytes the calling thread has sent toward the disk so far; nothing where the kernel
// does not count them.
inline std::optional<uint64_t> diskWritesOfThisThread() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "write_bytes:") return value;
    return std::nullopt;
}

class FolderWrites {
public:
    explicit FolderWrites(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FolderWrites() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderWrites(const FolderWrites&) = delete;
    FolderWrites& operator=(const FolderWrites&) = delete;

    // How often a file named `name` was written into the folder since the watch began.
    int count(const std::string& name) {
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) ++written_[event->name];
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return written_[name];
    }

private:
    int fd_;
    std::map<std::string, int> written_;
};

}  // namespace kit::test
