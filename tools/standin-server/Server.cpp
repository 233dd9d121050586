/*
 * Runs the HTTP side of the server: start() loads the settings, opens the world, binds the port
 * and installs the handlers, then a thread of its own serves until stop(). An API call has its
 * body taken in by receive(), its parameters merged, and its signature, session and acting user
 * checked in that order before the route's handler runs; whatever the outcome, one reply is sent
 * and one journal entry made. Pages, media, pictures and the push relay have handlers of their own
 * beside that path. Handlers share the settings, the world's database through leases, and the log,
 * journal and call hook under `logMutex_`.
 */
#include "tools/standin-server/Server.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>

#include "tools/standin-server/Api.h"
#include "tools/standin-server/Pictures.h"
#include "tools/standin-server/World.h"

namespace standin {

namespace fs = std::filesystem;

namespace {

// The journal in memory keeps only this many of the latest calls; record() drops the oldest beyond
// it.
constexpr size_t kJournalSize = 2000;

// The text a JSON value has as a call parameter, and so also in the signature: true becomes "1",
// null an empty string, the number 5 "5", and an array or object its compact JSON.
std::string jsonText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_null()) return "";
    return value.dump();
}

// Parses a JSON body that nests at most a few levels: deeper input is refused before
// the parser (and the recursive destructor of its result) could exhaust the stack.
Json parseBody(const std::string& text) {
    // Counts open brackets outside strings only, so "[[[" within a text value does not count. The
    // 33rd open level gives a null value, and malformed text a discarded one; callers test for an
    // object and so treat both as no body.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // A backslash takes the next character with it, so that an escaped quote does not end
            // the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > 32) return Json();
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return Json::parse(text, nullptr, false);
}

// Invalid UTF-8 in a reply is replaced rather than making dump() throw. The status is set here,
// over whatever the response held before.
void sendJson(httplib::Response& res, const Json& reply, int status = 200) {
    res.status = status;
    res.set_content(reply.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

// Extensions are matched as written, in lower case; others are served as plain bytes.
std::string contentTypeOf(const std::string& path) {
    auto ext = fs::path(path).extension().string();
    if (ext == ".mp4") return "video/mp4";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".m4a") return "audio/mp4";
    return "application/octet-stream";
}

// Serves a file with its length, so that range requests (a player seeking) get the
// bytes they ask for.
bool serveFile(httplib::Response& res, const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Checked on the opened descriptor, not on the path, so the file examined is the file served.
    // Directories and other special files are refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // The content provider must be copyable and outlives this function, so the copies share the
    // descriptor, and the last one to go closes it.
    auto file = std::shared_ptr<int>(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    res.set_header("Accept-Ranges", "bytes");
    res.set_content_provider(size_t(st.st_size), contentTypeOf(path),
                             [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                 char buffer[64 * 1024];
                                 while (length > 0) {
                                     size_t want = std::min(length, sizeof buffer);
                                     // Reads at an explicit offset, so nothing depends on the
                                     // descriptor's position. A file that became shorter since
                                     // fstat() gives 0 here and ends the transfer as failed,
                                     // because the promised length cannot be met.
                                     ssize_t got = ::pread(*file, buffer, want, off_t(offset));
                                     if (got <= 0) return false;
                                     if (!sink.write(buffer, size_t(got))) return false;
                                     offset += size_t(got);
                                     length -= size_t(got);
                                 }
                                 return true;
                             });
    return true;
}

// Allows one plain file name of at most 100 characters: no slash, no leading dot and no "..", so
// that appending it to a folder cannot lead out of that folder.
bool isSafeName(const std::string& name) {
    if (name.empty() || name.size() > 100 || name[0] == '.') return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.';
        if (!ok) return false;
    }
    return name.find("..") == std::string::npos;
}

// The user of the call's session: a token that this server issued and that has not
// expired, for the user the call names in its header (or names none).
std::optional<std::string> sessionUser(Connection& db, const httplib::Request& req, int64_t now) {
    std::string token = req.get_header_value("Quvela-Token");
    if (token.empty() || token == "unknown") return std::nullopt;
    // Sessions are found by the hash of the token, not by the token itself. One whose expiry
    // equals `now` has already expired.
    auto s = db.prepare("SELECT user_id FROM sessions WHERE token_hash = ? AND expires_at > ?");
    s.with(sha256Hex(token), now);
    if (!s.step()) return std::nullopt;
    std::string header = req.get_header_value("Quvela-Userid");
    // The user header is optional, but when it names someone it must be the session's user;
    // otherwise the call counts as having no session.
    if (!header.empty() && header != "unknown" && header != s.text(0)) return std::nullopt;
    return s.text(0);
}

// Makes text fit for HTML content and double-quoted attributes; single quotes stay as they are, so
// do not put the result in a single-quoted attribute.
std::string htmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Escapes the title itself, but takes `body` as finished HTML: callers must escape the variable
// text they put into it.
std::string page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width\"><title>" +
           htmlEscape(title) + "</title></head><body style=\"font-family:sans-serif;margin:16px\"><h2>" +
           htmlEscape(title) + "</h2>" + body + "</body></html>";
}

