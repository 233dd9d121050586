/*
 * Forces the shared Reachability into fixed states and checks its answers per host, its network
 * type name and the change notification. The fixture collects each notification's user info in
 * changes, which fills only when the main queue is drained.
 */
#include "platform/foundation/Reachability.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "tests/support/TestEnv.h"

namespace kit {
namespace {

class ReachabilityTest : public test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        token = NotificationCenter::defaultCenter().addObserverForName(
            kReachabilityChangedNotification, nullptr, [this](const Notification& n) { changes.push_back(n.userInfo()); });
    }
    // The case's (its application context's).
    static Reachability& reach() { return Reachability::shared(); }
    std::vector<nlohmann::json> changes;
    // Declared after changes, so it is destroyed before the vector that its callback appends to.
    NotificationCenter::Token token;
};

TEST_F(ReachabilityTest, ForcedOffReachesNothingAndIsReported) {
    // Forcing it on first makes the later switch to off a real change on any machine; draining and
    // clearing drops the notification this step may cause.
    reach().setForcedReachable(true);
    drain();
    changes.clear();
    reach().setForcedReachable(false);
    EXPECT_FALSE(reach().isReachable("127.0.0.1"));
    EXPECT_FALSE(reach().isReachable("api.example.com"));
    EXPECT_FALSE(reach().isReachable());
    EXPECT_EQ(reach().networkType(), "unknow");
    EXPECT_TRUE(changes.empty());  // reported on the main queue, not inline
    drain();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]["reachable"], false);
    EXPECT_EQ(changes[0]["networkType"], "unknow");
}

TEST_F(ReachabilityTest, ForcedOnAndBackToProbing) {
    reach().setForcedStatus(Reachability::Status::ReachableViaWWAN);
    EXPECT_TRUE(reach().isReachable("api.example.com"));
    EXPECT_EQ(reach().networkType(), "3G");
    reach().setForcedReachable(true);
    EXPECT_EQ(reach().networkType(), "WiFi");

    // An empty status lifts the override, so the answers below come from the host rule and the
    // probe.
    reach().setForcedStatus(std::nullopt);
    // Loopback hosts are reachable whatever the network; others follow the probe.
    EXPECT_TRUE(reach().isReachable("127.0.0.1"));
    EXPECT_TRUE(reach().isReachable("localhost"));
    EXPECT_TRUE(reach().isReachable("[::1]"));
    // The expected value comes from the machine's own probe, so the test holds both online and
    // offline.
    bool online = Reachability::probe() != Reachability::Status::NotReachable;
    EXPECT_EQ(reach().isReachable("api.example.com"), online);
}

TEST_F(ReachabilityTest, EachContextStartsUnforced) {
    reach().setForcedReachable(false);
    // Had the forced state survived the restart, even loopback would be unreachable, as the first
    // test shows.
    restartContext();
    EXPECT_TRUE(reach().isReachable("127.0.0.1"));
}

}  // namespace
}  // namespace kit
