#include "platform/net/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Url.h"

namespace kit {

struct HttpCall::State {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    std::weak_ptr<HttpClient::Impl> client;
    uint64_t id = 0;
};

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Header lines are built from caller texts: a line break inside a name or value would
// start a header (or a request) of its own, so line breaks never reach the wire.
std::string headerSafe(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c != '\r' && c != '\n' && c != '\0') out += c;
    }
    return out;
}

bool isJsonContentType(const std::string& contentType) {
    std::string type = lower(trim(std::string_view(contentType).substr(0, contentType.find(';'))));
    return type == "application/json" || type == "text/json" || type == "text/javascript" ||
           type == "text/html" || type == "text/plain";
}

const char* statusText(long status) {
    switch (status) {
        case 400: return "bad request";
        case 401: return "unauthorized";
        case 403: return "forbidden";
        case 404: return "not found";
        case 405: return "method not allowed";
        case 408: return "request timeout";
        case 413: return "payload too large";
        case 429: return "too many requests";
        case 500: return "internal server error";
        case 502: return "bad gateway";
        case 503: return "service unavailable";
        case 504: return "gateway timeout";
        default: break;
    }
    if (status >= 500) return "server error";
    if (status >= 400) return "client error";
    if (status >= 300) return "redirection";
    return "unexpected status";
}

std::once_flag g_curlInit;

// A file region sent as a multipart part, read piece by piece while curl sends.
struct FileSource {
    int fd = -1;
    uint64_t offset = 0;
    uint64_t length = 0;
    uint64_t pos = 0;
    bool failed = false;
    std::string path;

    ~FileSource() {
        if (fd >= 0) ::close(fd);
    }

    static size_t read(char* buffer, size_t size, size_t items, void* arg) {
        auto* self = static_cast<FileSource*>(arg);
        size_t want = size * items;
        uint64_t left = self->length - self->pos;
        if (left == 0) return 0;
        if (want > left) want = size_t(left);
        ssize_t got;
        do {
            got = ::pread(self->fd, buffer, want, off_t(self->offset + self->pos));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {  // read error, or the file became shorter than promised
            self->failed = true;
            return CURL_READFUNC_ABORT;
        }
        self->pos += uint64_t(got);
        return size_t(got);
    }

    static int seek(void* arg, curl_off_t offset, int origin) {
        auto* self = static_cast<FileSource*>(arg);
        if (origin != SEEK_SET || offset < 0 || uint64_t(offset) > self->length) return CURL_SEEKFUNC_FAIL;
        self->pos = uint64_t(offset);
        return CURL_SEEKFUNC_OK;
    }
};

// The main loop's present stretch of work for the HTTP client: actions that follow each
// other closely (the loop did nothing else between them) make one stretch.
struct Stretch {
    double since = -1, until = -1;  // Clock::realNow()
    void begin() {
        const double now = Clock::realNow();
        if (now - until > 0.002) since = now;
    }
    // A paused call going on after its wait begins a stretch of its own.
    void restart() { since = Clock::realNow(); }
    void end() { until = Clock::realNow(); }
    double length() const { return Clock::realNow() - since; }
};

struct Transfer {
    uint64_t id = 0;
    std::shared_ptr<HttpCall::State> state;
    HttpRequest request;
    std::string url;
    std::string caFile;
    HttpClient::Completion completion;
    dispatch::Queue* queue = nullptr;
    // Held while an asynchronous call is under way: its completion comes back.
    RunLoop::Activity activity;

    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    std::vector<std::unique_ptr<FileSource>> files;
    HttpResponse response;
    bool wantJson = false;       // the body is to be parsed as JSON (see interpret)
    bool tooLarge = false;       // the body passed the call's maxReplyBytes
    std::string refusedRedirect;  // the address of a redirect the policy refused
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    // A call the main loop drives takes in a body while the loop's stretch of HTTP work
    // is shorter than `slice` seconds; past it the call pauses, and `pauseForATurn` has it
    // go on once the loop has turned (null for a waiting call, whose thread waits for
    // nothing else).
    const Stretch* stretch = nullptr;
    double slice = 0;
    double tookPieceIn = -2;  // the stretch (its `since`) that took in a piece of the body
    std::function<void(Transfer&)> pauseForATurn;

