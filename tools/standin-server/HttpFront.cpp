#include "tools/standin-server/HttpFront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

namespace standin {

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration span(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Milliseconds from `now` to `until`, rounded up, for poll().
int millisecondsUntil(Clock::time_point until, Clock::time_point now) {
    if (until <= now) return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    return int(std::min<int64_t>(ms, INT_MAX));
}

// Waits until `fd` is ready for `events` (or reports an error or hang-up, which the next
// call on it will tell); false when `deadline` passed first.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        auto now = Clock::now();
        if (now >= deadline) return false;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, millisecondsUntil(deadline, now));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// A short answer nobody waits to go out: by default the last on a connection about to be
// closed; else an interim one ("100 Continue").
void answerAndForget(int fd, std::string_view statusLine, bool last = true) {
    std::string text = std::string("HTTP/1.1 ") + std::string(statusLine) +
                       (last ? "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n" : "\r\n\r\n");
    ssize_t ignored = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
}

void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        port = ntohs(a.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        port = ntohs(a.sin6_port);
    }
    ip = text;
}

bool expectsBody(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE" || method == "PRI";
}

// The request's "Content-Length"; none when absent or not a number.
std::optional<uint64_t> contentLength(const httplib::Request& req) {
    if (!req.has_header("Content-Length")) return std::nullopt;
    const std::string text = req.get_header_value("Content-Length");
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return UINT64_MAX;
    return std::stoull(text);
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

constexpr size_t kReceiveBlock = 16 * 1024;
// After its last answer a connection is closed for writing and what the client still
// sends is read and dropped for a while, so that the answer is not lost to a reset.
constexpr double kLingerSeconds = 1;
constexpr size_t kLingerBytes = 1u << 20;

}  // namespace

// ---- a request's framing ---------------------------------------------------------------

namespace {

// What the watch needs to know of a request head: how its body is framed, and whether the
// client waits for "100 Continue".
struct HeadFacts {
    std::optional<uint64_t> length;  // "Content-Length"
    bool chunked = false;            // "Transfer-Encoding: chunked"
    const char* refusal = nullptr;   // the status line of a head the front cannot follow
    size_t expectAt = std::string::npos, expectEnd = 0;  // the "Expect: 100-continue" line
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// `head`: the request line and headers, each ending in CRLF, and the empty line.
HeadFacts headFacts(std::string_view head) {
    HeadFacts facts;
    size_t at = head.find("\r\n");
    bool otherCoding = false;
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const size_t start = at + 2;
        const size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos || end == start) break;
        const std::string_view line = head.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view name = trimmed(line.substr(0, colon));
            const std::string_view value = trimmed(line.substr(colon + 1));
            if (equalsIgnoringCase(name, "Content-Length")) {
                uint64_t n = 0;
                const bool number = !value.empty() && value.size() <= 19 &&
                                    value.find_first_not_of("0123456789") == std::string_view::npos;
                if (number) n = std::stoull(std::string(value));
                if (!number || (facts.length && *facts.length != n)) facts.refusal = "400 Bad Request";
                facts.length = n;
            } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
                if (equalsIgnoringCase(value, "chunked") && !facts.chunked) facts.chunked = true;
                else otherCoding = true;
            } else if (equalsIgnoringCase(name, "Expect") && equalsIgnoringCase(value, "100-continue")) {
                facts.expectAt = start;
                facts.expectEnd = end + 2;
            }
        }
        at = end;
    }
    if (otherCoding) facts.refusal = "501 Not Implemented";
    return facts;
}

}  // namespace

// Follows a body as it arrives, by its length or its chunks, without keeping it: which of
// the bytes belong to it, and when it ended.
class HttpFront::BodyFrame {
public:
    static BodyFrame ofLength(uint64_t length) {
        BodyFrame f;
        f.state_ = length > 0 ? State::Data : State::Done;
        f.remaining_ = length;
        f.chunked_ = false;
        return f;
    }
    static BodyFrame ofChunks() { return BodyFrame(); }