// Whether another socket listens on `host`:`port` (a socket bound there as the server's
// is, with SO_REUSEADDR only, cannot be).
bool portTaken(const std::string& host, int port) {
    // Tries to bind each address the host resolves to and closes the socket again. Only EADDRINUSE
    // counts as taken; an unknown host or any other failure gives false and is left for the real
    // bind in start() to report.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool taken = false;
    for (addrinfo* a = found; a && !taken; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        taken = ::bind(fd, a->ai_addr, a->ai_addrlen) != 0 && errno == EADDRINUSE;
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return taken;
}

std::string takenMessage(const std::string& host, int port) {
    return "cannot listen on " + host + ":" + std::to_string(port) + ": the port is taken (another server listens there)";
}

}  // namespace

Server::Server(ServerOptions options) : options_(std::move(options)) {}

Server::~Server() {
    // The serving thread has to end first, since calls still running write to the log file.
    stop();
    if (logFile_) std::fclose(logFile_);
}

// In seconds since the epoch. A clock given in the options replaces the system's, so that session
// expiry follows it; the log's time stamps do not.
int64_t Server::now() const {
    if (options_.clock) return options_.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void Server::log(const std::string& line) {
    std::time_t t = std::time(nullptr);
    char stamp[32];
    std::tm local{};
    localtime_r(&t, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // The stamp is made before the lock is taken; the lock keeps lines of parallel calls whole.
    // Each line is flushed, so the file is up to date even if the process ends abruptly.
    std::lock_guard lock(logMutex_);
    if (logFile_) {
        std::fprintf(logFile_, "%s %s\n", stamp, line.c_str());
        std::fflush(logFile_);
    }
    if (options_.logToStderr) std::fprintf(stderr, "%s %s\n", stamp, line.c_str());
}

void Server::record(JournalEntry entry) {
    std::string line = entry.method + " " + entry.path + " " + std::to_string(entry.httpStatus) +
                       " state=" + std::to_string(entry.state) + (entry.user.empty() ? "" : " user=" + entry.user) +
                       (entry.reason.empty() ? "" : " reason=" + entry.reason);
    // log() takes `logMutex_` itself, so it has to run before the lock below. The line is built
    // first because the entry is moved into the journal.
    log(line);
    std::lock_guard lock(logMutex_);
    journal_.push_back(std::move(entry));
    while (journal_.size() > kJournalSize) journal_.pop_front();
}

void Server::setCallHook(std::function<void(const std::string& path)> hook) {
    std::lock_guard lock(logMutex_);
    // Held by a shared pointer, so that a call already running the old hook keeps it alive while a
    // new one is set. An empty function removes the hook.
    callHook_ = hook ? std::make_shared<const std::function<void(const std::string&)>>(std::move(hook)) : nullptr;
}

std::vector<JournalEntry> Server::journal() const {
    std::lock_guard lock(logMutex_);
    return {journal_.begin(), journal_.end()};
}

// The order matters: the shared settings give the port and the system account the world needs, and
// the world is opened before its folder is used for the own keys. Each failure returns false with
// a text in `error`; the port is bound only near the end.
bool Server::start(std::string* error) {
    // A log opened by an earlier attempt that failed is used again rather than opened twice.
    if (!options_.logPath.empty() && !logFile_) {
        fs::create_directories(fs::path(options_.logPath).parent_path().empty()
                                   ? fs::path(".")
                                   : fs::path(options_.logPath).parent_path());
        logFile_ = std::fopen(options_.logPath.c_str(), "a");
        if (!logFile_) {
            if (error) *error = "cannot write the log " + options_.logPath;
            return false;
        }
    }
    std::string why;
    auto shared = readSharedSettings(options_.configPlist, &why);
    if (!shared) {
        if (error) *error = why;
        return false;
    }
    settings_ = *shared;

    // A second server on a port already served refuses to start, before it touches the
    // world (the port is bound for good only once the world is open, so that a client that
    // can connect is answered).
    const int port = options_.port == 0 ? settings_.port : options_.port;
    if (port > 0 && portTaken(options_.host, port)) {
        if (error) *error = takenMessage(options_.host, port);
        return false;
    }

    WorldOptions worldOptions;
    worldOptions.folder = options_.worldFolder;
    worldOptions.seed = options_.seed;
    worldOptions.passwordCost = options_.passwordCost;
    worldOptions.systemAccountUserId = settings_.systemAccountUserId;
    worldOptions.clock = options_.clock;
    auto opening = std::chrono::steady_clock::now();
    world_ = World::open(worldOptions, &why);
    worldOpenSeconds_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - opening).count();
    if (!world_) {
        if (error) *error = "cannot open the world in " + options_.worldFolder + ": " + why;
        return false;
    }
    if (!readOwnSettings(options_.worldFolder, settings_, &why)) {
        if (error) *error = why;
        return false;
    }
    // Uploaded file parts are written here while they arrive; receive() opens its unnamed files in
    // this folder.
    if (options_.connections.spoolFolder.empty()) options_.connections.spoolFolder = options_.worldFolder + "/incoming";
    std::error_code ec;
    fs::create_directories(options_.connections.spoolFolder, ec);

    // At least one worker thread, even when the options ask for none or a negative number.
    http_ = std::make_unique<HttpFront>(size_t(std::max(1, options_.threads)), options_.connections);
    http_->setLog([this](const std::string& line) { log(line); });
    if (port > 0) {
        // Cleared so that an EADDRINUSE left over from an earlier call is not taken for this
        // bind's error. The port can still have been taken since the check above, while the world
        // was being opened.
        errno = 0;
        if (!http_->bind_to_port(options_.host, port)) {
            const bool taken = errno == EADDRINUSE;
            http_.reset();
            if (error)
                *error = taken ? takenMessage(options_.host, port)
                               : "cannot listen on " + options_.host + ":" + std::to_string(port);
            return false;
        }
        port_ = port;
    } else {
        port_ = http_->bind_to_any_port(options_.host);
        if (port_ <= 0) {
            http_.reset();
            if (error) *error = "cannot listen on " + options_.host;
            return false;
        }
    }

    // The handlers must be in place before the thread below starts to take connections.
    installRoutes();
    installStatic();
    installWorldInfo();
    http_->widenBacklog();
    // The port is known only after the bind, so the address handed to the handlers is made here. A
    // public address in the options is used unchanged.
    address_ = options_.publicAddress.empty() ? "http://" + options_.host + ":" + std::to_string(port_)
                                              : options_.publicAddress;
    // Set when the serving loop returns. The wait below ends on it too, so it cannot spin forever
    // if the loop is over before it was seen running. It is shared because the thread may outlive
    // this function's frame.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, ended] {
        http_->listen_after_bind();
        *ended = true;
    });
    // The socket takes connections already; wait until the serving loop runs, so that a
    // stop() right after start() is not missed.
    while (!http_->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    log(std::string("world ") + (world_->generatedNow() ? "generated" : "opened") + " in " + options_.worldFolder +
        "; serving every role at " + address_);
    log("demo account (phone / password): " + world_->demoAccount());
    return true;
}