    ~Transfer() {
        if (mime) curl_mime_free(mime);
        if (headers) curl_slist_free_all(headers);
    }

    static size_t onBody(char* data, size_t size, size_t items, void* arg) {
        auto* self = static_cast<Transfer*>(arg);
        const size_t n = size * items;
        const uint64_t cap = self->request.maxReplyBytes;
        if (cap && self->response.body.size() + n > cap) {
            self->tooLarge = true;
            return 0;  // stops the transfer: nothing more is read or kept
        }
        if (self->pauseForATurn) {
            // One piece at least each stretch, so that the call goes on whatever the slice.
            if (self->tookPieceIn == self->stretch->since && self->stretch->length() > self->slice) {
                self->pauseForATurn(*self);
                return CURL_WRITEFUNC_PAUSE;  // this piece comes again when the call goes on
            }
            self->tookPieceIn = self->stretch->since;
        }
        // The whole body at once when its length is announced: growing a large body in
        // steps copies all of it again at each step, within one turn of the loop.
        if (self->response.body.empty()) {
            curl_off_t length = -1;
            curl_easy_getinfo(self->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length > 0 && uint64_t(length) <= (cap ? cap : kDefaultMaxReplyBytes))
                self->response.body.reserve(size_t(length));
        }
        self->response.body.append(data, n);
        return n;
    }

    static size_t onHeader(char* data, size_t size, size_t items, void* arg) {
        auto* self = static_cast<Transfer*>(arg);
        std::string_view line(data, size * items);
        if (line.starts_with("HTTP/")) {
            // A new reply (after a redirect or an interim 1xx): only the last one counts.
            self->response.headers.clear();
            return line.size();
        }
        if (trim(line).empty()) {
            // The end of one reply's headers: the moment to refuse a redirect before
            // curl sends the call (with all its headers) to the new address.
            return self->redirectAllowed() ? line.size() : 0;
        }
        auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            self->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                                std::string(trim(line.substr(colon + 1))));
        }
        return line.size();
    }

    // Whether the reply whose headers just ended may be followed under the call's
    // policy. Only SameHost restricts: the target must have the same host as the
    // address just asked, and https stays https.
    bool redirectAllowed() {
        if (request.redirects != RedirectPolicy::SameHost) return true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 300 || status > 399) return true;
        const std::string location = response.header("Location");
        if (location.empty()) return true;  // nothing to follow
        const char* current = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current);
        const std::string target = resolve(current ? current : url, location);
        auto from = Url::parse(current ? current : url);
        auto to = Url::parse(target);
        if (from && to && to->isWeb() && to->host == from->host && !(from->scheme == "https" && to->scheme == "http")) {
            return true;
        }
        refusedRedirect = target.empty() ? location : target;
        return false;
    }

    // `location` taken relative to `base`, as curl would follow it; "" when unusable.
    static std::string resolve(const std::string& base, const std::string& location) {
        CURLU* u = curl_url();
        std::string out;
        char* full = nullptr;
        if (u && curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
            curl_url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) {
            out = full;
        }
        curl_free(full);
        curl_url_cleanup(u);
        return out;
    }

    static CURLcode onSslContext(CURL*, void* sslContext, void* arg) {
        auto* self = static_cast<Transfer*>(arg);
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
        if (!store || X509_STORE_load_file(store, self->caFile.c_str()) != 1) {
            return CURLE_SSL_CACERT_BADFILE;
        }
        return CURLE_OK;
    }
};

}  // namespace

