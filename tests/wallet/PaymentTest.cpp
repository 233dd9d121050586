// The pieces of a payment against the fixture server: the vendor's order text, the
// chat-platform pay chain with its failures and its per-payment context, the purchase
// observer's receipt checks, and the pay screen's rows, presentation and vendor road, the
// chat platform's results that only the server confirms, and an expired sign-in.

#include <algorithm>
#include <mutex>
#include <regex>

#include "app/AppDelegate.h"
#include "core/requests/QvRequestHelper.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/Lifecycle.h"
#include "platform/render/Renderer.h"
#include "platform/ui/AlertView.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/SignInSteps.h"
#include "tests/support/HeldReply.h"
#include "wallet/PaymentReturns.h"
#include "platform/sdk/AlipaySDK.h"
#include "platform/sdk/Store.h"
#include "platform/sdk/WXApi.h"
#include "platform/ui/NavigationController.h"
#include "wallet/Order.h"
#include "wallet/ChatPayment.h"
#include "wallet/PayController.h"
#include "wallet/WXPayClient.h"
#include "tests/wallet/PayFixture.h"

namespace paytest {
namespace {

// ---- the order text --------------------------------------------------------------------

TEST(OrderText, PairsInTableOrderWithAnAmpersandBeforeAllButThePartner) {
    Order empty;
    EXPECT_EQ(empty.description(), "");
    Order onlyTrade;
    onlyTrade.tradeNO = "ABC";
    EXPECT_EQ(onlyTrade.description(), "&out_trade_no=\"ABC\"");
    Order first;
    first.partner = "P";
    first.seller = "S";
    first.tradeNO = "T";
    EXPECT_EQ(first.description(), "partner=\"P\"&seller_id=\"S\"&out_trade_no=\"T\"");
    Order late;
    late.rsaDate = "2015-01-01";
    late.appID = "app";
    EXPECT_EQ(late.description(), "&sign_date=\"2015-01-01\"&app_id=\"app\"");
}

TEST(OrderText, ExactAmountsAndRefusedValues) {
    const struct {
        const char* price;
        std::optional<std::string> yuan;
        std::optional<int64_t> cents;
    } cases[] = {{"6", "6.00", 600},       {"12", "12.00", 1200}, {"12.5", "12.50", 1250},
                 {"0.99", "0.99", 99},     {"98.00", "98.00", 9800}, {"abc", std::nullopt, std::nullopt},
                 {"", std::nullopt, std::nullopt}, {"1.", std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(Order::yuanText(c.price), c.yuan) << c.price;
        if (c.cents) {
            EXPECT_EQ(QvRequestHelper::priceInCents(c.price), c.cents) << c.price;  // the package's total_fee
        }
    }
    Order o;
    o.productName = "Quvela:60金币";
    EXPECT_TRUE(o.isWellFormed());
    o.productName = "Quvela:\"60\"金币";
    EXPECT_FALSE(o.isWellFormed());
    o.productName = "60&notify_url=x";
    EXPECT_FALSE(o.isWellFormed());
}

TEST_F(PayTest, ThePayScreensOrderForSixYuanCarriesTotalFeeAsItsSixthPair) {
    PayProduct product;
    product.tradeNo = "121212121212123";
    product.subject = "Quvela:60金币";
    product.body = "coin_6";
    product.orderId = "6.00";
    const std::string partner = QvConfigPlist::text("alipayPartnerId");
    EXPECT_EQ(PayController::getOrderInfo(product),
              "partner=\"" + partner + "\"&seller_id=\"" + partner +
                  "\"&out_trade_no=\"121212121212123\"&subject=\"Quvela:60金币\"&body=\"coin_6\"&total_fee=\"6.00\""
                  "&notify_url=\"" + QvConfigPlist::text("alipayNotifyUrl") +
                  "\"&service=\"mobile.securitypay.pay\"&payment_type=\"1\"&_input_charset=\"utf-8\"&it_b_pay=\"30m\""
                  "&show_url=\"" + QvConfigPlist::text("alipaySiteHost") + "\"&return_url=\"" +
                  QvConfigPlist::text("alipaySiteHost") + "\"");
    const std::string trade = PayController::generateTradeNO();
    EXPECT_EQ(trade.size(), 15u);
    EXPECT_TRUE(std::regex_match(trade, std::regex("[0-9]{15}"))) << trade;
}

// ---- the chat platform's pay chain ----------------------------------------------------------

// The chat app registered, and the five answers of a payment that goes through.
void answerThePayChain(kit::test::FixtureServer& server) {
    kit::sdk::WXApi::registerApp(QvConfigPlist::text("wechatAppId"));
    server.reply("*", "/wx_gettoken", CannedReply::json({{"state", 1}, {"access_token", "tok-1"}}));
    server.reply("*", "/wx_genPackage", CannedReply::json({{"state", 1}, {"weixin_package", "a=1&sign=B"}}));
    server.reply("*", "/wx_genSign", CannedReply::json({{"state", 1}, {"weixin_sign", "sig"}}));
    server.reply("*", "/pay/genprepay", CannedReply::json({{"errcode", 0}, {"prepayid", "wx-prepay-1"}}));
}

class WXPayChainTest : public PayTest {
protected:
    void SetUp() override {
        PayTest::SetUp();
        answerThePayChain(server());
    }

    void pay(const std::string& price = "6") {
        statuses.clear();
        WXPayClient::shareInstance()->payProduct("coin_6", price, "Quvela:60金币", "coin_6",
                                                 [this](int s) { statuses.push_back(s); });
    }
    bool ended() {
        return until([&] {
            return !statuses.empty() && (statuses.back() == WXPayStatusFailed || statuses.back() == WXPayStatusSent);
        });
    }
    std::vector<int> statuses;
};

TEST_F(WXPayChainTest, FiveStepsEachWithItsKeysThenThePayRequestGoesToTheChatApp) {
    pay("12.5");
    ASSERT_TRUE(ended());
    EXPECT_EQ(statuses, (std::vector<int>{WXPayStatusStarted, WXPayStatusSent}));
    auto client = WXPayClient::shareInstance();
    EXPECT_EQ(client->nonceStr.size(), 32u);

    auto token = server().requests("/wx_gettoken");
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(field(token[0], "appid"), QvConfigPlist::text("wechatAppId"));
    auto package = server().requests("/wx_genPackage");
    ASSERT_EQ(package.size(), 1u);
    EXPECT_EQ(package[0].method, "POST");
    EXPECT_EQ(field(package[0], "total_fee"), "1250");  // exact cents, not the whole yuan
    EXPECT_EQ(field(package[0], "out_trade_no"), client->tradeNoStr);
    EXPECT_EQ(field(package[0], "partner"), QvConfigPlist::text("wechatPartnerId"));
    EXPECT_EQ(field(package[0], "product"), "coin_6");
    auto signs = server().requests("/wx_genSign");
    ASSERT_EQ(signs.size(), 2u);
    EXPECT_EQ(field(signs[0], "package"), "a%3D1%26sign%3DB");  // escaped for the sign request
    EXPECT_EQ(field(signs[0], "noncestr"), client->nonceStr);
    EXPECT_EQ(field(signs[0], "traceid"), client->traceId);
    EXPECT_EQ(field(signs[1], "package"), "Sign%3DWXPay");
    EXPECT_EQ(field(signs[1], "prepayid"), "wx-prepay-1");
    EXPECT_EQ(field(signs[1], "traceid"), "");
    auto prepay = server().requests("/pay/genprepay");
    ASSERT_EQ(prepay.size(), 1u);
    EXPECT_EQ(field(prepay[0], "access_token"), "tok-1");
    auto body = json::parse(prepay[0].body);
    EXPECT_EQ(body.value("package", ""), "a=1&sign=B");  // not escaped
    EXPECT_EQ(body.value("app_signature", ""), "sig");
    // An outside host: none of the product's headers or its signature.
    EXPECT_FALSE(prepay[0].hasHeader("Quvela-Token"));
    EXPECT_FALSE(prepay[0].hasHeader("sign"));

    auto sent = recorded("wechat", "sendReq");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("prepayId", ""), "wx-prepay-1");
    EXPECT_EQ(sent[0].value("package", ""), "Sign=WXPay");
    EXPECT_EQ(sent[0].value("sign", ""), "sig");
    EXPECT_EQ(sent[0].value("partnerId", ""), QvConfigPlist::text("wechatPartnerId"));
}

TEST_F(WXPayChainTest, FailuresStopTheChainWithTheirAlerts) {
    const struct {
        const char* name;
        const char* path;
        json reply;
        std::string message;
    } cases[] = {
        {"token refused (A)", "/wx_gettoken", {{"state", 0}, {"reason", "x"}}, "服务器繁忙,请重试"},
        {"no token (B)", "/wx_gettoken", {{"state", 1}, {"errcode", 40013}, {"errmsg", "invalid appid"}},
         "errcode: 40013, errmsg:invalid appid"},
        {"null package (B)", "/wx_genPackage", {{"state", 1}, {"weixin_package", nullptr}, {"errcode", "1"}},
         "errcode: 1, errmsg:(null)"},
        {"empty prepay id (A)", "/pay/genprepay", {{"errcode", 0}, {"prepayid", ""}}, "服务器繁忙,请重试"},
    };
    for (const auto& c : cases) {
        server().replyOnce("*", c.path, CannedReply::json(c.reply));
        kit::test::UiDriver ui;
        pay();
        ASSERT_TRUE(ended()) << c.name;
        EXPECT_EQ(statuses.back(), WXPayStatusFailed) << c.name;
        ASSERT_TRUE(ui.alert()) << c.name;
        EXPECT_EQ(ui.alert()->message, c.message) << c.name;
        ui.answerAlert(0);
    }
    EXPECT_TRUE(recorded("wechat", "sendReq").empty());
    // A final signature that is null stops too.
    server().replyOnce("*", "/wx_genSign", CannedReply::json({{"state", 1}, {"weixin_sign", "s1"}}));
    server().replyOnce("*", "/wx_genSign", CannedReply::json({{"state", 1}, {"weixin_sign", nullptr}}));
    pay();
    ASSERT_TRUE(ended());
    EXPECT_EQ(statuses.back(), WXPayStatusFailed);
    EXPECT_TRUE(recorded("wechat", "sendReq").empty());
}

TEST_F(WXPayChainTest, ALateAnswerOfAnEarlierPaymentNeverContinuesTheNewerOne) {
    kit::test::HeldReply late;
    server().replyOnce("*", "/wx_gettoken",
                       late.reply(CannedReply::json({{"state", 1}, {"access_token", "old-token"}})));
    pay();
    const std::string firstTrade = WXPayClient::shareInstance()->tradeNoStr;
    ASSERT_TRUE(until([&] { return late.arrived() == 1; }));
    std::vector<int> firstStatuses = statuses;
    pay("30");
    late.release();
    ASSERT_TRUE(ended());
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());  // the old token answer arrives meanwhile
    EXPECT_EQ(firstStatuses, std::vector<int>{WXPayStatusStarted});
    EXPECT_EQ(statuses, (std::vector<int>{WXPayStatusStarted, WXPayStatusSent}));
    auto package = server().requests("/wx_genPackage");
    ASSERT_EQ(package.size(), 1u);
    EXPECT_NE(field(package[0], "out_trade_no"), firstTrade);
    EXPECT_EQ(field(package[0], "total_fee"), "3000");
    ASSERT_EQ(server().requests("/pay/genprepay").size(), 1u);
    EXPECT_EQ(server().requests("/pay/genprepay")[0].param("access_token"), "tok-1");
    EXPECT_EQ(recorded("wechat", "sendReq").size(), 1u);
}

TEST_F(WXPayChainTest, AChatAppRemovedBeforeTheHandOverIsToldAfterTheSentStatus) {
    kit::sdk::setAppInstalled("wechat", false);
    kit::test::UiDriver ui;
    pay();
    ASSERT_TRUE(ended());
    EXPECT_EQ(statuses.back(), WXPayStatusSent);
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alert()->message, "您的手机未安装微信客户端");
}

