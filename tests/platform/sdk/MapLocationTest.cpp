#include "platform/sdk/MapLocation.h"

#include "platform/foundation/Dispatch.h"
#include "tests/platform/sdk/SdkTestEnv.h"

namespace kit::sdk::test {
namespace {

// Plays the application's part: engine delegate, location delegate and geocoder
// delegate, taking one fix and geocoding it, as the start-up does.
class Locator : public Object, public MapGeneralDelegate, public LocationServiceDelegate, public GeoCodeSearchDelegate {
public:
    std::shared_ptr<LocationService> service;
    std::shared_ptr<GeoCodeSearch> geocoder;
    // Cleared by a test that wants repeated fixes; it has to be set before the first fix arrives.
    bool stopOnFirstFix = true;

    // 99 is a result no test expects, so a permission callback that never came can't pass for 0 or
    // -300.
    int networkStates = 0, permissionStates = 0, lastPermission = 99;
    std::vector<Coordinate> fixes;
    int headings = 0;
    std::vector<std::tuple<int, std::string, Coordinate>> answers;
    // Each check is and-ed in, so one callback off the main thread keeps this false. It is also
    // true when nothing was called, so check the counts as well.
    bool allOnMain = true;

    void onGetNetworkState(int) override { ++networkStates; }
    void onGetPermissionState(int error) override {
        ++permissionStates;
        lastPermission = error;
    }
    void didUpdateBMKUserLocation(const UserLocation& where) override {
        allOnMain = allOnMain && dispatch::isMainThread();
        fixes.push_back(where.location);
        // Asked before the stop below, which gives the recorded order start, reverseGeoCode, stop.
        if (geocoder) geocoder->reverseGeoCode({where.location});
        if (stopOnFirstFix) service->stop();
    }
    void didUpdateUserHeading(const UserLocation&) override { ++headings; }
    void onGetReverseGeoCodeResult(GeoCodeSearch&, const ReverseGeoCodeResult& result, int errorCode) override {
        allOnMain = allOnMain && dispatch::isMainThread();
        answers.emplace_back(errorCode, result.addressDetail.city, result.location);
    }

