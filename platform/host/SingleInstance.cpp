/*
 * Decides which process may run on a data root and passes a later start's addresses to the one
 * that does. The running side takes the lock first and only then replaces the socket file, so the
 * lock settles every question of who owns the socket. From there the main loop drives it: accept()
 * registers a peer, read() collects its bytes until it closes its side, then answers, and
 * deliver() gives the list to the receiver or queues it. handOver() is the other side and runs
 * blocking in the later process. Every peer leaves through drop(), which keeps the descriptor, its
 * watch, its timer and the map entry in step.
 */
#include "platform/host/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"

namespace kit::host {

namespace {

// The socket's address. A path too long for sockaddr_un goes through the folder's
// descriptor (/proc/self/fd/N/quvela.sock), which must stay open while it is used.
struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    int folderFd = -1;

    explicit SocketAddress(const std::string& dataRoot) {
        std::string path = InstanceLock::socketPath(dataRoot);
        // The terminating zero needs a byte too, so a path exactly as long as sun_path is already
        // too long: with the 108 bytes Linux has, 107 characters fit and 108 take the detour.
        if (path.size() >= sizeof(address.sun_path)) {
            folderFd = ::open(dataRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            path = "/proc/self/fd/" + std::to_string(folderFd) + "/quvela.sock";
        }
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        // The length counts the family field, the path and its terminating zero: a 20-character
        // path gives offsetof + 21.
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(address.sun_path) + 1);
    }
    ~SocketAddress() {
        if (folderFd >= 0) ::close(folderFd);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// Splits a message into lines, dropping empty ones and a trailing carriage return: "a\r\n\nb"
// gives "a" and "b", the last line needing no newline. Lines after the first kMaxAddresses
// non-empty ones are ignored.
std::vector<std::string> addressesIn(const std::string& message) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < message.size() && out.size() < InstanceLock::kMaxAddresses) {
        size_t end = message.find('\n', start);
        if (end == std::string::npos) end = message.size();
        std::string line = message.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

// Reads errno, so it has to run before any other call that may change it, such as the close() on a
// failure path.
void setError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
}

}  // namespace

std::string InstanceLock::lockPath(const std::string& dataRoot) { return dataRoot + "/quvela.lock"; }
std::string InstanceLock::socketPath(const std::string& dataRoot) { return dataRoot + "/quvela.sock"; }

std::optional<pid_t> InstanceLock::holder(const std::string& dataRoot) {
    auto text = files::readFile(lockPath(dataRoot));
    if (!text || text->empty() || text->size() > 32) return std::nullopt;
    char* end = nullptr;
    const long pid = std::strtol(text->c_str(), &end, 10);
    // The number must run to the end of the text or to a newline: "4711\n" gives 4711, while "47x"
    // and "0" give nothing.
    if (pid <= 0 || (end && *end && *end != '\n')) return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool InstanceLock::acquire(const std::string& dataRoot, std::string* error) {
    // A second call succeeds at once without looking at `dataRoot`; one object holds one lock.
    if (held()) return true;
    files::createFolder(dataRoot);
    const std::string path = lockPath(dataRoot);
    // Never through a link (O_NOFOLLOW), and never waiting on a pipe (O_NONBLOCK).
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        setError(error, "cannot open " + path);
        return false;
    }
    // The lock is a plain file of this user's and nothing else: the process id is written
    // into it, which must not land in a file that a hard link shares.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid()) {
        if (error) {
            *error = "cannot use " + path + ": " +
                     (!S_ISREG(info.st_mode)  ? std::string("not a plain file")
                      : info.st_nlink != 1    ? std::string("a file with other names (a hard link)")
                                              : std::string("the file of another user"));
        }
        ::close(fd);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only a real failure writes a text, which is how the caller tells it from a lock that is
        // taken.
        if (errno != EWOULDBLOCK) setError(error, "cannot lock " + path);
        ::close(fd);
        return false;  // another process holds it (error left empty)
    }
    // From here held() is true and the destructor owns the descriptor; closing it would release
    // the lock.
    lockFd_ = fd;
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Written only once the lock is held, so a refused start never wipes the holder's id.
    // Truncating first keeps the tail of a longer, older id out of the file.
    if (::ftruncate(fd, 0) == 0) (void)::pwrite(fd, pid.data(), pid.size(), 0);

