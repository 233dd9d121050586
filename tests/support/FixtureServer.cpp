#include "tests/support/FixtureServer.h"

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "tests/support/RawClient.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestEnv.h"

namespace kit::test {

namespace {

// The path of the request waitUntilNoConnection sends through the backlog.
constexpr const char* kProbePath = "/.fixture-server/backlog-probe";

bool sameText(std::string_view a, std::string_view b, bool ignoreCase) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (ignoreCase) {
            if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        }
        if (x != y) return false;
    }
    return true;
}

std::string find(const HttpFields& fields, std::string_view name, bool ignoreCase) {
    for (const auto& [n, v] : fields) {
        if (sameText(n, name, ignoreCase)) return v;
    }
    return {};
}

// Ends every connection the server in this process accepted on `port`: a worker that
// waits on an idle keep-alive connection sees it end at once instead of waiting out the
// keep-alive time. The server's own sockets are those whose local end is the port and
// that have a peer (the listening socket has none, the clients' ends have other ports).
void endConnections(int port) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (!end || *end || end == entry->d_name || fd == own) continue;
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
        int localPort = local.ss_family == AF_INET    ? ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port)
                        : local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port)
                                                      : -1;
        if (localPort != port) continue;
        if (getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
        shutdown(int(fd), SHUT_RDWR);
    }
    closedir(dir);
}

}  // namespace

// --- records and replies ------------------------------------------------------------

std::string RecordedRequest::header(std::string_view name) const { return find(headers, name, true); }

bool RecordedRequest::hasHeader(std::string_view name) const {
    for (const auto& h : headers) {
        if (sameText(h.first, name, true)) return true;
    }
    return false;
}

std::string RecordedRequest::param(std::string_view name) const { return find(queryParams, name, false); }

std::string RecordedRequest::field(std::string_view name) const {
    for (const auto& [n, v] : form) {
        if (n == name) return v;
    }
    for (const auto& p : parts) {
        if (p.name == name && p.fileName.empty()) return p.data;
    }
    return {};
}

