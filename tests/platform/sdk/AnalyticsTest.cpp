/*
 * Checks that analytics calls leave a readable trace: start-up calls in the shared record, events
 * and open pages in lists of their own. The online config announcement is the asynchronous part,
 * so that test needs drain() before the observer hears it.
 */
#include "platform/sdk/Analytics.h"

#include "platform/foundation/NotificationCenter.h"
#include "tests/platform/sdk/SdkTestEnv.h"

namespace kit::sdk::test {
namespace {

class AnalyticsTest : public SdkTestEnv {};

TEST_F(AnalyticsTest, StartUpCallsAreRecordedInOrderWithTheirValues) {
    Analytics::setCrashReportEnabled(true);
    Analytics::setLogEnabled(false);
    Analytics::setEncryptEnabled(true);
    Analytics::setAppVersion("2.3.1");
    Analytics::start("0123456789abcdef01234567", Analytics::SEND_INTERVAL, "App Store");
    Analytics::updateOnlineConfig();
    // The whole list is compared, so an added, missing or reordered call fails here.
    EXPECT_EQ(Record::names("analytics"),
              (std::vector<std::string>{"analytics.setCrashReportEnabled", "analytics.setLogEnabled",
                                        "analytics.setEncryptEnabled", "analytics.setAppVersion", "analytics.start",
                                        "analytics.updateOnlineConfig"}));
    auto start = Record::last("analytics", "start");
    // Pins the number behind SEND_INTERVAL, so renumbering the enumerator fails the test.
    EXPECT_EQ(start.args["reportPolicy"], 6);
    EXPECT_EQ(start.args["channelId"], "App Store");
    EXPECT_FALSE(Record::last("analytics", "setLogEnabled").args["value"].get<bool>());
    EXPECT_TRUE(Analytics::isStarted());
}

TEST_F(AnalyticsTest, OnlineConfigIsAnnouncedOnALaterTurnOfTheMainLoop) {
    int heard = 0;
    auto token = NotificationCenter::defaultCenter().addObserverForName(
        Analytics::OnlineConfigDidFinishedNotification, nullptr, [&](const Notification&) { ++heard; });
    Analytics::updateOnlineConfig();
    // Posting from inside updateOnlineConfig would already have made this 1.
    EXPECT_EQ(heard, 0);
    drain();
    EXPECT_EQ(heard, 1);
}

TEST_F(AnalyticsTest, EventsAndPagesAreKeptForTests) {
    Analytics::event("quvela_play_count", "Quvela_播放次数");
    Analytics::event("quvela_plaza_count");
    Analytics::beginLogPageView("Quvela_首页");
    Analytics::beginLogPageView("Quvela_详情");
    // Pages close by name, not in stack order: the first one opened is ended while the second
    // stays open.
    Analytics::endLogPageView("Quvela_首页");
    EXPECT_EQ(Analytics::events(), (std::vector<Analytics::Event>{{"quvela_play_count", "Quvela_播放次数"},
                                                                   {"quvela_plaza_count", ""}}));
    EXPECT_EQ(Analytics::openPages(), (std::vector<std::string>{"Quvela_详情"}));
    resetStandIns();
    // The reset empties the event list, which keeps one test's events out of the next.
    EXPECT_TRUE(Analytics::events().empty());
}

}  // namespace
}  // namespace kit::sdk::test
