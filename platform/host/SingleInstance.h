#pragma once
// One application per data root. The first start on a data root holds an exclusive lock
// on "<root>/quvela.lock" (flock(2): the kernel lets it go when the process ends, however
// it ends, so the lock of a killed process is taken over at once) and listens on the Unix
// socket "<root>/quvela.sock" (the user's alone; a peer of another user is refused). A
// later start on the same root finds the lock held, hands its addresses over through
// the socket and ends: the running application takes them on its main loop, raises its
// window and opens them as it opens addresses from outside.
//
// The lock fails closed: a `quvela.lock` that cannot be opened or locked as a plain file
// of its own (a symbolic link, a hard link to another file, a folder, a pipe) refuses
// the start, as a root in use does; nothing runs without the lock.
//
// On the socket a start sends its addresses, one per line, and closes its side; the
// running application answers "ok" once it took them. Every peer is accepted and read
// on its own, without blocking, within a budget (kMaxMessageBytes, kMaxAddresses, and
// its own deadline of kPeerSeconds from its connection): past it the peer is dropped
// without an answer. Idle peers cannot keep a later start out: there is no small pool to
// fill, and past kPeerLimit peers held at once the oldest makes room for the newest.
// Nothing polls: the listening socket and each peer are descriptors of the main run loop.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace kit::host {

class InstanceLock {
public:
    static constexpr size_t kMaxMessageBytes = 64 * 1024;
    static constexpr size_t kMaxAddresses = 32;
    static constexpr size_t kPeerLimit = 256;
    static constexpr double kPeerSeconds = 5;

    using Receiver = std::function<void(const std::vector<std::string>& addresses)>;

    InstanceLock() = default;
    // Stops listening, removes the socket and lets the lock go.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock of `dataRoot` (made if missing) and listens on its socket. False
    // when another process holds it (`holder` then says which, when it wrote its id; the
    // error is left empty) or when it cannot be opened or locked as a plain file of its
    // own (`error` says why: the start must not go on).
    bool acquire(const std::string& dataRoot, std::string* error = nullptr);
    bool held() const { return lockFd_ >= 0; }
    // The process id the lock's holder wrote into the lock file, if any.
    static std::optional<pid_t> holder(const std::string& dataRoot);

    // Who takes the addresses handed over: called on the main thread for each start that
    // handed some over (also none: a plain start asks only for the window). What came
    // before there was a receiver waits for it.
    void setReceiver(Receiver receiver);
    // How long a peer may take from its connection to its last byte (kPeerSeconds).
    void setPeerSeconds(double seconds) { peerSeconds_ = seconds; }
    size_t peerCount() const { return peers_.size(); }

    static std::string lockPath(const std::string& dataRoot);
    static std::string socketPath(const std::string& dataRoot);

private:
    struct Peer {
        int fd = -1;
        RunLoop::WatchId watch = 0;
        RunLoop::TimerId deadline = 0;
        std::string received;
        uint64_t serial = 0;  // the order of the connections
    };
    void accept();
    void read(int fd);
    void drop(int fd);
    void dropOldest();
    void pauseListening();
    void deliver(std::vector<std::string> addresses);

    int lockFd_ = -1;
    int listenFd_ = -1;
    RunLoop::WatchId listenWatch_ = 0;
    std::string socketPath_;
    std::map<int, Peer> peers_;
    uint64_t nextSerial_ = 0;
    double peerSeconds_ = kPeerSeconds;
    RunLoop::TimerId listenAgain_ = 0;
    Receiver receiver_;
    std::vector<std::vector<std::string>> waiting_;  // handed over before there was a receiver
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A later start: hands `addresses` to the application that holds the lock of `dataRoot`
// and waits for its answer, at most `timeoutSeconds` (a start that is still launching
// answers once its main loop runs). True when it took them; else `error` says why.
bool handOver(const std::string& dataRoot, const std::vector<std::string>& addresses, double timeoutSeconds,
              std::string* error = nullptr);

}  // namespace kit::host
