/*
 * Drives an HttpClient against local fixture servers and checks both ends of a call: what the
 * server recorded, and the status, body, parsed JSON or error kind the client handed back. The
 * asynchronous tests pass a completion to send() and must turn the main loop until it has arrived,
 * since the loop also carries the sending; sendAndWait() is tested as the way that needs no loop.
 * A test sets its canned replies before it calls, and clears the server's record where it counts
 * requests case by case. The groups go from form encoding through bodies, parsing, failures,
 * threads, cancelling and connection reuse to size limits, redirects and TLS.
 */
#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/HeldReply.h"
#include "tests/support/TestCa.h"
#include "tests/support/TestEnv.h"

namespace kit {
namespace {

using namespace std::string_literals;
using test::Arrival;
using test::CannedReply;
using test::FixtureServer;
using test::RecordedRequest;

// Two texts that break when an encoding step is left out or done twice. The first needs several
// UTF-8 bytes per character; the second is made of characters with a meaning of their own in
// addresses and forms, so that an unescaped & would start a new field and an unescaped # would cut
// the address.
const std::string kChinese = "你好，世界 趣";
const std::string kSpecial = "a&b=c d+e%f?g#h";

// A running server, a client and a call that looks synchronous to the test. Everything happens on
// the thread of the test, which must be the one that runs the main loop.
class HttpClientTest : public test::TestEnv {
protected:
    // Sends asynchronously and runs the main loop until the completion arrived.
    HttpResponse call(HttpRequest request, double deadline = test::kRealWaitSeconds) {
        // The request is only on its way once send() returns; wait() turns the loop until the
        // callback has run. When the deadline passes, the test is marked as failed and gets a
        // default response, so the caller's own checks still run.
        Arrival<HttpResponse> arrival;
        client.send(std::move(request), arrival.callback());
        EXPECT_TRUE(arrival.wait(deadline)) << "no completion";
        return arrival.arrived() ? arrival.value() : HttpResponse{};
    }

    // A file of `size` bytes with a pattern that differs at every offset of a region.
    std::string makeFile(size_t size) {
        std::string data(size, '\0');
        // The second term keeps the pattern from repeating every 256 bytes: at offset 256 the
        // first term is 1792, which is 0 in its low byte as at offset 0, but 256 / 251 adds 1. A
        // region read from the wrong offset therefore shows.
        for (size_t i = 0; i < size; ++i) data[i] = char((i * 7 + i / 251) & 0xFF);
        std::string path = (home_ / "video.mov").string();
        // The stream is a temporary, closed at the end of this statement, so the bytes are written
        // out before the path is returned. The name is fixed: a second call in one test overwrites
        // the first file.
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }

