// The fixture server's own promise to the suites that share one server: once it says no
// connection is left, every request a client had sent on a connection is recorded, also
// on a connection the server had not yet accepted when it was asked.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/FixtureServer.h"
#include "tests/support/RawClient.h"

namespace {

using kit::test::FixtureServer;
using kit::test::RawClient;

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

}  // namespace
