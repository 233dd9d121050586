#include "platform/foundation/Files.h"

#include "platform/foundation/AppContext.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <random>
#include <vector>

namespace kit::files {

namespace fs = std::filesystem;

std::string dataRoot() {
    std::string root;
    if (const char* h = std::getenv("QUVELA_HOME"); h && *h) {
        root = h;
    } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
        root = std::string(x) + "/quvela";
    } else {
        const char* home = std::getenv("HOME");
        root = std::string(home && *home ? home : "/tmp") + "/.local/share/quvela";
    }
    createFolder(root);
    return root;
}

std::string libraryPath() {
    std::string p = dataRoot() + "/Library";
    createFolder(p);
    return p;
}

std::string cachesPath() {
    std::string p = libraryPath() + "/Caches";
    createFolder(p);
    return p;
}

std::string tempPath() {
    std::string p = dataRoot() + "/tmp";
    createFolder(p);
    return p;
}

bool createFolder(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

bool exists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool remove(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec && !fs::exists(path, ec);
}

std::optional<std::string> resolveInside(const std::string& folder, const std::string& stored) {
    if (folder.empty() || stored.empty() || stored.find('\0') != std::string::npos) return std::nullopt;
    const fs::path given(stored);
    for (const auto& part : given)
        if (part == "..") return std::nullopt;
    std::error_code ec;
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    // Every link resolved, as far as the path exists; the rest is taken as written.
    const fs::path resolved = fs::weakly_canonical(given.is_absolute() ? given : fs::path(folder) / given, ec);
    if (ec) return std::nullopt;
    const fs::path within = resolved.lexically_relative(base);
    if (within.empty() || within == "." || *within.begin() == "..") return std::nullopt;
    return resolved.string();
}

bool isInDataRoot(const std::string& path) {
    return !path.empty() && path.front() == '/' && resolveInside(dataRoot(), path).has_value();
}

namespace {

// Opens a file for reading without waiting on a FIFO or a device, and keeps it only when
// it is a regular file. -1 otherwise (errno: ENODEV for a file of another kind). `flags`
// are added to the opening's (O_NOFOLLOW: a symbolic link fails with ELOOP); `found`, when
// given, receives the file's status.
int openRegular(const std::string& path, int flags = 0, struct stat* found = nullptr) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENODEV;
        return -1;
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

bool copy(const std::string& from, const std::string& to) {
    std::error_code ec;
    if (fs::is_directory(from, ec)) {
        const bool existed = fs::exists(to, ec);
        fs::copy(from, to, fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
        if (ec && !existed) fs::remove_all(to, ec);  // no half-copied folder is left
        return !ec;
    }
    // A file is written under a temporary name and renamed when complete: a copy that
    // fails (a full disk, a file size limit) leaves neither a partial file nor a changed
    // destination.
    const std::string target = fs::is_directory(to, ec) ? (fs::path(to) / fs::path(from).filename()).string() : to;
    const std::string tmp = temporaryBeside(target);
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(tmp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return false;
    }
    return true;
}

bool move(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    // Across file systems: copy, then remove the source.
    if (!copy(from, to)) return false;
    remove(from);
    return true;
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

bool readChunks(const std::string& path, size_t chunk,
                const std::function<bool(const char*, size_t)>& piece) {
    if (chunk == 0) chunk = 4096;
    int fd = openRegular(path);
    if (fd < 0) return false;
    std::vector<char> buf(chunk);
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!piece(buf.data(), static_cast<size_t>(n))) break;
    }
    ::close(fd);
    return ok;
}

std::optional<std::string> readRange(const std::string& path, uint64_t offset, size_t length) {
    int fd = openRegular(path);
    if (fd < 0) return std::nullopt;
    std::string out(length, '\0');
    size_t got = 0;
    while (got < length) {
        ssize_t n = ::pread(fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

std::optional<std::string> readFile(const std::string& path) {
    std::string out;
    if (!readChunks(path, 1 << 16, [&](const char* d, size_t n) {
            out.append(d, n);
            return true;
        }))
        return std::nullopt;
    return out;
}

std::optional<std::string> readRegularFile(const std::string& path, uint64_t maxBytes, std::string* why) {
    auto refuse = [&](const char* reason) -> std::optional<std::string> {
        if (why) *why = reason;
        return std::nullopt;
    };
    struct stat st {};
    int fd = openRegular(path, O_NOFOLLOW, &st);
    if (fd < 0)
        return refuse(errno == ELOOP    ? "a symbolic link"
                      : errno == ENOENT ? "gone"
                      : errno == ENODEV ? "not a regular file"
                                        : "unreadable");
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return refuse("too large");
    }
    // The size may change while it is read: never more than the budget.
    std::string out;
    char buf[1 << 14];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return refuse("unreadable");
        }
        if (n == 0) break;
        if (out.size() + static_cast<size_t>(n) > maxBytes) {
            ::close(fd);
            return refuse("too large");
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

bool writeFileAtomic(const std::string& path, std::string_view data, unsigned mode) {
    fs::path target(path);
    if (target.has_parent_path()) createFolder(target.parent_path().string());
    std::string tmp = temporaryBeside(path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    ::fchmod(fd, mode);  // the umask must not widen or narrow what the caller asked
    size_t done = 0;
    bool ok = true;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

size_t removeStaleTemporaries(const std::string& path) {
    const fs::path target(path);
    const std::string prefix = target.filename().string() + ".tmp-";
    size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(target.has_parent_path() ? target.parent_path() : fs::path("."), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        // "<pid>-<n>": a writer that still runs may yet rename its file.
        const char* digits = name.c_str() + prefix.size();
        char* after = nullptr;
        const long pid = std::strtol(digits, &after, 10);
        const bool running = after != digits && *after == '-' && pid > 0 && pid <= INT32_MAX &&
                             (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
        if (running) continue;
        std::error_code fileEc;
        if (fs::remove(it->path(), fileEc)) ++removed;
    }
    return removed;
}

void makePrivate(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) ::chmod(path.c_str(), 0600);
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

void excludeFromBackup(const std::string& path) {
    const char one = '1';
    // Not every file system takes user attributes; that is fine.
    (void)::setxattr(path.c_str(), "user.quvela.exclude-from-backup", &one, 1, 0);
}

}  // namespace kit::files