    // The socket of a process that ended is in the way: whoever holds the lock owns it.
    socketPath_ = socketPath(dataRoot);
    ::unlink(socketPath_.c_str());
    SocketAddress address(dataRoot);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // The mask belongs to the whole process, so it is changed just around bind(), which creates
    // the file, and then put back.
    const mode_t oldMask = ::umask(0177);  // the socket is the user's alone from the start
    const bool bound = listenFd_ >= 0 && ::bind(listenFd_, address.get(), address.length) == 0;
    ::umask(oldMask);
    // The checks stop at the first call that failed, so errno still belongs to it when setError()
    // runs.
    if (!bound || ::listen(listenFd_, SOMAXCONN) != 0) {
        // The lock still holds: a later start is refused instead of handing over.
        setError(error, "cannot listen on " + socketPath_);
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return true;
    }
    listenWatch_ = RunLoop::main().watch(listenFd_, RunLoop::kReadable, [this](unsigned) { accept(); });
    return true;
}

InstanceLock::~InstanceLock() {
    *alive_ = false;
    while (!peers_.empty()) drop(peers_.begin()->first);
    if (listenAgain_) RunLoop::main().cancel(listenAgain_);
    if (listenWatch_) RunLoop::main().unwatch(listenWatch_);
    // The socket file goes while the lock is still held. After the release another start could
    // already have bound its own socket under this name, and the unlink would remove that one.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    // The lock file stays: removing it could let two starts lock two different files.
    if (lockFd_ >= 0) ::close(lockFd_);
}

void InstanceLock::setReceiver(Receiver receiver) {
    receiver_ = std::move(receiver);
    if (!receiver_) return;
    // The queue is moved out before any call, so a receiver that comes back into this object
    // cannot change the list being walked.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& addresses : waiting) receiver_(addresses);
}

// Takes connections until none is waiting. The system calls need their leading "::" here because
// accept, read and others are also members of the class.
void InstanceLock::accept() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) return;  // none waiting
            // Out of descriptors: the oldest peer makes room; with none to drop, the
            // socket rests a moment instead of waking the loop again and again.
            if (peers_.empty()) return pauseListening();
            dropOldest();
            continue;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        // The kernel supplies these credentials, so the peer cannot choose the uid it is judged
        // by.
        const bool ownUser = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
        if (!ownUser) {
            ::close(fd);
            continue;
        }
        // Room is made before the insert, so the map never exceeds kPeerLimit: with 256 held, one
        // goes and the new one is the 256th again.
        if (peers_.size() >= kPeerLimit) dropOldest();
        Peer& p = peers_[fd];
        p.fd = fd;
        p.serial = nextSerial_++;
        p.watch = RunLoop::main().watch(fd, RunLoop::kReadable, [this, fd](unsigned) { read(fd); });
        std::weak_ptr<bool> alive = alive_;
        // The serial tells two peers on one descriptor number apart: a timer made for serial 4 on
        // descriptor 9 leaves serial 5 on the same descriptor alone.
        const uint64_t serial = p.serial;
        p.deadline = RunLoop::main().scheduleRealTime(peerSeconds_, [this, alive, fd, serial] {
            auto on = alive.lock();
            if (!on || !*on) return;
            // The descriptor may be another peer's by now.
            if (auto it = peers_.find(fd); it != peers_.end() && it->second.serial == serial) drop(fd);
        });
    }
}

// The map is ordered by descriptor, and numbers are reused, so the oldest peer has to be searched
// for by its lowest serial.
void InstanceLock::dropOldest() {
    auto oldest = peers_.end();
    for (auto it = peers_.begin(); it != peers_.end(); ++it)
        if (oldest == peers_.end() || it->second.serial < oldest->second.serial) oldest = it;
    if (oldest != peers_.end()) drop(oldest->first);
}