// A payment belongs to the user who started it: signing out while its first answer is
// still out ends it there, and the answer continues nothing for whoever comes next.
TEST_F(WXPayChainTest, ASignOutEndsThePaymentUnderWayAndForgetsIt) {
    kit::test::HeldReply held;
    server().handle("*", "/wx_gettoken", [held](const RecordedRequest&) {
        return held.wait(CannedReply::json({{"state", 1}, {"access_token", "tok-of-the-first-user"}}));
    });
    kit::test::UiDriver ui;
    pay();
    ASSERT_TRUE(until([&] { return held.arrived() == 1; }));
    auto client = WXPayClient::shareInstance();
    EXPECT_FALSE(client->tradeNoStr.empty());

    QvCurrentUserInfo::sharedInstance().logout();
    ASSERT_TRUE(until([&] { return client->tradeNoStr.empty(); }));
    for (const std::string* value : {&client->pid, &client->price, &client->traceId, &client->nonceStr})
        EXPECT_EQ(*value, "");
    signIn("5b00000000000000000000b2", "下一位");
    held.release();
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(statuses, std::vector<int>{WXPayStatusStarted});  // nothing more reaches the old callback
    EXPECT_TRUE(server().requests("/wx_genPackage").empty());
    EXPECT_EQ(client->accessToken, "");
    EXPECT_FALSE(ui.alert());
}