namespace {

// Prepares `t.easy` for the call: address, callbacks, verification, headers and body.
// False (with `problem`) when the call cannot be sent as asked.
bool configure(Transfer& t, std::string& problem) {
    CURL* e = t.easy;
    const HttpRequest& rq = t.request;
    auto address = Url::parse(t.url);
    if (!address || !address->isWeb()) {
        problem = "Unsupported address (only http and https are allowed): " + t.url;
        return false;
    }

    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, rq.redirects == RedirectPolicy::Never ? 0L : 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    if (rq.maxReplyBytes) {
        // Refused before the body is read when the reply announces a larger size.
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(std::min<uint64_t>(rq.maxReplyBytes, INT64_MAX)));
    }
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, rq.compressed ? "" : nullptr);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!t.caFile.empty()) {
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Transfer::onSslContext);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);
    }
    if (rq.timeout > 0) {
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(std::max(1.0, rq.timeout * 1000.0)));
    }

    // Headers: the caller's, in order; then the body's content type unless given.
    const HttpBody& body = rq.body;
    bool hasContentType = false;
    for (const auto& [name, value] : rq.headers) {
        std::string n = headerSafe(name);
        if (n.empty()) continue;
        if (lower(n) == "content-type") {
            if (body.kind == HttpBody::Kind::Multipart) continue;  // the boundary is curl's
            hasContentType = true;
        }
        std::string v = headerSafe(value);
        // "Name;" sends an empty value; "Name:" would remove the header.
        std::string line = v.empty() ? n + ";" : n + ": " + v;
        t.headers = curl_slist_append(t.headers, line.c_str());
    }
    if (!hasContentType && !body.contentType.empty() && body.kind != HttpBody::Kind::Multipart) {
        t.headers = curl_slist_append(t.headers, ("Content-Type: " + headerSafe(body.contentType)).c_str());
    }
    t.headers = curl_slist_append(t.headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);

    // Body.
    if (body.kind == HttpBody::Kind::Multipart) {
        t.mime = curl_mime_init(e);
        for (const MultipartPart& p : body.parts) {
            curl_mimepart* part = curl_mime_addpart(t.mime);
            curl_mime_name(part, p.name.c_str());
            switch (p.source) {
                case MultipartPart::Source::Text:
                    curl_mime_data(part, p.data.data(), p.data.size());
                    break;
                case MultipartPart::Source::Bytes:
                    curl_mime_data(part, p.data.data(), p.data.size());
                    curl_mime_filename(part, p.fileName.c_str());
                    curl_mime_type(part, p.contentType.empty() ? "application/octet-stream" : p.contentType.c_str());
                    break;
                case MultipartPart::Source::FileRegion: {
                    auto src = std::make_unique<FileSource>();
                    src->path = p.path;
                    src->fd = ::open(p.path.c_str(), O_RDONLY | O_CLOEXEC);
                    struct stat st {};
                    if (src->fd < 0 || ::fstat(src->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                        problem = "The file of part \"" + p.name + "\" cannot be read: " + p.path;
                        return false;
                    }
                    uint64_t size = uint64_t(st.st_size);
                    if (p.offset > size) {
                        problem = "The file of part \"" + p.name + "\" ends before offset " +
                                  std::to_string(p.offset) + ": " + p.path;
                        return false;
                    }
                    src->offset = p.offset;
                    src->length = std::min<uint64_t>(p.length, size - p.offset);
                    curl_mime_data_cb(part, curl_off_t(src->length), &FileSource::read, &FileSource::seek, nullptr,
                                      src.get());
                    curl_mime_filename(part, p.fileName.c_str());
                    curl_mime_type(part, p.contentType.empty() ? "application/octet-stream" : p.contentType.c_str());
                    t.files.push_back(std::move(src));
                    break;
                }
            }
        }
    }

    const bool hasBody = body.kind != HttpBody::Kind::None;
    auto setData = [&] {
        if (t.mime) {
            curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
        } else {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.data.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data.data());
        }
    };
    switch (rq.method) {
        case HttpMethod::Get:
            if (hasBody) {
                setData();
                curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "GET");
            } else {
                curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
            }
            break;
        case HttpMethod::Post:
            setData();
            break;
        case HttpMethod::Delete:
            if (hasBody) setData();
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
    }
    return true;
}