void InstanceLock::pauseListening() {
    // No watch means a rest is already under way or nothing listens, so at most one timer is
    // pending.
    if (!listenWatch_) return;
    RunLoop::main().unwatch(listenWatch_);
    listenWatch_ = 0;
    std::weak_ptr<bool> alive = alive_;
    listenAgain_ = RunLoop::main().scheduleRealTime(0.2, [this, alive] {
        auto on = alive.lock();
        if (!on || !*on) return;
        listenAgain_ = 0;
        // The watch is set before accept() runs, because accept() may find descriptors still short
        // and pause again, which needs a watch to remove.
        listenWatch_ = RunLoop::main().watch(listenFd_, RunLoop::kReadable, [this](unsigned) { accept(); });
        accept();
    });
}

void InstanceLock::read(int fd) {
    auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    Peer& p = it->second;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            p.received.append(buffer, static_cast<size_t>(n));
            // A message of exactly kMaxMessageBytes still passes, matching the check in
            // handOver(). After drop() the reference `p` is dangling, hence the immediate return.
            if (p.received.size() > kMaxMessageBytes) return drop(fd);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;  // more later
        if (n < 0) return drop(fd);
        break;  // the peer said all
    }
    // Parsed before drop(), which erases the received text.
    std::vector<std::string> addresses = addressesIn(p.received);
    static const char kAnswer[] = "ok\n";
    (void)::send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    // The peer is gone before the receiver runs, so nothing the receiver does can touch a
    // half-finished entry.
    drop(fd);
    deliver(std::move(addresses));
}

void InstanceLock::drop(int fd) {
    auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    // The watch ends before the descriptor closes; otherwise the loop could watch a number that
    // already belongs to something else. The entry is erased last since it holds both ids.
    RunLoop::main().unwatch(it->second.watch);
    RunLoop::main().cancel(it->second.deadline);
    ::close(fd);
    peers_.erase(it);
}

void InstanceLock::deliver(std::vector<std::string> addresses) {
    if (receiver_) {
        receiver_(addresses);
    } else {
        waiting_.push_back(std::move(addresses));
    }
}

bool handOver(const std::string& dataRoot, const std::vector<std::string>& addresses, double timeoutSeconds,
              std::string* error) {
    const double deadline = Clock::realNow() + timeoutSeconds;
    // Milliseconds left for poll(), never below 0, because poll() takes a negative timeout as no
    // limit. With a 2 s timeout and 0.5 s gone it gives 1500.
    auto left = [&] { return static_cast<int>(std::clamp((deadline - Clock::realNow()) * 1000, 0.0, double(INT_MAX))); };
    std::string message;
    for (const auto& a : addresses) {
        if (a.find('\n') != std::string::npos) continue;  // one address per line
        message += a + "\n";
    }
    if (message.size() > InstanceLock::kMaxMessageBytes) {
        if (error) *error = "the addresses are too long to hand over";
        return false;
    }

    // The holder makes its socket right after taking the lock; a start that meets it
    // in between tries again for a moment.
    int fd = -1;
    // Each attempt uses a new socket. At most 21 connects with 20 pauses of 50 ms between them
    // make about one second, or less if the deadline comes first.
    for (int attempt = 0;; ++attempt) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            setError(error, "cannot make a socket");
            return false;
        }
        SocketAddress address(dataRoot);
        if (::connect(fd, address.get(), address.length) == 0) break;
        // Kept because close() may overwrite errno; it is put back for setError().
        const int why = errno;
        ::close(fd);
        fd = -1;
        // ENOENT means the socket file is not there yet, ECONNREFUSED that nobody listens on it.
        // Both can pass; other errors end the attempt at once.
        if ((why != ENOENT && why != ECONNREFUSED) || attempt >= 20 || left() == 0) {
            errno = why;
            setError(error, "cannot reach the running application at " + InstanceLock::socketPath(dataRoot));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    size_t sent = 0;
    // A send may take only part of the message, so `sent` moves on by what went out. An empty
    // message skips the loop, and closing the writing side alone tells the peer it is complete.
    while (sent < message.size()) {
        const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            setError(error, "cannot hand the addresses over");
            ::close(fd);
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // The time left is worked out anew each round, so an interrupted wait or an answer in
        // pieces does not extend the deadline.
        const int ready = ::poll(&p, 1, left());
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[16];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // Tests that the answer starts with the full line; an "o" followed by a closed connection
    // counts as no answer.
    if (answer.rfind("ok\n", 0) == 0) return true;
    if (error) *error = "the running application did not answer";
    return false;
}

}  // namespace kit::host
