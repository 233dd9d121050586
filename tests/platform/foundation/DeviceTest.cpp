#include "platform/foundation/Device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "tests/support/TestEnv.h"

namespace kit {
namespace {

class DeviceTest : public test::TestEnv {};

TEST_F(DeviceTest, DescribesTheMachine) {
    EXPECT_FALSE(Device::hardwareModel().empty());
    EXPECT_FALSE(Device::systemVersion().empty());
    EXPECT_GE(Device::processorCount(), 1);
}

TEST_F(DeviceTest, VendorIdentifierIsStablePerDataRoot) {
    std::string first = Device::vendorIdentifier();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << first;
    EXPECT_EQ(Device::vendorIdentifier(), first);
    std::string other = (home_ / "other").string();
    ::setenv("QUVELA_HOME", other.c_str(), 1);
    EXPECT_NE(Device::vendorIdentifier(), first);
    ::setenv("QUVELA_HOME", home_.c_str(), 1);
    EXPECT_EQ(Device::vendorIdentifier(), first);
}

TEST_F(DeviceTest, PrimaryInterfaceIsPresentedAsEn0) {
    std::vector<InterfaceAddress> raw = {
        {"lo", "ipv4", "127.0.0.1", true, true},
        {"wlp2s0", "ipv4", "192.168.1.5", true, false},
        {"wlp2s0", "ipv6", "fe80::1", true, false},
        {"docker0", "ipv4", "172.17.0.1", true, false},
    };
    auto shown = Device::presentInterfaces(raw, "wlp2s0");
    std::vector<std::string> names;
    for (auto& a : shown) names.push_back(a.name);
    EXPECT_EQ(names, (std::vector<std::string>{"lo", "en0", "en0", "docker0"}));
    EXPECT_EQ(Device::presentInterfaces(raw, "").size(), raw.size());

    // On this machine: when there is a primary interface, "en0" names it.
    std::string primary = Device::primaryInterface();
    if (primary.empty()) GTEST_SKIP() << "no network interface";
    auto byKey = Device::addressesByKey();
    bool hasEn0 = byKey.count("en0/ipv4") || byKey.count("en0/ipv6");
    EXPECT_TRUE(hasEn0);
    EXPECT_EQ(byKey.count(primary + "/ipv4"), 0u);
    EXPECT_EQ(byKey.count("lo/ipv4"), 0u);
    EXPECT_EQ(Device::addressesByKey(true).count("lo/ipv4"), 1u);
    EXPECT_EQ(Device::hardwareAddress("en0"), Device::hardwareAddress(primary));
    EXPECT_EQ(Device::hardwareAddress("no-such-interface"), std::nullopt);
    EXPECT_EQ(Device::hardwareAddress("../../x"), std::nullopt);
}

TEST_F(DeviceTest, OrientationChangePostsOnce) {
    int posts = 0;
    auto token = NotificationCenter::defaultCenter().addObserverForName(
        UIDeviceOrientationDidChangeNotification, nullptr, [&](const Notification&) { ++posts; });
    EXPECT_EQ(Device::orientation(), 1);  // portrait in a new context
    Device::setOrientation(3);
    Device::setOrientation(Device::orientation());
    Device::setOrientation(9);  // not an orientation
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(Device::orientation(), 3);
}

// The device's time zone is the process's $TZ, which a case sets and leaves: the next case,
// of any fixture, is in the test program's zone again, for the C library too. (In this
// order; shuffled, the first case passes either way.)
constexpr const char* kFarZone = "Pacific/Chatham";  // +13:45 in November, no one's own

long offsetAt1700000000() {
    const std::time_t t = 1700000000;
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts.tm_gmtoff;
}

TEST(DeviceTimeZone, ACaseSetsTheZoneAndLeavesIt) {
    test::setTimeZone(kFarZone);
    EXPECT_EQ(offsetAt1700000000(), 13 * 3600 + 45 * 60);
}

TEST(DeviceTimeZone, TheNextCaseIsInTheProgramsZone) {
    const char* zone = std::getenv("TZ");
    EXPECT_STRNE(zone ? zone : "", kFarZone);
    EXPECT_NE(offsetAt1700000000(), 13 * 3600 + 45 * 60);
}

}  // namespace
}  // namespace kit