    bool done() const { return state_ == State::Done; }
    bool broken() const { return state_ == State::Broken; }
    // Bytes of content so far (the chunks' framing not counted).
    uint64_t contentBytes() const { return content_; }

    // How many of `size` bytes belong to the body (the rest follows it).
    size_t take(const char* data, size_t size) {
        size_t used = 0;
        while (used < size && state_ != State::Done && state_ != State::Broken) {
            switch (state_) {
                case State::Data: {
                    const size_t n = size_t(std::min<uint64_t>(remaining_, size - used));
                    used += n;
                    remaining_ -= n;
                    content_ += n;
                    if (remaining_ == 0) state_ = chunked_ ? State::DataEnd : State::Done;
                    break;
                }
                case State::Size:
                case State::DataEnd:
                case State::Trailer: {
                    const char c = data[used++];
                    if (line_.size() >= kMaxLine) {
                        state_ = State::Broken;
                        break;
                    }
                    line_ += c;
                    if (c == '\n') endOfLine();
                    break;
                }
                default:
                    break;
            }
        }
        return used;
    }

private:
    enum class State { Size, Data, DataEnd, Trailer, Done, Broken };
    static constexpr size_t kMaxLine = 4096;

    void endOfLine() {
        std::string_view line(line_);
        line.remove_suffix(line.size() >= 2 && line[line.size() - 2] == '\r' ? 2 : 1);
        if (state_ == State::DataEnd) {
            state_ = line.empty() ? State::Size : State::Broken;
        } else if (state_ == State::Trailer) {
            if (line.empty()) state_ = State::Done;
        } else {
            // "<hex size>[;extensions]"
            const std::string_view digits = trimmed(line.substr(0, line.find(';')));
            uint64_t size = 0;
            const bool hex = !digits.empty() && digits.size() <= 15 &&
                             digits.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
            if (hex) size = std::stoull(std::string(digits), nullptr, 16);
            if (!hex) {
                state_ = State::Broken;
            } else if (size == 0) {
                state_ = State::Trailer;
            } else {
                remaining_ = size;
                state_ = State::Data;
            }
        }
        line_.clear();
    }

    State state_ = State::Size;
    bool chunked_ = true;
    uint64_t remaining_ = 0;
    uint64_t content_ = 0;
    std::string line_;
};

// ---- a connection ----------------------------------------------------------------------

struct HttpFront::Connection {
    Connection(int socket, OpenConnections& open) : fd(socket), open_(open) { ++open_.count; }
    ~Connection() {
        dropSpool();
        ::close(fd);
        {
            std::lock_guard lock(open_.mutex);
            --open_.count;
        }
        open_.closed.notify_all();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    size_t unread() const { return buffer.size() - readAt; }
    // The length of the complete head at the start of the unread bytes; 0 while it is
    // not all in. `from`: unread bytes already searched.
    size_t headLength(size_t from = 0) const {
        size_t start = readAt + (from > 3 ? from - 3 : 0);
        size_t end = buffer.find("\r\n\r\n", start);
        return end == std::string::npos ? 0 : end + 4 - readAt;
    }
    void dropSpool() {
        if (spool >= 0) ::close(spool);
        spool = -1;
        spooled = 0;
    }
    // The request was served: what followed it is the start of the next.
    void nextRequest() {
        buffer = std::move(after);
        after.clear();
        readAt = 0;
        head = 0;
        dropSpool();
    }

    const int fd;
    // Received: from readAt on, the request (its head, and its body unless spooled); then
    // its body in `spool`; then `after`, what came after it.
    std::string buffer;
    size_t readAt = 0;
    int spool = -1;
    uint64_t spooled = 0;
    std::string after;
    Clock::time_point waitingSince;  // since it last waited for a request
    Clock::time_point headStarted;   // the first byte of the head now arriving
    size_t head = 0;                 // the head length of the request being received or served
    size_t requests = 0;
    bool closeAfter = false;  // the answer being written ends the connection
    // The body arriving (in the watch).
    std::optional<BodyFrame> body;
    Clock::time_point bodyStarted, lastProgress;
    uint64_t bodyBytes = 0;  // with the chunks' framing
    bool closing = false;  // answered for the last time; dropping what still comes
    Clock::time_point closeBy;
    size_t dropped = 0;

private:
    OpenConnections& open_;
};

thread_local HttpFront::Connection* HttpFront::current_ = nullptr;

// ---- the stream one request is read from and answered on ---------------------------------

// The request was received whole by the watch: reading never waits, and ends where the
// request ends.
class HttpFront::ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(Connection& c, const ConnectionLimits& limits) : c_(c), limits_(limits) {}

