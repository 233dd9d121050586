#include "platform/sdk/WXApi.h"

#include "tests/platform/sdk/SdkTestEnv.h"

namespace kit::sdk::test {
namespace {

class Receiver : public WXApiDelegate {
public:
    void onResp(const BaseResp& resp) override {
        codes.push_back(resp.errCode);
        // The comparison adds 1 for a pay response and 0 for any other type, so the count can be
        // held against the number of codes.
        payResponses += dynamic_cast<const PayResp*>(&resp) != nullptr;
    }
    std::vector<int> codes;
    int payResponses = 0;
};

class WXApiTest : public SdkTestEnv {
protected:
    // The handler keeps the address of the receiver member. Tests therefore clear it by assigning
    // a fresh value, which leaves the address valid.
    void SetUp() override {
        SdkTestEnv::SetUp();
        // The application's URL entry: pay returns go to the SDK with the delegate.
        setApplicationURLHandler([this](const std::string& url) { return WXApi::handleOpenURL(url, &receiver); });
    }
    static PayReq payRequest() {
        PayReq req;
        req.partnerId = "1234567890";
        req.prepayId = "wx201501011234";
        req.package = "Sign=WXPay";
        req.nonceStr = "5d41402abc4b2a76b9719d911017c592";
        req.timeStamp = 1700000000u;
        req.sign = "abcdef";
        return req;
    }
    Receiver receiver;
};

TEST_F(WXApiTest, RegistrationAndInstallCheck) {
    EXPECT_FALSE(WXApi::registerApp(""));
    EXPECT_TRUE(WXApi::registerApp("wx0123456789abcdef"));
    EXPECT_EQ(WXApi::registeredAppId(), "wx0123456789abcdef");
    EXPECT_TRUE(WXApi::isWXAppInstalled());
    setAppInstalled("wechat", false);
    EXPECT_FALSE(WXApi::isWXAppInstalled());
    EXPECT_FALSE(canOpenScheme("weixin"));
    // The app id is still registered at this point, so the missing chat app alone makes the
    // request fail.
    EXPECT_FALSE(WXApi::sendReq(payRequest())) << "nothing can be sent without the chat app";
    EXPECT_EQ(Record::last("wechat", "isWXAppInstalled").args["answer"], false);
}

TEST_F(WXApiTest, PayResultComesBackThroughTheApplicationsUrl) {
    for (int code : {0, -1, -2}) {
        resetStandIns();
        setApplicationURLHandler([this](const std::string& url) { return WXApi::handleOpenURL(url, &receiver); });
        receiver = Receiver{};
        WXApi::registerApp("wx0123456789abcdef");
        weChatPayScript().errCode = code;
        // With a delay of 3 s, nothing may have arrived at 2.9 s, and the single answer must be
        // there at 3.1 s.
        weChatPayScript().delay = 3;
        ASSERT_TRUE(WXApi::sendReq(payRequest()));
        auto sent = Record::last("wechat", "sendReq").args;
        EXPECT_EQ(sent["prepayId"], "wx201501011234");
        EXPECT_EQ(sent["timeStamp"], 1700000000u);
        advance(2.9);
        EXPECT_TRUE(receiver.codes.empty());
        advance(0.2);
        ASSERT_EQ(receiver.codes, std::vector<int>{code});
        EXPECT_EQ(receiver.payResponses, 1);
        EXPECT_EQ(Record::last("app", "openURL").args["url"],
                  "wx0123456789abcdef://pay/?returnKey=&ret=" + std::to_string(code));
    }
}

// The refused URLs differ in one respect each: another scheme, the right scheme with a host other
// than "pay", and another app's id. The accepted one has no returnKey, so that part is optional.
// The single code at the end shows that the refused URLs never reached the delegate.
TEST_F(WXApiTest, OnlyPayReturnsOfThisAppAreHandled) {
    WXApi::registerApp("wx0123456789abcdef");
    EXPECT_FALSE(WXApi::handleOpenURL("zadodeda://safepay/?resultStatus=9000", &receiver));
    EXPECT_FALSE(WXApi::handleOpenURL("wx0123456789abcdef://oauth?code=1", &receiver));
    EXPECT_FALSE(WXApi::handleOpenURL("wxffffffffffffffff://pay/?ret=0", &receiver));
    EXPECT_TRUE(WXApi::handleOpenURL("wx0123456789abcdef://pay/?ret=-2", &receiver));
    EXPECT_EQ(receiver.codes, std::vector<int>{-2});
}

// The chat app's page is in front of the application from the pay request until the user
// is back: with the result the page picked (the return first), or without one.
TEST_F(WXApiTest, ThePagePicksTheOutcomeAndTheChatAppIsInFrontUntilTheUserIsBack) {
    // Pairs the zero-based choice with the codes the delegate should get; the empty list means the
    // user comes back and no response is delivered.
    const struct {
        size_t choice;
        std::vector<int> codes;
    } cases[] = {{0, {WXSuccess}}, {1, {WXErrCodeCommon}}, {2, {WXErrCodeUserCancel}}, {3, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        resetStandIns();
        receiver = Receiver{};
        std::vector<std::string> told;  // what the host is told, the returns among it
        setApplicationURLHandler([&](const std::string& url) {
            told.push_back("return");
            return WXApi::handleOpenURL(url, &receiver);
        });
        setOutsideAppHandler([&](bool inFront) { told.push_back(inFront ? "in front" : "back"); });
        auto presenter = std::make_shared<ScriptedPresenter>();
        setPagePresenter(presenter);
        WXApi::registerApp("wx0123456789abcdef");
        ASSERT_TRUE(WXApi::sendReq(payRequest()));
        drain();
        EXPECT_TRUE(isOutsideAppInFront());
        ASSERT_EQ(presenter->pages.size(), 1u);
        // rfind() with position 0 tests only the start of the title, so 0 means it begins with
        // that text.
        EXPECT_EQ(presenter->pages[0].title.rfind("Stand-in", 0), 0u);
        EXPECT_EQ(presenter->pages[0].choices,
                  (std::vector<std::string>{"Success", "Failure", "Cancel", "Back without a result"}));
        presenter->choose(c.choice);
        drain();
        EXPECT_EQ(receiver.codes, c.codes);
        EXPECT_FALSE(isOutsideAppInFront());
        const std::vector<std::string> withReturn{"in front", "return", "back"}, without{"in front", "back"};
        // The order matters: the result has to reach the application before it is told that the
        // outside app has gone.
        EXPECT_EQ(told, c.codes.empty() ? without : withReturn);
    }
    // Scripted, the user comes back without a result.
    resetStandIns();
    receiver = Receiver{};
    setApplicationURLHandler([this](const std::string& url) { return WXApi::handleOpenURL(url, &receiver); });
    WXApi::registerApp("wx0123456789abcdef");
    weChatPayScript().answers = false;
    // The delay also applies when no answer is sent: at 4.9 s the chat app is still in front, at
    // 5.1 s it is gone and no code was recorded.
    weChatPayScript().delay = 5;
    ASSERT_TRUE(WXApi::sendReq(payRequest()));
    advance(4.9);
    EXPECT_TRUE(isOutsideAppInFront());
    advance(0.2);
    EXPECT_FALSE(isOutsideAppInFront());
    EXPECT_TRUE(receiver.codes.empty());
}

}  // namespace
}  // namespace kit::sdk::test