// The payment clients are services of the application context: a new context (a new
// start, the next test case) has new ones, with nothing of the last.
TEST_F(WXPayChainTest, ThePaymentClientsBelongToTheApplicationContext) {
    pay();
    ASSERT_TRUE(ended());
    auto client = WXPayClient::shareInstance();
    auto core = QVWXPayCore::shareInstance();
    auto vendor = QVPAlixPayVendor::shareInstance();
    EXPECT_EQ(WXPayClient::shareInstance(), client);
    restartContext();
    EXPECT_NE(WXPayClient::shareInstance(), client);
    EXPECT_NE(QVWXPayCore::shareInstance(), core);
    EXPECT_NE(QVPAlixPayVendor::shareInstance(), vendor);
    EXPECT_EQ(WXPayClient::shareInstance()->tradeNoStr, "");
    EXPECT_EQ(WXPayClient::shareInstance()->paymentSerial(), 0u);
}

// ---- in-app purchase: the receipt check -----------------------------------------------------

TEST(PurchaseReceipt, Base64InLinesOf64CharactersJoinedByCarriageReturnAndLineFeed) {
    const std::string receipt(200, 'x');
    const std::string text = QVPPurchaseObserver::receiptText(receipt);
    size_t start = 0, lines = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        ++lines;
        if (end != std::string::npos) {
            EXPECT_EQ(line.size(), 64u);
        }
        EXPECT_LE(line.size(), 64u);
        if (end == std::string::npos) break;
        start = end + 2;
    }
    EXPECT_EQ(lines, 5u);  // 268 characters
    EXPECT_EQ(text.find('\n', 0), 65u);
}

class PurchaseTest : public PayTest {
protected:
    void buy(const std::string& product) {
        QVPPurchaseObserver::start();
        kit::sdk::PaymentQueue::defaultQueue().addPayment({product, 1, ""});
    }
    static size_t unfinished() { return kit::sdk::PaymentQueue::defaultQueue().transactions().size(); }
};

TEST_F(PurchaseTest, ATransactionIsFinishedOnlyOnceTheServerHasAnsweredItsReceipt) {
    kit::test::HeldReply answer;
    server().reply("POST", "/charge", answer.reply(CannedReply::json({{"state", 1}, {"reason", "充值成功"}})));
    buy("coin_30");
    ASSERT_TRUE(until([&] { return answer.arrived() == 1; }));
    EXPECT_EQ(unfinished(), 1u);  // the server has not answered yet
    answer.release();
    ASSERT_TRUE(until([] { return unfinished() == 0; }));
    auto charge = server().requests("/charge")[0];
    EXPECT_EQ(charge.method, "POST");
    EXPECT_EQ(field(charge, "product"), "coin_30");  // the transaction's own product
    EXPECT_EQ(field(charge, "charge_type"), "apple");
    EXPECT_NE(field(charge, "receipt").find("\r\n"), std::string::npos);
    EXPECT_FALSE(field(charge, "transcationid").empty());
    EXPECT_EQ(charge.query, "");  // nothing of it in the address
}

TEST_F(PurchaseTest, AnUnconfirmedReceiptIsKeptAndCheckedAgainAtTheNextLaunch) {
    server().replyOnce("POST", "/charge", CannedReply::dropped());
    buy("coin_98");
    ASSERT_TRUE(requestsReach("/charge", 1));
    ASSERT_TRUE(until([] { return QVPPurchaseObserver::sharedInstance()->pendingChecks() == 0; }));
    EXPECT_EQ(unfinished(), 1u);  // not confirmed: kept
    const std::string firstReceipt = field(server().requests("/charge")[0], "receipt");

    // A new start of the application: the queue hands the transaction to the observer.
    restartContext();
    server().reply("POST", "/charge", CannedReply::json({{"state", 1}}));
    EXPECT_EQ(unfinished(), 1u);
    QVPPurchaseObserver::start();
    ASSERT_TRUE(requestsReach("/charge", 2));
    EXPECT_EQ(field(server().requests("/charge")[1], "receipt"), firstReceipt);
    EXPECT_EQ(field(server().requests("/charge")[1], "product"), "coin_98");
    ASSERT_TRUE(until([] { return unfinished() == 0; }));
}

TEST_F(PurchaseTest, FailedAndCancelledTransactionsAreFinishedWithoutACheck) {
    kit::sdk::storeScript().purchaseState = kit::sdk::PaymentTransactionStateFailed;
    kit::sdk::storeScript().errorCode = kit::sdk::SKErrorPaymentCancelled;
    buy("coin_6");
    ASSERT_TRUE(until([] { return kit::sdk::Record::count("store", "finishTransaction") == 1; }));
    EXPECT_EQ(unfinished(), 0u);
    EXPECT_TRUE(server().requests("/charge").empty());
}

// ---- the pay screen -----------------------------------------------------------------------

