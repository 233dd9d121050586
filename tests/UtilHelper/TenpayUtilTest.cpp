#include "UtilHelper/Other/TenpayUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(TenpayUtil, PicksThePrimaryInterfaceThenTheCellularOneInTheWantedFamilyFirst) {
    const std::map<std::string, std::string> all = {{"en0/ipv4", "192.168.1.20"},
                                                    {"en0/ipv6", "fe80::1"},
                                                    {"pdp_ip0/ipv4", "10.0.0.7"},
                                                    {"pdp_ip0/ipv6", "2001:db8::7"},
                                                    {"eth1/ipv4", "172.16.0.2"}};
    struct Case {
        const char* name;
        std::map<std::string, std::string> addresses;
        bool preferIPv4;
        const char* expected;
    } cases[] = {
        {"IPv4 wanted", all, true, "192.168.1.20"},
        {"IPv6 wanted", all, false, "fe80::1"},
        {"primary only in the other family", {{"en0/ipv6", "fe80::1"}, {"pdp_ip0/ipv4", "10.0.0.7"}}, true, "fe80::1"},
        {"cellular when the primary is down", {{"pdp_ip0/ipv6", "2001:db8::7"}, {"pdp_ip0/ipv4", "10.0.0.7"}}, false,
         "2001:db8::7"},
        {"other interfaces do not count", {{"eth1/ipv4", "172.16.0.2"}}, true, "0.0.0.0"},
        {"an empty address does not count", {{"en0/ipv4", ""}, {"en0/ipv6", "fe80::1"}}, true, "fe80::1"},
        {"nothing", {}, true, "0.0.0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TenpayUtil::getIPAddress(c.addresses, c.preferIPv4), c.expected) << c.name;
    }
}

TEST(TenpayUtil, TheDevicesOwnAddressIsOneOfItsInterfacesOrTheZeroAddress) {
    const auto addresses = TenpayUtil::getIPAddresses();
    const std::string address = TenpayUtil::getIPAddress(true);
    bool listed = address == "0.0.0.0";
    for (const auto& [key, value] : addresses) listed = listed || value == address;
    EXPECT_TRUE(listed) << address;
}

}  // namespace