// Fills the response of a transfer that ended with `code`: status, and the error the
// call ends with, or whether its body is to be parsed as JSON.
void collect(Transfer& t, CURLcode code, std::atomic<long>& connections) {
    CURL* e = t.easy;
    long connects = 0;
    curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects);
    connections += connects;
    HttpResponse& r = t.response;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &r.status);

    auto fileFailure = std::find_if(t.files.begin(), t.files.end(), [](const auto& f) { return f->failed; });
    if (fileFailure != t.files.end()) {
        r.error = {HttpError::Kind::InvalidRequest, int(code),
                   "The file of a part could not be read while sending: " + (*fileFailure)->path};
    } else if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        r.body.clear();
        r.body.shrink_to_fit();
        r.error = {HttpError::Kind::TooLarge, int(code),
                   "The reply is larger than " + std::to_string(t.request.maxReplyBytes) + " bytes."};
    } else if (!t.refusedRedirect.empty()) {
        r.error = {HttpError::Kind::Redirect, 0,
                   "A redirect to another host or to plain http was refused: " + t.refusedRedirect};
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        r.error = {HttpError::Kind::Timeout, int(code), t.errorBuffer[0] ? t.errorBuffer : "The request timed out."};
    } else if (code != CURLE_OK) {
        auto kind = (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT)
                        ? HttpError::Kind::InvalidRequest
                        : HttpError::Kind::Transport;
        r.error = {kind, int(code), t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code)};
    } else {
        const ReplyParsing parsing = t.request.parsing;
        t.wantJson = parsing == ReplyParsing::JsonAnyType ||
                     (parsing == ReplyParsing::Json && isJsonContentType(r.header("Content-Type")));
    }
}

// Replies above this size are parsed on a worker, so that the main thread goes on with
// its work meanwhile.
constexpr size_t kParseOnMainThreadBytes = 64 * 1024;

// The last step of a reply that arrived: the JSON body parsed (when `wantJson`) and a
// status outside 2xx or a body that is not JSON turned into the call's error. Runs on
// the thread that hands the reply over.
void interpret(HttpResponse& r, bool wantJson) {
    if (!r.ok()) return;
    bool parseFailed = false;
    bool tooDeep = false;
    if (wantJson && !trim(r.body).empty()) {
        if (auto parsed = parseJson(r.body)) {
            r.json = std::make_shared<const Json>(std::move(*parsed));
        } else {
            parseFailed = true;
            tooDeep = !jsonDepthWithin(r.body);
        }
    }
    if (r.status < 200 || r.status > 299) {
        r.error = {HttpError::Kind::Status, 0,
                   "Request failed: " + std::string(statusText(r.status)) + " (" + std::to_string(r.status) + ")"};
    } else if (tooDeep) {
        r.error = {HttpError::Kind::Parse, 0,
                   "The reply nests deeper than " + std::to_string(kJsonMaxDepth) + " levels."};
    } else if (parseFailed) {
        r.error = {HttpError::Kind::Parse, 0, "The reply is not valid JSON."};
    }
}

}  // namespace

// The engine: libcurl's multi interface driven by the main run loop. Its sockets are
// watched descriptors of the loop and its timer a real-time deadline there (libcurl
// times connects, transfers and retries by the system clock, which a virtual clock
// must not hold up). Everything below touches `multi` on the loop's thread only; calls
// from other threads reach it through a posted task.
struct HttpClient::Impl : std::enable_shared_from_this<HttpClient::Impl> {
    Impl();
    ~Impl();