class PayScreenTest : public PayTest {
protected:
    std::shared_ptr<PayController> open(const std::string& type, const std::string& flag, bool weixin, bool ali) {
        QvConfigService::updateValues([&](QvConfigService::Values& v) {
            v.weixinpay = weixin;
            v.alipay = ali;
        });
        auto pay = std::make_shared<PayController>();
        pay->init();
        pay->initWithType(type, flag);
        pay->sAccount = "120";
        pay->vipExpire = "00-00-00";
        pay->moneyNum = type == "0" ? "6" : "30";
        pay->currentProductId = type == "0" ? "coin_6" : "vip_1";
        pay->productSubject = type == "0" ? "Quvela:60金币" : "Quvela1会员";
        pay->creditAmount = type == "0" ? "60" : "1";
        ui_ = std::make_unique<kit::test::UiDriver>(kit::NavigationController::make(pay));
        ui_->settle();
        return pay;
    }
    std::unique_ptr<kit::test::UiDriver> ui_;
};

TEST_F(PayScreenTest, TheTwoSwitchesGiveTheirRowsFiftyFiveOrNoPoints) {
    const struct {
        bool weixin, ali;
    } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const auto& c : cases) {
        auto pay = open("0", "2", c.weixin, c.ali);
        EXPECT_EQ(pay->weixinWrap->frame().size.height, c.weixin ? 55 : 0);
        EXPECT_EQ(pay->aliWrap->frame().size.height, c.ali ? 55 : 0);
        EXPECT_EQ(pay->generalWrap->frame().size.height, 55);
        EXPECT_EQ(pay->moneyImageView->image().name(), "recharge3");
        EXPECT_EQ(pay->typeResult->text(), "120");
        EXPECT_EQ(pay->rechargeTypeTitle->text(), "金币余额");
    }
    snapshot("pay-coins-only-in-app-purchase");
    auto vip = open("1", "3", true, true);
    EXPECT_EQ(vip->moneyImageView->image().name(), "buyVIP3");
    EXPECT_EQ(vip->typeResult->text(), "未开通");
    EXPECT_EQ(vip->rechargeTypeTitle->text(), "过期时间");
}

// The coins of each package stand on the line of the item, level with its price, not
// below it.
TEST_F(PayScreenTest, TheCoinsOfEachPackageStandLevelWithThePrice) {
    kit::render::install();  // the pictures' decoder
    for (int flag = 0; flag < 6; ++flag) {
        SCOPED_TRACE(flag);
        auto pay = open("0", std::to_string(flag), true, true);
        const kit::Image picture = pay->moneyImageView->image();
        auto bitmap = picture.bitmap();
        ASSERT_TRUE(bitmap);
        int top = bitmap->height, bottom = -1;
        for (int y = 0; y < bitmap->height; ++y)
            for (int x = 0; x < bitmap->width; ++x)
                if ((bitmap->pixel(x, y) >> 24) > 128) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_LE(top, bottom);
        ASSERT_EQ(pay->moneyImageView->contentMode(), kit::ContentMode::ScaleAspectFit);
        const kit::Rect view = pay->moneyImageView->convertRectTo(pay->moneyImageView->bounds(), nullptr);
        const double scale = std::min(view.width() / bitmap->width, view.height() / bitmap->height);
        const double drawnTop = view.midY() - bitmap->height * scale / 2;
        const double coins = drawnTop + (top + bottom + 1) / 2.0 * scale;
        const kit::Rect price = pay->moneyButton->convertRectTo(pay->moneyButton->bounds(), nullptr);
        EXPECT_NEAR(coins, price.midY(), 2) << "the coins' middle, against the price's";
    }
    snapshot("pay-coins-level");
}

TEST_F(PayScreenTest, TheVendorRoadSignsAnOrderPaysItAndReloadsTheUserFromTheServer) {
    server().reply("*", "/zfb_genSign", CannedReply::json({{"state", 1}, {"alipay_sign", "ab+c/d="}}));
    server().reply("*", "/get_profile",
                   CannedReply::json({{"state", 1}, {"nickname", "我"}, {"coins", "720"}, {"is_vip", "0"}}));
    auto pay = open("0", "0", true, true);
    ASSERT_TRUE(ui_->tapTag(PayController::kAliTag));
    ASSERT_TRUE(requestsReach("/zfb_genSign", 1));
    ASSERT_TRUE(until([] { return !recorded("alipay", "payOrder").empty(); }));
    auto sign = server().requests("/zfb_genSign")[0];
    EXPECT_EQ(field(sign, "total_fee"), "6.00");
    EXPECT_EQ(field(sign, "pid"), "coin_6");
    EXPECT_EQ(field(sign, "it_b_pay"), "30m");
    const std::string order = recorded("alipay", "payOrder")[0].value("orderStr", "");
    EXPECT_NE(order.find("&total_fee=\"6.00\"&"), std::string::npos) << order;
    EXPECT_NE(order.find("&out_trade_no=\"" + field(sign, "out_trade_no") + "\""), std::string::npos);
    EXPECT_EQ(order.substr(order.find("&sign=")), "&sign=\"ab%2Bc%2Fd%3D\"&sign_type=\"RSA\"");
    // The vendor's web page answers 9000: the user is reloaded and the balance follows.
    ASSERT_TRUE(requestsReach("/get_profile", 1));
    ASSERT_TRUE(until([&] { return pay->typeResult->text() == "720"; }));
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins, "720");
}

TEST_F(PayScreenTest, AnOrderWhoseSubjectWouldBreakThePairsGoesNowhere) {
    auto pay = open("0", "0", true, true);
    pay->productSubject = "Quvela:\"60\"&金币";
    ASSERT_TRUE(ui_->tapTag(PayController::kAliTag));
    ui_->runUntilIdle();
    ASSERT_TRUE(ui_->alert());
    EXPECT_EQ(ui_->alert()->message, "订单信息有误,无法支付");
    EXPECT_TRUE(server().requests("/zfb_genSign").empty());
    EXPECT_TRUE(recorded("alipay", "payOrder").empty());
}

TEST_F(PayScreenTest, AVendorResultOtherThan9000ReloadsNothing) {
    server().reply("*", "/zfb_genSign", CannedReply::json({{"state", 1}, {"alipay_sign", "s"}}));
    kit::sdk::alipayScript().resultStatus = kit::sdk::AlipaySDK::ResultCancelled;
    open("0", "0", true, true);
    ASSERT_TRUE(ui_->tapTag(PayController::kAliTag));
    ASSERT_TRUE(until([] { return !recorded("alipay", "completion").empty(); }));
    ui_->runUntilIdle();
    EXPECT_TRUE(server().requests("/get_profile").empty());
}

