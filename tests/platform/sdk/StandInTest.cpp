#include "tests/platform/sdk/SdkTestEnv.h"

namespace kit::sdk::test {
namespace {

class StandInTest : public SdkTestEnv {};

TEST_F(StandInTest, JournalKeepsOrderAcrossStandIns) {
    Record::add("map", "start", {{"key", "k"}});
    Record::add("analytics", "event", {{"eventId", "e"}});
    Record::add("map", "locationService.start");
    EXPECT_EQ(Record::names(), (std::vector<std::string>{"map.start", "analytics.event", "map.locationService.start"}));
    EXPECT_EQ(Record::names("map"), (std::vector<std::string>{"map.start", "map.locationService.start"}));
    EXPECT_EQ(Record::last("map", "start").args["key"], "k");
    EXPECT_EQ(Record::count("analytics", "event"), 1u);
    // Asking for a call that was never recorded gives an empty entry, not a failure.
    EXPECT_TRUE(Record::last("share", "share").sdk.empty());
}

}  // namespace
}  // namespace kit::sdk::test