    // Any thread.
    void submit(std::unique_ptr<Transfer> transfer);
    void cancel(uint64_t id);
    CURL* takeWaitHandle();
    void returnWaitHandle(CURL* easy);

    // The loop's thread.
    void start(std::unique_ptr<Transfer> transfer);
    void drop(uint64_t id);
    void stop();
    void finishDone();
    void finish(uint64_t id, CURLcode code);
    void resume(uint64_t id);
    void complete(std::unique_ptr<Transfer> t);
    CURL* takeHandle();
    void recycle(CURL* easy);
    static int onSocket(CURL* easy, curl_socket_t s, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);

    mutable std::mutex mutex;  // caFile, waitHandles
    std::string caFile;
    std::vector<CURL*> waitHandles;  // each keeps its own connections between waiting calls
    std::atomic<uint64_t> nextId{1};
    std::atomic<long> connections{0};
    std::atomic<bool> stopping{false};
    // How long a reply's body is taken in at a stretch on the loop (see Transfer::onBody).
    std::atomic<double> receiveSlice{0.008};
    Stretch stretch;  // the loop's thread

    CURLM* multi = nullptr;
    std::unordered_map<uint64_t, std::unique_ptr<Transfer>> active;
    std::unordered_map<curl_socket_t, RunLoop::WatchId> sockets;
    RunLoop::TimerId timer = 0;
    std::vector<CURL*> spareHandles;
};

HttpClient::Impl::Impl() {
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 32L);
    // Like the phone platform's sessions: a few connections per host, further calls
    // wait for one of them.
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
}

HttpClient::Impl::~Impl() {
    if (multi) stop();  // the last owner let go without the client's own stop
    for (CURL* e : spareHandles) curl_easy_cleanup(e);
    for (CURL* e : waitHandles) curl_easy_cleanup(e);
}

int HttpClient::Impl::onSocket(CURL*, curl_socket_t s, int what, void* arg, void*) {
    auto* self = static_cast<Impl*>(arg);
    auto& loop = RunLoop::main();
    auto it = self->sockets.find(s);
    if (what == CURL_POLL_REMOVE) {
        if (it != self->sockets.end()) {
            loop.unwatch(it->second);
            self->sockets.erase(it);
        }
        return 0;
    }
    unsigned events = (what & CURL_POLL_IN ? RunLoop::kReadable : 0) | (what & CURL_POLL_OUT ? RunLoop::kWritable : 0);
    if (it != self->sockets.end()) {
        loop.setWatchEvents(it->second, events);
        return 0;
    }
    RunLoop::WatchId id = loop.watch(s, events, [self, s](unsigned ready) {
        int mask = (ready & RunLoop::kReadable ? CURL_CSELECT_IN : 0) |
                   (ready & RunLoop::kWritable ? CURL_CSELECT_OUT : 0) |
                   (ready & RunLoop::kError ? CURL_CSELECT_ERR : 0);
        int running = 0;
        self->stretch.begin();
        curl_multi_socket_action(self->multi, s, mask, &running);
        self->stretch.end();
        self->finishDone();
    });
    if (id) self->sockets.emplace(s, id);
    return id ? 0 : -1;
}

int HttpClient::Impl::onTimer(CURLM*, long timeoutMs, void* arg) {
    auto* self = static_cast<Impl*>(arg);
    auto& loop = RunLoop::main();
    if (self->timer) loop.cancel(self->timer);
    self->timer = 0;
    if (timeoutMs < 0) return 0;
    // Never from inside this callback: on a later turn of the loop.
    self->timer = loop.scheduleRealTime(double(timeoutMs) / 1000.0, [self] {
        self->timer = 0;
        int running = 0;
        self->stretch.begin();
        curl_multi_socket_action(self->multi, CURL_SOCKET_TIMEOUT, 0, &running);
        self->stretch.end();
        self->finishDone();
    });
    return 0;
}