    bool failed() const { return failed_; }

    bool is_readable() const override { return true; }
    bool is_writable() const override {
        return !failed_ && waitFor(c_.fd, POLLOUT, Clock::now() + span(limits_.writeSeconds));
    }

    ssize_t read(char* ptr, size_t size) override {
        if (size == 0) return 0;
        if (c_.unread() > 0) {
            const size_t n = std::min(size, c_.unread());
            std::memcpy(ptr, c_.buffer.data() + c_.readAt, n);
            c_.readAt += n;
            return ssize_t(n);
        }
        if (spoolAt_ < c_.spooled) {
            const size_t want = size_t(std::min<uint64_t>(size, c_.spooled - spoolAt_));
            const ssize_t n = ::pread(c_.spool, ptr, want, off_t(spoolAt_));
            if (n <= 0) {
                failed_ = true;
                return -1;
            }
            spoolAt_ += uint64_t(n);
            return n;
        }
        return 0;  // the end of the request
    }

    ssize_t write(const char* ptr, size_t size) override {
        const auto deadline = Clock::now() + span(limits_.writeSeconds);
        for (;;) {
            ssize_t n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(c_.fd, POLLOUT, deadline)) {
                failed_ = true;
                return -1;
            }
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(c_.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) addressOf(address, ip, port);
    }
    socket_t socket() const override { return c_.fd; }

private:
    Connection& c_;
    const ConnectionLimits& limits_;
    uint64_t spoolAt_ = 0;
    bool failed_ = false;
};

// ---- the watch and the workers -------------------------------------------------------------

class HttpFront::Front {
public:
    explicit Front(HttpFront& server)
        : server_(server), limits_(server.limits_), counters_(server.counters_), open_(server.open_.count) {
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        watcher_ = std::thread([this] { watch(); });
        for (size_t i = 0; i < std::max<size_t>(1, server.workers_); ++i) workers_.emplace_back([this] { work(); });
    }
    ~Front() { stop(); }
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    // Takes a newly accepted socket (on the accepting thread; never blocks).
    void adopt(int fd) {
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // small answers go out at once
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ++counters_.accepted;
        auto c = std::make_unique<Connection>(fd, server_.open_);
        c->waitingSince = Clock::now();
        toWatch(std::move(c));
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
            // Requests being served end at their next read or write.
            for (int fd : serving_) ::shutdown(fd, SHUT_RDWR);
            ready_.clear();
            incoming_.clear();
        }
        ready_cv_.notify_all();
        wake();
        if (watcher_.joinable()) watcher_.join();
        for (auto& w : workers_)
            if (w.joinable()) w.join();
        if (wakeFd_ >= 0) ::close(wakeFd_);
        wakeFd_ = -1;
    }

