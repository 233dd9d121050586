#include "platform/sdk/AlipaySDK.h"

#include "platform/foundation/Dispatch.h"
#include "tests/platform/sdk/SdkTestEnv.h"

namespace kit::sdk::test {
namespace {

// The page test looks for this amount and subject in the drawn message, so a change to either must
// be made there too.
const char* kOrder =
    "partner=\"2088000000000000\"&seller_id=\"2088000000000000\"&out_trade_no=\"111312000012345\"&subject=\"Quvela:"
    "60金币\"&body=\"p6\"&total_fee=\"6.00\"&notify_url=\"http://127.0.0.1/notify\"&service=\"mobile.securitypay.pay\""
    "&payment_type=\"1\"&_input_charset=\"utf-8\"&it_b_pay=\"30m\"&sign=\"abc\"&sign_type=\"RSA\"";

class AlipayTest : public SdkTestEnv {};

TEST_F(AlipayTest, WithoutTheVendorsAppTheWebPageAnswersThroughTheCompletion) {
    for (const char* status : {"9000", "6001", "4000", "8000", "6002"}) {
        resetStandIns();
        // Set after the reset, so that the reset cannot undo it.
        alipayScript().resultStatus = status;
        std::vector<nlohmann::json> results;
        bool onMain = false;
        AlipaySDK::defaultService().payOrder(kOrder, "zadodeda", [&](const nlohmann::json& r) {
            results.push_back(r);
            onMain = dispatch::isMainThread();
        });
        EXPECT_TRUE(results.empty()) << "the answer comes later";
        drain();
        ASSERT_EQ(results.size(), 1u) << status;
        EXPECT_EQ(results[0]["resultStatus"], status);
        // For "9000" the right side is false, so the result text must be present; for "6001" it is
        // true, so the text must be empty.
        EXPECT_EQ(results[0]["result"].get<std::string>().empty(), std::string(status) != "9000");
        EXPECT_TRUE(onMain);
        EXPECT_EQ(Record::count("app", "openURL"), 0u);
        EXPECT_EQ(Record::last("alipay", "payOrder").args["fromScheme"], "zadodeda");
    }
}

TEST_F(AlipayTest, WithTheVendorsAppTheResultReturnsAsAUrl) {
    setAppInstalled("alipay", true);
    EXPECT_TRUE(canOpenScheme("alipay:"));
    alipayScript().resultStatus = "9000";
    std::vector<nlohmann::json> viaUrl;
    int completions = 0;
    setApplicationURLHandler([&](const std::string& url) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix check.
        EXPECT_EQ(url.rfind("zadodeda://safepay/?", 0), 0u) << url;
        AlipaySDK::defaultService().processOrderWithPaymentResult(url, [&](const nlohmann::json& r) { viaUrl.push_back(r); });
        return true;
    });
    AlipaySDK::defaultService().payOrder(kOrder, "zadodeda", [&](const nlohmann::json&) { ++completions; });
    drain();
    EXPECT_EQ(completions, 0) << "the app's answer comes through the URL, not the completion";
    ASSERT_EQ(viaUrl.size(), 1u);
    EXPECT_EQ(viaUrl[0]["resultStatus"], "9000");
    // The quotes must come back intact, so any escaping done for the URL has to be undone before
    // the handler sees the text.
    EXPECT_NE(viaUrl[0]["result"].get<std::string>().find("success=\"true\""), std::string::npos)
        << "the result text survives the trip through the URL";
}

TEST_F(AlipayTest, ReturnedUrlsAreSortedByHost) {
    std::vector<std::string> order, auth;
    auto& sdk = AlipaySDK::defaultService();
    sdk.processOrderWithPaymentResult("zadodeda://safepay/?resultStatus=6001&memo=x",
                                      [&](const nlohmann::json& r) { order.push_back(r["resultStatus"]); });
    // The host decides, not the status: this URL carries 9000 but must not reach the order
    // handler, so order keeps just "6001".
    sdk.processOrderWithPaymentResult("zadodeda://platformapi/?resultStatus=9000",
                                      [&](const nlohmann::json& r) { order.push_back(r["resultStatus"]); });
    // No resultStatus is in this URL, yet the auth handler is expected to report "9000".
    sdk.processAuthResult("zadodeda://platformapi/startapp?x=1",
                          [&](const nlohmann::json& r) { auth.push_back(r["resultStatus"]); });
    EXPECT_EQ(order, std::vector<std::string>{"6001"});
    EXPECT_EQ(auth, std::vector<std::string>{"9000"});
}

TEST_F(AlipayTest, TheWebPageIsDrawnIntoTheFirstWindowAndShowsTheAmount) {
    auto presenter = std::make_shared<ScriptedPresenter>();
    setPagePresenter(presenter);
    std::vector<std::string> statuses;
    AlipaySDK::defaultService().payOrder(kOrder, "zadodeda",
                                         [&](const nlohmann::json& r) { statuses.push_back(r["resultStatus"]); });
    drain();
    ASSERT_EQ(presenter->pages.size(), 1u);
    EXPECT_TRUE(presenter->pages[0].inFirstWindow);
    EXPECT_NE(presenter->pages[0].message.find("6.00"), std::string::npos);
    EXPECT_NE(presenter->pages[0].message.find("Quvela:60金币"), std::string::npos);
    // The first choice stands for a paid order, and its status is expected without a second
    // drain().
    presenter->choose(0);
    EXPECT_EQ(statuses, std::vector<std::string>{"9000"});
}

}  // namespace
}  // namespace kit::sdk::test