    // The Locator must already be owned by a shared_ptr, since shared_from_this() supplies both
    // delegates. They are set after start(), and even a fix due at 0 seconds still reaches them
    // because it is delivered later, not from within start().
    void begin() {
        service = std::make_shared<LocationService>();
        geocoder = std::make_shared<GeoCodeSearch>();
        service->start();
        service->delegate = std::static_pointer_cast<Locator>(shared_from_this());
        geocoder->delegate = std::static_pointer_cast<Locator>(shared_from_this());
    }
};

class MapLocationTest : public SdkTestEnv {
protected:
    std::shared_ptr<Locator> locator = std::make_shared<Locator>();
};

TEST_F(MapLocationTest, EngineStartRecordsTheKeyAndRefusesAnEmptyOne) {
    struct Case {
        std::string key;
        bool started;
        int permission;
    };
    // A refused start is still answered and recorded: the probe gets one network state and a
    // permission result, here -300 instead of 0.
    for (const Case& c : {Case{"0123456789abcdefABCDEFGH", true, 0}, Case{"", false, -300}}) {
        resetStandIns();
        auto engine = std::make_shared<MapManager>();
        auto probe = std::make_shared<Locator>();
        EXPECT_EQ(engine->start(c.key, probe), c.started) << c.key;
        drain();
        EXPECT_EQ(probe->networkStates, 1);
        EXPECT_EQ(probe->lastPermission, c.permission);
        EXPECT_EQ(MapManager::isEngineStarted(), c.started);
        EXPECT_EQ(Record::last("map", "start").args["key"], c.key);
    }
}

TEST_F(MapLocationTest, OneFixThenReverseGeocodingToTheScriptedCity) {
    locationScript().fix = Coordinate{39.9, 116.4};
    locationScript().city = "北京市";
    locationScript().fixDelay = 2.0;
    locator->begin();
    // Handles what is due now without reaching the fix at 2 seconds.
    drain();
    EXPECT_TRUE(locator->fixes.empty()) << "the fix takes the scripted time";
    // Brings the fix and, within the same step, the geocoder's answer to it.
    advance(2.0);
    ASSERT_EQ(locator->fixes.size(), 1u);
    EXPECT_DOUBLE_EQ(locator->fixes[0].latitude, 39.9);
    EXPECT_EQ(locator->headings, 0) << "stopped inside the location callback: no heading after it";
    ASSERT_EQ(locator->answers.size(), 1u);
    auto [code, city, where] = locator->answers[0];
    EXPECT_EQ(code, 0);
    EXPECT_EQ(city, "北京市");
    EXPECT_DOUBLE_EQ(where.longitude, 116.4);
    EXPECT_TRUE(locator->allOnMain);
    advance(10);
    EXPECT_EQ(locator->fixes.size(), 1u) << "a stopped service stays silent";
    EXPECT_EQ(Record::names("map"), (std::vector<std::string>{"map.locationService.start", "map.reverseGeoCode",
                                                              "map.locationService.stop"}));
}

TEST_F(MapLocationTest, ScriptedFailures) {
    struct Case {
        const char* name;
        bool fix;
        int geocodeError;
        size_t fixes;
        size_t answers;
    };
    // In the second case no fix means no geocoding request, hence zero answers although the
    // scripted error is 0.
    for (const Case& c : {Case{"geocoder error", true, 8, 1, 1}, Case{"no fix ever", false, 0, 0, 0}}) {
        resetStandIns();
        if (!c.fix) locationScript().fix.reset();
        locationScript().geocodeError = c.geocodeError;
        auto probe = std::make_shared<Locator>();
        probe->begin();
        advance(60);
        EXPECT_EQ(probe->fixes.size(), c.fixes) << c.name;
        // Fatal on a mismatch, because answers[0] is read below.
        ASSERT_EQ(probe->answers.size(), c.answers) << c.name;
        if (c.answers) {
            EXPECT_EQ(std::get<0>(probe->answers[0]), c.geocodeError);
            EXPECT_EQ(std::get<1>(probe->answers[0]), "") << "a failed answer carries no city";
        }
        EXPECT_EQ(probe->service->isRunning(), !c.fix) << "without a fix the service keeps running";
    }
}

TEST_F(MapLocationTest, AServiceThatIsNotStoppedKeepsReporting) {
    locator->stopOnFirstFix = false;
    locationScript().updateInterval = 1.0;
    locator->begin();
    // Ends between two reports: the fourth came at 3 seconds, the fifth would be due at 4.
    advance(3.5);
    EXPECT_EQ(locator->fixes.size(), 4u);  // at 0, 1, 2 and 3 seconds
    EXPECT_EQ(locator->headings, 4);
}

TEST_F(MapLocationTest, AGeocoderReleasedBeforeItsAnswerCallsNobody) {
    locationScript().geocodeDelay = 1.0;
    auto geocoder = std::make_shared<GeoCodeSearch>();
    geocoder->delegate = locator;
    EXPECT_TRUE(geocoder->reverseGeoCode({Coordinate{31.2, 121.4}}));
    // Drops the test's only reference while the answer is still a second away. The locator lives
    // on, so a late answer would show up in its list.
    geocoder.reset();
    advance(2);
    EXPECT_TRUE(locator->answers.empty());
}

TEST_F(MapLocationTest, AuthorisationFromTheScript) {
    EXPECT_TRUE(LocationManager::locationServicesEnabled());
    EXPECT_EQ(LocationManager::authorizationStatus(), LocationAuthorizationAlways);
    // Changed after a first reading, which shows that the status is read from the script at each
    // call.
    locationScript().authorizationStatus = LocationAuthorizationDenied;
    EXPECT_EQ(LocationManager::authorizationStatus(), LocationAuthorizationDenied);
    locator->begin();
    advance(5);
    EXPECT_TRUE(locator->fixes.empty()) << "no fix without permission";
}

}  // namespace
}  // namespace kit::sdk::test
