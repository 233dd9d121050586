#pragma once
// The stand-in's HTTP front: cpp-httplib parses and routes the requests, behind a
// connection layer of our own that keeps slow, idle and greedy clients from starving
// the others (cpp-httplib holds a worker for every open connection, has no deadline for
// a request head or body and does not bound chunked bodies).
//
// A connection holds no worker while it is idle, while its head is arriving or while its
// body is: one thread watches all such connections and receives their requests whole
// (bodies of more than a few kilobytes into an unnamed file of `spoolFolder`, not into
// memory), and a worker takes a connection only once a whole request is in, serves that
// one request from what was received and gives the connection back. The watch answers
// "Expect: 100-continue" itself. Every connection and request has a budget:
//   - the head (request line and headers) at most `maxHeadBytes`, all of it within
//     `headSeconds` of its first byte; past either the connection gets 431 or 408 and
//     is closed;
//   - the body counted while it arrives, chunked or not (the chunks' framing counted
//     too), at most `maxBodyBytes`; past it, or announced past it, the request gets 413
//     and the connection is closed, the rest unread. A body that brings nothing for
//     `readSeconds`, that falls below `minBodyRate` bytes a second on average once its
//     first `readSeconds` are past, or that is not all in within `bodySeconds` gets 408
//     and its connection is closed;
//   - an idle connection is closed after `idleSeconds`, and any after `maxRequests`
//     requests;
//   - at most `maxConnections` are open: a new one past it closes the connection that
//     has waited longest without a request in progress (or is itself closed when every
//     connection is being served).

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace standin {

struct ConnectionLimits {
    size_t maxConnections = 512;
    size_t maxHeadBytes = 64 * 1024;
    size_t maxBodyBytes = 16u << 20;  // chunks are 100 kB, covers and avatars a few MB
    double headSeconds = 10;
    double idleSeconds = 5;
    double readSeconds = 5;      // a body that brings nothing for this long is cut
    size_t minBodyRate = 1024;   // bytes a second, on average, after the first readSeconds
    double bodySeconds = 120;
    double writeSeconds = 10;
    size_t maxRequests = 100;
    std::string spoolFolder;     // where bodies wait for their worker; "" for the temporary folder
};

// When a body that has come so far must be cut (see ConnectionLimits): the earliest of
// its last progress plus `readSeconds`, the moment its average falls below `minBodyRate`
// after its first `readSeconds`, and its start plus `bodySeconds`.
template <typename TimePoint>
TimePoint bodyDeadline(const ConnectionLimits& limits, TimePoint started, TimePoint lastProgress, uint64_t received) {
    using Seconds = std::chrono::duration<double>;
    auto after = [](TimePoint from, double seconds) {
        return from + std::chrono::duration_cast<typename TimePoint::duration>(Seconds(seconds));
    };
    TimePoint deadline = std::min(after(lastProgress, limits.readSeconds), after(started, limits.bodySeconds));
    if (limits.minBodyRate > 0)
        deadline = std::min(deadline, after(started, limits.readSeconds + double(received) / double(limits.minBodyRate)));
    return deadline;
}

// A file of `folder` (the temporary folder when "") that has no name and goes when it is
// closed, open for reading and writing; -1 when none can be made.
int openUnnamedFile(const std::string& folder);
// Writes all of `data` to `fd`; false when it cannot.
bool writeAll(int fd, const char* data, size_t size);

// What the front refused or closed so far.
struct FrontCounters {
    std::atomic<uint64_t> accepted{0};
    std::atomic<uint64_t> served{0};         // requests handed to the routes
    std::atomic<uint64_t> headTooLarge{0};
    std::atomic<uint64_t> headTimedOut{0};
    std::atomic<uint64_t> bodyTooLarge{0};
    std::atomic<uint64_t> readTimedOut{0};   // a body that stalled or came too slowly
    std::atomic<uint64_t> badRequests{0};    // framing the front cannot follow (400)
    std::atomic<uint64_t> spooledBodies{0};  // bodies that waited in a file
    std::atomic<uint64_t> idleClosed{0};
    std::atomic<uint64_t> evicted{0};        // closed to make room for a new connection
};

class HttpFront : public httplib::Server {
public:
    // `workers`: requests served at the same time.
    HttpFront(size_t workers, ConnectionLimits limits);
    ~HttpFront() override;
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // The handler for answers of status 400 and above that have no body yet (use it in
    // place of set_error_handler, which the front keeps for itself).
    void setErrorHandler(std::function<void(const httplib::Request&, httplib::Response&)> handler);
    // Called by a handler: the connection of the request this thread serves is closed
    // after the answer (a refusal).
    static void closeAfterAnswer();
    // A line for the log about a refused or closed connection.
    void setLog(std::function<void(const std::string&)> log);

    // After bind_to_port or bind_to_any_port: a listen queue long enough for a crowd of
    // clients that connect at once (cpp-httplib's is 5).
    bool widenBacklog();

    const ConnectionLimits& limits() const { return limits_; }
    const FrontCounters& counters() const { return counters_; }
    // Connections open now (watched, waiting for a worker or being served).
    size_t openConnections() const;
    // Waits (real time, at most `seconds`) until no connection is open: each was answered
    // or ended. Whether none is.
    bool waitUntilNoConnection(double seconds) const;

private:
    class Front;
    class FrontQueue;
    struct Connection;
    class ConnectionStream;
    class BodyFrame;

    bool process_and_close_socket(socket_t sock) override;
    bool serveOne(httplib::Stream& stream, bool lastRequest, bool& closed);
    void logLine(const std::string& line) const;

    // The connection whose request this thread is serving (for the handlers that end it).
    static thread_local Connection* current_;

    // The connections open, each counted from its adoption to its close (a close under
    // the lock, so that a wait for none misses none).
    struct OpenConnections {
        std::atomic<size_t> count{0};
        mutable std::mutex mutex;
        mutable std::condition_variable closed;
    };

    size_t workers_;
    ConnectionLimits limits_;
    FrontCounters counters_;
    std::function<void(const httplib::Request&, httplib::Response&)> errorHandler_;
    std::function<void(const std::string&)> log_;
    // The front of the listen in progress (made and ended by the task queue that
    // cpp-httplib asks for at the start and end of listening).
    mutable std::mutex frontMutex_;
    std::shared_ptr<Front> front_;
    OpenConnections open_;
};

}  // namespace standin