void HttpClient::Impl::submit(std::unique_ptr<Transfer> transfer) {
    if (stopping) {
        transfer->state->finished = true;  // the client is gone: nothing will be sent
        return;
    }
    if (RunLoop::main().isRunLoopThread()) {
        start(std::move(transfer));
        return;
    }
    // One hand-off: the loop starts the call, and its completion comes from there.
    auto holder = std::make_shared<std::unique_ptr<Transfer>>(std::move(transfer));
    RunLoop::main().post([weak = weak_from_this(), holder] {
        if (auto self = weak.lock(); self && !self->stopping) self->start(std::move(*holder));
    });
}

void HttpClient::Impl::cancel(uint64_t id) {
    if (RunLoop::main().isRunLoopThread()) {
        drop(id);
        return;
    }
    RunLoop::main().post([weak = weak_from_this(), id] {
        if (auto self = weak.lock()) self->drop(id);
    });
}

void HttpClient::Impl::drop(uint64_t id) {
    auto it = active.find(id);
    if (it == active.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, t->easy);
    recycle(t->easy);
    t->easy = nullptr;
    t->state->finished = true;
}

void HttpClient::Impl::stop() {
    stopping = true;  // waiting calls in progress end as cancelled
    if (!multi) return;
    // Asynchronous calls are dropped without their completion.
    for (auto& [id, t] : active) {
        curl_multi_remove_handle(multi, t->easy);
        recycle(t->easy);
        t->easy = nullptr;
        t->state->finished = true;
    }
    active.clear();
    if (timer) RunLoop::main().cancel(timer);
    timer = 0;
    curl_multi_cleanup(multi);  // closes the kept connections (their watches end first)
    multi = nullptr;
    for (auto& [s, id] : sockets) RunLoop::main().unwatch(id);
    sockets.clear();
}

CURL* HttpClient::Impl::takeHandle() {
    if (!spareHandles.empty()) {
        CURL* e = spareHandles.back();
        spareHandles.pop_back();
        return e;
    }
    return curl_easy_init();
}

void HttpClient::Impl::recycle(CURL* easy) {
    curl_easy_reset(easy);
    if (spareHandles.size() < 8) {
        spareHandles.push_back(easy);
    } else {
        curl_easy_cleanup(easy);
    }
}

CURL* HttpClient::Impl::takeWaitHandle() {
    {
        std::lock_guard lock(mutex);
        if (!waitHandles.empty()) {
            CURL* e = waitHandles.back();
            waitHandles.pop_back();
            return e;
        }
    }
    return curl_easy_init();
}

void HttpClient::Impl::returnWaitHandle(CURL* easy) {
    curl_easy_reset(easy);  // keeps the handle's open connections for the next waiting call
    std::lock_guard lock(mutex);
    if (waitHandles.size() < 4) {
        waitHandles.push_back(easy);
        return;
    }
    curl_easy_cleanup(easy);
}

void HttpClient::Impl::start(std::unique_ptr<Transfer> t) {
    if (t->state->cancelled) {
        t->state->finished = true;
        return;
    }
    std::string problem;
    t->easy = takeHandle();
    if (!t->easy || !configure(*t, problem)) {
        if (t->easy) recycle(t->easy);
        t->easy = nullptr;
        t->response.error = {HttpError::Kind::InvalidRequest, 0,
                             problem.empty() ? "The request could not be prepared." : problem};
        complete(std::move(t));
        return;
    }
    // Between two stretches of a body the loop turns (a frame is drawn): the call goes on
    // after as long again as a stretch (a millisecond at least), not within the turn that
    // paused it.
    t->stretch = &stretch;
    t->slice = receiveSlice;
    t->pauseForATurn = [weak = weak_from_this()](Transfer& paused) {
        RunLoop::main().scheduleRealTime(std::max(0.001, paused.slice), [weak, id = paused.id] {
            if (auto self = weak.lock()) self->resume(id);
        });
    };
    CURL* e = t->easy;
    uint64_t id = t->id;
    active.emplace(id, std::move(t));
    if (curl_multi_add_handle(multi, e) != CURLM_OK) {
        auto node = active.extract(id);
        recycle(e);
        node.mapped()->easy = nullptr;
        node.mapped()->response.error = {HttpError::Kind::Transport, 0, "The request could not be started."};
        complete(std::move(node.mapped()));
    }
}