    // Members are destroyed in reverse order, so the client goes first, while the server it may
    // still have connections to is standing.
    FixtureServer server;
    HttpClient client;
};

// Each row is checked in both directions. A space becomes a plus, so a plus in the text has to
// become %2B or it would come back as a space. Text outside ASCII is escaped byte by byte, which
// gives three escapes for the one character here.
TEST(FormEncoding, EscapesAsFormsDoAndDecodesBack) {
    struct Case {
        std::string text, escaped;
    } cases[] = {
        {"abcXYZ019*-._", "abcXYZ019*-._"},
        {"a b", "a+b"},
        {"&=+%?#/~", "%26%3D%2B%25%3F%23%2F%7E"},
        {"中", "%E4%B8%AD"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formEscape(c.text), c.escaped) << c.text;
        EXPECT_EQ(formUnescape(c.escaped), c.text) << c.escaped;
    }
    // One key stands twice and one value is empty: the round trip has to keep both entries of the
    // key, and the field without a value.
    HttpFields fields = {{"k 1", kChinese}, {"q", kSpecial}, {"empty", ""}, {"k 1", "again"}};
    EXPECT_EQ(formDecode(formEncode(fields)), fields);
    // A percent sign that two hex digits do not follow is no escape; it stays in the text as it
    // is.
    EXPECT_EQ(formUnescape("100%"), "100%");
    EXPECT_EQ(formUnescape("%zz"), "%zz");
}

TEST(FormEncoding, QueryIsAppendedToTheAddress) {
    auto r = HttpRequest::get("http://h/p", {{"a", "1 2"}});
    EXPECT_EQ(r.fullUrl(), "http://h/p?a=1+2");
    // This address already has a query and a fragment. The new parameters must join with & instead
    // of a second question mark, and go in before the #, since a fragment is not part of what is
    // sent to a server.
    r.url = "http://h/p?x=0#top";
    EXPECT_EQ(r.fullUrl(), "http://h/p?x=0&a=1+2#top");
    r.query.clear();
    EXPECT_EQ(r.fullUrl(), "http://h/p?x=0#top");
}

// Every kind of body arrives at the server as it was sent.
TEST_F(HttpClientTest, EachBodyKindArrivesAsSent) {
    // The size is chosen for the two file regions below: bytes 100,000 to 350,000 lie wholly
    // inside, while a region of 100,000 bytes from 350,000 finds just 50,000 left.
    const std::string filePath = makeFile(400000);
    const std::string fileData = *files::readFile(filePath);
    // The star stands for the method, so the GET, POST and DELETE cases share this one reply.
    server.reply("*", "/echo", CannedReply::json({{"state", 1}}));

    // A case builds its request when its turn comes and looks at the server's record afterwards.
    // The functions refer to the locals of the test, so they must not outlive it.
    struct Case {
        const char* name;
        std::function<HttpRequest()> make;
        std::function<void(const RecordedRequest&)> check;
    };
    const std::vector<Case> cases = {
        {"query",
         [&] { return HttpRequest::get(server.url("/echo"), {{"name", kChinese}, {"q", kSpecial}, {"n", "3"}}); },
         [&](const RecordedRequest& r) {
             EXPECT_EQ(r.method, "GET");
             EXPECT_EQ(r.param("name"), kChinese);
             EXPECT_EQ(r.param("q"), kSpecial);
             EXPECT_EQ(r.param("n"), "3");
             EXPECT_TRUE(r.body.empty());
         }},
        {"query added to an address that has one",
         [&] { return HttpRequest::get(server.url("/echo?access_token=t%2B1"), {{"q", kSpecial}}); },
         [&](const RecordedRequest& r) {
             // The address came with its value escaped already. Escaping it once more would make
             // %252B of it, and the server would read t%2B1 instead of t+1.
             EXPECT_EQ(r.param("access_token"), "t+1");
             EXPECT_EQ(r.param("q"), kSpecial);
         }},
        {"form",
         [&] { return HttpRequest::post(server.url("/echo"), HttpBody::form({{"name", kChinese}, {"q", kSpecial}})); },
         [&](const RecordedRequest& r) {
             EXPECT_EQ(r.method, "POST");
             EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
             EXPECT_EQ(r.field("name"), kChinese);
             EXPECT_EQ(r.field("q"), kSpecial);
             // The fields travel in the body; none may show up in the address as well.
             EXPECT_TRUE(r.query.empty());
         }},
        {"json",
         [&] {
             return HttpRequest::post(server.url("/echo"),
                                      HttpBody::json({{"name", kChinese}, {"q", kSpecial}, {"timestamp", 1700000000}}));
         },
         [&](const RecordedRequest& r) {
             EXPECT_EQ(r.contentType, "application/json");
             Json j = r.json();
             EXPECT_EQ(j["name"], kChinese);
             EXPECT_EQ(j["q"], kSpecial);
             EXPECT_TRUE(j["timestamp"].is_number_integer());  // numbers stay numbers
             EXPECT_EQ(j["timestamp"], 1700000000);
         }},
        {"raw text with its own content type, DELETE",
         [&] {
             auto rq = HttpRequest::del(server.url("/echo"), HttpBody::raw(R"({"appkey":"7","token":"中"})",
                                                                           "application/json"));
             return rq;
         },
         [&](const RecordedRequest& r) {
             // A DELETE keeps its body and content type, though many requests of that kind have
             // none.
             EXPECT_EQ(r.method, "DELETE");
             EXPECT_EQ(r.contentType, "application/json");
             EXPECT_EQ(r.json()["token"], "中");
         }},
        {"content type given by the caller wins",
         [&] {
             auto rq = HttpRequest::post(server.url("/echo"), HttpBody::raw(R"({"a":1})", "application/json"));
             // The body brought application/json with it; the header set by hand has to replace
             // that, while the extra header is simply added.
             rq.setHeader("Content-Type", "text/json").headers.emplace_back("charset", "UTF-8");
             return rq;
         },
         [&](const RecordedRequest& r) {
             EXPECT_EQ(r.contentType, "text/json");
             EXPECT_EQ(r.header("charset"), "UTF-8");
             EXPECT_EQ(r.body, R"({"a":1})");
         }},
        {"multipart with text, bytes and a 250,000-byte file region",
         [&] {
             return HttpRequest::post(
                 server.url("/echo"),
                 HttpBody::multipart({MultipartPart::text("file_uuid", kChinese), MultipartPart::text("q", kSpecial),
                                      MultipartPart::bytes("avatar_file", "avatar.jpg", "image/jpg", "\x89PNG\0\1\2"s),
                                      MultipartPart::fileRegion("content", "zaradorurud", "application/octet-stream",
                                                                filePath, 100000, 250000)}));
         },
         [&](const RecordedRequest& r) {
             // The boundary is made up by the client, so the check stops before it. That the
             // server could split the parts shows that the boundary in the body is the same one.
             EXPECT_TRUE(r.contentType.starts_with("multipart/form-data; boundary="));
             EXPECT_EQ(r.field("file_uuid"), kChinese);
             EXPECT_EQ(r.field("q"), kSpecial);
             ASSERT_NE(r.part("avatar_file"), nullptr);
             EXPECT_EQ(r.part("avatar_file")->fileName, "avatar.jpg");
             EXPECT_EQ(r.part("avatar_file")->contentType, "image/jpg");
             // The s suffix makes a string of all seven bytes. A plain literal would be taken as
             // ending at the zero byte, and the check could not tell whether the bytes after it
             // had arrived.
             EXPECT_EQ(r.part("avatar_file")->data, "\x89PNG\0\1\2"s);
             const test::RecordedPart* content = r.part("content");
             ASSERT_NE(content, nullptr);
             EXPECT_EQ(content->fileName, "zaradorurud");
             EXPECT_EQ(content->contentType, "application/octet-stream");
             ASSERT_EQ(content->data.size(), 250000u);
             // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings of 250,000
             // bytes when they differ.
             EXPECT_TRUE(content->data == fileData.substr(100000, 250000));
             // The parts arrive in the order they were given, texts before files, and none is
             // added or lost.
             ASSERT_EQ(r.parts.size(), 4u);
             EXPECT_EQ(r.parts[0].name, "file_uuid");
             EXPECT_EQ(r.parts[3].name, "content");
         }},
        {"file region running past the end of the file sends what is there",
         [&] {
             return HttpRequest::post(server.url("/echo"),
                                      HttpBody::multipart({MultipartPart::fileRegion(
                                          "content", "f", "", filePath, 350000, 100000)}));
         },
         [&](const RecordedRequest& r) {
             ASSERT_NE(r.part("content"), nullptr);
             // The part was given an empty content type; the general one for bytes takes its
             // place.
             EXPECT_EQ(r.part("content")->contentType, "application/octet-stream");
             // The part holds the 50,000 bytes from offset 350,000 to the end; the shorter length
             // is no error and nothing is filled in.
             EXPECT_TRUE(r.part("content")->data == fileData.substr(350000));
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the count below would include the earlier cases, and lastRequest() could
        // hand a check the record of another one.
        server.clearRequests();
        HttpRequest rq = c.make();
        // Appended after the case has set its own headers, so every kind of body is also seen to
        // leave a caller's header alone.
        rq.headers.emplace_back("Quvela-Token", "token-" + std::string(c.name));
        HttpResponse response = call(std::move(rq));
        EXPECT_TRUE(response.ok()) << response.error.description;
        ASSERT_EQ(server.requestCount(), 1u);
        RecordedRequest recorded = server.lastRequest();
        EXPECT_EQ(recorded.path, "/echo");
        EXPECT_EQ(recorded.header("Quvela-Token"), "token-" + std::string(c.name));
        c.check(recorded);
    }
}

// Parsing depends on what the call asks for as well as on the type the server names. The type is
// compared without regard to case or to parameters such as the charset; a type outside the
// accepted ones is parsed under JsonAnyType, and Raw parses nothing, whatever the type.
TEST_F(HttpClientTest, EachJsonContentTypeIsParsed) {
    struct Case {
        std::string contentType;
        ReplyParsing parsing;
        bool parsed;
    } cases[] = {
        {"application/json", ReplyParsing::Json, true},
        {"text/json", ReplyParsing::Json, true},
        {"text/javascript", ReplyParsing::Json, true},
        {"text/html", ReplyParsing::Json, true},
        {"text/plain", ReplyParsing::Json, true},
        {"Application/JSON; charset=utf-8", ReplyParsing::Json, true},
        {"application/octet-stream", ReplyParsing::Json, false},
        {"application/octet-stream", ReplyParsing::JsonAnyType, true},
        {"application/json", ReplyParsing::Raw, false},
    };
    const std::string body = R"({"state":1,"list":[1,"二"]})";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        // The same path is given a new reply for each row, so this has to come before the call.
        server.reply("GET", "/reply", CannedReply::text(body, c.contentType));
        auto rq = HttpRequest::get(server.url("/reply"));
        rq.parsing = c.parsing;
        HttpResponse r = call(rq);
        // A reply that is not parsed is still a success: the body is there in full and only the
        // JSON pointer is null.
        ASSERT_TRUE(r.ok()) << r.error.description;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, body);
        ASSERT_EQ(r.json != nullptr, c.parsed);
        if (c.parsed) {
            EXPECT_EQ(*r.json, Json::parse(body));
        }
    }
}

TEST_F(HttpClientTest, RepliesOtherThanObjectsAreHandedOnAsTheyCame) {
    server.reply("GET", "/array", CannedReply::json(Json::array({1, "a", nullptr})));
    server.reply("GET", "/empty", CannedReply::text("", "application/json"));
    server.reply("GET", "/broken", CannedReply::text("{\"state\":", "text/html"));

    HttpResponse array = call(HttpRequest::get(server.url("/array")));
    ASSERT_TRUE(array.ok());
    ASSERT_TRUE(array.json);
    EXPECT_EQ(*array.json, Json::array({1, "a", nullptr}));

    // An empty body under a JSON type counts as a success without JSON, not as a parse error.
    // Callers must therefore look at the pointer even after ok().
    HttpResponse empty = call(HttpRequest::get(server.url("/empty")));
    EXPECT_TRUE(empty.ok());
    EXPECT_FALSE(empty.json);

    HttpResponse broken = call(HttpRequest::get(server.url("/broken")));
    // text/html is among the types that are parsed, so the cut-off object is an error here. The
    // body is kept beside the error for the caller to look at.
    EXPECT_EQ(broken.error.kind, HttpError::Kind::Parse);
    EXPECT_EQ(broken.body, "{\"state\":");
}

TEST_F(HttpClientTest, FailuresCarryAReadableDescription) {
    server.reply("GET", "/500", CannedReply::json({{"reason", "boom"}}, 500));
    server.reply("GET", "/drop", CannedReply::dropped());
    test::HeldReply never;  // a server that does not answer until the test ends
    // The handler holds a copy, but the hold ends with the test's own object. That is a local, so
    // it goes before the fixture's server is destroyed and the waiting handler can return.
    server.handle("GET", "/slow", [never](const RecordedRequest&) { return never.wait(CannedReply::json({{"state", 1}})); });
    // The request with this file is addressed to /500, where the count at the end tells whether it
    // was sent: the first row and the call after the loop make two, and a third would be this one.
    const std::string missingFile = (home_ / "missing.mov").string();

    int closedPort;
    {
        // Borrows a port number from a server that stops at the closing brace. Nothing listens
        // there afterwards, so a connection is refused at once instead of timing out.
        FixtureServer gone;
        closedPort = gone.port();
    }

    struct Case {
        const char* name;
        HttpRequest request;
        HttpError::Kind kind;
        std::string inDescription;
    };
    auto slow = HttpRequest::get(server.url("/slow"));
    // Short enough to keep the test quick, and far below the deadline of call(), so it is the
    // client's own timeout that ends the call.
    slow.timeout = 0.3;
    // Each row names the kind of error and a piece of text a reader needs to find in it, such as
    // the status or the path of the file. "onnect" leaves out the first letter so that it matches
    // with a capital or without.
    std::vector<Case> cases = {
        {"HTTP 500", HttpRequest::get(server.url("/500")), HttpError::Kind::Status, "500"},
        {"no canned reply", HttpRequest::get(server.url("/nothing")), HttpError::Kind::Status, "404"},
        {"dropped connection", HttpRequest::get(server.url("/drop")), HttpError::Kind::Transport, "closed"},
        {"timeout", slow, HttpError::Kind::Timeout, "timed out"},
        {"refused connection", HttpRequest::get("http://127.0.0.1:" + std::to_string(closedPort) + "/x"),
         HttpError::Kind::Transport, "onnect"},
        {"other scheme", HttpRequest::get("ftp://127.0.0.1/x"), HttpError::Kind::InvalidRequest, "http"},
        {"unreadable file part",
         HttpRequest::post(server.url("/500"),
                           HttpBody::multipart({MultipartPart::fileRegion("content", "f", "", missingFile, 0, 10)})),
         HttpError::Kind::InvalidRequest, missingFile},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse r = call(c.request);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error.kind, c.kind) << r.error.description;
        EXPECT_NE(r.error.description.find(c.inDescription), std::string::npos) << r.error.description;
    }