// Can be called more than once, and before start(): each step first checks that there is something
// to stop. It returns only when the serving thread has ended.
void Server::stop() {
    if (http_) http_->stop();
    if (thread_.joinable()) thread_.join();
}

// Needs a start() that succeeded, since the front whose counters it returns exists only from then
// on.
const FrontCounters& Server::connectionCounters() const { return http_->counters(); }

// Before start() there is no front, which counts as no connection.
size_t Server::openConnections() const { return http_ ? http_->openConnections() : 0; }

bool Server::waitUntilNoConnection(double seconds) {
    if (!http_) return true;
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::duration<double>(seconds);
    // A connection a client opened may still wait in the listening socket's queue, not
    // yet taken and so not counted. The queue is taken in order: once a call of our own,
    // on a connection opened now, is answered, every earlier connection was taken.
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now());
    httplib::Client probe(options_.host, port_);
    probe.set_connection_timeout(whole);
    probe.set_read_timeout(whole);
    if (!probe.Get("/standin/world")) return false;  // its connection closes with the answer
    // Only the time the probe left over is waited, so that the call keeps to its one deadline.
    return http_->waitUntilNoConnection(std::chrono::duration<double>(deadline - SteadyClock::now()).count());
}

void Server::installRoutes() {
    std::vector<Route> table;
    addFeedRoutes(table);
    addAccountRoutes(table);
    addSocialRoutes(table);
    addWalletRoutes(table);
    addUploadRoutes(table);
    // Routes are held by shared pointers because each handler keeps its own for as long as the
    // HTTP front holds it.
    for (auto& r : table) routes_.push_back(std::make_shared<Route>(std::move(r)));

    for (const auto& route : routes_) {
        auto handler = [this, route](const httplib::Request& req, httplib::Response& res, Received& received) {
            bool faulted = false;  // the hook threw: the call fails as a fault of the server's
            // The hook is copied under the lock but run without it, so that a slow hook does not
            // block logging. It also runs before a database connection is leased, so a hook that
            // waits does not hold one.
            if (auto hook = [this] {
                    std::lock_guard lock(logMutex_);
                    return callHook_;
                }()) {
                try {
                    (*hook)(req.path);
                } catch (const std::exception&) {
                    faulted = true;
                }
            }
            auto lease = world_->db().acquire();
            // The time is read once here, so everything that uses the call's time sees the same
            // moment.
            Call call{*this, *world_, *lease, settings_, req, {}, {}, std::nullopt, now(), address_};
            JournalEntry entry{req.method, req.path, 200, 0, "", ""};

            // Parameters: query and form fields, a JSON body, multipart text parts.
            for (const auto& [k, v] : req.params) call.params.emplace(k, v);
            // emplace() keeps a value already present, so the query wins over form fields, and
            // those over the JSON body: "?a=1" with a body holding a=2 gives 1. The signature is
            // checked over this merged result.
            for (auto& [k, v] : received.fields) call.params.emplace(k, std::move(v));
            if (req.get_header_value("Content-Type").find("application/json") != std::string::npos) {
                Json body = parseBody(received.body);
                if (body.is_object())
                    for (const auto& [k, v] : body.items()) call.params.emplace(k, jsonText(v));
            }
            call.files = std::move(received.files);

            Json reply;
            int httpStatus = 200;
            // Runs once; a break from any check goes straight to the shared ending, which sends
            // the reply and records the call.
            do {
                if (faulted) {
                    reply = refuse("服务器开小差了,请稍后再试");
                    httpStatus = 500;
                    break;
                }
                // A route that allows it takes a multipart form with neither "time" nor "sign". As
                // soon as one of the two headers is there, the call is checked like any other.
                const bool unsignedForm = route->takesUnsignedForm && req.is_multipart_form_data() &&
                                          !req.has_header("time") && !req.has_header("sign");
                if (route->signedCall && !unsignedForm) {
                    std::map<std::string, std::string> entries;
                    for (const char* name : kCommonHeaders) {
                        // A header that was not sent is left out of the signed text rather than
                        // signed as empty.
                        if (req.has_header(name)) entries[name] = req.get_header_value(name);
                    }
                    // Assignment, not emplace(): a parameter replaces a header of the same name,
                    // and "time" below replaces both. The client has to merge in the same order or
                    // the signatures differ.
                    for (const auto& [k, v] : call.params) entries[k] = v;
                    std::string time = req.get_header_value("time");
                    std::string sign = req.get_header_value("sign");
                    if (time.empty() || sign.empty()) {
                        reply = refuse(kStateBadSignature, "请求缺少签名");
                        break;
                    }
                    entries["time"] = time;
                    // The comparison takes the same time wherever the two texts differ, so its
                    // duration does not tell how much of a sign was right.
                    if (!equalsConstantTime(requestSign(entries, settings_.signSecret), sign)) {
                        reply = refuse(kStateBadSignature, "请求签名错误");
                        break;
                    }
                }
                // Looked up on open routes too, so that the handler knows the user when there is
                // one. Only routes with Access::User refuse a call without a session.
                call.user = sessionUser(*lease, req, call.now);
                if (route->access == Access::User && !call.user) {
                    reply = refuse(kStateLoginExpired, "登录已过期,请重新登录");
                    break;
                }
                if (call.user) {
                    // These parameters name the user on whose behalf the call acts. If present and
                    // not empty, each must be the session's user: with the session of "u1", a
                    // value of "u2" is refused.
                    for (const auto& key : route->actingParams) {
                        auto it = call.params.find(key);
                        if (it != call.params.end() && !it->second.empty() && it->second != *call.user) {
                            reply = refuse(kStateForbidden, "不能以其他用户的身份操作");
                            break;
                        }
                    }
                    // The break above leaves only the inner loop; a reply already set tells that a
                    // parameter was refused. Such a call is journalled without a user.
                    if (!reply.is_null()) break;
                    entry.user = *call.user;
                }
                try {
                    reply = route->handle(call);
                } catch (const std::exception& e) {
                    // The exception's text goes to the log only; the client gets a general message
                    // with status 500, and the server goes on serving.
                    log("error in " + req.path + ": " + e.what());
                    reply = refuse("服务器开小差了,请稍后再试");
                    httpStatus = 500;
                }
            } while (false);

            entry.httpStatus = httpStatus;
            // A reply without an integer "state" leaves the entry at 0, the same value as
            // kStateFailed.
            if (reply.is_object() && reply.contains("state") && reply["state"].is_number_integer())
                entry.state = reply["state"].get<int>();
            if (entry.state != kStateOk && reply.is_object() && reply.contains("reason") && reply["reason"].is_string())
                entry.reason = reply["reason"].get<std::string>();
            sendJson(res, reply, httpStatus);
            record(std::move(entry));
        };
        http_->Get(route->path, [handler](const httplib::Request& req, httplib::Response& res) {
            // A GET has no body to take in, so its parameters come from the query alone.
            Received none;
            handler(req, res, none);
        });
        http_->Post(route->path, [this, handler](const httplib::Request& req, httplib::Response& res,
                                                 const httplib::ContentReader& reader) {
            Received received;
            // When receive() gives false it has already answered and journalled the call, so the
            // handler must not run.
            if (receive(req, res, reader, received)) handler(req, res, received);
        });
    }
}