TEST_F(PayScreenTest, TwoVendorTapsMakeTwoOrdersAndOnlyTheLatestAnswerIsHandedOn) {
    kit::test::HeldReply old;
    server().replyOnce("*", "/zfb_genSign", old.reply(CannedReply::json({{"state", 1}, {"alipay_sign", "old"}})));
    server().reply("*", "/zfb_genSign", CannedReply::json({{"state", 1}, {"alipay_sign", "new"}}));
    auto pay = open("0", "0", true, true);
    ASSERT_TRUE(ui_->tapTag(PayController::kAliTag));
    ASSERT_TRUE(until([&] { return old.arrived() == 1; }));
    const auto product = pay->currentProduct;
    ui_->advance(1);  // the trade number's clock moves on
    pay->clickPayView(PayController::kAliTag);  // (the HUD over the screen takes real taps)
    ASSERT_TRUE(requestsReach("/zfb_genSign", 2));
    old.release();
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(pay->currentProduct, product);  // the same record, filled again
    auto orders = recorded("alipay", "payOrder");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_NE(orders[0].value("orderStr", "").find("&sign=\"new\""), std::string::npos);
}


// Signed out by the server (its 5005 to the first request of the chat platform's pay), or
// opened signed out: the screen says the sign-in expired and lays the sign-in popup over
// itself; a tap sends nothing; signed in again, the popup goes and the payer and balance
// follow.
TEST_F(PayScreenTest, AnExpiredSignInIsSaidAndLeadsToSigningInAgain) {
    server().reply("*", "/wx_gettoken", CannedReply::json({{"state", 5005}, {"reason", "请先登录"}}));
    server().reply("*", "/get_profile", CannedReply::json({{"state", 1},
                                                           {"quvela_userid", kMe},
                                                           {"nickname", "我"},
                                                           {"coins", "720"},
                                                           {"is_vip", "0"}}));
    const std::vector<std::string> expired{"亲,登录过期,请重新登录"};
    auto signInShown = [](const std::shared_ptr<PayController>& pay) {
        auto popup = pay->popupViewController();
        return popup && popup->className() == "LoginViewController";
    };
    auto pay = open("0", "0", true, false);
    EXPECT_TRUE(ui_->toasts().empty());
    ASSERT_TRUE(ui_->tapTag(PayController::kWeixinTag));
    ASSERT_TRUE(until([] { return !QvCurrentUserInfo::sharedInstance().isLogined(); }));
    ui_->runUntilIdle();
    EXPECT_EQ(ui_->toasts(), expired);
    EXPECT_TRUE(signInShown(pay));
    EXPECT_FALSE(ui_->hud());
    ui_->advance(1);  // the HUD fades out, the popup has come
    EXPECT_EQ(ui_->toasts(), expired);
    snapshot("pay-sign-in-expired");

    // Signed out, a pay row asks for nothing but the sign-in.
    pay->clickPayView(PayController::kWeixinTag);
    pay->clickPayView(PayController::kAliTag);
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(server().requests("/wx_gettoken").size(), 1u);
    EXPECT_TRUE(server().requests("/zfb_genSign").empty());

    // Signed in again in the popup (its panels store the user and say so).
    signIn(kMe, "");
    kit::NotificationCenter::defaultCenter().post(SignInSteps::kLoginSuccessNotification);
    ASSERT_TRUE(until([&] { return pay->typeResult->text() == "720"; }));
    ui_->settle();
    EXPECT_FALSE(pay->popupViewController());
    EXPECT_EQ(pay->nickName->text(), "我");

    // Opened after the sign-in expired elsewhere: said at once.
    QvCurrentUserInfo::sharedInstance().logout();
    auto again = open("1", "1", true, true);
    EXPECT_EQ(ui_->toasts(), expired);
    EXPECT_TRUE(signInShown(again));
}

// ---- the chat platform's results: the server says whether it was paid -----------------------

// The coin pay screen with the chat platform's pay; the application delegate takes the
// chat app's results as a later start hands them over (through the single-instance
// socket, as any program of the user can); the server's balance and its recharge records
// are the test's, which move when the real payment lands (or anything else happens to
// the wallet elsewhere), and its answers can be held.
class ChatPayResultTest : public PayScreenTest {
protected:
    struct Wallet {
        std::mutex mutex;
        int64_t coins = 120, vipExpire = 0;
        json coinRecords = json::array(), vipRecords = json::array();  // newest first
        int recorded = 0;
        std::optional<kit::test::HeldReply> hold, holdRecords;
    };

    void SetUp() override {
        PayScreenTest::SetUp();
        answerThePayChain(server());
        server().handle("*", "/get_profile", [wallet = wallet_](const RecordedRequest&) {
            std::optional<kit::test::HeldReply> hold;
            json user;
            {
                std::lock_guard lock(wallet->mutex);
                user = {{"state", 1},
                        {"quvela_userid", kMe},
                        {"nickname", "我"},
                        {"coins", std::to_string(wallet->coins)},
                        {"is_vip", wallet->vipExpire ? "1" : "0"},
                        {"vipExpire", wallet->vipExpire}};
                hold = wallet->hold;
            }
            // The answer says the balance as it was when the call came.
            return hold ? hold->wait(CannedReply::json(user)) : CannedReply::json(user);
        });
        for (const bool vip : {false, true}) {
            server().handle("*", vip ? "/getUserReChargeVipHistory" : "/getUserReChargeCoinsHistory",
                            [wallet = wallet_, vip](const RecordedRequest&) {
                                std::optional<kit::test::HeldReply> hold;
                                json page;
                                {
                                    std::lock_guard lock(wallet->mutex);
                                    page = {{"state", 1},
                                            {vip ? "rechargeVipList" : "rechargeCoinsList",
                                             vip ? wallet->vipRecords : wallet->coinRecords},
                                            {"next_cursor", ""}};
                                    hold = wallet->holdRecords;
                                }
                                return hold ? hold->wait(CannedReply::json(page)) : CannedReply::json(page);
                            });
        }
        delegate_ = std::make_shared<AppDelegate>();
        kit::Application::shared().setDelegate(delegate_);
    }
    void TearDown() override {
        holdAnswers(std::nullopt);
        holdRecords(std::nullopt);
        kit::AlertView::dismissAll();
        kit::Application::shared().setDelegate(nullptr);
        delegate_.reset();
        PayScreenTest::TearDown();
    }

