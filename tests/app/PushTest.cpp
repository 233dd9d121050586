// Push: registration of the device token with the relay, push alerts and the pages
// their "确定" opens.

#include "UtilHelper/Other/QvUtil.h"
#include "feeds/VideoDetailViewController.h"
#include "platform/sdk/Push.h"
#include "platform/ui/AlertView.h"
#include "app/IXTNotification.h"
#include "app/PushExtraPayload.h"
#include "shell/base/RootSwitch.h"
#include "shell/base/QvWebViewController.h"
#include "tests/app/AppFixture.h"

namespace shelltest {
namespace {

// Checks push from the device token to the page that an alert opens. The Relay tests build the
// expected token, signature and body on their own, from tokenBytes and hex, and compare them with
// what the local server received. The PushAlerts tests run a launched, signed-in application: they
// deliver a note, click a button of its alert and read the current tab's stack. The alert's text
// comes from the note's aps part, its target from the extra text. The last test converts extras
// without launching anything.
std::string tokenBytes() {
    std::string bytes;
    // The bytes run 3, 11, 19 up to 31 * 8 + 3 = 251. All differ and fit in eight bits; the first
    // needs a leading zero in hex, and those from 131 on are negative where char is signed.
    for (int i = 0; i < 32; ++i) bytes.push_back(static_cast<char>(i * 8 + 3));
    return bytes;
}

std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Taken as unsigned, because a negative char would give a negative index into the digits after
    // the shift.
    for (unsigned char c : bytes) {
        // High half first, always two digits: 251 gives "fb" and 3 gives "03".
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

using Relay = AppTest;

TEST_F(Relay, TokenIsSixtyFourLowerCaseHexDigits) {
    IXTNotification client;
    // Without a third argument the client makes its own receiver; the next test passes one in.
    client.init(1508260913, tokenBytes());
    EXPECT_EQ(client.deviceToken, hex(tokenBytes()));
    EXPECT_EQ(client.deviceToken.size(), 64u);
    EXPECT_TRUE(client.delegate);  // a receiver of its own
    EXPECT_EQ(client.registerAddress, server().url("/register"));
}

TEST_F(Relay, RegisterAndUnregisterSendTheSameSignedBody) {
    const std::string key = "K3yOfTheRelay0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    const std::string token = hex(tokenBytes());
    // The signature is the MD5 of the JSON text with the key appended directly. The key itself
    // never appears in the body. Field order and the lack of spaces matter, since the hash covers
    // the exact text, and the app key is a quoted string although init takes a number.
    const std::string sign = QvUtil::md5(R"({"appkey":"1508260913","token":")" + token + R"("})" + key);
    const std::string body = R"({"appkey":"1508260913","token":")" + token + R"(","sign":")" + sign + R"("})";

    // The flag changes only the method: true registers with POST, false unregisters with DELETE,
    // and the body is the same to the byte.
    for (bool flag : {true, false}) {
        SCOPED_TRACE(flag);
        // Without this, front() in the second round would still return the POST of the first.
        server().clearRequests();
        auto receiver = std::make_shared<PushDelegate>();
        auto client = std::make_shared<IXTNotification>();
        client->init(1508260913, tokenBytes(), receiver);
        EXPECT_TRUE(client->registerFlag(key, flag));
        // The client is released while its request may still be under way; the answer must
        // nevertheless reach the receiver, whose res is awaited below.
        client.reset();  // the call keeps its receiver
        ASSERT_TRUE(waitForRequest("/register"));
        auto r = server().requests("/register").front();
        EXPECT_EQ(r.method, flag ? "POST" : "DELETE");
        EXPECT_EQ(r.body, body);
        EXPECT_EQ(r.header("Content-type"), "application/json");
        ASSERT_TRUE(kit::test::runMainUntil([&] { return receiver->res == "ok"; }));
    }
}

TEST_F(Relay, AddressThatIsNoURLStartsNothing) {
    IXTNotification client;
    client.init(1, tokenBytes());
    EXPECT_FALSE(client.httpRequest("not an address", "{}", "POST"));
    EXPECT_FALSE(client.httpRequest("", "{}", "POST"));
    // Seven bytes with a zero in the fourth place hash like "abc": the text ends at the first zero
    // byte.
    EXPECT_EQ(IXTNotification::md5(std::string("abc\0def", 7)), QvUtil::md5("abc"));
}

TEST_F(Relay, LaunchRegistersTheDeviceTokenWithTheConfiguredRelay) {
    // Nothing here calls the client directly; the launch alone has to send the registration, with
    // the app key and key from the configuration.
    launch();
    ASSERT_TRUE(waitForRequest("/register"));
    auto r = server().requests("/register").front();
    EXPECT_EQ(r.method, "POST");
    json body = r.json();
    const std::string token = hex(kit::sdk::Push::deviceToken());
    EXPECT_EQ(body["appkey"], std::to_string(QvConfigPlist::integer("pushRelayAppKey")));
    EXPECT_EQ(body["token"], token);
    EXPECT_EQ(body["sign"], QvUtil::md5(R"({"appkey":")" + body["appkey"].get<std::string>() + R"(","token":")" +
                                        token + R"("})" + QvConfigPlist::text("pushRelayKey")));
}

// ---- alerts ---------------------------------------------------------------------------

class PushAlerts : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The user is stored before the launch, because the launch chooses its root from it;
        // without a user it shows the sign-in landing and home() would be null.
        storeSignedInUser();
        launch();
        ASSERT_TRUE(home());
    }

