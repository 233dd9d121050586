#pragma once
// The stand-in's HTTP front: cpp-httplib parses and routes the requests, behind a
// connection layer of our own that keeps slow, idle and greedy clients from starving
// the others (cpp-httplib holds a worker for every open connection, has no deadline for
// a request head and does not bound chunked bodies).
//
// A connection holds no worker while it is idle or while its head is still arriving:
// one thread watches all such connections, and a worker takes a connection only once a
// whole request head is in, serves that one request and gives the connection back.
// Every connection and request has a budget:
//   - the head (request line and headers) at most `maxHeadBytes`, all of it within
//     `headSeconds` of its first byte; past either the connection gets 431 or 408 and
//     is closed;
//   - the body counted while it is read, chunked or not (the chunks' framing counted
//     too), at most `maxBodyBytes`; past it the request gets 413 and the connection is
//     closed, the rest unread; no read waits longer than `readSeconds`, and the whole
//     body must be in within `bodySeconds`;
//   - an idle connection is closed after `idleSeconds`, and any after `maxRequests`
//     requests;
//   - at most `maxConnections` are open: a new one past it closes the connection that
//     has waited longest without a request in progress (or is itself closed when every
//     connection is being served).

#include <httplib.h>

#include <atomic>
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
    double readSeconds = 10;
    double bodySeconds = 120;
    double writeSeconds = 10;
    size_t maxRequests = 100;
};

// What the front refused or closed so far.
struct FrontCounters {
    std::atomic<uint64_t> accepted{0};
    std::atomic<uint64_t> served{0};         // requests handed to the routes
    std::atomic<uint64_t> headTooLarge{0};
    std::atomic<uint64_t> headTimedOut{0};
    std::atomic<uint64_t> bodyTooLarge{0};
    std::atomic<uint64_t> readTimedOut{0};   // a body that stalled or came too slowly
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
    // A line for the log about a refused or closed connection.
    void setLog(std::function<void(const std::string&)> log);

    // After bind_to_port or bind_to_any_port: a listen queue long enough for a crowd of
    // clients that connect at once (cpp-httplib's is 5).
    bool widenBacklog();

    const ConnectionLimits& limits() const { return limits_; }
    const FrontCounters& counters() const { return counters_; }
    // Connections open now (watched, waiting for a worker or being served).
    size_t openConnections() const;

private:
    class Front;
    class FrontQueue;
    struct Connection;
    class ConnectionStream;

    bool process_and_close_socket(socket_t sock) override;
    bool serveOne(httplib::Stream& stream, bool lastRequest, bool& closed);
    void logLine(const std::string& line) const;

    // The connection whose request this thread is serving (for the handlers that end it).
    static thread_local Connection* current_;

    size_t workers_;
    ConnectionLimits limits_;
    FrontCounters counters_;
    std::function<void(const httplib::Request&, httplib::Response&)> errorHandler_;
    std::function<void(const std::string&)> log_;
    // The front of the listen in progress (made and ended by the task queue that
    // cpp-httplib asks for at the start and end of listening).
    mutable std::mutex frontMutex_;
    std::shared_ptr<Front> front_;
};

}  // namespace standin