void HttpClient::Impl::resume(uint64_t id) {
    if (!multi) return;
    auto it = active.find(id);
    if (it == active.end()) return;  // cancelled or stopped meanwhile
    stretch.restart();
    const CURLcode code = curl_easy_pause(it->second->easy, CURLPAUSE_CONT);  // may hand over the piece held back
    stretch.end();
    // A piece held back that is refused now (the body passed its cap) fails the going
    // on, and libcurl leaves the call where it stands: no longer reading, not ended, no
    // timer set. It ends here, as it would have ended on that piece while reading.
    if (code != CURLE_OK) finish(id, code);
    finishDone();
}

void HttpClient::Impl::finishDone() {
    if (!multi) return;
    auto keep = shared_from_this();  // a completion may let go of the client
    // The ended calls first, then their completions: a completion may start or cancel
    // calls of its own.
    std::vector<std::pair<uint64_t, CURLcode>> done;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        if (t) done.emplace_back(t->id, msg->data.result);
    }
    for (auto [id, code] : done) finish(id, code);
}

void HttpClient::Impl::finish(uint64_t id, CURLcode code) {
    if (!multi) return;  // a completion stopped the client
    auto it = active.find(id);
    if (it == active.end()) return;  // cancelled meanwhile
    std::unique_ptr<Transfer> t = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, t->easy);
    collect(*t, code, connections);
    recycle(t->easy);
    t->easy = nullptr;
    complete(std::move(t));
}

namespace {

// A finished asynchronous call on its way to its completion.
struct Delivery {
    std::shared_ptr<HttpCall::State> state;
    HttpClient::Completion completion;
    HttpResponse response;
    bool wantJson;
    RunLoop::Activity activity;  // released once the completion ran (or was dropped)

    void run() {
        if (!state->cancelled && completion) completion(response);
    }
};

}  // namespace

void HttpClient::Impl::complete(std::unique_ptr<Transfer> t) {
    if (t->state->cancelled) {
        t->state->finished = true;
        return;
    }
    dispatch::Queue* queue = t->queue == &dispatch::main() ? nullptr : t->queue;
    auto d = std::make_shared<Delivery>(Delivery{t->state, std::move(t->completion), std::move(t->response),
                                                 t->wantJson, std::move(t->activity)});
    if (queue) {
        // Parsed on the queue that takes the completion, not on the main thread.
        d->state->finished = true;
        queue->async([d] {
            interpret(d->response, d->wantJson);
            d->run();
        });
    } else if (d->wantJson && d->response.body.size() > kParseOnMainThreadBytes) {
        dispatch::global().async([d] {
            interpret(d->response, d->wantJson);
            d->state->finished = true;
            RunLoop::main().post([d] { d->run(); });
        });
    } else {
        // A call of the main thread completes here, in the same turn of the loop.
        interpret(d->response, d->wantJson);
        d->state->finished = true;
        d->run();
    }
}

// --- HttpResponse, HttpCall ---------------------------------------------------------

std::string HttpResponse::header(std::string_view name) const {
    std::string want = lower(name);
    for (const auto& [n, v] : headers) {
        if (lower(n) == want) return v;
    }
    return {};
}

void HttpCall::cancel() {
    if (!state_ || state_->cancelled.exchange(true)) return;
    if (auto client = state_->client.lock()) client->cancel(state_->id);
}

bool HttpCall::isCancelled() const { return state_ && state_->cancelled; }

bool HttpCall::isFinished() const { return state_ && (state_->finished || state_->cancelled); }

// --- HttpClient ---------------------------------------------------------------------