    // The chat app's result with `code`, handed over from outside.
    static void result(int code) {
        kit::host::openIncomingURL(
            QvConfigPlist::text("wechatAppId") + "://pay/?returnKey=&ret=" + std::to_string(code),
            "com.example.outside");
    }
    // The server's balance becomes `coins`; a rise is credited by `channel` (the real
    // payment by the chat platform's pay, unless told otherwise) and on record so.
    void land(int64_t coins, const std::string& channel = ChatPayment::kChannel) {
        std::lock_guard lock(wallet_->mutex);
        if (coins > wallet_->coins) record(wallet_->coinRecords, "coinNum", coins - wallet_->coins, channel);
        wallet_->coins = coins;
    }
    // Coins spent elsewhere (a gift sent from another device).
    void spend(int64_t coins) {
        std::lock_guard lock(wallet_->mutex);
        wallet_->coins -= coins;
    }
    // A month of VIP credited by `channel`.
    void buyVip(const std::string& channel) {
        std::lock_guard lock(wallet_->mutex);
        wallet_->vipExpire = std::max<int64_t>(wallet_->vipExpire, 1447000000) + 30 * 86400;
        record(wallet_->vipRecords, "times", 1, channel);
    }
    void holdAnswers(const std::optional<kit::test::HeldReply>& held) {
        std::lock_guard lock(wallet_->mutex);
        wallet_->hold = held;
    }
    void holdRecords(const std::optional<kit::test::HeldReply>& held) {
        std::lock_guard lock(wallet_->mutex);
        wallet_->holdRecords = held;
    }
    static size_t reloads() { return server().requests("/get_profile").size(); }
    static size_t checks() {
        return server().requests("/getUserReChargeCoinsHistory").size() +
               server().requests("/getUserReChargeVipHistory").size();
    }
    // The pay result alerts on screen.
    static std::vector<std::shared_ptr<kit::AlertView>> resultAlerts() {
        std::vector<std::shared_ptr<kit::AlertView>> out;
        for (const auto& a : kit::AlertView::visibleAlerts())
            if (a->title == "支付结果") out.push_back(a);
        return out;
    }
    static std::vector<std::string> results() {
        std::vector<std::string> out;
        for (const auto& a : resultAlerts()) out.push_back(a->message);
        return out;
    }
    // The alert of the result `code`, alone on screen.
    static std::vector<std::string> said(int code) { return {PaymentReturns::payResultMessage(code)}; }

    // Pays 6 yuan (or a month of VIP for 30) by the chat platform: the records before it
    // answered, the pay request is with the chat app, the server has told the balance.
    // While the records' answer is held, the pay request waits for it: none went to the
    // chat app when this returns.
    std::shared_ptr<PayController> payByChat(const std::string& type = "0") {
        auto pay = open(type, type == "0" ? "0" : "1", true, true);
        EXPECT_TRUE(ui_->tapTag(PayController::kWeixinTag));
        bool held;
        {
            std::lock_guard lock(wallet_->mutex);
            held = wallet_->holdRecords.has_value();
        }
        if (held) {
            // The chain's last answer is in: only the check is still out.
            EXPECT_TRUE(until([] {
                return checks() == 1 && server().requests("/wx_genSign").size() == 2 &&
                       kit::RunLoop::main().activities() == 1;
            }));
            EXPECT_TRUE(recorded("wechat", "sendReq").empty()) << "handed over before the records before it answered";
            return pay;
        }
        EXPECT_TRUE(until([] { return recorded("wechat", "sendReq").size() == 1; }));
        EXPECT_TRUE(kit::test::runMainUntilQuiescent());
        EXPECT_EQ(checks(), 1u);
        EXPECT_TRUE(results().empty());
        EXPECT_EQ(reloads(), 1u);
        return pay;
    }
    // A fresh start for a case of a table: no calls, alerts or payment of the one before.
    void nextCase() {
        ui_.reset();
        kit::AlertView::dismissAll();
        forgetPayments();
        ASSERT_TRUE(kit::test::runMainUntilQuiescent());
        server().clearRequests();
        kit::sdk::Record::clear();
        std::lock_guard lock(wallet_->mutex);
        wallet_->coins = 200;
    }

    std::shared_ptr<Wallet> wallet_ = std::make_shared<Wallet>();
    std::shared_ptr<AppDelegate> delegate_;

private:
    // Called with the wallet locked.
    void record(json& records, const char* amountKey, int64_t amount, const std::string& channel) {
        char date[32];
        const int n = wallet_->recorded++;
        std::snprintf(date, sizeof date, "2015-11-08 %02d:%02d:%02d", 10 + n / 3600, n / 60 % 60, n % 60);
        records.insert(records.begin(), json{{"rechargeDate", date},
                                             {amountKey, std::to_string(amount)},
                                             {"channel", channel},
                                             {"status", "1"}});
    }
};

