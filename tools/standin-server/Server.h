#pragma once
// The stand-in server: one HTTP server on 127.0.0.1 that plays every role the
// application's configuration names (configuration, main API, accounts, upload,
// payment, private messages, moderation, share pages, push relay), and the outside
// vendors' own servers that the SDK stand-ins ask ("/vendor/..."), over a world kept in
// SQLite. It checks each call like the real servers do: the request signature, the
// session token, the caller named in the parameters, prices and balances. Its HTTP
// front (HttpFront.h) bounds what any client may cost it.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/standin-server/Crypto.h"
#include "tools/standin-server/HttpFront.h"
#include "tools/standin-server/Protocol.h"

namespace standin {

class World;
struct Route;
struct Received;

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;                // 0: the port of "defaultConfigServer"; -1: any free port
    std::string publicAddress;   // default "http://<host>:<port>"
    std::string worldFolder;     // required
    std::string mediaFolder;     // the generated clips (clip-01.mp4 ...)
    std::string configPlist;     // the application's Config.plist
    uint64_t seed = 20151108;
    ScryptCost passwordCost;
    std::function<int64_t()> clock;  // seconds since 1970; real time when not set
    std::string logPath;             // empty: no log file
    bool logToStderr = false;
    int64_t sessionSeconds = 30 * 86400;
    // How long a world user takes to answer a private message.
    int64_t answerDelayMin = 3;
    int64_t answerDelayMax = 8;
    int threads = 32;  // requests served at the same time
    // Budgets of every connection and request: body and head sizes, timeouts, keep-alive.
    ConnectionLimits connections;
};

// One answered call, kept for tests and the log.
struct JournalEntry {
    std::string method;
    std::string path;
    int httpStatus = 0;
    int state = 0;       // the envelope's state; 0 for a reply without one
    std::string user;    // the session's user, "" when none
    std::string reason;  // the refusal's reason
};

class Server {
public:
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens (or generates) the world, binds and starts serving on a thread of its own.
    bool start(std::string* error);
    // Stops serving and waits for the thread.
    void stop();

    int port() const { return port_; }
    const std::string& address() const { return address_; }
    World& world() { return *world_; }
    const SharedSettings& settings() const { return settings_; }
    const ServerOptions& options() const { return options_; }
    int64_t now() const;

    // Writes a line to the log (with the time in front).
    void log(const std::string& line);
    std::vector<JournalEntry> journal() const;
    // Called with the path of every call before it is handled, on the worker that serves
    // it (a test may block there to hold a call unanswered, or throw to have it answered
    // 500 as a fault of the server's); empty: none.
    void setCallHook(std::function<void(const std::string& path)> hook);

    // What the HTTP front refused or closed, and the connections open now.
    const FrontCounters& connectionCounters() const;
    size_t openConnections() const;
    // Waits (real time, at most `seconds`) until every connection a client opened has
    // ended, one still waiting to be taken too: each call on them was answered, or its
    // client went. Whether they all have.
    bool waitUntilNoConnection(double seconds);

    // Seconds the last start took to open or generate the world.
    double worldOpenSeconds() const { return worldOpenSeconds_; }

private:
    void installRoutes();
    void installStatic();
    void installWorldInfo();
    // Reads the body of `req` into `out`: fields in memory (at most kMaxFieldBytes), file
    // parts into files without a name. False, with the refusal answered, when the fields
    // bring more or a file cannot be kept.
    bool receive(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader,
                 Received& out);
    // Whether the files of upload `uuid` may go to the caller of `req`: anyone's once it is
    // published, before that only its uploader's.
    bool uploadReadable(const std::string& uuid, const httplib::Request& req);
    void record(JournalEntry entry);

    ServerOptions options_;
    SharedSettings settings_;
    std::unique_ptr<World> world_;
    std::unique_ptr<HttpFront> http_;
    std::vector<std::shared_ptr<Route>> routes_;
    std::thread thread_;
    int port_ = 0;
    std::string address_;
    double worldOpenSeconds_ = 0;

    mutable std::mutex logMutex_;
    FILE* logFile_ = nullptr;
    std::deque<JournalEntry> journal_;
    std::shared_ptr<const std::function<void(const std::string&)>> callHook_;  // under logMutex_
};

}  // namespace standin
