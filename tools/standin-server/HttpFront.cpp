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
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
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

// A last answer on a connection about to be closed; nobody waits for it to go out.
void answerAndForget(int fd, std::string_view statusLine) {
    std::string text = std::string("HTTP/1.1 ") + std::string(statusLine) +
                       "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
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

// ---- a connection ----------------------------------------------------------------------

struct HttpFront::Connection {
    Connection(int socket, std::atomic<size_t>& open) : fd(socket), open_(open) { ++open_; }
    ~Connection() {
        ::close(fd);
        --open_;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    size_t unread() const { return buffer.size() - readAt; }
    void compact() {
        buffer.erase(0, readAt);
        readAt = 0;
    }
    // The length of the complete head at the start of the unread bytes; 0 while it is
    // not all in. `from`: unread bytes already searched.
    size_t headLength(size_t from = 0) const {
        size_t start = readAt + (from > 3 ? from - 3 : 0);
        size_t end = buffer.find("\r\n\r\n", start);
        return end == std::string::npos ? 0 : end + 4 - readAt;
    }

    const int fd;
    std::string buffer;  // received, and from readAt on not yet read by a request
    size_t readAt = 0;
    Clock::time_point waitingSince;  // since it last waited for a request
    Clock::time_point headStarted;   // the first byte of the head now arriving
    size_t head = 0;                 // the head length of the request being served
    size_t requests = 0;
    bool closeAfter = false;  // the answer being written ends the connection
    bool overBudget = false;
    bool timedOut = false;
    bool closing = false;  // answered for the last time; dropping what still comes
    Clock::time_point closeBy;
    size_t dropped = 0;

private:
    std::atomic<size_t>& open_;
};

thread_local HttpFront::Connection* HttpFront::current_ = nullptr;

// ---- the stream one request is read from and answered on ---------------------------------

class HttpFront::ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(Connection& c, const ConnectionLimits& limits)
        : c_(c),
          limits_(limits),
          budget_(c.head + limits.maxBodyBytes + limits.maxBodyBytes / 64 + 4096),
          bodyDeadline_(Clock::now() + span(limits.bodySeconds)) {}

    bool failed() const { return failed_; }

    bool is_readable() const override {
        return c_.unread() > 0 || waitFor(c_.fd, POLLIN, Clock::now() + span(limits_.readSeconds));
    }
    bool is_writable() const override {
        return !failed_ && waitFor(c_.fd, POLLOUT, Clock::now() + span(limits_.writeSeconds));
    }

    ssize_t read(char* ptr, size_t size) override {
        if (size == 0) return 0;
        if (consumed_ >= budget_) {
            // The request brings more than its budget: it is not read any further.
            c_.overBudget = true;
            return -1;
        }
        size = std::min(size, budget_ - consumed_);
        if (c_.unread() == 0) {
            if (failed_) return -1;
            c_.buffer.clear();
            c_.readAt = 0;
            const auto deadline = std::min(Clock::now() + span(limits_.readSeconds), bodyDeadline_);
            for (;;) {
                if (!waitFor(c_.fd, POLLIN, deadline)) {
                    c_.timedOut = true;
                    failed_ = true;
                    return -1;
                }
                ssize_t n;
                if (size >= kReceiveBlock) {
                    // Large reads (bodies) go straight to the caller.
                    n = ::recv(c_.fd, ptr, size, MSG_DONTWAIT);
                    if (n > 0) {
                        consumed_ += size_t(n);
                        return n;
                    }
                } else {
                    c_.buffer.resize(kReceiveBlock);
                    n = ::recv(c_.fd, c_.buffer.data(), kReceiveBlock, MSG_DONTWAIT);
                    c_.buffer.resize(n > 0 ? size_t(n) : 0);
                    if (n > 0) break;
                }
                if (n == 0) {
                    failed_ = true;  // the client closed its side
                    return 0;
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    failed_ = true;
                    return -1;
                }
            }
        }
        size_t n = std::min(size, c_.unread());
        std::memcpy(ptr, c_.buffer.data() + c_.readAt, n);
        c_.readAt += n;
        consumed_ += n;
        return ssize_t(n);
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
    const size_t budget_;  // bytes this request may bring: its head, the body, chunk framing
    const Clock::time_point bodyDeadline_;
    size_t consumed_ = 0;
    bool failed_ = false;
};

// ---- the watch and the workers -------------------------------------------------------------

class HttpFront::Front {
public:
    explicit Front(HttpFront& server) : server_(server), limits_(server.limits_), counters_(server.counters_) {
        wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        watcher_ = std::thread([this] { watch(); });
        for (size_t i = 0; i < std::max<size_t>(1, server.workers_); ++i) workers_.emplace_back([this] { work(); });
    }
    ~Front() { stop(); }
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    size_t open() const { return open_.load(); }

    // Takes a newly accepted socket (on the accepting thread; never blocks).
    void adopt(int fd) {
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // small answers go out at once
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ++counters_.accepted;
        auto c = std::make_unique<Connection>(fd, open_);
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

    // When a watched connection is due: its idle time, its head's time or its last moments
    // are up.
    Clock::time_point deadlineOf(const Connection& c) const {
        if (c.closing) return c.closeBy;
        return c.unread() == 0 ? c.waitingSince + span(limits_.idleSeconds) : c.headStarted + span(limits_.headSeconds);
    }

    // Ends a connection that was answered for the last time (see kLingerSeconds).
    static void linger(Connection& c) {
        ::shutdown(c.fd, SHUT_WR);
        c.closing = true;
        c.closeBy = Clock::now() + span(kLingerSeconds);
        c.buffer.clear();
        c.readAt = 0;
    }

    // Reads what arrived on a watched connection. True while it stays watched; false
    // once it went to a worker or was closed (`c` is then empty).
    bool receive(std::unique_ptr<Connection>& c, Clock::time_point now) {
        char block[kReceiveBlock];
        if (c->closing) {
            ssize_t n = ::recv(c->fd, block, sizeof block, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
            if (n > 0 && (c->dropped += size_t(n)) <= kLingerBytes) return true;
            c.reset();
            return false;
        }
        const size_t before = c->unread();
        size_t room = limits_.maxHeadBytes + 1 - std::min(before, limits_.maxHeadBytes);
        ssize_t n = ::recv(c->fd, block, std::min(room, sizeof block), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
        if (n <= 0) {
            c.reset();  // closed by the client (or broken)
            return false;
        }
        if (before == 0) c->headStarted = now;
        c->buffer.append(block, size_t(n));
        if ((c->head = c->headLength(before)) > 0) {
            toWorkers(std::move(c));
            return false;
        }
        if (c->unread() > limits_.maxHeadBytes) {
            ++counters_.headTooLarge;
            server_.logLine("connection closed: request head over " + std::to_string(limits_.maxHeadBytes) + " bytes");
            answerAndForget(c->fd, "431 Request Header Fields Too Large");
            linger(*c);
        }
        return true;
    }

    // Closes watched connections past their time.
    void expire(std::unique_ptr<Connection>& c, Clock::time_point now) {
        if (now < deadlineOf(*c)) return;
        if (c->closing) {
            c.reset();
        } else if (c->unread() == 0) {
            ++counters_.idleClosed;
            c.reset();
        } else {
            ++counters_.headTimedOut;
            server_.logLine("connection closed: request head not complete within " +
                            secondsText(limits_.headSeconds) + " s");
            answerAndForget(c->fd, "408 Request Timeout");
            linger(*c);
        }
    }

    void watch() {
        std::vector<std::unique_ptr<Connection>> watched;
        std::vector<pollfd> fds;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                for (auto& c : incoming_) watched.push_back(std::move(c));
                incoming_.clear();
            }
            // A connection that came back with the next request already in goes on at once.
            for (auto& c : watched) {
                if (c && !c->closing && c->unread() > 0 && (c->head = c->headLength()) > 0) toWorkers(std::move(c));
            }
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

            auto now = Clock::now();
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

    // Serves the request whose head is in: whether the connection stays open, was answered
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
        if (c.overBudget) {
            ++counters_.bodyTooLarge;
            server_.logLine("connection closed: request body over " + std::to_string(limits_.maxBodyBytes) + " bytes");
        }
        if (c.timedOut) {
            ++counters_.readTimedOut;
            server_.logLine("connection closed: request body stalled or too slow");
        }
        if (!ok || stream.failed()) return c.overBudget || c.timedOut ? Outcome::Ends : Outcome::Broken;
        if (closed || last || c.closeAfter || c.overBudget || c.timedOut) return Outcome::Ends;
        c.compact();
        c.waitingSince = Clock::now();
        c.headStarted = c.waitingSince;
        return Outcome::Open;
    }

    HttpFront& server_;
    const ConnectionLimits& limits_;
    FrontCounters& counters_;
    int wakeFd_ = -1;
    std::atomic<size_t> open_{0};

    std::mutex mutex_;
    std::condition_variable ready_cv_;
    bool stopping_ = false;
    std::deque<std::unique_ptr<Connection>> incoming_;  // new or served, for the watch
    std::deque<std::unique_ptr<Connection>> ready_;     // heads in, for the workers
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

HttpFront::HttpFront(size_t workers, ConnectionLimits limits) : workers_(workers), limits_(limits) {
    new_task_queue = [this] { return new FrontQueue(*this); };
    set_payload_max_length(limits_.maxBodyBytes);
    set_keep_alive_max_count(limits_.maxRequests);
    set_keep_alive_timeout(std::max<time_t>(1, time_t(limits_.idleSeconds)));

    // A body past the budget is refused before it is read when its length is announced;
    // a body that a request without one brings anyway ends the connection after the answer.
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        auto length = contentLength(req);
        const bool announced = (length && *length > 0) || req.has_header("Transfer-Encoding");
        if (!expectsBody(req.method)) {
            if (announced && current_) current_->closeAfter = true;
            return HandlerResponse::Unhandled;
        }
        if (length && *length > limits_.maxBodyBytes) {
            if (current_) current_->closeAfter = true;
            ++counters_.bodyTooLarge;
            logLine("request refused: body of " + req.get_header_value("Content-Length") + " bytes announced");
            res.status = 413;
            return HandlerResponse::Handled;
        }
        return HandlerResponse::Unhandled;
    });
    set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response&) {
        auto length = contentLength(req);
        if (length && *length > limits_.maxBodyBytes) {
            if (current_) current_->closeAfter = true;
            ++counters_.bodyTooLarge;
            return 413;
        }
        return 100;
    });
    httplib::Server::set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (current_ && current_->overBudget) res.status = 413;
        if (current_ && current_->timedOut) res.status = 408;
        if (current_ && (current_->overBudget || current_->timedOut || current_->closeAfter))
            res.set_header("Connection", "close");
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

void HttpFront::setLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

void HttpFront::logLine(const std::string& line) const {
    if (log_) log_(line);
}

size_t HttpFront::openConnections() const {
    std::lock_guard lock(frontMutex_);
    return front_ ? front_->open() : 0;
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
