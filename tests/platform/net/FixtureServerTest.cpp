// The fixture server's own promise to the suites that share one server: once it says no
// connection is left, every request a client had sent on a connection is recorded, also
// on a connection the server had not yet accepted when it was asked. A held reply goes
// out when the test lets it go, and then only.

#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/HeldReply.h"
#include "tests/support/RawClient.h"
#include "tests/support/TestEnv.h"

namespace {

using kit::test::CannedReply;
using kit::test::FixtureServer;
using kit::test::HeldReply;
using kit::test::RawClient;
using kit::test::RecordedRequest;

TEST(FixtureServerTest, NoConnectionLeftMeansEveryRequestSentIsRecorded) {
    FixtureServer server;
    ASSERT_TRUE(server.isRunning());
    // A few connections (fewer than the listening backlog holds), each sending a request
    // and closing at once, as a client does whose context ends while its calls are on
    // their way: some still wait in the backlog when the wait begins.
    constexpr size_t kConnections = 4;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        server.clearRequests();
        std::vector<std::unique_ptr<RawClient>> clients;
        for (size_t i = 0; i < kConnections; ++i) {
            clients.push_back(std::make_unique<RawClient>(server.port()));
            ASSERT_TRUE(clients.back()->connected());
            ASSERT_TRUE(clients.back()->send("GET /late-" + std::to_string(i) +
                                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
        }
        clients.clear();
        ASSERT_TRUE(server.waitUntilNoConnection());
        EXPECT_EQ(server.requestCount(), kConnections);
    }
}

class HeldReplyTest : public kit::test::TestEnv {
protected:
    static std::string get(const std::string& path) {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    }
    // Whether anything of an answer has come on `client` by now.
    static bool answered(const RawClient& client) {
        pollfd p{client.fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    FixtureServer server;
};

// A handler the server forgets takes its copy of the hold along: the
// calls held on it stay held until the test lets them go.
TEST_F(HeldReplyTest, AHandlerThatGoesLetsNothingGo) {
    HeldReply held;
    server.handle("GET", "/other", [held](const RecordedRequest&) { return held.wait(CannedReply::text("other")); });
    server.forgetReplies();
    server.reply("GET", "/held", held.reply(CannedReply::text("held one")));
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(get("/held")));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return held.arrived() == 1; }));
    EXPECT_FALSE(answered(client));
    held.release();
    std::string received;
    EXPECT_TRUE(client.receive("held one", kit::test::kRealWaitSeconds, &received)) << received;
}

// The hold ends with the test's HeldReply, whatever the server still keeps of it: the
// handler and the canned reply in its table, and the copies its waiting calls took.
TEST_F(HeldReplyTest, TheServersCopiesHoldNothingOnceTheTestsHoldIsGone) {
    RawClient byHandler(server.port()), byReply(server.port());
    ASSERT_TRUE(byHandler.connected() && byReply.connected());
    {
        HeldReply held;
        server.handle("GET", "/handler", [held](const RecordedRequest&) { return held.wait(CannedReply::text("held one")); });
        server.reply("GET", "/reply", held.reply(CannedReply::text("held two")));
        ASSERT_TRUE(byHandler.send(get("/handler")));
        ASSERT_TRUE(byReply.send(get("/reply")));
        ASSERT_TRUE(kit::test::runMainUntil([&] { return held.arrived() == 2; }));
    }
    std::string received;
    EXPECT_TRUE(byHandler.receive("held one", kit::test::kRealWaitSeconds, &received)) << received;
    received.clear();
    EXPECT_TRUE(byReply.receive("held two", kit::test::kRealWaitSeconds, &received)) << received;
}

}  // namespace
