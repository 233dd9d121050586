#pragma once
// An HTTP server inside the test process on 127.0.0.1 with a random port. It answers
// from a table of canned replies keyed by method and path, and records every request it
// receives so that a test can check what arrived. A TLS mode serves a certificate
// signed by a CA made at test time (caFile()).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json_fwd.hpp>

#include "platform/net/HttpRequest.h"
#include "tests/support/Await.h"

namespace kit::test {

using kit::HttpFields;
using Json = nlohmann::json;

struct RecordedPart {
    std::string name;
    std::string fileName;     // empty for a plain field
    std::string contentType;  // empty for a plain field
    std::string data;
};

struct RecordedRequest {
    std::string method;       // "GET", "POST", ...
    std::string path;         // decoded path, without the query
    std::string query;        // raw text after "?"
    HttpFields queryParams;   // decoded query
    HttpFields headers;       // as received, sorted by name (the server keeps no order)
    std::string contentType;  // of the body
    std::string body;         // raw body; empty for multipart (see parts)
    HttpFields form;          // fields of a URL-encoded body
    std::vector<RecordedPart> parts;  // multipart parts in the order sent
    int remotePort = 0;       // the client's port: equal ports mean one connection

    // First value, names compared without case (headers) or exactly; "" when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    std::string param(std::string_view name) const;
    // A form field: from a URL-encoded body or a multipart text part.
    std::string field(std::string_view name) const;
    const RecordedPart* part(std::string_view name) const;
    // The body parsed as JSON; null when it is not JSON.
    Json json() const;
};

struct CannedReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    HttpFields headers;
    double delay = 0;     // seconds of real time before answering
    bool drop = false;    // close the connection in the middle of the reply
    bool chunked = false; // send the body in pieces without announcing its length
    // Called on the server's worker before it answers; the answer waits until it returns
    // (HeldReply::reply: a reply the test lets go).
    std::function<void()> hold;

    static CannedReply json(const Json& value, int status = 200);
    static CannedReply text(std::string body, std::string contentType = "text/plain", int status = 200);
    static CannedReply dropped();
    CannedReply& after(double seconds) {
        delay = seconds;
        return *this;
    }
};

class FixtureServer {
public:
    struct Options {
        bool tls = false;
        // Names and addresses the TLS certificate is made for.
        std::vector<std::string> certificateHosts = {"127.0.0.1", "localhost"};
        // How long an idle connection that a client keeps open holds a worker.
        int keepAliveSeconds = 1;
    };
    using Handler = std::function<CannedReply(const RecordedRequest&)>;

    FixtureServer();
    explicit FixtureServer(Options options);
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    bool isRunning() const;
    int port() const;
    // "http://127.0.0.1:<port>" (or https).
    std::string baseUrl() const;
    // baseUrl() + path ("/x" or "x").
    std::string url(std::string_view path) const;
    // TLS mode: the PEM file of the CA that signed the server's certificate.
    std::string caFile() const;

    // Canned replies. `method` "*" matches any method. For one request the server
    // takes, in this order: the oldest unused replyOnce, the handler, the lasting
    // reply; otherwise it answers 404.
    void reply(const std::string& method, const std::string& path, CannedReply reply);
    void replyOnce(const std::string& method, const std::string& path, CannedReply reply);
    void handle(const std::string& method, const std::string& path, Handler handler);

    // Forgets every canned reply and handler (a suite's server forgets them before each
    // case: what an earlier case set would otherwise outlive it, a handler outranking a
    // later case's reply).
    void forgetReplies();
    // The replies on their delay go out now (their client went: a suite's server lets
    // them go when a case ends).
    void cutDelays();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view path) const;
    size_t requestCount() const;
    // The latest request (an empty record when there is none).
    RecordedRequest lastRequest() const;
    void clearRequests();
    // Waits (real time) until every connection a client opened has ended, one still
    // waiting to be accepted too (a request of its own goes through the backlog first;
    // not in TLS mode): what was sent on them is recorded by then.
    bool waitUntilNoConnection(double timeoutSeconds = kRealWaitSeconds) const;
    // Waits (real time) until at least `count` requests were recorded.
    bool waitForRequests(size_t count, double timeoutSeconds = kRealWaitSeconds) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A test fixture (deriving from `Fixture`) whose cases share one server: it starts
// before the suite's first case and stops after its last.
template <class Fixture>
class SuiteServer : public Fixture {
protected:
    // A case ends once every call of its application was answered or abandoned: a
    // request its client sent just before its context ended may still be on its way
    // through the server; it is recorded (and takes its reply) before the case ends, not
    // during the next one. The ended context closed its connections; replies still on
    // their delay go out at once. Then each case starts from none of the replies an
    // earlier case set, so that the cases may run in any order.
    void TearDown() override {
        Fixture::TearDown();
        server_->cutDelays();
        EXPECT_TRUE(server_->waitUntilNoConnection(kRealWaitSeconds))
            << "a call of the case is still on the server after its context ended";
    }
    void beforeCase() override {
        Fixture::beforeCase();
        server_->forgetReplies();
    }
    static void SetUpTestSuite() { server_ = new FixtureServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static FixtureServer& server() { return *server_; }

private:
    static inline FixtureServer* server_ = nullptr;
};

}  // namespace kit::test
