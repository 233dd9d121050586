// The stand-ins ask the outside vendors' own servers (a fixture server here), as the real
// SDKs do behind their screens: the outside platform issues an account's token, the
// payment vendor and the chat platform confirm a payment, the store issues a purchase's
// receipt. What a vendor's server refuses fails, and the application holds no key of theirs.

#include <nlohmann/json.hpp>

#include "platform/sdk/AlipaySDK.h"
#include "platform/sdk/SocialShare.h"
#include "platform/sdk/Store.h"
#include "platform/sdk/WXApi.h"
#include "tests/platform/sdk/SdkTestEnv.h"
#include "tests/support/FixtureServer.h"

namespace kit::sdk::test {
namespace {

using kit::test::CannedReply;

class VendorServerTest : public kit::test::SuiteServer<SdkTestEnv> {
protected:
    void SetUp() override {
        SuiteServer::SetUp();
        server().clearRequests();
        setVendorServer(server().baseUrl());
    }
    // Adds the accepting state to the caller's fields, replacing any "state" among them. For
    // example, a token field alone becomes an object with that token and state 1.
    static CannedReply accepted(nlohmann::json fields = nlohmann::json::object()) {
        fields["state"] = 1;
        return CannedReply::json(fields);
    }
    // A well-formed answer whose state is not 1. This differs from CannedReply::dropped(), where
    // the caller gets no answer to read; the login test expects both to end as a failure.
    static CannedReply refused() { return CannedReply::json({{"state", 4001}, {"reason", "签名错误"}}); }
};

// Runs the login against an accepting, a refusing and a dropped reply. Each round must send
// exactly one request, and only the accepted one may hand out a user.
TEST_F(VendorServerTest, TheOutsidePlatformsServerIssuesTheAccountsToken) {
    struct Case {
        const char* what;
        CannedReply reply;
        int state;
        std::string token;
    };
    const Case cases[] = {
        {"issued", accepted({{"token", "sdk1.1702592000.issued"}, {"expires", 1702592000}}), ShareResponseStateSuccess,
         "sdk1.1702592000.issued"},
        {"refused", refused(), ShareResponseStateFail, ""},
        {"unreachable", CannedReply::dropped(), ShareResponseStateFail, ""},
    };
    for (const auto& c : cases) {
        server().reply("POST", "/vendor/sns/authorize", c.reply);
        // Cleared in each round, so the count of one below belongs to this case alone.
        server().clearRequests();
        // Optional, so that "not called back yet" differs from every state number, zero included.
        // The wait below depends on it.
        std::optional<int> state;
        std::shared_ptr<BaseUser> user;
        ThirdPartyLoginHelper::loginByPlatform(SharePlatformTypeQQ, nullptr,
                                               [&](int s, std::shared_ptr<BaseUser> u, const std::optional<Error>&) {
                                                   state = s;
                                                   user = u;
                                               });
        ASSERT_TRUE(waitFor([&] { return state.has_value(); })) << c.what;
        EXPECT_EQ(*state, c.state) << c.what;
        auto asked = server().requests("/vendor/sns/authorize");
        ASSERT_EQ(asked.size(), 1u) << c.what;
        EXPECT_EQ(asked[0].field("uid"), "standin-998");
        EXPECT_EQ(asked[0].field("platform"), std::to_string(SharePlatformTypeQQ));
        // An empty expected token marks the failing cases: no user may be handed out, so there is
        // no credential to look at.
        if (c.token.empty()) {
            EXPECT_FALSE(user) << c.what;
            continue;
        }
        ASSERT_TRUE(user);
        // at() throws if the user has no entry for the platform that was asked for, where
        // operator[] would quietly add an empty one.
        const auto& credential = user->socialUsers.at(SharePlatformTypeQQ).credential;
        EXPECT_EQ(credential.token, c.token);
        EXPECT_EQ(credential.expired, 1702592000.0);
    }
    // A token the script names is handed out as it is, without asking.
    server().clearRequests();
    // The reply last set for this route is the dropped one, so a login that still asked the server
    // could not succeed here. The empty request list then confirms that nothing was sent.
    shareScript().user.credential.token = "scripted";
    std::shared_ptr<BaseUser> scripted;
    ThirdPartyLoginHelper::loginByPlatform(SharePlatformTypeQQ, nullptr,
                                           [&](int, std::shared_ptr<BaseUser> u, const std::optional<Error>&) { scripted = u; });
    ASSERT_TRUE(waitFor([&] { return scripted != nullptr; }));
    EXPECT_EQ(scripted->socialUsers.at(SharePlatformTypeQQ).credential.token, "scripted");
    EXPECT_TRUE(server().requests("/vendor/sns/authorize").empty());
}

TEST_F(VendorServerTest, APaymentTheVendorsServerRefusesEndsAsFailed) {
    // Holds quotes, ampersands and an escaped plus on purpose. If the text were decoded or cut at
    // an ampersand on its way, the comparison with the received "order" field would fail: "s%2B"
    // would arrive as "s+", for instance.
    const std::string order = "out_trade_no=\"T1\"&total_fee=\"6.00\"&sign=\"s%2B\"&sign_type=\"RSA\"";
    WXApi::registerApp("wx0123456789abcdef");
    std::vector<std::string> returned;
    // Stands in for the application's URL entry and keeps what comes back, since the chat payment
    // reports its outcome through a URL and not through sendReq().
    setApplicationURLHandler([&](const std::string& url) {
        returned.push_back(url);
        return true;
    });
    // Both payment routes run once accepted and once refused. Requests and returned URLs are
    // emptied first, so a leftover from the accepted round cannot satisfy the refused one.
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        server().clearRequests();
        returned.clear();
        server().reply("POST", "/vendor/alipay/pay", accept ? accepted() : refused());
        server().reply("POST", "/vendor/wechat/pay", accept ? accepted() : refused());

        // The payment vendor's web page: the order text goes to its server as it was handed over.
        std::optional<std::string> status;
        AlipaySDK::defaultService().payOrder(order, "zadodeda",
                                             [&](const nlohmann::json& r) { status = r.value("resultStatus", ""); });
        ASSERT_TRUE(waitFor([&] { return status.has_value(); }));
        EXPECT_EQ(*status, accept ? AlipaySDK::ResultPaid : AlipaySDK::ResultFailed);
        ASSERT_EQ(server().requests("/vendor/alipay/pay").size(), 1u);
        EXPECT_EQ(server().requests("/vendor/alipay/pay")[0].field("order"), order);

        // The chat platform: the pay request's fields go to its server.
        PayReq pay;
        pay.partnerId = "1234567890";
        pay.prepayId = "wx2015";
        pay.nonceStr = "n0nce";
        pay.timeStamp = 1700000000;
        pay.package = "Sign=WXPay";
        pay.sign = "f1na1";
        // True in both rounds: it says only that the request went out. A refusal shows up later,
        // in the returned URL.
        ASSERT_TRUE(WXApi::sendReq(pay));
        ASSERT_TRUE(waitFor([&] { return !returned.empty(); }));
        // Neither text contains the other, so a URL with "ret=-1" cannot pass for "ret=0".
        EXPECT_NE(returned[0].find(accept ? "ret=0" : "ret=-1"), std::string::npos) << returned[0];
        auto asked = server().requests("/vendor/wechat/pay");
        ASSERT_EQ(asked.size(), 1u);
        // The wire names are all lower case, unlike the members (partnerId becomes "partnerid"),
        // and the numeric time stamp travels as decimal text.
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"appid", "wx0123456789abcdef"}, {"partnerid", "1234567890"}, {"prepayid", "wx2015"},
                 {"noncestr", "n0nce"}, {"timestamp", "1700000000"}, {"package", "Sign=WXPay"}, {"sign", "f1na1"}})
            EXPECT_EQ(asked[0].field(key), value) << key;
    }
}