    // The extra sits beside aps, not inside it, and travels as text, so it can also hold something
    // that is not JSON.
    static json note(const std::string& alert, const std::string& extra) {
        return {{"aps", {{"alert", alert}, {"badge", 1}}}, {"extra", extra}};
    }
    // Returns the newest alert on screen, or null if there is none. Alerts not yet answered stay,
    // so a test can hold several.
    std::shared_ptr<kit::AlertView> deliver(const json& notification) {
        kit::sdk::Push::deliver(notification);
        settle();
        auto alerts = kit::AlertView::visibleAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }
    std::shared_ptr<kit::NavigationController> tab() { return home()->currentVc; }
    // Button 0 is 取消 and button 1 is 确定. Settling lets a pushed page arrive before the stack is
    // read.
    void answer(const std::shared_ptr<kit::AlertView>& alert, int index) {
        alert->clickButton(index);
        settle();
    }
};

TEST_F(PushAlerts, ConfirmOpensTheVideoOrTheWebPageOnTheCurrentTab) {
    auto alert = deliver(note("有人给你送了礼物", R"({"type":"video","data":"v42"})"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "温馨提示:");
    EXPECT_EQ(alert->message, "有人给你送了礼物");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "取消");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "确定");
    answer(alert, 1);
    auto video = std::dynamic_pointer_cast<VideoDetailViewController>(tab()->topViewController());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->videoId, "v42");
    // The tab's own first screen and the video page.
    EXPECT_EQ(tab()->viewControllers().size(), 2u);

    // The address ends in a space and an escaped newline, which JSON turns into a real one; the
    // page must open the address without either.
    answer(deliver(note("活动开始啦", "{\"type\":\"activity\",\"data\":\"https://m.quvela.example/act?id=1 \\n\"}")), 1);
    auto web = std::dynamic_pointer_cast<QvWebViewController>(tab()->topViewController());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->address(), "https://m.quvela.example/act?id=1");
}

TEST_F(PushAlerts, AVideoReplacesAVideoPageOnTop) {
    answer(deliver(note("a", R"({"type":"video","data":"v1"})")), 1);
    answer(deliver(note("b", R"({"type":"video","data":"v2"})")), 1);
    // Two screens, not three: the second video took the place of the first instead of being
    // stacked on it.
    ASSERT_EQ(tab()->viewControllers().size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<VideoDetailViewController>(tab()->topViewController())->videoId, "v2");
}

