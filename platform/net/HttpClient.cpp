#include "platform/net/HttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_map>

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

struct Transfer {
    uint64_t id = 0;
    std::shared_ptr<HttpCall::State> state;
    HttpRequest request;
    std::string url;
    std::string caFile;
    HttpClient::Completion completion;
    dispatch::Queue* queue = nullptr;
    // Waiting calls: runs on the network thread with the finished response and
    // whether its body still has to be parsed (the waiting thread does that).
    std::function<void(HttpResponse&&, bool wantJson)> direct;

    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    std::vector<std::unique_ptr<FileSource>> files;
    HttpResponse response;
    bool wantJson = false;       // the body is to be parsed as JSON (see interpret)
    bool tooLarge = false;       // the body passed the call's maxReplyBytes
    std::string refusedRedirect;  // the address of a redirect the policy refused
    char errorBuffer[CURL_ERROR_SIZE] = {0};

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

struct HttpClient::Impl {
    Impl();
    ~Impl();

    void submit(std::unique_ptr<Transfer> transfer);
    void cancel(uint64_t id);
    void stop();

    void run();
    void start(std::unique_ptr<Transfer> transfer);
    bool configure(Transfer& t, std::string& problem);
    void finish(Transfer* t, CURLcode code);
    void complete(std::unique_ptr<Transfer> t);
    CURL* takeHandle();
    void recycle(CURL* easy);

    mutable std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> incoming;
    std::vector<uint64_t> cancels;
    bool stopping = false;
    std::string caFile;
    std::atomic<uint64_t> nextId{1};
    std::atomic<long> connections{0};
    // False only while the network thread sleeps in curl_multi_poll: only then does new
    // work need to wake it (a wake-up costs a system call on each side).
    std::atomic<bool> awake{true};

    CURLM* multi = nullptr;
    std::thread thread;
    std::thread::id threadId;
    std::unordered_map<uint64_t, std::unique_ptr<Transfer>> active;
    std::vector<CURL*> spareHandles;
};

HttpClient::Impl::Impl() {
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 32L);
    // Like the phone platform's sessions: a few connections per host, further calls
    // wait for one of them.
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    thread = std::thread([this] { run(); });
    threadId = thread.get_id();
}

HttpClient::Impl::~Impl() {
    stop();
    for (CURL* e : spareHandles) curl_easy_cleanup(e);
    curl_multi_cleanup(multi);
}

void HttpClient::Impl::submit(std::unique_ptr<Transfer> transfer) {
    {
        std::lock_guard lock(mutex);
        if (!stopping) {
            incoming.push_back(std::move(transfer));
            transfer = nullptr;
        }
    }
    if (!transfer) {
        if (!awake.load()) curl_multi_wakeup(multi);
        return;
    }
    transfer->state->finished = true;  // the client is gone: nothing will be sent
    if (transfer->direct) {
        HttpResponse r;
        r.error = {HttpError::Kind::Cancelled, 0, "The HTTP client shut down before the reply arrived."};
        transfer->direct(std::move(r), false);
    }
}

void HttpClient::Impl::cancel(uint64_t id) {
    {
        std::lock_guard lock(mutex);
        cancels.push_back(id);
    }
    if (!awake.load()) curl_multi_wakeup(multi);
}