// A forged success is the payment's first word and shows no success (nothing is on
// record: the payment is being processed); the words after it, a forged cancel and the
// real result with its copies, change nothing; the payment looks at the records again a
// little later and shows the real payment credited, once.
TEST_F(ChatPayResultTest, AForgedResultShowsNoSuccessAndLosesNoPayment) {
    auto pay = payByChat();

    const std::vector<std::string> processing{ChatPayment::processingMessage()};
    result(kit::sdk::WXSuccess);  // nothing was paid
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(results(), processing);
    EXPECT_EQ(pay->typeResult->text(), "120");
    EXPECT_EQ(reloads(), 2u);
    EXPECT_EQ(checks(), 2u);

    result(kit::sdk::WXErrCodeUserCancel);
    land(180);
    for (int i = 0; i < 200; ++i) result(kit::sdk::WXSuccess);  // the real result, and copies of it
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(results(), processing);
    EXPECT_EQ(reloads(), 2u);
    EXPECT_EQ(checks(), 2u);

    ui_->advance(ChatPayment::kResultWaitSeconds);
    ASSERT_TRUE(until([&] { return pay->typeResult->text() == "180"; }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(results(), said(kit::sdk::WXSuccess));
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins, "180");
    snapshot("pay-chat-platform-credited");

    // Confirmed: the payment waits no more, and what comes after it shows and asks nothing.
    const size_t reloaded = reloads();
    ui_->answerAlert(0);
    result(kit::sdk::WXErrCodeUserCancel);
    result(kit::sdk::WXSuccess);
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_TRUE(results().empty());
    EXPECT_EQ(reloads(), reloaded);
}

// No result comes back: the screen asks the server when it shows again (back from a
// screen over it, the application active again) and sees the balance land there; but a
// credit on record without the platform's result may be another device's: once the wait
// for the result is over (counted from the user's return to the application), the user
// is told it is not known and where to see the records.
TEST_F(ChatPayResultTest, APaymentThatLandsIsSeenWhenThePayScreenShowsAgain) {
    auto pay = payByChat();
    kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidBecomeActiveNotification);  // back
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    const size_t reloadsBack = reloads();
    land(180);
    auto over = std::make_shared<BaseViewController>();
    pay->navigationController()->pushViewController(over, false);
    ui_->settle();
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(reloads(), reloadsBack);
    pay->navigationController()->popViewControllerAnimated(false);
    ASSERT_TRUE(until([&] { return pay->typeResult->text() == "180"; }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_TRUE(results().empty()) << "before the wait for the platform's result is over";
    const std::vector<std::string> unknown{ChatPayment::unknownMessage(ChatPayment::Records::Coins)};
    ui_->advance(ChatPayment::kResultWaitSeconds);
    ASSERT_TRUE(until([&] { return !results().empty(); }));
    EXPECT_EQ(results(), unknown);
    ui_->answerAlert(0);

    // The next payment lands while the user is in the chat app, longer than the wait:
    // nothing is said there; back in the application, the balance follows, and the result
    // is not known once the wait is over.
    ASSERT_TRUE(ui_->tapTag(PayController::kWeixinTag));
    ASSERT_TRUE(until([] { return recorded("wechat", "sendReq").size() == 2; }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    land(240);
    ui_->advance(ChatPayment::kResultWaitSeconds + 5);
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_TRUE(results().empty());
    kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidBecomeActiveNotification);
    ASSERT_TRUE(until([&] { return pay->typeResult->text() == "240"; }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_TRUE(results().empty());
    ui_->advance(ChatPayment::kResultWaitSeconds);
    ASSERT_TRUE(until([&] { return !results().empty(); }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(results(), unknown);
}

// A payment made another way on the same screen meanwhile (the vendor's, credited by the
// server) is not taken for the chat platform's.
TEST_F(ChatPayResultTest, APaymentOfAnotherWayIsNotTakenForTheChatPlatforms) {
    server().reply("*", "/zfb_genSign", CannedReply::json({{"state", 1}, {"alipay_sign", "s"}}));
    auto pay = payByChat();
    ui_->advance(1);  // the HUD fades out
    land(180, "支付宝");  // the vendor's payment, as its page will say
    ASSERT_TRUE(ui_->tapTag(PayController::kAliTag));
    ASSERT_TRUE(until([&] { return pay->typeResult->text() == "180"; }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_TRUE(results().empty());
}

// A cancel or a failure from the chat platform stands: whatever the server's balance did
// meanwhile (a top-up on another device, by the chat platform's pay too, VIP bought
// there), no success shows, also when a reload the screen asked before the result came
// answers after it with the other device's credit, and also when the screen shows again.
// A paid result after it counts: with a credit of the chat platform's on record since the
// hand-over (the other device's cannot be told from this payment's, docs/limits.md), the
// success; without one, the payment is being processed.
TEST_F(ChatPayResultTest, ACancelOrAFailureStandsWhateverWasCreditedElsewhere) {
    enum class Elsewhere { ChatTopUp, VendorTopUp, StoreTopUp, VipByChat };
    const struct {
        const char* name;
        int code;
        Elsewhere elsewhere;
        bool askedBefore;  // a check asked before the result came answers after it
    } cases[] = {
        {"cancel, a top-up by the chat platform on another device", kit::sdk::WXErrCodeUserCancel,
         Elsewhere::ChatTopUp, false},
        {"cancel, that top-up told by a check asked before the cancel", kit::sdk::WXErrCodeUserCancel,
         Elsewhere::ChatTopUp, true},
        {"cancel, a top-up by the vendor elsewhere", kit::sdk::WXErrCodeUserCancel, Elsewhere::VendorTopUp, false},
        {"failure, an in-app purchase elsewhere", kit::sdk::WXErrCodeCommon, Elsewhere::StoreTopUp, false},
        {"failure, a top-up by the chat platform told late", kit::sdk::WXErrCodeCommon, Elsewhere::ChatTopUp, true},
        {"cancel on the VIP screen, VIP bought on another device", kit::sdk::WXErrCodeUserCancel,
         Elsewhere::VipByChat, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        const bool vip = c.elsewhere == Elsewhere::VipByChat;
        auto pay = payByChat(vip ? "1" : "0");
        int64_t coins;
        {
            std::lock_guard lock(wallet_->mutex);
            coins = wallet_->coins;
        }
        switch (c.elsewhere) {
            case Elsewhere::ChatTopUp: land(coins += 60); break;
            case Elsewhere::VendorTopUp: land(coins += 300, "支付宝"); break;
            case Elsewhere::StoreTopUp: land(coins += 60, "App Store"); break;
            case Elsewhere::VipByChat: buyVip(ChatPayment::kChannel); break;
        }
        kit::test::HeldReply late;
        if (c.askedBefore) {  // the reload of the balance (no records are read without a paid result)
            holdRecords(late);
            holdAnswers(late);
            kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidBecomeActiveNotification);
            ASSERT_TRUE(until([&] { return late.arrived() == 1; }));
            holdRecords(std::nullopt);
            holdAnswers(std::nullopt);
        }
        result(c.code);
        EXPECT_EQ(results(), said(c.code));
        late.release();
        ASSERT_TRUE(kit::test::runMainUntilQuiescent());
        EXPECT_EQ(results(), said(c.code));
        if (!vip) {
            EXPECT_EQ(pay->typeResult->text(), std::to_string(coins));  // the server's balance
        }
        // Shown again, and the chat app's success copied over: still no success.
        ui_->answerAlert(0);
        kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidBecomeActiveNotification);
        ASSERT_TRUE(kit::test::runMainUntilQuiescent());
        EXPECT_TRUE(results().empty());
        if (c.code == kit::sdk::WXErrCodeUserCancel && !vip && !c.askedBefore) {
            // The platform's later word is a success: the records hold the other device's
            // credit, of the chat platform's pay or not.
            result(kit::sdk::WXSuccess);
            ASSERT_TRUE(kit::test::runMainUntilQuiescent());
            EXPECT_EQ(results(), c.elsewhere == Elsewhere::ChatTopUp ? said(kit::sdk::WXSuccess)
                                                                     : std::vector<std::string>{ChatPayment::processingMessage()});
            if (c.elsewhere == Elsewhere::VendorTopUp) snapshot("pay-chat-platform-processing");
        }
    }
}

// A payment the server credits shows the success exactly once, whatever was spent
// elsewhere meanwhile (the balance ends below the one before), however the screen learns
// of it: the result (copied many times), the result while a screen lies over the pay
// screen, the result only after the wait for it is over, or a slow check of the records before the
// payment, which the pay request waits for before it goes to the chat app (else the
// credits "before" could hold the payment itself).
TEST_F(ChatPayResultTest, APaidPaymentShowsTheSuccessOnceWhateverWasSpentElsewhere) {
    enum class Told { Result, ResultCopies, ResultWhileCovered, ResultLate, CheckBeforeIsSlow };
    const struct {
        const char* name;
        int64_t spentBefore, spentAfter;
        Told told;
    } cases[] = {
        {"spent before it lands, the result comes", 100, 0, Told::Result},
        {"spent after it lands, the result comes 200 times", 0, 110, Told::ResultCopies},
        {"spent, the result comes while a screen lies over the pay screen", 100, 0, Told::ResultWhileCovered},
        {"spent, the screen shows again, the wait ends, then the result", 60, 50, Told::ResultLate},
        {"spent, the check before it is slow: the chat app has it only once it answered", 100, 0,
         Told::CheckBeforeIsSlow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        kit::test::HeldReply before;
        if (c.told == Told::CheckBeforeIsSlow) holdRecords(before);
        auto pay = payByChat();
        int64_t coins;
        {
            std::lock_guard lock(wallet_->mutex);
            coins = wallet_->coins;
        }
        const int64_t start = coins;
        if (c.told == Told::CheckBeforeIsSlow) {
            ASSERT_TRUE(until([&] { return before.arrived() == 1; }));
            holdRecords(std::nullopt);
            before.release();
            ASSERT_TRUE(until([] { return recorded("wechat", "sendReq").size() == 1; }));
            ASSERT_TRUE(kit::test::runMainUntilQuiescent());
            EXPECT_EQ(reloads(), 1u);
            EXPECT_EQ(checks(), 1u) << "the check that was out told the records before; none more";
        }
        spend(c.spentBefore);
        coins -= c.spentBefore;
        land(coins += 60);  // paid in the chat app
        spend(c.spentAfter);
        coins -= c.spentAfter;
        std::shared_ptr<BaseViewController> over;
        switch (c.told) {
            case Told::Result:
            case Told::CheckBeforeIsSlow: result(kit::sdk::WXSuccess); break;
            case Told::ResultCopies:
                for (int i = 0; i < 200; ++i) result(kit::sdk::WXSuccess);
                break;
            case Told::ResultWhileCovered:
                over = std::make_shared<BaseViewController>();
                pay->navigationController()->pushViewController(over, false);
                ui_->settle();
                result(kit::sdk::WXSuccess);
                break;
            case Told::ResultLate:  // told it is not known first
                kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidBecomeActiveNotification);
                ui_->advance(ChatPayment::kResultWaitSeconds);
                ASSERT_TRUE(until([&] { return !results().empty(); }));
                EXPECT_EQ(results(), std::vector<std::string>{ChatPayment::unknownMessage(ChatPayment::Records::Coins)});
                result(kit::sdk::WXSuccess);
                break;
        }
        before.release();
        ASSERT_TRUE(until([&] { return !results().empty(); }));
        ASSERT_TRUE(kit::test::runMainUntilQuiescent());
        const auto shown = resultAlerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]->message, PaymentReturns::payResultMessage(kit::sdk::WXSuccess));
        if (over) {
            pay->navigationController()->popViewControllerAnimated(false);
            ui_->settle();
        }
        ASSERT_TRUE(until([&] { return pay->typeResult->text() == std::to_string(coins); }));
        EXPECT_LT(coins, start);  // below what it was before the payment
        // Once: shown again, the results copied over, nothing more.
        for (int i = 0; i < 20; ++i) result(kit::sdk::WXSuccess);
        kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidBecomeActiveNotification);
        ASSERT_TRUE(kit::test::runMainUntilQuiescent());
        EXPECT_EQ(resultAlerts(), shown);
        if (c.told == Told::Result) snapshot("pay-chat-platform-paid-coins-spent-elsewhere");
        ui_->answerAlert(0);
        result(kit::sdk::WXSuccess);
        ASSERT_TRUE(kit::test::runMainUntilQuiescent());
        EXPECT_TRUE(results().empty());
    }
}

// A payment keeps one timer of its own (the wait for the records before it, for a result,
// or for its next look), and none once it ended: after the success no timer of it is left
// to fire, however long the application runs.
TEST_F(ChatPayResultTest, APaymentThatEndedLeavesNoTimer) {
    auto pay = open("0", "0", true, true);
    ui_->advance(30);  // the screen's own timers are done
    const size_t quiet = kit::RunLoop::main().pendingTimers();
    ASSERT_TRUE(ui_->tapTag(PayController::kWeixinTag));
    ASSERT_TRUE(until([] { return recorded("wechat", "sendReq").size() == 1; }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidBecomeActiveNotification);  // back
    land(180);
    result(kit::sdk::WXSuccess);
    ASSERT_TRUE(until([&] { return !results().empty(); }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    ASSERT_EQ(results(), said(kit::sdk::WXSuccess));
    ui_->answerAlert(0);
    ui_->advance(30);
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_TRUE(PaymentReturns::current()->chatPayments().empty());
    EXPECT_EQ(kit::RunLoop::main().pendingTimers(), quiet);
}

}  // namespace
}  // namespace paytest