TEST_F(PushAlerts, CancelAndUnusableExtrasOpenNothing) {
    // A valid extra with the cancel button, so it is the button alone that keeps the page closed.
    answer(deliver(note("x", R"({"type":"video","data":"v1"})")), 0);
    EXPECT_EQ(tab()->viewControllers().size(), 1u);
    // Broken text, a missing type, empty and null data, an unknown type, an address without a
    // scheme, malformed addresses, an array and an empty extra.
    const char* extras[] = {
        "not json",
        R"({"data":"v1"})",
        R"({"type":"video","data":""})",
        R"({"type":"video","data":null})",
        R"({"type":"user","data":"u1"})",
        R"({"type":"activity","data":"m.quvela.example/act"})",
        // Only an http or https address opens, not a scheme that merely begins so.
        R"({"type":"activity","data":"httpx://m.quvela.example/act"})",
        R"({"type":"activity","data":"http-app:open"})",
        R"({"type":"activity","data":"https:/m.quvela.example"})",
        R"({"type":"activity","data":"http://"})",
        R"(["video","v1"])",
        "",
    };
    for (const char* extra : extras) {
        SCOPED_TRACE(extra);
        auto alert = deliver(note("x", extra));
        // The alert must still appear, since its text does not depend on the extra; only 确定 has
        // nothing to open.
        ASSERT_TRUE(alert);
        answer(alert, 1);
        EXPECT_EQ(tab()->viewControllers().size(), 1u);
    }
}

TEST_F(PushAlerts, EachOfTwoAlertsOpensItsOwnTarget) {
    auto first = deliver(note("视频", R"({"type":"video","data":"v7"})"));
    auto second = deliver(note("活动", R"({"type":"activity","data":"http://m.quvela.example/a"})"));
    ASSERT_TRUE(first && second && first != second);
    // The delegate keeps the latest extra only. The first alert can therefore open v7 only if it
    // holds its own target.
    EXPECT_EQ(delegate->extraStr, R"({"type":"activity","data":"http://m.quvela.example/a"})");
    answer(first, 1);
    auto video = std::dynamic_pointer_cast<VideoDetailViewController>(tab()->topViewController());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->videoId, "v7");
    answer(second, 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<QvWebViewController>(tab()->topViewController()));
}

TEST_F(PushAlerts, NotificationWithoutApsKeepsItsExtraAndShowsNothing) {
    // Without aps there is no text to show, yet the extra is still stored.
    kit::sdk::Push::deliver({{"extra", R"({"type":"video","data":"v9"})"}});
    settle();
    EXPECT_TRUE(kit::AlertView::visibleAlerts().empty());
    EXPECT_EQ(delegate->extraStr, R"({"type":"video","data":"v9"})");
}

TEST_F(PushAlerts, NothingOpensOnTheSignedOutRoot) {
    auto alert = deliver(note("x", R"({"type":"video","data":"v1"})"));
    // The root changes while the alert waits, so 确定 is clicked with no home behind it. The sign-in
    // stack must keep its single screen.
    RootSwitch::toLoginWay();
    settle();
    answer(alert, 1);
    auto nav = std::dynamic_pointer_cast<kit::NavigationController>(delegate->window->rootViewController());
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST(PushExtraPayloadText, ExtraOfAnyKindBecomesText) {
    EXPECT_EQ(PushExtraPayload::extraText({{"extra", "abc"}}), "abc");
    // An extra given as an object becomes compact JSON text, and a missing one becomes an empty
    // string.
    EXPECT_EQ(PushExtraPayload::extraText({{"extra", {{"type", "video"}}}}), R"({"type":"video"})");
    EXPECT_EQ(PushExtraPayload::extraText({{"aps", json::object()}}), "");
    auto parsed = PushExtraPayload::parse(std::string(R"({"type":"video","data":12})"));
    ASSERT_TRUE(parsed);
    // The number 12 in data comes out as the text "12".
    EXPECT_EQ(parsed->target, "12");
}

}  // namespace
}  // namespace shelltest