private:
    // Bodies up to this size wait in memory; larger ones in a file.
    static constexpr size_t kBodyInMemory = 64 * 1024;

    void wake() {
        uint64_t one = 1;
        ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
        (void)ignored;
    }

    void toWatch(std::unique_ptr<Connection> c) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            incoming_.push_back(std::move(c));
        }
        wake();
    }

    void toWorkers(std::unique_ptr<Connection> c) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            ready_.push_back(std::move(c));
        }
        ready_cv_.notify_one();
    }

    // When a watched connection is due: its idle time, its head's or body's time, or its
    // last moments are up.
    Clock::time_point deadlineOf(const Connection& c) const {
        if (c.closing) return c.closeBy;
        if (c.body) return bodyDeadline(limits_, c.bodyStarted, c.lastProgress, c.bodyBytes);
        return c.unread() == 0 ? c.waitingSince + span(limits_.idleSeconds) : c.headStarted + span(limits_.headSeconds);
    }

    // Ends a connection that was answered for the last time (see kLingerSeconds).
    static void linger(Connection& c) {
        c.dropSpool();
        c.buffer.clear();
        c.readAt = 0;
        c.after.clear();
        c.body.reset();
        c.closing = true;
        c.closeBy = Clock::now() + span(kLingerSeconds);
        ::shutdown(c.fd, SHUT_WR);
    }

    // Answers a request the watch refuses, and ends its connection.
    void refuse(Connection& c, std::string_view statusLine, std::atomic<uint64_t>& counter, const std::string& why) {
        ++counter;
        server_.logLine("connection closed: " + why);
        answerAndForget(c.fd, statusLine);
        linger(c);
    }

    // Keeps `size` bytes of the body arriving: in memory while it is small, then in a file.
    bool keep(Connection& c, const char* data, size_t size) {
        if (c.spool < 0 && c.buffer.size() - c.readAt - c.head + size <= kBodyInMemory) {
            c.buffer.append(data, size);
            return true;
        }
        if (c.spool < 0) {
            c.spool = openSpool();
            if (c.spool < 0) return false;
            ++counters_.spooledBodies;
            // What came so far goes first.
            const size_t start = c.readAt + c.head;
            if (!writeAll(c.spool, c.buffer.data() + start, c.buffer.size() - start)) return false;
            c.spooled = c.buffer.size() - start;
            c.buffer.resize(start);
        }
        if (!writeAll(c.spool, data, size)) return false;
        c.spooled += size;
        return true;
    }

    int openSpool() const { return openUnnamedFile(limits_.spoolFolder); }

    // Takes bytes of the body arriving on `c`. True while it stays watched; false once it
    // went to a worker or is refused (`c` is then empty or closing).
    bool takeBody(std::unique_ptr<Connection>& c, const char* data, size_t size, Clock::time_point now) {
        const size_t used = c->body->take(data, size);
        if (c->body->broken()) {
            refuse(*c, "400 Bad Request", counters_.badRequests, "request body's chunks are broken");
            return true;
        }
        if (used > 0) {
            c->bodyBytes += used;
            c->lastProgress = now;
            const uint64_t framing = limits_.maxBodyBytes / 64 + 4096;
            if (c->body->contentBytes() > limits_.maxBodyBytes || c->bodyBytes > limits_.maxBodyBytes + framing) {
                refuse(*c, "413 Payload Too Large", counters_.bodyTooLarge,
                       "request body over " + std::to_string(limits_.maxBodyBytes) + " bytes");
                return true;
            }
            if (!keep(*c, data, used)) {
                refuse(*c, "503 Service Unavailable", counters_.badRequests, "no room to keep a request body");
                return true;
            }
        }
        if (!c->body->done()) return true;
        c->after.append(data + used, size - used);
        c->body.reset();
        toWorkers(std::move(c));
        return false;
    }

    // A whole head is in: the body, if any, is received next; without one the request
    // goes to a worker.
    bool startRequest(std::unique_ptr<Connection>& c, Clock::time_point now) {
        Connection& r = *c;
        HeadFacts facts = headFacts(std::string_view(r.buffer).substr(r.readAt, r.head));
        if (facts.refusal) {
            refuse(r, facts.refusal, counters_.badRequests, std::string("request framing refused: ") + facts.refusal);
            return true;
        }
        std::string rest = r.buffer.substr(r.readAt + r.head);
        r.buffer.resize(r.readAt + r.head);
        // The watch answers "Expect: 100-continue" itself: the routes never see it.
        const bool expectsContinue = facts.expectAt != std::string::npos;
        if (expectsContinue) {
            r.buffer.erase(r.readAt + facts.expectAt, facts.expectEnd - facts.expectAt);
            r.head -= facts.expectEnd - facts.expectAt;
        }
        const uint64_t length = facts.chunked ? 0 : facts.length.value_or(0);
        if (!facts.chunked && length == 0) {
            r.after = std::move(rest);
            toWorkers(std::move(c));
            return false;
        }
        if (!facts.chunked && length > limits_.maxBodyBytes) {
            // Refused unread by the routes' first look (413), and the connection closed.
            r.closeAfter = true;
            toWorkers(std::move(c));
            return false;
        }
        if (facts.chunked && facts.length) r.closeAfter = true;  // both framings: trust neither after
        if (expectsContinue) answerAndForget(r.fd, "100 Continue", false);
        r.body = facts.chunked ? BodyFrame::ofChunks() : BodyFrame::ofLength(length);
        r.bodyStarted = r.lastProgress = now;
        r.bodyBytes = 0;
        if (rest.empty()) return true;
        return takeBody(c, rest.data(), rest.size(), now);
    }

    // Goes on with what a watched connection holds: a complete head starts its request.
    // True while it stays watched.
    bool advance(std::unique_ptr<Connection>& c, Clock::time_point now, size_t searched = 0) {
        if (c->closing || c->body || c->unread() == 0) return true;
        if ((c->head = c->headLength(searched)) > 0) return startRequest(c, now);
        if (c->unread() > limits_.maxHeadBytes)
            refuse(*c, "431 Request Header Fields Too Large", counters_.headTooLarge,
                   "request head over " + std::to_string(limits_.maxHeadBytes) + " bytes");
        return true;
    }

    // Reads what arrived on a watched connection. True while it stays watched; false
    // once it went to a worker or was closed (`c` is then empty).
    bool receive(std::unique_ptr<Connection>& c, Clock::time_point now) {
        char block[kReceiveBlock];
        // A body may bring much at once: a few blocks a turn, then the others' turn.
        for (int turn = 0; turn < 16; ++turn) {
            if (c->closing) {
                ssize_t n = ::recv(c->fd, block, sizeof block, MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
                if (n > 0 && (c->dropped += size_t(n)) <= kLingerBytes) continue;
                c.reset();
                return false;
            }
            size_t room = sizeof block;
            const size_t before = c->unread();
            if (!c->body) room = std::min(room, limits_.maxHeadBytes + 1 - std::min(before, limits_.maxHeadBytes));
            ssize_t n = ::recv(c->fd, block, room, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
            if (n <= 0) {
                c.reset();  // closed by the client (or broken)
                return false;
            }
            if (c->body) {
                if (!takeBody(c, block, size_t(n), now)) return false;
                continue;
            }
            if (before == 0) c->headStarted = now;
            c->buffer.append(block, size_t(n));
            if (!advance(c, now, before)) return false;
            if (c->unread() > 0 && !c->body && !c->closing) return true;  // a head still arriving
        }
        return true;
    }

    // Closes watched connections past their time.
    void expire(std::unique_ptr<Connection>& c, Clock::time_point now) {
        if (now < deadlineOf(*c)) return;
        if (c->closing) {
            c.reset();
        } else if (c->body) {
            refuse(*c, "408 Request Timeout", counters_.readTimedOut, "request body stalled or too slow");
        } else if (c->unread() == 0) {
            ++counters_.idleClosed;
            c.reset();
        } else {
            refuse(*c, "408 Request Timeout", counters_.headTimedOut,
                   "request head not complete within " + secondsText(limits_.headSeconds) + " s");
        }
    }

    void watch() {
        std::vector<std::unique_ptr<Connection>> watched;
        std::vector<pollfd> fds;
        for (;;) {
            const size_t known = watched.size();
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                for (auto& c : incoming_) watched.push_back(std::move(c));
                incoming_.clear();
            }
            // A connection that came back with (some of) the next request already in goes
            // on at once.
            auto now = Clock::now();
            for (size_t i = known; i < watched.size(); ++i) advance(watched[i], now);
            // Past the limit, a closing connection or else the one that waited longest
            // makes room.
            auto sooner = [](const Connection& a, const Connection& b) {
                return a.closing != b.closing ? a.closing : a.waitingSince < b.waitingSince;
            };
            while (open_.load() > limits_.maxConnections) {
                auto oldest = watched.end();
                for (auto it = watched.begin(); it != watched.end(); ++it)
                    if (*it && (oldest == watched.end() || sooner(**it, **oldest))) oldest = it;
                if (oldest == watched.end()) break;
                if (!(*oldest)->closing) ++counters_.evicted;
                oldest->reset();
            }
            watched.erase(std::remove(watched.begin(), watched.end(), nullptr), watched.end());

            now = Clock::now();
            int timeout = -1;
            fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
            for (const auto& c : watched) {
                fds.push_back(pollfd{c->fd, POLLIN, 0});
                int ms = millisecondsUntil(deadlineOf(*c), now);
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            }
            int r = ::poll(fds.data(), fds.size(), timeout);
            if (r < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                ssize_t ignored = ::read(wakeFd_, &count, sizeof count);
                (void)ignored;
            }
            now = Clock::now();
            for (size_t i = 0; i < watched.size(); ++i) {
                auto& c = watched[i];
                if (fds[i + 1].revents & (POLLIN | POLLERR | POLLHUP)) {
                    if (!receive(c, now)) continue;
                }
                expire(c, now);
            }
            watched.erase(std::remove(watched.begin(), watched.end(), nullptr), watched.end());
        }
        // Stopping: the watched connections close.
    }

    void work() {
        for (;;) {
            std::unique_ptr<Connection> c;
            {
                std::unique_lock lock(mutex_);
                ready_cv_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
                if (stopping_) return;
                c = std::move(ready_.front());
                ready_.pop_front();
                serving_.insert(c->fd);
            }
            const Outcome outcome = serve(*c);
            {
                std::lock_guard lock(mutex_);
                serving_.erase(c->fd);
            }
            if (outcome == Outcome::Broken) {
                c.reset();
                continue;
            }
            if (outcome == Outcome::Ends) linger(*c);
            toWatch(std::move(c));
        }
    }

    enum class Outcome { Open, Ends, Broken };

    // Serves the request received whole: whether the connection stays open, was answered
    // for the last time, or broke (the client went, or an answer could not be written).
    Outcome serve(Connection& c) {
        ConnectionStream stream(c, limits_);
        const bool last = c.requests + 1 >= limits_.maxRequests;
        bool closed = false;
        current_ = &c;
        const bool ok = server_.serveOne(stream, last, closed);
        current_ = nullptr;
        ++c.requests;
        ++counters_.served;
        if (!ok || stream.failed()) return Outcome::Broken;
        if (closed || last || c.closeAfter) return Outcome::Ends;
        c.nextRequest();
        c.waitingSince = Clock::now();
        c.headStarted = c.waitingSince;
        return Outcome::Open;
    }

    HttpFront& server_;
    const ConnectionLimits& limits_;
    FrontCounters& counters_;
    int wakeFd_ = -1;
    const std::atomic<size_t>& open_;

    std::mutex mutex_;
    std::condition_variable ready_cv_;
    bool stopping_ = false;
    std::deque<std::unique_ptr<Connection>> incoming_;  // new or served, for the watch
    std::deque<std::unique_ptr<Connection>> ready_;     // requests in, for the workers
    std::set<int> serving_;

    std::thread watcher_;
    std::vector<std::thread> workers_;
};