// Takes in the body as it arrives: text goes to memory up to a limit, files go to disk. Returns
// false only after it has sent a refusal itself.
bool Server::receive(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                     Received& out) {
    bool tooLarge = false, noRoom = false;
    size_t textBytes = 0;
    auto text = [&](std::string& into, const char* data, size_t size) {
        // One total for all text parts together, or for the whole body when it is not multipart,
        // so many small fields reach the limit as surely as one large field. Returning false stops
        // the reader.
        textBytes += size;
        if (textBytes > kMaxFieldBytes) return !(tooLarge = true);
        into.append(data, size);
        return true;
    };
    if (req.is_multipart_form_data()) {
        // Text parts become fields; file parts go to files without a name as they come.
        std::string name, fileName, type, value;
        int fd = -1;
        uint64_t size = 0;
        // The reader reports only where a part begins, so a part is stored when the next one
        // starts, and the last one after the reader returns. Before the first part `name` is empty
        // and nothing is stored. The descriptor goes to the UploadedFile and is then forgotten
        // here.
        auto endPart = [&] {
            if (fd >= 0) out.files.emplace(name, UploadedFile(fileName, type, fd, size));
            else if (!name.empty()) out.fields.emplace_back(name, std::move(value));
            fd = -1;
            size = 0;
            name.clear();
            value.clear();
        };
        reader(
            [&](const httplib::MultipartFormData& part) {
                endPart();
                name = part.name;
                fileName = part.filename;
                type = part.content_type;
                // A part without a file name is a text field: `fd` stays -1, and that is how the
                // data callback below tells the two kinds apart.
                if (fileName.empty()) return true;
                fd = openUnnamedFile(options_.connections.spoolFolder);
                return fd >= 0 || !(noRoom = true);
            },
            [&](const char* data, size_t length) {
                if (fd < 0) return text(value, data, length);
                size += length;
                return writeAll(fd, data, length) || !(noRoom = true);
            });
        endPart();
    } else {
        reader([&](const char* data, size_t length) { return text(out.body, data, length); });
        // Matched as a prefix, since a charset may follow the type. The decoded pairs become
        // fields, while the raw text stays in `body` as well.
        if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
            httplib::Params form;
            httplib::detail::parse_query_text(out.body, form);
            out.fields.assign(form.begin(), form.end());
        }
    }
    if (!tooLarge && !noRoom) return true;
    // The rest of the body may still be unread; on a connection that was kept open it would be
    // taken for the start of the next request.
    HttpFront::closeAfterAnswer();
    sendJson(res, refuse(tooLarge ? "请求内容太大" : "服务器开小差了,请稍后再试"), tooLarge ? 413 : 503);
    record({req.method, req.path, res.status, kStateFailed, "", tooLarge ? "fields too large" : "no room for the body"});
    return false;
}