void HttpClient::Impl::stop() {
    {
        std::lock_guard lock(mutex);
        if (stopping) return;
        stopping = true;
    }
    curl_multi_wakeup(multi);
    if (thread.joinable()) thread.join();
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

void HttpClient::Impl::run() {
    for (;;) {
        std::deque<std::unique_ptr<Transfer>> adds;
        std::vector<uint64_t> drops;
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
            adds.swap(incoming);
            drops.swap(cancels);
        }
        for (auto& t : adds) start(std::move(t));
        for (uint64_t id : drops) {
            auto it = active.find(id);
            if (it == active.end()) continue;
            CURL* e = it->second->easy;
            curl_multi_remove_handle(multi, e);
            active.erase(it);
            recycle(e);
        }

        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
            finish(t, msg->data.result);
        }

        awake.store(false);
        {
            std::lock_guard lock(mutex);
            if (!incoming.empty() || !cancels.empty() || stopping) {
                awake.store(true);
                continue;
            }
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        awake.store(true);
    }

    // Shutting down: waiting callers are released, asynchronous calls dropped.
    std::vector<std::unique_ptr<Transfer>> pending;
    for (auto& [id, t] : active) {
        curl_multi_remove_handle(multi, t->easy);
        recycle(t->easy);
        pending.push_back(std::move(t));
    }
    active.clear();
    {
        std::lock_guard lock(mutex);
        for (auto& t : incoming) pending.push_back(std::move(t));
        incoming.clear();
    }
    for (auto& t : pending) {
        t->state->finished = true;
        if (t->direct) {
            HttpResponse r;
            r.error = {HttpError::Kind::Cancelled, 0, "The HTTP client shut down before the reply arrived."};
            t->direct(std::move(r), false);
        }
    }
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

bool HttpClient::Impl::configure(Transfer& t, std::string& problem) {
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
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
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

void HttpClient::Impl::finish(Transfer* raw, CURLcode code) {
    auto it = active.find(raw->id);
    if (it == active.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    active.erase(it);
    CURL* e = t->easy;
    curl_multi_remove_handle(multi, e);

    long connects = 0;
    curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &connects);
    connections += connects;
    HttpResponse& r = t->response;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &r.status);

    auto fileFailure = std::find_if(t->files.begin(), t->files.end(), [](const auto& f) { return f->failed; });
    if (fileFailure != t->files.end()) {
        r.error = {HttpError::Kind::InvalidRequest, int(code),
                   "The file of a part could not be read while sending: " + (*fileFailure)->path};
    } else if (t->tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        r.body.clear();
        r.body.shrink_to_fit();
        r.error = {HttpError::Kind::TooLarge, int(code),
                   "The reply is larger than " + std::to_string(t->request.maxReplyBytes) + " bytes."};
    } else if (!t->refusedRedirect.empty()) {
        r.error = {HttpError::Kind::Redirect, 0,
                   "A redirect to another host or to plain http was refused: " + t->refusedRedirect};
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        r.error = {HttpError::Kind::Timeout, int(code),
                   t->errorBuffer[0] ? t->errorBuffer : "The request timed out."};
    } else if (code != CURLE_OK) {
        auto kind = (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT)
                        ? HttpError::Kind::InvalidRequest
                        : HttpError::Kind::Transport;
        r.error = {kind, int(code), t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(code)};
    } else {
        const ReplyParsing parsing = t->request.parsing;
        t->wantJson = parsing == ReplyParsing::JsonAnyType ||
                      (parsing == ReplyParsing::Json && isJsonContentType(r.header("Content-Type")));
    }

    recycle(e);
    t->easy = nullptr;
    complete(std::move(t));
}

namespace {

// Replies above this size are parsed on a worker, so that the network thread goes on
// with the other calls meanwhile.
constexpr size_t kParseOnNetworkThreadBytes = 64 * 1024;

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

void HttpClient::Impl::complete(std::unique_ptr<Transfer> t) {
    if (t->direct) {
        t->state->finished = true;
        t->direct(std::move(t->response), t->wantJson);
        return;
    }
    if (t->state->cancelled) {
        t->state->finished = true;
        return;
    }
    struct Delivery {
        std::shared_ptr<HttpCall::State> state;
        HttpClient::Completion completion;
        dispatch::Queue* queue;
        HttpResponse response;
        bool wantJson;

        // Parses, then hands the completion to its queue.
        static void run(std::shared_ptr<Delivery> d) {
            interpret(d->response, d->wantJson);
            auto task = [d] {
                if (!d->state->cancelled && d->completion) d->completion(d->response);
            };
            dispatch::Queue* queue = d->queue;
            d->state->finished = true;
            if (queue) {
                queue->async(std::move(task));
            } else {
                RunLoop::main().post(std::move(task));
            }
        }
    };
    auto d = std::make_shared<Delivery>(
        Delivery{t->state, std::move(t->completion), t->queue, std::move(t->response), t->wantJson});
    if (d->wantJson && d->response.body.size() > kParseOnNetworkThreadBytes) {
        dispatch::global().async([d] { Delivery::run(d); });
    } else {
        Delivery::run(std::move(d));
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

HttpClient& HttpClient::shared() {
    static HttpClient* client = new HttpClient;  // process lifetime: calls may finish during exit
    return *client;
}

HttpClient::HttpClient() : impl_(std::make_shared<Impl>()) {}

HttpClient::~HttpClient() { impl_->stop(); }

void HttpClient::setExtraCaFile(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    impl_->caFile = path;
}

std::string HttpClient::extraCaFile() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->caFile;
}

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

}  // namespace

HttpCall HttpClient::send(HttpRequest request, Completion completion, dispatch::Queue* queue) {
    auto t = makeTransfer(impl_, std::move(request), impl_->nextId++, extraCaFile());
    t->completion = std::move(completion);
    t->queue = queue;
    HttpCall call(t->state);
    impl_->submit(std::move(t));
    return call;
}

HttpResponse HttpClient::sendAndWait(HttpRequest request) {
    if (std::this_thread::get_id() == impl_->threadId) {
        HttpResponse r;
        r.error = {HttpError::Kind::InvalidRequest, 0, "A waiting call cannot be made on the network thread."};
        return r;
    }
    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool wantJson = false;
        HttpResponse response;
    };
    auto waiter = std::make_shared<Waiter>();
    auto t = makeTransfer(impl_, std::move(request), impl_->nextId++, extraCaFile());
    t->direct = [waiter](HttpResponse&& r, bool wantJson) {
        std::lock_guard lock(waiter->mutex);
        waiter->response = std::move(r);
        waiter->wantJson = wantJson;
        waiter->done = true;
        waiter->cv.notify_all();
    };
    impl_->submit(std::move(t));
    std::unique_lock lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->done; });
    HttpResponse r = std::move(waiter->response);
    interpret(r, waiter->wantJson);  // on the waiting thread, not the network thread
    return r;
}

}  // namespace kit
