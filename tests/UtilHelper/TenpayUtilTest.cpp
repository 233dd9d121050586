/*
 * Checks the two jobs of TenpayUtil: choosing an IP address, first from hand-written maps and then
 * from the device's real interfaces, and exchanging JSON over HTTP. The HTTP test sets canned
 * replies on a local server, sends through onWorker, then reads the recorded requests back to see
 * what went out. The worker matters, because httpSendJson gives no answer on the main thread.
 */
#include "UtilHelper/Other/TenpayUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "tests/support/FixtureServer.h"
#include "tests/support/TestEnv.h"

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
    // The result depends on the machine, so only membership is checked. Starting from the zero
    // address lets a machine without en0 or pdp_ip0 pass.
    bool listed = address == "0.0.0.0";
    for (const auto& [key, value] : addresses) listed = listed || value == address;
    EXPECT_TRUE(listed) << address;
}

class TenpayUtilHttp : public kit::test::TestEnv {
protected:
    // httpSendJson on a worker thread, as its callers run it.
    static std::optional<nlohmann::json> onWorker(const std::string& url, const std::string& method,
                                                  const std::string& data) {
        std::optional<nlohmann::json> answer;
        std::thread worker([&] { answer = TenpayUtil::httpSendJson(url, method, data); });
        // The lambda writes to answer by reference, so the join must come before the return reads
        // it.
        worker.join();
        return answer;
    }
    kit::test::FixtureServer server_;
};

TEST_F(TenpayUtilHttp, AJsonCallSendsItsBodyAndGivesBackTheParsedAnswer) {
    using kit::test::CannedReply;
    server_.reply("*", "/pay/genprepay", CannedReply::json({{"errcode", 0}, {"prepayid", "wx1"}}));
    server_.reply("*", "/cgi-bin/token", CannedReply::json({{"access_token", "t"}}));
    server_.reply("*", "/html", CannedReply::text("<html></html>", "text/html"));

    auto posted = onWorker(server_.url("/pay/genprepay"), "POST", R"({"appid":"wx"})");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->value("prepayid", ""), "wx1");
    auto requests = server_.requests("/pay/genprepay");
    // Stops the test here if nothing was recorded, since requests[0] below would be out of range.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"appid":"wx"})");
    EXPECT_EQ(requests[0].header("Content-Type"), "text/json");
    EXPECT_EQ(requests[0].header("charset"), "UTF-8");

    auto got = onWorker(server_.url("/cgi-bin/token") + "?grant_type=client_credential", "GET", "");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value("access_token", ""), "t");
    // The request is looked up by its bare path; the query added to the URL is read through
    // param().
    EXPECT_EQ(server_.requests("/cgi-bin/token").at(0).param("grant_type"), "client_credential");

    // No JSON, no answer; neither for a path the server does not know, nor another method.
    EXPECT_FALSE(onWorker(server_.url("/html"), "GET", ""));
    EXPECT_FALSE(onWorker(server_.url("/missing"), "POST", "{}"));
    // The same path answered a POST with JSON above, so it is the method that leaves this call
    // without an answer.
    EXPECT_FALSE(onWorker(server_.url("/pay/genprepay"), "PUT", "{}"));

    // On the main thread it would freeze the screens: refused, nothing sent.
    server_.clearRequests();
    // Called directly instead of through onWorker, so it runs on the test's own thread. Without
    // the clearing before it, the first POST would still be listed and the empty check would fail.
    EXPECT_FALSE(TenpayUtil::httpSendJson(server_.url("/pay/genprepay"), "POST", "{}"));
    EXPECT_TRUE(server_.requests("/pay/genprepay").empty());
}

}  // namespace