// cpp-httplib asks for a task queue when it starts listening and shuts it down when it
// stops: the front lives that long. Each accepted socket is handed over at once.
class HttpFront::FrontQueue : public httplib::TaskQueue {
public:
    explicit FrontQueue(HttpFront& server) : server_(server) {
        auto front = std::make_shared<Front>(server);
        std::lock_guard lock(server_.frontMutex_);
        server_.front_ = std::move(front);
    }
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {
        std::shared_ptr<Front> front;
        {
            std::lock_guard lock(server_.frontMutex_);
            front = std::move(server_.front_);
        }
        if (front) front->stop();
    }

private:
    HttpFront& server_;
};

// ---- the server ------------------------------------------------------------------------------

int openUnnamedFile(const std::string& folder) {
    std::string where = folder;
    if (where.empty()) {
        std::error_code ec;
        where = std::filesystem::temp_directory_path(ec).string();
        if (ec) where = "/tmp";
    }
    int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string path = where + "/body-XXXXXX";
    fd = ::mkstemp(path.data());
    if (fd >= 0) {
        ::unlink(path.c_str());
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return fd;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

HttpFront::HttpFront(size_t workers, ConnectionLimits limits) : workers_(workers), limits_(limits) {
    new_task_queue = [this] { return new FrontQueue(*this); };
    // SO_REUSEADDR only (cpp-httplib also sets SO_REUSEPORT, which lets a second server
    // listen on a port already served and take half of its calls): a restart binds at once,
    // a second server on the same port fails.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    set_payload_max_length(limits_.maxBodyBytes);
    set_keep_alive_max_count(limits_.maxRequests);
    set_keep_alive_timeout(std::max<time_t>(1, time_t(limits_.idleSeconds)));

    // A body announced past the budget comes here unread (the watch did not take it): it
    // is refused, and its connection closed after the answer.
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        auto length = contentLength(req);
        if (!expectsBody(req.method) || !length || *length <= limits_.maxBodyBytes) return HandlerResponse::Unhandled;
        if (current_) current_->closeAfter = true;
        ++counters_.bodyTooLarge;
        logLine("request refused: body of " + req.get_header_value("Content-Length") + " bytes announced");
        res.status = 413;
        return HandlerResponse::Handled;
    });
    httplib::Server::set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (current_ && current_->closeAfter) res.set_header("Connection", "close");
        if (errorHandler_) errorHandler_(req, res);
    });
}