namespace {
// The application context's client: it stops when the context ends, before any thread is
// joined, so that no worker waits on a call any more.
struct SharedHttpClient {
    HttpClient client;
    void contextWillEnd() { client.shutdown(); }
};
}  // namespace

HttpClient& HttpClient::shared() { return AppContext::current().get<SharedHttpClient>().client; }

HttpClient::HttpClient() : impl_(std::make_shared<Impl>()) {}

HttpClient::~HttpClient() { shutdown(); }

void HttpClient::shutdown() {
    if (impl_->stopping.exchange(true)) return;
    if (RunLoop::main().isRunLoopThread()) {
        impl_->stop();
    } else {
        RunLoop::main().post([impl = impl_] { impl->stop(); });
    }
}

void HttpClient::setExtraCaFile(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    impl_->caFile = path;
}

std::string HttpClient::extraCaFile() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->caFile;
}

void HttpClient::setReceiveSlice(double seconds) { impl_->receiveSlice = std::max(0.0, seconds); }

long HttpClient::connectionsOpened() const { return impl_->connections; }

namespace {

std::unique_ptr<Transfer> makeTransfer(const std::shared_ptr<HttpClient::Impl>& impl, HttpRequest&& request,
                                       uint64_t id, const std::string& caFile) {
    auto t = std::make_unique<Transfer>();
    t->id = id;
    t->state = std::make_shared<HttpCall::State>();
    t->state->client = impl;
    t->state->id = id;
    t->url = request.fullUrl();
    t->request = std::move(request);
    t->caFile = caFile;
    return t;
}

// A waiting call gives up once its client shuts down.
int onWaitingProgress(void* stopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(stopping)->load() ? 1 : 0;
}

}  // namespace

HttpCall HttpClient::send(HttpRequest request, Completion completion, dispatch::Queue* queue) {
    auto t = makeTransfer(impl_, std::move(request), impl_->nextId++, extraCaFile());
    t->completion = std::move(completion);
    t->queue = queue;
    // Named by its method and address (the query left out: it may carry a signature).
    t->activity = RunLoop::main().beginActivity(std::string(methodName(t->request.method)) + " " +
                                                t->url.substr(0, t->url.find('?')));
    HttpCall call(t->state);
    impl_->submit(std::move(t));
    return call;
}

HttpResponse HttpClient::sendAndWait(HttpRequest request) {
    // The calling thread drives the call itself: it needs neither the main loop (which
    // may be waiting for this very thread) nor any other thread.
    std::shared_ptr<Impl> impl = impl_;
    auto t = makeTransfer(impl, std::move(request), impl->nextId++, extraCaFile());
    HttpResponse& r = t->response;
    if (impl->stopping) {
        r.error = {HttpError::Kind::Cancelled, 0, "The HTTP client shut down before the reply arrived."};
        return r;
    }
    std::string problem;
    t->easy = impl->takeWaitHandle();
    if (!t->easy || !configure(*t, problem)) {
        if (t->easy) impl->returnWaitHandle(t->easy);
        r.error = {HttpError::Kind::InvalidRequest, 0, problem.empty() ? "The request could not be prepared." : problem};
        return r;
    }
    curl_easy_setopt(t->easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(t->easy, CURLOPT_XFERINFOFUNCTION, &onWaitingProgress);
    curl_easy_setopt(t->easy, CURLOPT_XFERINFODATA, &impl->stopping);
    CURLcode code = curl_easy_perform(t->easy);
    if (code == CURLE_ABORTED_BY_CALLBACK && impl->stopping) {
        r.error = {HttpError::Kind::Cancelled, 0, "The HTTP client shut down before the reply arrived."};
    } else {
        collect(*t, code, impl->connections);
    }
    impl->returnWaitHandle(t->easy);
    t->easy = nullptr;
    HttpResponse out = std::move(r);
    interpret(out, t->wantJson);
    return out;
}

}  // namespace kit