    // A failed status still hands over what the server said.
    HttpResponse r500 = call(HttpRequest::get(server.url("/500")));
    // The call counts as failed, yet status and parsed JSON are filled in, so a caller can show
    // the server's own reason.
    EXPECT_EQ(r500.status, 500);
    ASSERT_TRUE(r500.json);
    EXPECT_EQ((*r500.json)["reason"], "boom");
    // The unreadable file never left the client.
    EXPECT_EQ(server.requests("/500").size(), 2u);
}

TEST_F(HttpClientTest, CompletionsArriveOnTheMainLoopOrTheNamedQueue) {
    server.reply("GET", "/x", CannedReply::json({{"state", 1}}));

    Arrival<HttpResponse> onMain;
    client.send(HttpRequest::get(server.url("/x")), onMain.callback());
    EXPECT_FALSE(onMain.arrived());  // nothing runs until the main loop turns
    ASSERT_TRUE(onMain.wait());
    EXPECT_EQ(onMain.thread(), std::this_thread::get_id());
    EXPECT_EQ(server.requestCount(), 1u);

    auto queue = dispatch::serial("net.test");
    Arrival<bool> onQueue;
    // The queue is handed over as a plain pointer, so the completion carries the shared one with
    // it. The check for the current queue has to run inside the completion; by the time the test
    // looks, the queue has moved on.
    client.send(HttpRequest::get(server.url("/x")),
                [queue, cb = onQueue.callback()](const HttpResponse& r) { cb(r.ok() && queue->isCurrent()); },
                queue.get());
    ASSERT_TRUE(onQueue.wait());
    EXPECT_TRUE(onQueue.value());
    // The other thread shows that the completion was not run by the main loop, although waiting
    // here turns that loop.
    EXPECT_NE(onQueue.thread(), std::this_thread::get_id());
}

// The upload worker waits for its replies while the main thread may itself be waiting
// for that worker: the waiting call never needs the main loop.
TEST_F(HttpClientTest, WaitingCallCompletesWhileTheMainThreadWaitsOnTheWorker) {
    // The delay makes the worker really wait in each call: three calls one after another take at
    // least 0.15 seconds.
    server.reply("POST", "/video_post", CannedReply::json({{"state", 1}}).after(0.05));
    auto worker = std::async(std::launch::async, [&] {
        HttpResponse last;
        for (int i = 0; i < 3; ++i) {
            last = client.sendAndWait(
                HttpRequest::post(server.url("/video_post"), HttpBody::form({{"seq", std::to_string(i)}})));
            // Stops at the first failure, so that the response handed back is the one that failed
            // and its description can be shown.
            if (!last.ok()) break;
        }
        return last;
    });
    // The main loop is not run meanwhile.
    ASSERT_EQ(worker.wait_for(std::chrono::duration<double>(test::kRealWaitSeconds)), std::future_status::ready);
    HttpResponse r = worker.get();
    EXPECT_TRUE(r.ok()) << r.error.description;
    ASSERT_TRUE(r.json);
    EXPECT_EQ((*r.json)["state"], 1);
    EXPECT_EQ(server.requests("/video_post").size(), 3u);
    // Nothing was left behind on the main loop either: a task waiting there would mean that the
    // calls had relied on a loop that nobody was turning.
    EXPECT_EQ(RunLoop::main().pendingTasks(), 0u);

    // The main thread may wait too (the synchronous utility calls).
    HttpResponse direct = client.sendAndWait(HttpRequest::post(server.url("/video_post"), {}));
    EXPECT_TRUE(direct.ok());
}

// Calls made at the same time from two threads keep their own headers and parameters.
TEST_F(HttpClientTest, ConcurrentCallsNeverMixTheirHeaders) {
    server.reply("GET", "/sign", CannedReply::json({{"state", 1}}));
    // Both threads use the one client, but each fills its own list of calls, so the lists need no
    // lock. Headers and parameters are made from the same name and number: the worker's call 3 has
    // time "worker3" and sign "worker-3".
    auto sendMany = [&](const std::string& who, int count, std::vector<HttpCall>* calls) {
        for (int i = 0; i < count; ++i) {
            auto rq = HttpRequest::get(server.url("/sign"), {{"who", who}, {"i", std::to_string(i)}});
            rq.headers = {{"time", who + std::to_string(i)}, {"sign", who + "-" + std::to_string(i)}};
            calls->push_back(client.send(std::move(rq), nullptr));
        }
    };
    std::vector<HttpCall> mainCalls, workerCalls;
    std::thread worker([&] { sendMany("worker", 20, &workerCalls); });
    sendMany("main", 20, &mainCalls);
    worker.join();
    // The main loop sends the calls (also those the worker made).
    ASSERT_TRUE(test::runMainUntil([&] { return server.requestCount() >= 40; }));
    // The requests may arrive in any order, so each record is compared with itself: the headers
    // must match the parameters that came in the same request.
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.header("time"), r.param("who") + r.param("i"));
        EXPECT_EQ(r.header("sign"), r.param("who") + "-" + r.param("i"));
    }
    // The server counts a request before its reply is back. The loop is turned on until the calls
    // made here are finished, so that they do not end in the middle of the teardown.
    test::runMainUntil([&] { return std::all_of(mainCalls.begin(), mainCalls.end(), [](auto& c) { return c.isFinished(); }); });
}

