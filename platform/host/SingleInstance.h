#pragma once
// One application per data root. The first start on a data root holds an exclusive lock
// on "<root>/quvela.lock" (flock(2): the kernel lets it go when the process ends, however
// it ends, so the lock of a killed process is taken over at once) and listens on the Unix
// socket "<root>/quvela.sock" (the user's alone; a peer of another user is refused). A
// later start on the same root finds the lock held, hands its addresses over through
// the socket and ends: the running application takes them on its main loop, raises its
// window and opens them as it opens addresses from outside.
//
// On the socket a start sends its addresses, one per line, and closes its side; the
// running application answers "ok" once it took them. What a peer may send has a budget
// (kMaxMessageBytes, kMaxAddresses, kPeerSeconds; a few peers at a time): past it the
// peer is dropped without an answer. Nothing polls: the listening socket and each peer
// are descriptors of the main run loop.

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
    static constexpr size_t kMaxPeers = 8;
    static constexpr double kPeerSeconds = 5;

    using Receiver = std::function<void(const std::vector<std::string>& addresses)>;

    InstanceLock() = default;
    // Stops listening, removes the socket and lets the lock go.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock of `dataRoot` (made if missing) and listens on its socket. False
    // when another process holds it (`holder` then says which, when it wrote its id) or
    // it cannot be made (`error`).
    bool acquire(const std::string& dataRoot, std::string* error = nullptr);
    bool held() const { return lockFd_ >= 0; }
    // The process id the lock's holder wrote into the lock file, if any.
    static std::optional<pid_t> holder(const std::string& dataRoot);

    // Who takes the addresses handed over: called on the main thread for each start that
    // handed some over (also none: a plain start asks only for the window). What came
    // before there was a receiver waits for it.
    void setReceiver(Receiver receiver);

    static std::string lockPath(const std::string& dataRoot);
    static std::string socketPath(const std::string& dataRoot);

private:
    struct Peer {
        int fd = -1;
        RunLoop::WatchId watch = 0;
        RunLoop::TimerId deadline = 0;
        std::string received;
    };
    void accept();
    void read(int fd);
    void drop(int fd);
    void deliver(std::vector<std::string> addresses);

    int lockFd_ = -1;
    int listenFd_ = -1;
    RunLoop::WatchId listenWatch_ = 0;
    std::string socketPath_;
    std::map<int, Peer> peers_;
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