TEST_F(VendorServerTest, ThePurchasesReceiptIsTheStoresServers) {
    // Keeps the first state that is not purchasing and finishes the transaction at once, so that
    // it is not delivered again to the observer of the next round. Unlike an observer that leaves
    // the queue in its destructor, this one has to be removed by the test.
    class Observer : public PaymentTransactionObserver {
    public:
        void paymentQueueUpdatedTransactions(PaymentQueue& queue, const std::vector<PaymentTransactionPtr>& list) override {
            for (const auto& t : list) {
                if (t->transactionState == PaymentTransactionStatePurchasing) continue;
                settled = t;
                queue.finishTransaction(t);
            }
        }
        PaymentTransactionPtr settled;
    };
    // This is JSON carried as a string inside the JSON reply. It is compared as text further down,
    // so parsing it and writing it out again with another key order or spacing would be noticed.
    const std::string receipt = R"({"receipt-type":"stand-in","transaction_id":"2000000000000042","signature":"x"})";
    // With no store account signed in nothing is asked and the purchase fails.
    {
        // This part must run before setStoreBuyer() below, as it depends on there being no buyer.
        server().clearRequests();
        auto observer = std::make_shared<Observer>();
        PaymentQueue::defaultQueue().addTransactionObserver(observer);
        PaymentQueue::defaultQueue().addPayment(Payment{"coin_6", 1, ""});
        ASSERT_TRUE(waitFor([&] { return observer->settled != nullptr; }));
        EXPECT_EQ(observer->settled->transactionState, PaymentTransactionStateFailed);
        EXPECT_TRUE(server().requests("/vendor/store/receipt").empty());
        PaymentQueue::defaultQueue().removeTransactionObserver(observer.get());
    }
    // Stays in force for both rounds that follow; its two values are expected as request headers,
    // not as body fields.
    setStoreBuyer([] { return std::optional<StoreBuyer>(StoreBuyer{"10042", "t0ken"}); });
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        server().clearRequests();
        server().reply("POST", "/vendor/store/receipt",
                       accept ? accepted({{"transaction_id", "2000000000000042"}, {"receipt", receipt}}) : refused());
        auto observer = std::make_shared<Observer>();
        PaymentQueue::defaultQueue().addTransactionObserver(observer);
        Payment payment;
        payment.productIdentifier = "coin_6";
        PaymentQueue::defaultQueue().addPayment(payment);
        ASSERT_TRUE(waitFor([&] { return observer->settled != nullptr; }));
        auto asked = server().requests("/vendor/store/receipt");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].field("product_id"), "coin_6");
        // The payment above sets no quantity, so this checks that the default is 1.
        EXPECT_EQ(asked[0].field("quantity"), "1");
        EXPECT_EQ(asked[0].header("Quvela-Userid"), "10042") << "the buyer";
        EXPECT_EQ(asked[0].header("Quvela-Token"), "t0ken");
        if (accept) {
            EXPECT_EQ(observer->settled->transactionState, PaymentTransactionStatePurchased);
            EXPECT_EQ(observer->settled->transactionIdentifier, "2000000000000042");
            EXPECT_EQ(observer->settled->transactionReceipt, receipt);
        } else {
            EXPECT_EQ(observer->settled->transactionState, PaymentTransactionStateFailed);
            // Stops the test when there is no error, because the next check dereferences it.
            ASSERT_TRUE(observer->settled->error);
            EXPECT_EQ(observer->settled->error->code, SKErrorUnknown);
        }
        PaymentQueue::defaultQueue().removeTransactionObserver(observer.get());
    }
}

}  // namespace
}  // namespace kit::sdk::test