// The fixture server ends the connections its clients keep alive when it stops, at once
// rather than after their keep-alive time (here two minutes, far past the wait).
TEST_F(HttpClientTest, FixtureServerStopsWithoutWaitingForIdleConnections) {
    FixtureServer::Options options;
    options.keepAliveSeconds = 120;
    auto other = std::make_unique<FixtureServer>(options);
    other->reply("GET", "/k", CannedReply::json({{"state", 1}}));
    ASSERT_TRUE(call(HttpRequest::get(other->url("/k"))).ok());  // kept alive by the client
    // The first call goes through the main loop and this one waits on its own; connections that
    // either way keeps open are there when the server stops.
    ASSERT_TRUE(client.sendAndWait(HttpRequest::get(other->url("/k"))).ok());
    // Destroying the server on another thread lets the test time it. The future of std::async
    // waits for its task when it is destroyed, and it goes before the pointer the task refers to.
    auto stopped = std::async(std::launch::async, [&other] { other.reset(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::duration<double>(test::kRealWaitSeconds)), std::future_status::ready);
}

// Carriage returns and line feeds are taken out of names and values, and the rest is sent: a line
// break would end the header and let the text after it count as another. What followed the break
// stays as part of the Latitude value.
TEST_F(HttpClientTest, HeaderTextsCannotAddHeadersOfTheirOwn) {
    server.reply("GET", "/h", CannedReply::json({{"state", 1}}));
    auto rq = HttpRequest::get(server.url("/h"));
    rq.headers = {{"Latitude", "+31.2000\r\nX-Injected: 1"}, {"Bad\nName", "v"}};
    ASSERT_TRUE(call(rq).ok());
    RecordedRequest r = server.lastRequest();
    EXPECT_FALSE(r.hasHeader("X-Injected"));
    EXPECT_EQ(r.header("Latitude"), "+31.2000X-Injected: 1");
    EXPECT_EQ(r.header("BadName"), "v");
}

TEST_F(HttpClientTest, CancelledCallNeverCompletes) {
    server.reply("GET", "/slow", CannedReply::json({{"state", 1}}).after(0.2));
    server.reply("GET", "/later", CannedReply::json({{"state", 1}}));
    Arrival<HttpResponse> cancelled, later;
    HttpCall call = client.send(HttpRequest::get(server.url("/slow")), cancelled.callback());
    // The main loop has not turned since send(), so the call is cancelled before its reply can be
    // delivered. It counts as finished at once.
    call.cancel();
    EXPECT_TRUE(call.isCancelled());
    EXPECT_TRUE(call.isFinished());
    // A second call that completes shows that cancelling one leaves the client working, and gives
    // the first a chance to come back wrongly.
    client.send(HttpRequest::get(server.url("/later")), later.callback());
    ASSERT_TRUE(later.wait());
    ASSERT_TRUE(test::runMainUntilQuiescent());  // the cancelled call, if still under way, came back
    EXPECT_FALSE(cancelled.arrived());

    // Cancelling after delivery was queued still keeps the completion from running: the
    // completion's queue is busy until the call was cancelled.
    server.reply("GET", "/fast", CannedReply::json({{"state", 1}}));
    auto queue = dispatch::serial("net.cancel");
    std::promise<void> release;
    // Blocks the serial queue until the promise is kept, so a completion put on it has to wait
    // behind this task. That opens the gap between delivery and running in which the call is
    // cancelled.
    queue->async([busy = release.get_future().share()] { busy.wait(); });
    Arrival<HttpResponse> queued;
    HttpCall fast = client.send(HttpRequest::get(server.url("/fast")), queued.callback(), queue.get());
    // Finished means here that the reply has been handed to the queue, not that the completion has
    // run.
    ASSERT_TRUE(test::runMainUntil([&] { return fast.isFinished(); }));  // handed to the queue
    fast.cancel();
    // Must come before the sync below, which would otherwise wait forever behind the blocked task.
    release.set_value();
    // An empty task on a serial queue returns after everything queued before it, so a completion
    // that was going to run has run by now.
    queue->sync([] {});
    EXPECT_FALSE(queued.arrived());
}

// The server keeps an idle connection for two minutes, far past the turns of the loop
// between two calls on any machine (with the fixture's second a slow one would see it
// closed between them, and a new one opened).
TEST_F(HttpClientTest, SequentialCallsReuseOneConnection) {
    FixtureServer::Options options;
    options.keepAliveSeconds = 120;
    FixtureServer patient(options);
    patient.reply("*", "/k", CannedReply::json({{"state", 1}}));
    for (int i = 0; i < 5; ++i) {
        // GET and POST take turns, so neither a change of method nor a body may cost a new
        // connection.
        HttpRequest rq = i % 2 ? HttpRequest::post(patient.url("/k"), HttpBody::form({{"i", "1"}}))
                               : HttpRequest::get(patient.url("/k"));
        ASSERT_TRUE(call(rq).ok());
    }
    EXPECT_EQ(client.connectionsOpened(), 1);
    auto recorded = patient.requests();
    ASSERT_EQ(recorded.size(), 5u);
    // The port is the client's end as the server saw it. The same port in all five records
    // confirms the client's own count from the other side.
    for (const auto& r : recorded) EXPECT_EQ(r.remotePort, recorded.front().remotePort);
}

// A body that keeps coming is taken in a stretch at a time, the main loop turning (and a
// frame being drawn) between the stretches, with or without its length announced; it
// arrives whole. A call may ask for its reply as the server keeps it, unpacking nothing.
TEST_F(HttpClientTest, ALargeBodyIsTakenInOverTurnsOfTheLoopAndArrivesWhole) {
    std::string body(1u << 20, '\0');
    // The letters move on by one every 4093 bytes, so pieces that are lost or swapped change the
    // text: offset 0 holds an a, offset 16384 gives (114688 + 4) % 26 = 6, a g.
    for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + (i * 7 + i / 4093) % 26);
    CannedReply chunked = CannedReply::text(body, "text/html");
    chunked.chunked = true;
    server.reply("GET", "/announced", CannedReply::text(body, "text/html"));
    server.reply("GET", "/chunked", chunked);
    client.setReceiveSlice(0);  // a piece a turn
    for (const char* path : {"/announced", "/chunked"}) {
        SCOPED_TRACE(path);
        auto rq = HttpRequest::get(server.url(path));
        rq.parsing = ReplyParsing::Raw;
        Arrival<HttpResponse> arrival;
        client.send(rq, arrival.callback());
        // Turned by hand instead of through wait() in order to count. The body of 1 MiB over 32 KB
        // asks for at least 32 turns; a body taken in at one go would need far fewer.
        int turns = 0;
        const double deadline = Clock::realNow() + 30;
        while (!arrival.arrived() && Clock::realNow() < deadline) {
            RunLoop::main().runOnce(0.05);
            ++turns;
        }
        ASSERT_TRUE(arrival.arrived());
        EXPECT_TRUE(arrival.value().ok()) << arrival.value().error.description;
        EXPECT_TRUE(arrival.value().body == body);
        // Pieces of curl's buffer (16 KB), one a turn (the unpaused one may bring another).
        EXPECT_GE(turns, int(body.size() / (32 << 10)));
    }
    // By default a call offers to take a compressed reply; the last call of this test turns that
    // off.
    EXPECT_NE(server.lastRequest().header("Accept-Encoding"), "");
    // A body that passes its cap ends as too large, also when the piece that passes it is
    // one held back for the next turn.
    for (uint64_t cap : {uint64_t(body.size() / 2), uint64_t(body.size() - 1)}) {
        // No length is announced on this path, so the cap can be noticed only while the body comes
        // in. The caps are 524,288, passed halfway, and 1,048,575, one byte less than the body.
        auto capped = HttpRequest::get(server.url("/chunked"));
        capped.parsing = ReplyParsing::Raw;
        capped.maxReplyBytes = cap;
        const HttpResponse r = call(capped);
        EXPECT_EQ(r.error.kind, HttpError::Kind::TooLarge) << cap << ": " << r.error.description;
    }
    auto plain = HttpRequest::get(server.url("/announced"));
    plain.parsing = ReplyParsing::Raw;
    plain.compressed = false;
    client.setReceiveSlice(0.008);
    EXPECT_TRUE(call(plain).body == body);
    EXPECT_FALSE(server.lastRequest().hasHeader("Accept-Encoding"));
}

