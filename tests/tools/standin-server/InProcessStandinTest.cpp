// The stand-in a test runs in its own process reads the time of a clock of its own, never
// an application context: a case's context ends (at the case's end, at a restart) while
// the server's workers still answer calls, and a context made within the case (a run of
// the application, on the real clock) is not the case's.

#include "tests/tools/standin-server/InProcessStandin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "tests/support/RawClient.h"
#include "tests/support/TestEnv.h"
#include "tests/tools/standin-server/CallHold.h"

namespace standin::test {
namespace {

class InProcessStandinTest : public kit::test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        setUpContext();
    }
    void setUpContext() override { clock_.follow(); }

    kit::test::TempDir folder_;
    StandinClock clock_;
};

TEST_F(InProcessStandinTest, TheServersClockFollowsTheCaseAndReadsNoContext) {
    std::string error;
    auto server = startInProcess(inProcessOptions(folder_.path(), clock_), &error);
    ASSERT_TRUE(server) << error;
    EXPECT_EQ(server->now(), 1700000000);
    advance(600);
    EXPECT_EQ(server->now(), 1700000600);

    // The server's workers read its clock all along, while the case's context ends and
    // a new one starts, over and over (under the address sanitizer a read of an ended
    // context fails the test).
    std::atomic<bool> done{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            while (!done) (void)server->now();
        });
    for (int i = 0; i < 300; ++i) {
        restartContext();
        advance(1);
    }
    done = true;
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(server->now(), 1700000900);

    // A context that does not follow it leaves it alone.
    {
        kit::AppContext run;  // stands in for the case's until it ends
        EXPECT_FALSE(kit::Clock::isVirtual());
        EXPECT_EQ(server->now(), 1700000900);
    }
    server->stop();
}

// A case ends once each call of its application was answered or abandoned: a call still
// on the server (here held on its worker after its client went) keeps its connection
// until it was answered.
TEST_F(InProcessStandinTest, AConnectionEndsOnceItsCallWasAnsweredOrAbandoned) {
    std::string error;
    auto server = startInProcess(inProcessOptions(folder_.path(), clock_), &error);
    ASSERT_TRUE(server) << error;
    auto hold = std::make_shared<CallHold>("/vendor/sns/authorize", 1);
    server->setCallHook([hold](const std::string& path) { hold->onCall(path); });
    struct LetGo {
        CallHold& hold;
        ~LetGo() { hold.release(); }
    } letGo{*hold};  // whatever happens, before the server stops
    {
        kit::test::RawClient client(server->port());
        ASSERT_TRUE(client.send("POST /vendor/sns/authorize HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\nuid=abc"));
        std::unique_lock lock(hold->mutex);
        ASSERT_TRUE(hold->changed.wait_for(lock, std::chrono::seconds(60), [&] { return hold->held; }));
    }
    EXPECT_EQ(server->openConnections(), 1u);  // its client went
    hold->release();
    EXPECT_TRUE(server->waitUntilNoConnection(60));
    EXPECT_EQ(server->openConnections(), 0u);
    server->setCallHook(nullptr);
    server->stop();
}

}  // namespace
}  // namespace standin::test