const RecordedPart* RecordedRequest::part(std::string_view name) const {
    for (const auto& p : parts) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

Json RecordedRequest::json() const {
    auto parsed = parseJson(body);
    return parsed ? *parsed : Json();
}

CannedReply CannedReply::json(const Json& value, int status) {
    CannedReply r;
    r.status = status;
    r.body = toJsonText(value);
    r.contentType = "application/json";
    return r;
}

CannedReply CannedReply::text(std::string body, std::string contentType, int status) {
    CannedReply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

CannedReply CannedReply::dropped() {
    CannedReply r;
    r.drop = true;
    return r;
}

// --- server -------------------------------------------------------------------------

namespace {

// The server's workers, counting the connections they serve: a connection is served
// from its acceptance until the client closes it (or it stays idle past the keep-alive
// time).
class CountingPool : public httplib::TaskQueue {
public:
    CountingPool(std::mutex& mutex, std::condition_variable& changed, int& serving)
        : pool_(32), mutex_(mutex), changed_(changed), serving_(serving) {}
    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            ++serving_;
        }
        pool_.enqueue([this, fn = std::move(fn)] {
            fn();
            {
                std::lock_guard lock(mutex_);
                --serving_;
            }
            changed_.notify_all();
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
    std::mutex& mutex_;
    std::condition_variable& changed_;
    int& serving_;
};

}  // namespace

struct FixtureServer::Impl {
    Options options;
    std::unique_ptr<TempDir> certFolder;
    TestCertificates certificates;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = -1;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;  // a request was recorded, a connection ended, or stopping
    bool stopping = false;
    uint64_t delaysCut = 0;  // times the replies on their delay were let go at once
    int serving = 0;  // connections accepted and not yet ended
    uint64_t probes = 0;  // requests of waitUntilNoConnection that came through
    std::vector<RecordedRequest> recorded;
    std::map<std::pair<std::string, std::string>, std::deque<CannedReply>> once;
    std::map<std::pair<std::string, std::string>, Handler> handlers;
    std::map<std::pair<std::string, std::string>, CannedReply> lasting;

    // Records the request and picks its reply (for the method, then for "*") in one step:
    // a reply registered once a test saw the request recorded is for a later request,
    // never for this one.
    std::optional<CannedReply> recordAndChoose(const RecordedRequest& rq) {
        Handler handler;
        std::optional<CannedReply> chosen;
        {
            std::lock_guard lock(mutex);
            recorded.push_back(rq);
            chosen = pick(rq, handler);
        }
        changed.notify_all();
        if (chosen || !handler) return chosen;
        return handler(rq);
    }
    // The oldest unused once-reply, else the handler (into `handler`), else the lasting
    // reply. Called with the mutex held.
    std::optional<CannedReply> pick(const RecordedRequest& rq, Handler& handler) {
        for (const std::string& m : {rq.method, std::string("*")}) {
            auto it = once.find({m, rq.path});
            if (it != once.end() && !it->second.empty()) {
                CannedReply r = std::move(it->second.front());
                it->second.pop_front();
                return r;
            }
        }
        for (const std::string& m : {rq.method, std::string("*")}) {
            if (auto it = handlers.find({m, rq.path}); it != handlers.end()) {
                handler = it->second;
                break;
            }
        }
        if (handler) return std::nullopt;
        for (const std::string& m : {rq.method, std::string("*")}) {
            if (auto it = lasting.find({m, rq.path}); it != lasting.end()) return it->second;
        }
        return std::nullopt;
    }

    void serve(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
        if (req.path == kProbePath) {  // not a client's: counted, not recorded
            {
                std::lock_guard lock(mutex);
                ++probes;
            }
            changed.notify_all();
            res.status = 204;
            return;
        }
        RecordedRequest rq;
        rq.method = req.method;
        rq.path = req.path;
        if (auto q = req.target.find('?'); q != std::string::npos) rq.query = req.target.substr(q + 1);
        rq.queryParams = formDecode(rq.query);
        for (const auto& [n, v] : req.headers) rq.headers.emplace_back(n, v);
        rq.contentType = req.get_header_value("Content-Type");
        rq.remotePort = req.remote_port;
        if (reader) {
            if (req.is_multipart_form_data()) {
                (*reader)(
                    [&](const httplib::MultipartFormData& part) {
                        rq.parts.push_back({part.name, part.filename, part.content_type, {}});
                        return true;
                    },
                    [&](const char* data, size_t size) {
                        if (!rq.parts.empty()) rq.parts.back().data.append(data, size);
                        return true;
                    });
            } else {
                (*reader)([&](const char* data, size_t size) {
                    rq.body.append(data, size);
                    return true;
                });
            }
        }
        std::string type = rq.contentType.substr(0, rq.contentType.find(';'));
        if (type == "application/x-www-form-urlencoded") rq.form = formDecode(rq.body);

        // Replies go out uncompressed: compressing them (cpp-httplib would, for a client
        // that accepts it) only costs time here.
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");

        std::optional<CannedReply> reply = recordAndChoose(rq);
        if (!reply) {
            res.status = 404;
            res.set_content("{\"error\":\"no canned reply for " + rq.method + " " + rq.path + "\"}",
                            "application/json");
            return;
        }
        if (reply->hold) reply->hold();
        if (reply->delay > 0) {
            std::unique_lock lock(mutex);
            const uint64_t cut = delaysCut;
            changed.wait_for(lock, std::chrono::duration<double>(reply->delay),
                             [&] { return stopping || delaysCut != cut; });
        }
        res.status = reply->status;
        for (const auto& [n, v] : reply->headers) res.set_header(n, v);
        if (reply->drop) {
            // Headers promise a body that never comes: the client sees the connection
            // close in the middle of the reply.
            res.set_content_provider(
                1024, reply->contentType, [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (reply->chunked) {
            auto body = std::make_shared<std::string>(std::move(reply->body));
            res.set_chunked_content_provider(reply->contentType, [body](size_t offset, httplib::DataSink& sink) {
                constexpr size_t kPiece = 64 * 1024;
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                return sink.write(body->data() + offset, std::min(kPiece, body->size() - offset));
            });
            return;
        }
        res.set_content(reply->body, reply->contentType);
    }
};

FixtureServer::FixtureServer() : FixtureServer(Options{}) {}

FixtureServer::FixtureServer(Options options) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.options = std::move(options);
    if (d.options.tls) {
        d.certFolder = std::make_unique<TempDir>();
        d.certificates = makeTestCertificates(d.certFolder->path().string(), d.options.certificateHosts, "fixture");
        if (d.certificates.caCertFile.empty()) return;
        d.server = std::make_unique<httplib::SSLServer>(d.certificates.serverCertFile.c_str(),
                                                        d.certificates.serverKeyFile.c_str());
    } else {
        d.server = std::make_unique<httplib::Server>();
    }
    if (!d.server->is_valid()) {
        d.server.reset();
        return;
    }
    // Keep-alive connections hold a worker each: allow plenty of them, and let a
    // connection serve any number of requests.
    d.server->new_task_queue = [&d] { return new CountingPool(d.mutex, d.changed, d.serving); };
    d.server->set_keep_alive_max_count(1000000);
    // An idle keep-alive connection holds a worker that looks for the next request
    // every few milliseconds; let it go after a second. (At shutdown the server's open
    // connections are ended at once, see the destructor.)
    d.server->set_keep_alive_timeout(d.options.keepAliveSeconds);
    d.server->set_tcp_nodelay(true);  // headers and body go out in separate writes
    d.server->set_payload_max_length(64u << 20);

    auto plain = [&d](const httplib::Request& req, httplib::Response& res) { d.serve(req, res, nullptr); };
    auto withBody = [&d](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        d.serve(req, res, &reader);
    };
    d.server->Get(".*", plain);
    d.server->Post(".*", withBody);
    d.server->Put(".*", withBody);
    d.server->Patch(".*", withBody);
    d.server->Delete(".*", withBody);

    d.port = d.server->bind_to_any_port("127.0.0.1");
    if (d.port <= 0) {
        d.server.reset();
        return;
    }
    d.thread = std::thread([&d] { d.server->listen_after_bind(); });
    // stop() only reaches a server that is already running.
    const double deadline = kit::Clock::realNow() + kRealWaitSeconds;
    while (!d.server->is_running() && kit::Clock::realNow() < deadline) std::this_thread::yield();
}

FixtureServer::~FixtureServer() {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        d.stopping = true;
    }
    d.changed.notify_all();
    if (d.server) {
        // No new connection after this; the open ones (clients keep them alive) end now
        // rather than at the end of their keep-alive time, which the server's stop waits
        // for.
        d.server->stop();
        endConnections(d.port);
    }
    if (d.thread.joinable()) d.thread.join();
}

bool FixtureServer::isRunning() const { return impl_->server != nullptr; }

int FixtureServer::port() const { return impl_->port; }

std::string FixtureServer::baseUrl() const {
    return std::string(impl_->options.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

std::string FixtureServer::url(std::string_view path) const {
    std::string p(path);
    if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
    return baseUrl() + p;
}

std::string FixtureServer::caFile() const { return impl_->certificates.caCertFile; }

void FixtureServer::reply(const std::string& method, const std::string& path, CannedReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->lasting[{method, path}] = std::move(reply);
}

void FixtureServer::replyOnce(const std::string& method, const std::string& path, CannedReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->once[{method, path}].push_back(std::move(reply));
}

void FixtureServer::handle(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers[{method, path}] = std::move(handler);
}

void FixtureServer::cutDelays() {
    {
        std::lock_guard lock(impl_->mutex);
        ++impl_->delaysCut;
    }
    impl_->changed.notify_all();
}

void FixtureServer::forgetReplies() {
    std::lock_guard lock(impl_->mutex);
    impl_->once.clear();
    impl_->handlers.clear();
    impl_->lasting.clear();
}

std::vector<RecordedRequest> FixtureServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

std::vector<RecordedRequest> FixtureServer::requests(std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->recorded) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

size_t FixtureServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.size();
}

RecordedRequest FixtureServer::lastRequest() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.empty() ? RecordedRequest{} : impl_->recorded.back();
}

void FixtureServer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

bool FixtureServer::waitUntilNoConnection(double timeoutSeconds) const {
    const double deadline = kit::Clock::realNow() + timeoutSeconds;
    auto left = [&] { return std::chrono::duration<double>(std::max(0.0, deadline - kit::Clock::realNow())); };
    // A connection a client opened may still wait in the listening socket's backlog, not
    // yet accepted and so not yet counted. The backlog is taken in order: once a request
    // of our own, sent on a connection opened now, has come through, every earlier
    // connection was accepted and counted.
    if (!impl_->options.tls) {
        uint64_t before;
        {
            std::lock_guard lock(impl_->mutex);
            before = impl_->probes;
        }
        RawClient probe(impl_->port);
        if (probe.connected() && probe.send(std::string("GET ") + kProbePath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                            "Connection: close\r\n\r\n")) {
            std::unique_lock lock(impl_->mutex);
            impl_->changed.wait_for(lock, left(), [&] { return impl_->probes > before || impl_->stopping; });
        }
    }
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, left(), [&] { return impl_->serving == 0; });
}

bool FixtureServer::waitForRequests(size_t count, double timeoutSeconds) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                   [&] { return impl_->recorded.size() >= count; });
}

}  // namespace kit::test
