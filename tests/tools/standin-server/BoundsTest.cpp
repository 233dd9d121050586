// The stand-in against clients that push, stall or crowd: bodies past the cap are cut
// while they arrive and large ones wait in files, slow heads, slow bodies and idle
// connections hold no worker, bodies that stall or trickle are cut, heads and keep-alive
// have their limits, a second server on a served port refuses to start; and concurrent
// writers queue for the database instead of failing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <latch>
#include <thread>

#include "tests/support/Await.h"
#include "tests/support/RawClient.h"
#include "tests/tools/standin-server/StandinFixture.h"
#include "tools/standin-server/World.h"

namespace standin::test {
namespace {

using kit::test::kRealWaitSeconds;
using kit::test::RawClient;

const char* const kAboutPage = "GET /aboutMe.do HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// ---- bodies -----------------------------------------------------------------------------

TEST_F(StandinTest, AChunkedBodyPastTheCapIsCutWhileItArrives) {
    const size_t cap = connections_.maxBodyBytes;
    RawClient pusher(server_->port());
    ASSERT_TRUE(pusher.connected());
    ASSERT_TRUE(pusher.send("POST /vendor/sns/authorize HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "10000\r\n" + std::string(65536, 'u') + "\r\n";
    const size_t attempted = 600u << 20;
    size_t sent = 0;
    while (sent < attempted && pusher.send(chunk)) sent += 65536;
    EXPECT_LT(sent, cap + (48u << 20)) << "no more than the cap and what the sockets' buffers hold";
    EXPECT_TRUE(pusher.sendError() == ECONNRESET || pusher.sendError() == EPIPE)
        << "the server closed the connection (" << std::strerror(pusher.sendError()) << ")";
    EXPECT_EQ(server_->connectionCounters().bodyTooLarge.load(), 1u);
    // The server goes on answering.
    EXPECT_EQ(askVendor("/vendor/sns/authorize", {{"uid", "after-the-push"}}).value("state", 0), 1);
}

TEST_F(StandinTest, ABodyAnnouncedPastTheCapIsRefusedUnreadAndAChunkedOneWithinItIsTaken) {
    RawClient big(server_->port());
    ASSERT_TRUE(big.send("POST /vendor/sns/authorize HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 629145600\r\n\r\n"));
    std::string answer;
    EXPECT_TRUE(big.closedWithin(kRealWaitSeconds, &answer));
    EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;

    RawClient small(server_->port());
    ASSERT_TRUE(small.send("POST /vendor/sns/authorize HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n"
                           "Connection: close\r\n\r\n7\r\nuid=abc\r\n0\r\n\r\n"));
    answer.clear();
    EXPECT_TRUE(small.closedWithin(kRealWaitSeconds, &answer));
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("\"uid\":\"abc\""), std::string::npos) << answer;
}

TEST_F(StandinTest, ABodyPastTheCapThatWaitsForContinueGetsAValid413AndOneWithinItGoesOn) {
    RawClient big(server_->port());
    ASSERT_TRUE(big.send("POST /vendor/sns/authorize HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                         "Content-Length: 20971520\r\n\r\n"));
    std::string answer;
    EXPECT_TRUE(big.closedWithin(kRealWaitSeconds, &answer));
    EXPECT_EQ(answer.rfind("HTTP/1.1 413 ", 0), 0u) << answer;

    RawClient small(server_->port());
    ASSERT_TRUE(small.send("POST /vendor/sns/authorize HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\n"));
    answer.clear();
    ASSERT_TRUE(small.receive("\r\n\r\n", kRealWaitSeconds, &answer));
    EXPECT_EQ(answer, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(small.send("uid=abc"));
    answer.clear();
    EXPECT_TRUE(small.receive("\"uid\":\"abc\"", kRealWaitSeconds, &answer)) << answer;
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
}

// The files the server has open in `folder`.
size_t filesOpenIn(const std::filesystem::path& folder) {
    size_t count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkEc;
        const std::string target = std::filesystem::read_symlink(entry.path(), linkEc).string();
        if (!linkEc && target.rfind(folder.string() + "/", 0) == 0) ++count;
    }
    return count;
}

TEST_F(StandinTest, LargeBodiesWaitInFilesAndFieldsHaveTheirOwnCap) {
    // Six bodies just under the cap, each but its last byte sent: more than the server has
    // workers (4), none of them in memory.
    connections_.maxBodyBytes = 4u << 20;
    connections_.readSeconds = 60;  // the bodies wait while the others are sent
    startServer();
    const size_t length = connections_.maxBodyBytes - 1024;
    const std::string head = "POST /vendor/sns/authorize HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                             std::to_string(length) + "\r\n\r\n";
    const std::string body = "uid=" + std::string(length - 4, 'u');
    std::vector<std::unique_ptr<RawClient>> senders;
    for (int i = 0; i < 6; ++i) {
        senders.push_back(std::make_unique<RawClient>(server_->port()));
        ASSERT_TRUE(senders.back()->send(head));
        ASSERT_TRUE(senders.back()->send(std::string_view(body).substr(0, length - 1)));
    }
    // The bytes are in the sockets once sent; the server takes them up on its own time.
    const auto incoming = std::filesystem::path(folder_) / "incoming";
    EXPECT_TRUE(kit::test::runMainUntil([&] { return filesOpenIn(incoming) >= 6; }, 60));
    EXPECT_EQ(filesOpenIn(incoming), 6u) << "each body waits in a file";
    // Others are served meanwhile; the bodies, once in, are refused by the routes: form
    // fields may bring 1 MB.
    EXPECT_EQ(askVendor("/vendor/sns/authorize", {{"uid", "meanwhile"}}).value("state", 0), 1);
    for (auto& sender : senders) {
        ASSERT_TRUE(sender->send(std::string_view(body).substr(length - 1)));
        std::string answer;
        EXPECT_TRUE(sender->closedWithin(kRealWaitSeconds, &answer));
        EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 200);
        EXPECT_NE(answer.find("请求内容太大"), std::string::npos) << answer.substr(0, 200);
    }
    EXPECT_TRUE(kit::test::runMainUntil([&] { return filesOpenIn(incoming) == 0; }, 60));
}

// ---- bodies that come slowly --------------------------------------------------------------

TEST(BodyDeadline, AStallOrAFallBelowTheRateOrTheWholeTimeEndsABody) {
    using Time = std::chrono::steady_clock::time_point;
    using std::chrono::milliseconds;
    ConnectionLimits limits;
    limits.readSeconds = 5;
    limits.minBodyRate = 1000;
    limits.bodySeconds = 120;
    const Time start{};
    struct Case {
        const char* what;
        int lastProgressMs;
        uint64_t received;
        int deadlineMs;  // after the start
    };
    const Case cases[] = {
        {"nothing came: cut after the first stretch", 0, 0, 5000},
        {"steady at twice the rate: the last progress decides", 20000, 40000, 25000},
        {"some progress, too slow on average (10 bytes every 3 s)", 9000, 30, 5030},
        {"fast at first, then only a trickle", 59000, 60000, 64000},
        {"fast throughout: the whole body's time", 119000, 16000000, 120000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bodyDeadline(limits, start, start + milliseconds(c.lastProgressMs), c.received),
                  start + milliseconds(c.deadlineMs))
            << c.what;
    }
    limits.minBodyRate = 0;  // no rate: stalls and the whole time only
    EXPECT_EQ(bodyDeadline(limits, start, start + milliseconds(9000), 30), start + milliseconds(14000));
}

TEST_F(StandinTest, BodiesThatStallOrTrickleAreCutWith408) {
    connections_.readSeconds = 0.2;
    connections_.minBodyRate = 1u << 30;  // more than any client here sends
    connections_.bodySeconds = 30;
    startServer();
    const std::string head = "POST /vendor/sns/authorize HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1048576\r\n\r\n";
    // Ten bytes, then nothing.
    RawClient stalled(server_->port());
    ASSERT_TRUE(stalled.send(head + "uid=abcdef"));
    std::string answer;
    EXPECT_TRUE(stalled.closedWithin(30, &answer));
    EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << answer;

    // Never a pause, but far below the rate: a few bytes a send for as long as they are
    // taken. Sending it all would take the client millions of sends: the server cuts it
    // long before.
    const size_t length = 15u << 20;
    RawClient trickle(server_->port());
    ASSERT_TRUE(trickle.send("POST /vendor/sns/authorize HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                             std::to_string(length) + "\r\n\r\n"));
    size_t sent = 0;
    while (sent < length && trickle.send("uuuu")) sent += 4;
    answer.clear();
    EXPECT_TRUE(trickle.closedWithin(30, &answer));
    EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << answer;
    EXPECT_LT(sent, length) << "the body was cut before it was all in";
    EXPECT_EQ(server_->connectionCounters().readTimedOut.load(), 2u);
}

// ---- heads and idle connections -----------------------------------------------------------

TEST_F(StandinTest, ClientsThatStallDelayNobody) {
    // Far more of them than the server has workers (4 here), let stall for longer than
    // the test waits for its page: a worker they held would keep the page from coming.
    connections_.headSeconds = connections_.idleSeconds = connections_.readSeconds = 600;
    connections_.bodySeconds = 600;
    startServer();
    struct Case {
        const char* what;
        int clients;
        std::vector<std::string> sent;  // by each, in turns
    };
    const Case cases[] = {
        {"heads sent one line at a time", 64,
         {"GET /aboutMe.do HTTP/1.1\r\nHost: 127.0.0.1\r\n", "X-One-Line-At-A-Time: 1\r\n"}},
        {"keep-alive connections left idle after an answer", 200, {kAboutPage}},
        {"bodies announced whole and sent ten bytes at a time", 200,
         {"POST /vendor/sns/authorize HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048576\r\n\r\nuid=aaaaaa",
          "bbbbbbbbbb"}},
    };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<RawClient>> stalling;
        for (int i = 0; i < c.clients; ++i) stalling.push_back(std::make_unique<RawClient>(server_->port()));
        for (const auto& text : c.sent)
            for (auto& client : stalling) ASSERT_TRUE(client->send(text)) << c.what;
        client_->set_read_timeout(60, 0);
        auto page = client_->Get("/aboutMe.do");
        ASSERT_TRUE(page) << c.what;
        EXPECT_EQ(page->status, 200) << c.what;
    }
}

TEST_F(StandinTest, HeadsAndConnectionsHaveTheirLimits) {
    connections_.headSeconds = 0.3;
    connections_.idleSeconds = 0.3;
    connections_.maxRequests = 3;
    connections_.maxConnections = 8;
    startServer();
    struct Case {
        const char* what;
        std::string sent;
        std::string answer;  // the status line the server answers before it closes
    };
    const Case cases[] = {
        {"a head that never ends", "GET /aboutMe.do HTTP/1.1\r\nHost: 127.0.0.1\r\n", "HTTP/1.1 408"},
        {"a head past its size",
         "GET /aboutMe.do HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(70000, 'a'), "HTTP/1.1 431"},
        {"an idle connection", "", ""},
        {"a fourth request on one connection", std::string(kAboutPage) + kAboutPage + kAboutPage + kAboutPage,
         "HTTP/1.1 200"},
    };
    for (const auto& c : cases) {
        RawClient client(server_->port());
        ASSERT_TRUE(client.send(c.sent)) << c.what;
        std::string received;
        EXPECT_TRUE(client.closedWithin(kRealWaitSeconds, &received)) << c.what;
        EXPECT_EQ(received.rfind(c.answer, 0), 0u) << c.what << ": " << received.substr(0, 200);
        if (std::string(c.what) == "a fourth request on one connection") {
            size_t answers = 0;
            for (size_t at = received.find("HTTP/1.1 200"); at != std::string::npos;
                 at = received.find("HTTP/1.1 200", at + 1))
                ++answers;
            EXPECT_EQ(answers, 3u) << "three requests a connection";
            EXPECT_NE(received.find("Connection: close"), std::string::npos);
        }
    }

    // Past the number of connections, the one that waited longest makes room. The heads
    // left unfinished here have all the time a test takes: only the new connection can
    // close the oldest, however long the machine takes to open the others.
    connections_.headSeconds = connections_.idleSeconds = 600;
    startServer();
    std::vector<std::unique_ptr<RawClient>> open;
    for (int i = 0; i < 8; ++i) {
        open.push_back(std::make_unique<RawClient>(server_->port()));
        ASSERT_TRUE(open.back()->send("GET /aboutMe.do HTTP/1.1\r\n"));
    }
    RawClient late(server_->port());
    ASSERT_TRUE(late.send(kAboutPage));
    std::string answer;
    EXPECT_TRUE(late.receive("</html>", kRealWaitSeconds, &answer)) << answer;
    EXPECT_TRUE(open.front()->closedWithin(kRealWaitSeconds));
    EXPECT_GE(server_->connectionCounters().evicted.load(), 1u);
}

TEST_F(StandinTest, ASecondServerOnAPortAlreadyServedRefusesToStartAndSaysWhy) {
    ServerOptions second = optionsFor((temp_.path() / "second-world").string());
    second.port = server_->port();
    Server other(second);
    std::string error;
    EXPECT_FALSE(other.start(&error));
    EXPECT_NE(error.find("port is taken"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "second-world")) << "its world is left alone";
    // The first serves every call.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(askVendor("/vendor/sns/authorize", {{"uid", "one-world"}}).value("state", 0), 1);
}

// ---- concurrent writers ---------------------------------------------------------------------

struct Outcome {
    int accepted = 0;
    int notEnoughCoins = 0;
    int serverErrors = 0;  // HTTP 500
    int other = 0;
};

class ConcurrentWriters : public StandinTest {
protected:
    void SetUp() override {
        threads_ = 32;
        StandinTest::SetUp();
    }

    // `count` clients send the same call at the same moment, each on its own connection.
    Outcome atOnce(int count, const std::string& path, const Prepared& prepared) {
        std::latch start(count);
        std::mutex mutex;
        Outcome outcome;
        std::vector<std::thread> clients;
        for (int i = 0; i < count; ++i) {
            clients.emplace_back([&] {
                httplib::Client client("127.0.0.1", server_->port());
                client.set_read_timeout(30, 0);
                httplib::Params params(prepared.params.begin(), prepared.params.end());
                start.arrive_and_wait();
                auto r = client.Post(path.c_str(), prepared.headers, params);
                std::lock_guard lock(mutex);
                if (!r || r->status == 500) {
                    ++outcome.serverErrors;
                    return;
                }
                Json reply = Json::parse(r->body, nullptr, false);
                if (reply.value("state", 0) == 1) {
                    ++outcome.accepted;
                } else if (reply.value("reason", "").rfind("金币不足", 0) == 0) {
                    ++outcome.notEnoughCoins;
                } else {
                    ++outcome.other;
                }
            });
        }
        for (auto& t : clients) t.join();
        return outcome;
    }

    void setCoins(const std::string& user, int64_t coins) {
        auto c = server_->world().db().acquire();
        c->prepare("UPDATE users SET coins = ? WHERE id = ?").with(coins, user).run();
    }
};

TEST_F(ConcurrentWriters, TwentyGiftsAtOnceAreEachPaidOrRefusedForTheBalance) {
    Session me = registerUser("13900004321");
    auto video = call("/rank", {{"type", "latest"}, {"count", "1"}})["video_list"][0];
    const std::string vid = video.value("video_id", ""), author = video.value("user_id", "");
    const Prepared gift =
        prepare(giftParams(me.userId, vid, author, "52", server_->settings().giftCodeConstant), &me);
    struct Case {
        int64_t coins;
        int accepted, notEnoughCoins;
    };
    for (const auto& c : {Case{20 * 52, 20, 0}, Case{52, 1, 19}}) {
        SCOPED_TRACE(c.coins);
        setCoins(me.userId, c.coins);
        const int64_t records = scalar("SELECT COUNT(*) FROM gift_records WHERE from_id = ?", me.userId);
        Outcome o = atOnce(20, "/gift", gift);
        EXPECT_EQ(o.serverErrors, 0);
        EXPECT_EQ(o.other, 0);
        EXPECT_EQ(o.accepted, c.accepted);
        EXPECT_EQ(o.notEnoughCoins, c.notEnoughCoins);
        EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", me.userId), c.coins - 52 * c.accepted);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM gift_records WHERE from_id = ?", me.userId), records + c.accepted);
    }
}

TEST_F(ConcurrentWriters, TwentyPrivateMessagesAtOnceAreAllKept) {
    Session me = registerUser("13900004322");
    const std::string to = call("/top_user", {{"count", "1"}})["user_list"][0].value("user_id", "");
    const Prepared message = prepare(
        {{"from_userid", me.userId}, {"to_userid", to}, {"pm_content", "在吗"}, {"pm_type", "0"}}, &me);
    Outcome o = atOnce(20, "/pm/send", message);
    EXPECT_EQ(o.serverErrors, 0);
    EXPECT_EQ(o.accepted, 20);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE from_id = ?", me.userId), 20);
}

}  // namespace
}  // namespace standin::test