// `uuid` is the file name up to its first dot. A published upload is open to everyone, one that is
// not needs its uploader's session, and an unknown one is reported as not readable.
bool Server::uploadReadable(const std::string& uuid, const httplib::Request& req) {
    auto lease = world_->db().acquire();
    std::string uploader;
    {
        // The block ends this statement before sessionUser() prepares its own on the same
        // connection.
        auto s = lease->prepare("SELECT user_id, published FROM uploads WHERE uuid = ?");
        s.with(uuid);
        if (!s.step()) return false;  // no upload (or its first chunk is still being written)
        if (s.integer(1)) return true;
        uploader = s.text(0);
    }
    // An upload that is not published yet is its uploader's alone.
    return sessionUser(*lease, req, now()) == uploader;
}

// GET /standin/world: which world this server serves ({"world": "<its folder>"}), so that
// a script finding a server on a port can tell whether it is the one it wants.
void Server::installWorldInfo() {
    // Answered without the database, a signature or a journal entry; waitUntilNoConnection() uses
    // it as its probe.
    http_->Get("/standin/world", [this](const httplib::Request&, httplib::Response& res) {
        sendJson(res, Json{{"world", options_.worldFolder}});
    });
}

void Server::installStatic() {
    // Shared by the handlers below, so that each miss gets the same JSON answer and its own
    // journal entry.
    auto notFound = [this](const httplib::Request& req, httplib::Response& res) {
        res.status = 404;
        sendJson(res, refuse(kStateNotFound, "请求的地址不存在"), 404);
        record({req.method, req.path, 404, kStateNotFound, "", "not found"});
    };

    // The generated clips and uploaded files.
    http_->Get(R"(/media/([A-Za-z0-9_.-]+))", [this, notFound](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        // The route's pattern allows dots, so the name is checked once more before it is joined to
        // the folder.
        if (!isSafeName(name) || !serveFile(res, options_.mediaFolder + "/" + name)) return notFound(req, res);
    });
    http_->Get(R"(/uploads/(videos|covers|avatars)/([A-Za-z0-9_.-]+))",
               [this, notFound](const httplib::Request& req, httplib::Response& res) {
                   std::string sub = req.matches[1], name = req.matches[2];
                   if (!isSafeName(name)) return notFound(req, res);
                   // Avatars are served to everyone; videos and covers depend on their upload.
                   // "ab12.mp4" is looked up as upload "ab12".
                   if (sub != "avatars" && !uploadReadable(name.substr(0, name.find('.')), req))
                       return notFound(req, res);
                   if (!serveFile(res, world_->folder() + "/uploads/" + sub + "/" + name)) return notFound(req, res);
               });
    // Pictures, drawn on first request.
    http_->Get(R"(/pictures/([a-z]+)/([A-Za-z0-9_-]+)\.png)",
               [this, notFound](const httplib::Request& req, httplib::Response& res) {
                   // An unknown kind or name gives no path and ends as not found. The pattern lets
                   // neither dots nor slashes into the name.
                   auto path = picturePath(*this, req.matches[1], req.matches[2]);
                   if (!path || !serveFile(res, *path)) return notFound(req, res);
               });

    // Web pages of the share links, the about page and the bill centre.
    http_->Get(R"(/video/uuid/([A-Za-z0-9_-]+))", [this, notFound](const httplib::Request& req,
                                                                   httplib::Response& res) {
        auto lease = world_->db().acquire();
        // The link may carry either the upload's id or the video's own; ?1 stands twice in the
        // statement, but is bound once. Deleted videos are not found.
        auto s = lease->prepare(
            "SELECT v.id, v.title, u.nickname, v.clip, v.file FROM videos v JOIN users u ON u.id = v.user_id "
            "WHERE (v.upload_uuid = ?1 OR v.id = ?1) AND v.deleted = 0");
        s.with(std::string(req.matches[1]));
        if (!s.step()) return notFound(req, res);
        // A video without an uploaded file plays a generated clip, its number padded to two
        // digits: 7 gives "/media/clip-07.mp4", 12 gives "/media/clip-12.mp4".
        std::string media = s.text(4).empty() ? "/media/clip-" + std::string(s.integer(3) < 10 ? "0" : "") +
                                                    std::to_string(s.integer(3)) + ".mp4"
                                              : "/uploads/videos/" + s.text(4);
        res.set_content(page(s.text(1).empty() ? "Quvela视频" : s.text(1),
                             "<p>" + htmlEscape(s.text(2)) + "</p><video src=\"" + htmlEscape(media) +
                                 "\" controls playsinline style=\"max-width:100%\"></video>"),
                        "text/html; charset=utf-8");
    });
    // The adverts' pages: the advert whose address this is, with its title.
    http_->Get(R"(/activity/([a-z0-9_-]+))", [this, notFound](const httplib::Request& req, httplib::Response& res) {
        auto lease = world_->db().acquire();
        auto s = lease->prepare("SELECT title FROM adverts WHERE url = ?");
        // The address is stored relative, with the "activity/" prefix, so the prefix is put back
        // before the lookup.
        s.with("activity/" + std::string(req.matches[1]));
        if (!s.step()) return notFound(req, res);
        res.set_content(page(s.text(0), "<p>活动详情请留意Quvela的消息。</p>"), "text/html; charset=utf-8");
    });
    http_->Get("/aboutMe.do", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(page("关于我们", "<p>Quvela " + htmlEscape(req.get_param_value("version")) +
                                             "</p><p>这是本地替身服务器上的关于页面。</p>"),
                        "text/html; charset=utf-8");
    });
    http_->Get("/applyHelp.do", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(page("签约帮助", "<p>关注数、粉丝数和视频数达到要求后即可申请签约。</p>"),
                        "text/html; charset=utf-8");
    });
    // The bill centre's signed links: the sign is made like the request signature over
    // "random=<r>uid=<uid>".
    for (const char* path : {"/certification.do", "/certificationInfo.do"}) {
        // `path` is copied as a pointer; it points to a string literal, which lives as long as the
        // program.
        http_->Get(path, [this, path](const httplib::Request& req, httplib::Response& res) {
            std::map<std::string, std::string> entries = {{"random", req.get_param_value("random")},
                                                           {"uid", req.get_param_value("uid")}};
            // For random=7 and uid=u1 the signed text is "random=7uid=u1" plus the secret. An
            // empty uid is refused even when its sign is right.
            bool valid = !entries["uid"].empty() &&
                         equalsConstantTime(requestSign(entries, settings_.signSecret), req.get_param_value("sign"));
            if (!valid) {
                res.status = 403;
                res.set_content(page("链接无效", "<p>链接签名错误,请从帐单中心重新打开。</p>"),
                                "text/html; charset=utf-8");
                return;
            }
            res.set_content(page(std::string(path) == "/certification.do" ? "作者签约" : "签约信息",
                                 "<p>用户 " + htmlEscape(entries["uid"]) + "</p>"),
                            "text/html; charset=utf-8");
        });
    }

    // The push relay: {"appkey","token","sign"} where sign is the MD5 of
    // {"appkey":"<key>","token":"<token>"} followed by the relay key.
    auto relay = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        Received received;
        // The relay shares the API calls' body limit; a body that is too large has been answered
        // already.
        if (!receive(req, res, reader, received)) return;
        Json body = parseBody(received.body);
        // The key may come as a JSON number or a string; jsonText() makes both the same text.
        // Missing members become empty and fail the check below.
        std::string appkey = body.is_object() && body.contains("appkey") ? jsonText(body["appkey"]) : "";
        std::string token = body.is_object() && body.contains("token") ? jsonText(body["token"]) : "";
        std::string sign = body.is_object() && body.contains("sign") ? jsonText(body["sign"]) : "";
        // The sign covers exact bytes, so the members must stand in the order they are set here,
        // which ordered_json keeps, and be dumped without spaces: {"appkey":"12","token":"ab"}.
        nlohmann::ordered_json unsigned_;
        unsigned_["appkey"] = appkey;
        unsigned_["token"] = token;
        // Without a relay key in the settings every call is refused, since a sign made with an
        // empty key would prove nothing.
        bool valid = appkey == std::to_string(settings_.relayAppKey) && !token.empty() && !settings_.relayKey.empty() &&
                     equalsConstantTime(md5Hex(unsigned_.dump() + settings_.relayKey), sign);
        Json reply = valid ? ok() : refuse(kStateBadSignature, "签名错误");
        // Only the token's first eight characters go to the log.
        if (valid) log(std::string(req.method == "DELETE" ? "push relay: unregistered " : "push relay: registered ") +
                       token.substr(0, 8) + "...");
        sendJson(res, reply, valid ? 200 : 403);
        record({req.method, req.path, res.status, valid ? 1 : int(kStateBadSignature), "", ""});
    };
    // Both methods share one handler; the method changes only the line that is logged.
    http_->Post("/register", relay);
    http_->Delete("/register", relay);

    // Fills in a JSON answer for errors that come without a body. A handler that wrote its own,
    // such as the 403 page above, keeps it, and other statuses stay empty.
    http_->setErrorHandler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (res.status == 404) sendJson(res, refuse(kStateNotFound, "请求的地址不存在"), 404);
        if (res.status == 413) sendJson(res, refuse("请求内容太大"), 413);
        if (res.status == 408) sendJson(res, refuse("请求超时,请重试"), 408);
    });
}

}  // namespace standin