// Replies from a hostile or broken server: too large, nested too deeply. Each ends in
// a clear error without buffering the whole reply or crashing.
TEST_F(HttpClientTest, HostileRepliesEndInAClearError) {
    // Well-formed JSON, so it is the depth alone that is refused: 5000 arrays inside an object.
    const std::string deep = "{\"state\":1,\"d\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    const std::string large = "{\"state\":1,\"d\":\"" + std::string(6u << 20, 'x') + "\"}";
    // The text around the filling takes 8 characters, 6 before and 2 after, so 992 fillers make
    // exactly 1000 bytes. With that the limit is tested on both sides: 1000 lets the reply
    // through, 999 does not.
    const std::string atLimit = "{\"d\":\"" + std::string(1000 - 8, 'y') + "\"}";
    ASSERT_EQ(atLimit.size(), 1000u);
    CannedReply chunkedLarge = CannedReply::text(large, "application/json");
    chunkedLarge.chunked = true;
    server.reply("GET", "/deep", CannedReply::text(deep, "application/json"));
    server.reply("GET", "/large", CannedReply::text(large, "application/json"));
    server.reply("GET", "/chunked", chunkedLarge);
    server.reply("GET", "/limit", CannedReply::text(atLimit, "application/json"));

    struct Case {
        const char* path;
        uint64_t maxReplyBytes;
        HttpError::Kind kind;
        std::string inDescription;
    } cases[] = {
        {"/deep", kDefaultMaxReplyBytes, HttpError::Kind::Parse, "deeper"},
        {"/large", 4u << 20, HttpError::Kind::TooLarge, "4194304"},          // announced length
        {"/chunked", 4u << 20, HttpError::Kind::TooLarge, "4194304"},        // length found out on the way
        {"/limit", 1000, HttpError::Kind::None, ""},
        {"/limit", 999, HttpError::Kind::TooLarge, "999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.maxReplyBytes));
        auto rq = HttpRequest::get(server.url(c.path));
        rq.maxReplyBytes = c.maxReplyBytes;
        HttpResponse r = call(rq);
        EXPECT_EQ(r.error.kind, c.kind) << r.error.description;
        EXPECT_NE(r.error.description.find(c.inDescription), std::string::npos) << r.error.description;
        // A reply that is too large leaves no partial body behind, so a caller cannot mistake the
        // beginning for the whole.
        if (c.kind == HttpError::Kind::TooLarge) {
            EXPECT_TRUE(r.body.empty());
            EXPECT_FALSE(r.json);
        }
    }
    // A waiting call refuses the same way.
    auto rq = HttpRequest::get(server.url("/deep"));
    EXPECT_EQ(client.sendAndWait(rq).error.kind, HttpError::Kind::Parse);
    // Without a limit a large reply arrives whole, parsed (on a worker, not on the network thread).
    server.reply("GET", "/medium", CannedReply::text("{\"d\":\"" + std::string(1u << 20, 'm') + "\"}", "text/json"));
    rq = HttpRequest::get(server.url("/medium"));
    // Zero lifts the limit; it does not mean that no byte is allowed.
    rq.maxReplyBytes = 0;
    HttpResponse whole = call(rq, 30);
    ASSERT_TRUE(whole.ok()) << whole.error.description;
    ASSERT_TRUE(whole.json);
    EXPECT_EQ((*whole.json)["d"].get_ref<const std::string&>().size(), 1u << 20);
    EXPECT_EQ(HttpRequest().maxReplyBytes, kDefaultMaxReplyBytes);  // every call has a limit unless it lifts it
}

// Calls that carry credentials follow redirects only on their own host, and never from
// https down to http: everything they carry would go along to the new address.
class HttpClientRedirectTest : public HttpClientTest {
protected:
    // Sets up the routes that the redirect tests follow. "/twice" takes two steps on the same
    // host, by way of "/near" to "/land"; "/near-then-away" begins with an allowed step and leaves
    // the host on the second, which shows whether the policy is applied at every step and not just
    // the first.
    HttpClientRedirectTest() {
        // "localhost" is the same machine under another host name: another host.
        otherHost = "http://localhost:" + std::to_string(other.port());
        other.reply("*", "/land", CannedReply::json({{"state", 1}, {"at", "other"}}));
        server.reply("*", "/land", CannedReply::json({{"state", 1}, {"at", "same"}}));
        server.reply("*", "/away", redirect(302, otherHost + "/land"));
        server.reply("*", "/near", redirect(302, "/land"));
        server.reply("*", "/near-absolute", redirect(307, server.url("/land")));
        server.reply("*", "/twice", redirect(301, "/near"));
        server.reply("*", "/then-away", redirect(302, otherHost + "/land"));
        server.reply("*", "/near-then-away", redirect(302, "/then-away"));
    }

    // The location is passed on as given, so a route can redirect to a bare path or to a full
    // address.
    static CannedReply redirect(int status, const std::string& location) {
        CannedReply r = CannedReply::text("", "text/plain", status);
        r.headers = {{"Location", location}};
        return r;
    }

    // Sends the headers that must not reach another host, so that the tests can look for them
    // where the call landed.
    HttpResponse signedCall(const std::string& url, RedirectPolicy policy) {
        auto rq = HttpRequest::get(url);
        rq.headers = {{"Quvela-Token", "secret-token"}, {"sign", "0123abcd"}};
        rq.redirects = policy;
        return call(rq);
    }

    FixtureServer other;
    std::string otherHost;
};

// A forbidden step ends in two different ways. Under SameHost it is an error of the Redirect kind
// that names the other host; under Never the redirect is simply the reply, and its 302 counts as a
// failed status.
TEST_F(HttpClientRedirectTest, EachPolicyFollowsWhatItAllows) {
    struct Case {
        const char* path;
        RedirectPolicy policy;
        HttpError::Kind kind;
        const char* landedAt;  // "same", "other" or "" (no landing)
    } cases[] = {
        {"/away", RedirectPolicy::SameHost, HttpError::Kind::Redirect, ""},
        {"/near-then-away", RedirectPolicy::SameHost, HttpError::Kind::Redirect, ""},
        {"/near", RedirectPolicy::SameHost, HttpError::Kind::None, "same"},
        {"/near-absolute", RedirectPolicy::SameHost, HttpError::Kind::None, "same"},
        {"/twice", RedirectPolicy::SameHost, HttpError::Kind::None, "same"},
        {"/near", RedirectPolicy::Never, HttpError::Kind::Status, ""},
        {"/away", RedirectPolicy::Follow, HttpError::Kind::None, "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " policy " + std::to_string(int(c.policy)));
        server.clearRequests();
        other.clearRequests();
        HttpResponse r = signedCall(server.url(c.path), c.policy);
        EXPECT_EQ(r.error.kind, c.kind) << r.error.description;
        // Both landing pages say which server they belong to, so the body tells where the call
        // ended. Without JSON the call has not landed.
        const std::string landed = r.json ? kit::Json((*r.json)["at"]).get<std::string>() : "";
        EXPECT_EQ(landed, c.landedAt);
        if (std::string(c.landedAt) != "other") {
            EXPECT_EQ(other.requestCount(), 0u);  // the other host saw nothing, headers least of all
        }
        if (std::string(c.landedAt) == "same") {
            // Steps on the same host take the caller's headers along to the final address.
            EXPECT_EQ(server.requests("/land").at(0).header("Quvela-Token"), "secret-token");
        }
        if (c.kind == HttpError::Kind::Redirect) {
            EXPECT_NE(r.error.description.find("localhost"), std::string::npos) << r.error.description;
            // The status is that of the redirect that was refused, also when an allowed one came
            // before it.
            EXPECT_EQ(r.status, 302);
        }
    }
}

TEST_F(HttpClientRedirectTest, HttpsNeverStepsDownToHttp) {
    FixtureServer secure(FixtureServer::Options{.tls = true});
    // Without this authority the handshake would fail as a transport error, before any redirect
    // was seen.
    client.setExtraCaFile(secure.caFile());
    secure.reply("GET", "/down", redirect(302, server.url("/land")));  // same host 127.0.0.1, plain http
    secure.reply("GET", "/up", redirect(302, "/secure-land"));
    secure.reply("GET", "/secure-land", CannedReply::json({{"at", "secure"}}));

    HttpResponse down = signedCall(secure.url("/down"), RedirectPolicy::SameHost);
    EXPECT_EQ(down.error.kind, HttpError::Kind::Redirect) << down.error.description;
    // The refusal comes before the next request is sent: the plain server has no record of one.
    EXPECT_TRUE(server.requests("/land").empty());

    HttpResponse up = signedCall(secure.url("/up"), RedirectPolicy::SameHost);
    ASSERT_TRUE(up.ok()) << up.error.description;
    EXPECT_EQ(secure.requests("/secure-land").at(0).header("sign"), "0123abcd");

    // Plain http may move up to https on the same host.
    server.reply("GET", "/to-secure", redirect(302, secure.url("/secure-land")));
    HttpResponse upgraded = signedCall(server.url("/to-secure"), RedirectPolicy::SameHost);
    EXPECT_TRUE(upgraded.ok()) << upgraded.error.description;
}

// Has no client of its own: the tests make theirs, since which authority a client accepts is what
// they compare.
class HttpClientTlsTest : public test::TestEnv {
protected:
    HttpResponse call(HttpClient& client, const std::string& url) {
        Arrival<HttpResponse> arrival;
        client.send(HttpRequest::get(url), arrival.callback());
        EXPECT_TRUE(arrival.wait());
        return arrival.arrived() ? arrival.value() : HttpResponse{};
    }
};

TEST_F(HttpClientTlsTest, VerifiesCertificatesAgainstTheConfiguredCa) {
    FixtureServer server(FixtureServer::Options{.tls = true});
    ASSERT_TRUE(server.isRunning());
    server.reply("GET", "/config", CannedReply::json({{"state", 1}}));
    const std::string url = server.url("/config");
    ASSERT_TRUE(url.starts_with("https://"));

    HttpClient trusting;
    trusting.setExtraCaFile(server.caFile());
    HttpResponse ok = call(trusting, url);
    EXPECT_TRUE(ok.ok()) << ok.error.description;
    // Without JSON the comparison is made with a null value, so the check fails in an orderly way
    // instead of reading through a null pointer.
    EXPECT_EQ(ok.json ? (*ok.json)["state"] : Json(), 1);

    HttpClient plain;  // system CAs only
    HttpResponse unknown = call(plain, url);
    EXPECT_EQ(unknown.error.kind, HttpError::Kind::Transport);
    EXPECT_NE(unknown.error.description.find("certificate"), std::string::npos) << unknown.error.description;

    test::TempDir other;
    // A second authority, made for the same address, so that the host name cannot be the reason
    // why the next client refuses the server.
    auto otherCa = test::makeTestCertificates(other.path().string(), {"127.0.0.1"}, "other");
    HttpClient wrongCa;
    wrongCa.setExtraCaFile(otherCa.caCertFile);
    EXPECT_EQ(call(wrongCa, url).error.kind, HttpError::Kind::Transport);
    // Only the first client got as far as sending a request; the other two gave up during the
    // handshake.
    EXPECT_EQ(server.requestCount(), 1u);
}

// The certificate names localhost alone, while the server's own address uses 127.0.0.1. One client
// with the right authority makes both calls, so the name in the address is all that differs
// between failure and success.
TEST_F(HttpClientTlsTest, ChecksTheHostName) {
    FixtureServer server(FixtureServer::Options{.tls = true, .certificateHosts = {"localhost"}});
    server.reply("GET", "/x", CannedReply::json({{"state", 1}}));
    HttpClient client;
    client.setExtraCaFile(server.caFile());
    HttpResponse wrongName = call(client, server.url("/x"));  // 127.0.0.1 is not in the certificate
    EXPECT_EQ(wrongName.error.kind, HttpError::Kind::Transport);
    HttpResponse rightName = call(client, "https://localhost:" + std::to_string(server.port()) + "/x");
    EXPECT_TRUE(rightName.ok()) << rightName.error.description;
}

}  // namespace
}  // namespace kit