HttpFront::~HttpFront() {
    std::shared_ptr<Front> front;
    {
        std::lock_guard lock(frontMutex_);
        front = std::move(front_);
    }
    if (front) front->stop();
}

void HttpFront::setErrorHandler(std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    errorHandler_ = std::move(handler);
}

void HttpFront::closeAfterAnswer() {
    if (current_) current_->closeAfter = true;
}

void HttpFront::setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

void HttpFront::logLine(const std::string& line) const {
    if (log_) log_(line);
}

size_t HttpFront::openConnections() const { return open_.count.load(); }

bool HttpFront::waitUntilNoConnection(double seconds) const {
    std::unique_lock lock(open_.mutex);
    return open_.closed.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return open_.count == 0; });
}

bool HttpFront::widenBacklog() { return svr_sock_ != INVALID_SOCKET && ::listen(svr_sock_, 512) == 0; }

bool HttpFront::process_and_close_socket(socket_t sock) {
    std::shared_ptr<Front> front;
    {
        std::lock_guard lock(frontMutex_);
        front = front_;
    }
    if (!front) {
        ::close(sock);
        return false;
    }
    front->adopt(sock);
    return true;
}

bool HttpFront::serveOne(httplib::Stream& stream, bool lastRequest, bool& closed) {
    return process_request(stream, lastRequest, closed, nullptr);
}

}  // namespace standin
