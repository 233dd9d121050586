// The payment roads end to end against an in-process stand-in server on real screens:
// the demo account recharges coins by each of the three ways and buys VIP; each payment
// is confirmed by the vendor's server (which the stand-in plays: it checks the payment
// server's order signature or prepay id and notifies the payment server), or is a receipt
// the store's server signed and the payment server checks; the balance or expiry shown
// is the server's. Cancelled and failed payments leave
// no credit, and a forged notification is refused; a chat-platform payment shows its
// success by the server's record of it, whatever was spent elsewhere meanwhile. Snapshots of the steps go to
// <build>/snapshots/wallet/road-*.png.

#include <openssl/hmac.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "core/requests/LoginReq.h"
#include "core/requests/RankGiftListReq.h"
#include "core/requests/SendGiftReq.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/AlipaySDK.h"
#include "platform/sdk/Store.h"
#include "platform/sdk/WXApi.h"
#include "app/AppDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/host/Lifecycle.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "tools/standin-server/Crypto.h"
#include "tools/standin-server/Server.h"
#include "tools/standin-server/World.h"
#include "wallet/BuyVipViewController.h"
#include "wallet/ChatPayment.h"
#include "wallet/GuardListViewController.h"
#include "wallet/PayController.h"
#include "wallet/PaymentReturns.h"
#include "wallet/RechargeViewController.h"
#include "wallet/VIPCenterViewController.h"
#include "wallet/WXPayClient.h"
#include "tests/tools/standin-server/CallHold.h"
#include "tests/tools/standin-server/DemoSignIn.h"
#include "tests/wallet/PayFixture.h"

namespace paytest {
namespace {

class Catcher : public RequestDelegate {
public:
    void onReceiveResponse(const nlohmann::json& data, const std::string&) override { reply = data; }
    void onReceiveException(const RequestError& error, const std::string&) override { failure = error.code; }
    std::optional<nlohmann::json> reply;
    std::optional<int> failure;
};

// What the application delegate does with the chat app's return: the payment that waits
// takes it.
class PayReturn : public kit::sdk::WXApiDelegate {
public:
    void onResp(const kit::sdk::BaseResp& resp) override {
        ++answers;
        PaymentReturns::current()->chatPayResult(resp.errCode);
    }
    int answers = 0;
};

class PaymentRoad : public PayTest {
protected:
    void SetUp() override {
        PayTest::SetUp();
        QvCurrentUserInfo::sharedInstance().logout();
        kit::render::install();
        standin::ServerOptions options;
        options.port = -1;
        options.worldFolder = (temp_.path() / "world").string();
        options.mediaFolder = QV_STANDIN_MEDIA;
        options.configPlist = std::string(QV_STANDIN_RESOURCES) + "/Config.plist";
        options.passwordCost = {1024, 8, 1};
        options.logPath = (temp_.path() / "standin.log").string();
        server_ = std::make_unique<standin::Server>(options);
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
        const std::string base = server_->address();
        ServerRoles::update([&](ServerRoles& r) {
            r.configServer = r.httpServer = r.pmServer = r.payServer = r.shareServer = base;
        });
        QvConfigService::updateValues([](QvConfigService::Values& v) {
            v.weixinpay = true;
            v.alipay = true;
        });
        // The payment addresses of Config.plist, moved to this server's port.
        QvConfigPlist::setForTesting("wxPayApiBase", "http://localhost:" + std::to_string(server_->port()));
        QvConfigPlist::setForTesting("alipayNotifyUrl", base + "/zfb_Callback");
        kit::sdk::resetStandIns(true);  // the stand-ins as Config.plist sets them
        kit::sdk::setVendorServer(base);  // the vendors' servers on this server's port
        connectTheChatApp();
        kit::sdk::WXApi::registerApp(QvConfigPlist::text("wechatAppId"));
        kit::sdk::setApplicationURLHandler([this](const std::string& url) {
            return kit::sdk::WXApi::handleOpenURL(url, &payReturn_);
        });
        server_->setCallHook([records = records_](const std::string& path) { records->onCall(path); });
        signInDemo();
    }
    void TearDown() override {
        kit::sdk::setApplicationURLHandler(nullptr);
        records_->letGo();
        if (server_) server_->setCallHook(nullptr);
        if (server_) server_->stop();
        PayTest::TearDown();
    }

    void signInDemo() { ASSERT_EQ(standin::test::signInDemo(*server_), ""); }

    void look(kit::test::UiDriver& ui, const std::string& name) {
        EXPECT_TRUE(kit::test::runMainUntilQuiescent()) << name;  // pictures in view arrive
        ui.settle();
        snapshot("road-" + name);
    }

    std::shared_ptr<PayController> top(const std::shared_ptr<kit::NavigationController>& nav) {
        return std::dynamic_pointer_cast<PayController>(nav->topViewController());
    }

    static int64_t number(const std::string& text) { return kit::integerValue(text); }

    // The chat app's returns go to the application delegate, as they come back from
    // outside; the user pays in the chat app `delay` seconds after it opens.
    std::shared_ptr<AppDelegate> returnsToTheApplication(double delay) {
        auto delegate = std::make_shared<AppDelegate>();
        kit::Application::shared().setDelegate(delegate);
        kit::sdk::setApplicationURLHandler([](const std::string& url) { return kit::host::openIncomingURL(url, ""); });
        kit::sdk::weChatPayScript().errCode = kit::sdk::WXSuccess;
        kit::sdk::weChatPayScript().delay = delay;
        return delegate;
    }

    // The chat app answers `code` to a pay request (a success confirmed by the chat
    // platform's server first); its return to the application is kept in `returns_` until
    // the test hands it over (deliver).
    std::shared_ptr<AppDelegate> returnsHeld(int code) {
        auto delegate = std::make_shared<AppDelegate>();
        kit::Application::shared().setDelegate(delegate);
        kit::sdk::setApplicationURLHandler([this](const std::string& url) {
            returns_.push_back(url);
            return true;
        });
        kit::sdk::weChatPayScript().errCode = code;
        kit::sdk::weChatPayScript().delay = 0;
        return delegate;
    }
    static void deliver(const std::string& url) { kit::host::openIncomingURL(url, ""); }
    // A result handed over by another program of the user (the single-instance socket).
    static void forgedResult(int code) {
        kit::host::openIncomingURL(QvConfigPlist::text("wechatAppId") + "://pay/?returnKey=&ret=" + std::to_string(code),
                                   "com.example.outside");
    }
    // The chat app answers `code` at once and its return is kept in `returns_`; it pays
    // nothing itself: the test has the chat platform's server pay (paidInTheChatApp), when
    // it chooses.
    std::shared_ptr<AppDelegate> returnsHeldPaidByTheTest(int code) {
        kit::sdk::setVendorServer("");
        return returnsHeld(code);
    }
    // The chat platform's server pays the prepay id of the last pay request the chat app
    // got and tells the payment server, which credits it.
    bool paidInTheChatApp() {
        const auto sent = recorded("wechat", "sendReq");
        if (sent.empty()) return false;
        auto paid = kit::HttpClient::shared().sendAndWait(kit::HttpRequest::post(
            server_->address() + "/vendor/wechat/pay",
            kit::HttpBody::form({{"appid", QvConfigPlist::text("wechatAppId")},
                                 {"prepayid", sent.back().value("prepayId", "")}})));
        return paid.json && kit::jsonInt(*paid.json, "state") == 1;
    }
    // After an event of an order: all that follows from it, or, while the records are
    // held, what the main loop has; the result alerts it shows are seen.
    bool settleEvent() {
        const bool settled = settleBeside(*records_);
        see();
        return settled;
    }
    // The virtual clock moves on `seconds`, a few seconds at a time, with all that follows
    // at each step.
    bool elapse(kit::test::UiDriver& ui, double seconds) {
        for (double left = seconds; left > 0; left -= 5) {
            ui.advance(std::min(5.0, left));
            if (!settleEvent()) return false;
        }
        return true;
    }
    // The pay result alerts seen so far (settleEvent), in order, a message once in a row.
    void see() {
        for (const auto& m : resultsShown())
            if (told_.empty() || told_.back() != m) told_.push_back(m);
    }
    // The balance shown is the server's (`start` + 60); then the wait for a result passes
    // and the screen shows again.
    bool creditedThenWaitOver(kit::test::UiDriver& ui, const PayController& pay, int64_t start) {
        if (!until([&] { return pay.typeResult->text() == std::to_string(start + 60); })) return false;
        ui.advance(ChatPayment::kResultWaitSeconds);
        kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidBecomeActiveNotification);
        return settleEvent();
    }
    static std::vector<std::string> resultsShown() {
        std::vector<std::string> out;
        for (const auto& a : kit::AlertView::visibleAlerts())
            if (a->title == "支付结果") out.push_back(a->message);
        return out;
    }
    // Another device of the same account tops up the package `pay` sells by the chat
    // platform's pay: its own pay client has the payment signed, the chat platform's
    // server pays it and tells the payment server.
    bool topUpElsewhere(const PayController& pay) {
        auto other = std::make_shared<WXPayClient>();
        std::string prepay;
        other->payProduct(pay.currentProductId, pay.moneyNum, pay.productSubject, pay.currentProductId, nullptr,
                          [&](auto&&) { prepay = other->prePayId; });
        if (!until([&] { return !prepay.empty(); })) return false;
        auto paid = kit::HttpClient::shared().sendAndWait(kit::HttpRequest::post(
            server_->address() + "/vendor/wechat/pay",
            kit::HttpBody::form({{"appid", QvConfigPlist::text("wechatAppId")}, {"prepayid", prepay}})));
        return paid.json && kit::jsonInt(*paid.json, "state") == 1;
    }

    // The video at the top of the gift rank (its "videoId" and author "userId").
    nlohmann::json topGiftVideo() {
        auto catcher = std::make_shared<Catcher>();
        auto rank = std::make_shared<RankGiftListReq>();
        rank->initWithDelegate(catcher);
        rank->cacheType = RequestCacheTypeNone;
        rank->getRankGiftList(std::nullopt, std::string("1"), 4);
        EXPECT_TRUE(until([&] { return catcher->reply || catcher->failure; }));
        const auto* list = catcher->reply ? kit::member(*catcher->reply, "giftList") : nullptr;
        return list && list->is_array() && !list->empty() ? (*list)[0] : nlohmann::json::object();
    }

    // The coin recharge page in its navigation stack.
    static std::shared_ptr<kit::NavigationController> rechargePage() {
        auto page = std::make_shared<RechargeViewController>();
        page->init();
        return kit::NavigationController::make(page);
    }

    // On the coin recharge page, the first package (60 coins) paid by the chat platform's
    // pay: the pay screen, its pay request with the chat app (null when it did not get
    // there); the balance before in `start`.
    std::shared_ptr<PayController> payFirstPackageByChat(kit::test::UiDriver& ui, int64_t& start) {
        auto nav = std::dynamic_pointer_cast<kit::NavigationController>(ui.root());
        auto page = std::dynamic_pointer_cast<RechargeViewController>(nav ? nav->topViewController() : nullptr);
        if (!page || !until([&] { return page->vipInfo && page->starPriceList.size() == 5; })) return nullptr;
        start = number(kit::jsonText(*page->vipInfo, "s_account"));
        page->tableView->userSelectRow({0, 0});
        ui.settle();
        auto pay = top(nav);
        const size_t sent = recorded("wechat", "sendReq").size();
        if (!pay || !ui.tapTag(PayController::kWeixinTag)) return nullptr;
        // The pay request goes to the chat app once the records before it were read (read
        // again a few seconds later when they fail).
        for (int second = 0; second < 10 && recorded("wechat", "sendReq").size() == sent; ++second) {
            if (!kit::test::runMainUntilQuiescent()) return nullptr;
            if (recorded("wechat", "sendReq").size() == sent) ui.advance(1);
        }
        if (recorded("wechat", "sendReq").size() == sent || !kit::test::runMainUntilQuiescent()) return nullptr;
        return pay;
    }
    // A round of a test of orders on the recharge page of `ui`: no alert up, none seen, no
    // payment of the round before, the first package paid by the chat platform's pay, and
    // the chat app's return kept, not handed over (null when it did not come); the balance
    // before in `start`.
    std::shared_ptr<PayController> roundWithTheReturnKept(kit::test::UiDriver& ui, int64_t& start) {
        kit::AlertView::dismissAll();
        forgetPayments();
        told_.clear();
        returns_.clear();
        auto pay = payFirstPackageByChat(ui, start);
        return pay && until([&] { return returns_.size() == 1; }) ? pay : nullptr;
    }

    kit::test::TempDir temp_;
    std::unique_ptr<standin::Server> server_;
    PayReturn payReturn_;
    std::vector<std::string> returns_;  // the chat app's returns, not handed over yet
    std::shared_ptr<RecordsCalls> records_ = std::make_shared<RecordsCalls>();
    std::vector<std::string> told_;  // the pay result alerts seen (see)
};

// The user pays in the chat app, the chat platform's server confirms it (+60 coins on the
// server), and back in the application the records are read, slowly; the chat app's paid
// result and a cancel that another program of the user hands over come in every order
// with the records' answer. Paid first, the success shows once and the cancel after it
// changes nothing; the cancel first (a result names no payment) shows its text, and the
// paid result after it still ends in the success, once its credit shows. The balance is
// the server's either way.
TEST_F(PaymentRoad, APaidPaymentIsNotUndoneByACancelHandedOverInEveryOrder) {
    enum Event { Paid, Forged, Records };
    const std::vector<Event> orders[] = {{Paid, Forged, Records}, {Paid, Records, Forged}, {Records, Paid, Forged},
                                         {Forged, Paid, Records}, {Forged, Records, Paid}, {Records, Forged, Paid}};
    auto delegate = returnsHeld(kit::sdk::WXSuccess);
    const std::string success = PaymentReturns::payResultMessage(kit::sdk::WXSuccess);
    const std::string cancel = PaymentReturns::payResultMessage(kit::sdk::WXErrCodeUserCancel);
    for (const auto& order : orders) {
        std::string name;
        for (Event e : order) name += e == Paid ? "paid " : e == Forged ? "forged-cancel " : "records ";
        SCOPED_TRACE(name);
        kit::test::UiDriver ui(rechargePage());
        int64_t start = 0;
        auto pay = roundWithTheReturnKept(ui, start);  // paid on the server
        ASSERT_TRUE(pay);
        records_->hold();
        for (Event e : order) {
            if (e == Paid) deliver(returns_[0]);
            if (e == Forged) forgedResult(kit::sdk::WXErrCodeUserCancel);
            if (e == Records) records_->letGo();
            ASSERT_TRUE(settleEvent());
        }
        // Shown again, past the wait for a result: nothing more.
        ASSERT_TRUE(creditedThenWaitOver(ui, *pay, start));
        const bool paidFirst = std::find(order.begin(), order.end(), Paid) < std::find(order.begin(), order.end(), Forged);
        const std::vector<std::string> seen =
            paidFirst ? std::vector<std::string>{success} : std::vector<std::string>{cancel, success};
        EXPECT_EQ(told_, seen);
        EXPECT_EQ(resultsShown(), std::vector<std::string>{success});
        if (order[0] == Paid && order[1] == Forged) look(ui, "13-chat-platform-paid-then-forged-cancel");
    }
    kit::AlertView::dismissAll();
    kit::Application::shared().setDelegate(nullptr);
}

// While the chat app's page waits, another device of the same account tops up 60 coins by
// the chat platform's pay; the user cancels. The cancel, the records (held: though a
// payment without the platform's paid result reads none) and the screen showing again
// come in every order: the cancel stands, no success shows, also once the wait for a
// result is over, and the balance is the server's.
TEST_F(PaymentRoad, ACancelledPaymentShowsNoSuccessForACreditElsewhereInEveryOrder) {
    enum Event { Cancel, Records, ShowsAgain };
    const std::vector<Event> orders[] = {{Cancel, Records, ShowsAgain}, {Cancel, ShowsAgain, Records},
                                         {Records, Cancel, ShowsAgain}, {Records, ShowsAgain, Cancel},
                                         {ShowsAgain, Cancel, Records}, {ShowsAgain, Records, Cancel}};
    auto delegate = returnsHeld(kit::sdk::WXErrCodeUserCancel);
    for (const auto& order : orders) {
        std::string name;
        for (Event e : order) name += e == Cancel ? "cancel " : e == Records ? "records " : "shows-again ";
        SCOPED_TRACE(name);
        kit::test::UiDriver ui(rechargePage());
        int64_t start = 0;
        auto pay = roundWithTheReturnKept(ui, start);  // the user cancelled
        ASSERT_TRUE(pay);
        ASSERT_TRUE(topUpElsewhere(*pay));
        records_->hold();
        for (Event e : order) {
            if (e == Cancel) deliver(returns_[0]);
            if (e == Records) records_->letGo();
            if (e == ShowsAgain) kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidBecomeActiveNotification);
            ASSERT_TRUE(settleEvent());
        }
        ASSERT_TRUE(creditedThenWaitOver(ui, *pay, start));
        EXPECT_EQ(resultsShown(), std::vector<std::string>{PaymentReturns::payResultMessage(kit::sdk::WXErrCodeUserCancel)});
        EXPECT_EQ(recorded("wechat", "vendor").size(), 0u) << "the chat platform was never asked to pay it";
        if (order[0] == Records) look(ui, "14-chat-platform-cancelled-credit-elsewhere");
    }
    kit::AlertView::dismissAll();
    kit::Application::shared().setDelegate(nullptr);
}

// The platform's paid result always ends in the success once the payment's credit is on
// the server's records, however late it lands and whatever the records' reads answer
// first; until then the user is told the payment is being processed. The chat app's
// paid return, the chat platform's server paying it (the vendor call) and the records'
// answers come in these orders:
// - the paid result first, the credit 69 s later (past the look at 60 s), the payment
//   looking again by itself, or the user leaving the pay screen and opening it again;
// - the first three reads of the records failing (500) before the hand-over, the credit
//   on record before the paid result comes;
// - the credit on record first, the paid result, and the three reads after it failing;
// - the paid result while the records are held, the credit, the records let go.
TEST_F(PaymentRoad, APaidResultEndsInTheSuccessOnceItsCreditShowsInEveryOrder) {
    enum class Order { CreditLate, CreditLateOpenedAgain, ReadsFailBeforeHandOver, ReadsFailAfterPaid, RecordsHeld };
    const struct {
        const char* name;
        Order order;
        bool processing;  // told while the credit is not on record yet
    } cases[] = {
        {"paid result, credit 69 s later", Order::CreditLate, true},
        {"paid result, credit 69 s later, the pay screen opened again", Order::CreditLateOpenedAgain, true},
        {"three reads fail before the hand-over, credit, paid result", Order::ReadsFailBeforeHandOver, false},
        {"credit, paid result, the three reads after it fail", Order::ReadsFailAfterPaid, true},
        {"records held, paid result, credit, records let go", Order::RecordsHeld, false},
    };
    auto delegate = returnsHeldPaidByTheTest(kit::sdk::WXSuccess);
    const std::string success = PaymentReturns::payResultMessage(kit::sdk::WXSuccess);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto nav = rechargePage();
        kit::test::UiDriver ui(nav);
        if (c.order == Order::ReadsFailBeforeHandOver) records_->failNext(3);
        const int readsBefore = records_->count();
        int64_t start = 0;
        auto pay = roundWithTheReturnKept(ui, start);
        ASSERT_TRUE(pay);
        if (c.order == Order::ReadsFailBeforeHandOver) {
            EXPECT_EQ(records_->count() - readsBefore, 4) << "the pay request waited for a read that answered";
        }
        switch (c.order) {
            case Order::CreditLate:
            case Order::CreditLateOpenedAgain:
                deliver(returns_[0]);
                ASSERT_TRUE(settleEvent());
                ASSERT_TRUE(elapse(ui, 69));
                EXPECT_EQ(told_, std::vector<std::string>{ChatPayment::processingMessage()});
                ASSERT_TRUE(paidInTheChatApp());
                if (c.order == Order::CreditLateOpenedAgain) {
                    // Back on the recharge page, the same package again.
                    nav->popViewControllerAnimated(false);
                    ui.settle();
                    auto page = std::dynamic_pointer_cast<RechargeViewController>(nav->topViewController());
                    ASSERT_TRUE(page);
                    page->tableView->userSelectRow({0, 0});
                    ui.settle();
                    ASSERT_TRUE(settleEvent());
                    EXPECT_EQ(told_, (std::vector<std::string>{ChatPayment::processingMessage(), success}))
                        << "before the payment's own next look";
                    pay = top(nav);
                    ASSERT_TRUE(pay);
                }
                break;
            case Order::ReadsFailBeforeHandOver:
                ASSERT_TRUE(paidInTheChatApp());
                deliver(returns_[0]);
                ASSERT_TRUE(settleEvent());
                break;
            case Order::ReadsFailAfterPaid:
                ASSERT_TRUE(paidInTheChatApp());
                records_->failNext(3);
                deliver(returns_[0]);
                ASSERT_TRUE(settleEvent());
                break;
            case Order::RecordsHeld:
                records_->hold();
                deliver(returns_[0]);
                ASSERT_TRUE(settleEvent());
                ASSERT_TRUE(paidInTheChatApp());
                records_->letGo();
                ASSERT_TRUE(settleEvent());
                break;
        }
        // Through every look of the payment: the success, once, by its own looks; then shown
        // again, nothing more.
        ASSERT_TRUE(elapse(ui, ChatPayment::kLooksAfterPaid[ChatPayment::kLookCount - 1] + 10));
        const auto seen = c.processing ? std::vector<std::string>{ChatPayment::processingMessage(), success}
                                       : std::vector<std::string>{success};
        EXPECT_EQ(told_, seen);
        kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidBecomeActiveNotification);
        ASSERT_TRUE(settleEvent());
        EXPECT_EQ(told_, seen);
        EXPECT_EQ(resultsShown(), std::vector<std::string>{success});
        ASSERT_TRUE(until([&] { return pay->typeResult->text() == std::to_string(start + 60); }));
        if (c.order == Order::CreditLate) look(ui, "15-chat-platform-credited-late");
    }
    kit::AlertView::dismissAll();
    kit::Application::shared().setDelegate(nullptr);
}

// No result comes back at all, and another device of the same account tops up coins by
// the chat platform's pay 3 s in: no success is claimed for the payment, whatever the
// records hold. Once the wait for a result is over, the balance is the server's and the
// user is told the result is not known and where to see the records; nothing more comes,
// also when the screen shows again (before and after that) and the records are held.
TEST_F(PaymentRoad, NoResultClaimsNoSuccessForACreditElsewhere) {
    enum class Also { Nothing, ShowsAgain, RecordsHeld };
    const struct {
        const char* name;
        Also also;
    } cases[] = {{"nothing more", Also::Nothing},
                 {"the screen shows again at 30 s and 90 s", Also::ShowsAgain},
                 {"the records held throughout", Also::RecordsHeld}};
    auto delegate = returnsHeldPaidByTheTest(kit::sdk::WXSuccess);  // the return never comes
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kit::test::UiDriver ui(rechargePage());
        int64_t start = 0;
        auto pay = roundWithTheReturnKept(ui, start);
        ASSERT_TRUE(pay);
        const int reads = records_->count();
        if (c.also == Also::RecordsHeld) records_->hold();
        ASSERT_TRUE(elapse(ui, 3));
        ASSERT_TRUE(topUpElsewhere(*pay));
        ASSERT_TRUE(elapse(ui, 27));
        if (c.also == Also::ShowsAgain) kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidBecomeActiveNotification);
        ASSERT_TRUE(elapse(ui, 60));
        if (c.also == Also::ShowsAgain) kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidBecomeActiveNotification);
        ASSERT_TRUE(elapse(ui, 600));
        records_->letGo();
        ASSERT_TRUE(settleEvent());
        EXPECT_EQ(told_, std::vector<std::string>{ChatPayment::unknownMessage(ChatPayment::Records::Coins)});
        EXPECT_EQ(pay->typeResult->text(), std::to_string(start + 60)) << "the balance is the server's";
        EXPECT_EQ(records_->count(), reads) << "nothing to read without a result";
        if (c.also == Also::Nothing) look(ui, "16-chat-platform-no-result");
    }
    kit::AlertView::dismissAll();
    kit::Application::shared().setDelegate(nullptr);
}

// A cancel handed over by another program while the payment waits shows its text; the
// user then pays for real. The chat platform's server paying it (the vendor call), the chat
// app's paid return and the records (held until let go) come after the cancel in every
// order: the payment ends in the success, once, and the balance is the server's.
TEST_F(PaymentRoad, ACancelHandedOverWhileItWaitsDoesNotHideTheRealPaymentInEveryOrder) {
    enum Event { Vendor, Paid, Records };
    const std::vector<Event> orders[] = {{Vendor, Paid, Records}, {Vendor, Records, Paid}, {Paid, Vendor, Records},
                                         {Paid, Records, Vendor}, {Records, Vendor, Paid}, {Records, Paid, Vendor}};
    auto delegate = returnsHeldPaidByTheTest(kit::sdk::WXSuccess);
    const std::string success = PaymentReturns::payResultMessage(kit::sdk::WXSuccess);
    const std::string cancel = PaymentReturns::payResultMessage(kit::sdk::WXErrCodeUserCancel);
    for (const auto& order : orders) {
        std::string name = "forged-cancel ";
        for (Event e : order) name += e == Vendor ? "vendor " : e == Paid ? "paid " : "records ";
        SCOPED_TRACE(name);
        kit::test::UiDriver ui(rechargePage());
        int64_t start = 0;
        auto pay = roundWithTheReturnKept(ui, start);
        ASSERT_TRUE(pay);
        records_->hold();
        forgedResult(kit::sdk::WXErrCodeUserCancel);
        ASSERT_TRUE(settleEvent());
        EXPECT_EQ(told_, std::vector<std::string>{cancel});
        for (Event e : order) {
            if (e == Vendor) {
                ASSERT_TRUE(paidInTheChatApp());
            }
            if (e == Paid) deliver(returns_[0]);
            if (e == Records) records_->letGo();
            ASSERT_TRUE(settleEvent());
        }
        ASSERT_TRUE(elapse(ui, ChatPayment::kLooksAfterPaid[ChatPayment::kLookCount - 1] + 10));
        ASSERT_FALSE(told_.empty());
        EXPECT_EQ(told_.front(), cancel);
        EXPECT_EQ(told_.back(), success);
        for (const auto& m : told_) EXPECT_TRUE(m == cancel || m == success || m == ChatPayment::processingMessage()) << m;
        EXPECT_EQ(resultsShown(), std::vector<std::string>{success});
        ASSERT_TRUE(until([&] { return pay->typeResult->text() == std::to_string(start + 60); }));
        if (order[0] == Paid && order[1] == Vendor) look(ui, "17-chat-platform-paid-after-a-forged-cancel");
    }
    kit::AlertView::dismissAll();
    kit::Application::shared().setDelegate(nullptr);
}

TEST_F(PaymentRoad, CoinsByEachOfTheThreeWaysThenVipEachConfirmedByTheServer) {
    auto page = std::make_shared<RechargeViewController>();
    page->init();
    auto nav = kit::NavigationController::make(page);
    kit::test::UiDriver ui(nav);
    ASSERT_TRUE(until([&] { return page->vipInfo && page->starPriceList.size() == 5; }));
    look(ui, "1-recharge");
    const int64_t start = number(kit::jsonText(*page->vipInfo, "s_account"));

    // The first package (60 coins for 6 yuan).
    page->tableView->userSelectRow({0, 0});
    ui.settle();
    auto pay = top(nav);
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->typeResult->text(), std::to_string(start));
    look(ui, "2-pay-screen");

    // The payment vendor (its web page, the vendor's app being absent).
    ASSERT_TRUE(ui.tapTag(PayController::kAliTag));
    ASSERT_TRUE(until([&] { return pay->typeResult->text() == std::to_string(start + 60); }));
    ASSERT_EQ(recorded("alipay", "vendor").size(), 1u);
    EXPECT_TRUE(recorded("alipay", "vendor")[0].value("sent", false));
    look(ui, "3-paid-by-vendor");

    // The chat platform's pay: five requests, the chat app, its server's confirmation, the return.
    ui.advance(1);
    ASSERT_TRUE(ui.tapTag(PayController::kWeixinTag));
    // The credit, the chat app's return and the success come in whatever order the server's
    // answers and the return take.
    ASSERT_TRUE(until([&] {
        return pay->typeResult->text() == std::to_string(start + 120) && payReturn_.answers == 1 && ui.alert();
    })) << "start " << start << ", shown " << pay->typeResult->text() << ", returns " << payReturn_.answers
            << ", alert " << (ui.alert() ? ui.alert()->message : std::string("none"))
            << ", user " << QvCurrentUserInfo::sharedInstance().quvelaCoins.value_or("-");
    EXPECT_EQ(ui.alert()->message, PaymentReturns::payResultMessage(kit::sdk::WXSuccess));
    ASSERT_EQ(recorded("wechat", "vendor").size(), 1u);
    ui.answerAlert(0);
    ui.runUntilIdle();
    EXPECT_FALSE(ui.alert()) << "the success shows once";

    // In-app purchase: the store's sheet, then the server checks the receipt.
    ui.advance(1);  // the HUD fades out
    ASSERT_TRUE(ui.tapTag(PayController::kGeneralTag));
    ASSERT_TRUE(until([&] { return pay->typeResult->text() == std::to_string(start + 180); }));
    EXPECT_TRUE(kit::sdk::PaymentQueue::defaultQueue().transactions().empty());
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins, std::to_string(start + 180));
    look(ui, "4-paid-three-ways");

    // VIP: the VIP centre, its button, the price list, the first membership.
    auto centre = std::make_shared<VIPCenterViewController>();
    centre->init();
    auto vipNav = kit::NavigationController::make(centre);
    ui.setRoot(vipNav);
    ASSERT_TRUE(until([&] { return centre->vipInfo && centre->starPriceList.size() == 5; }));
    EXPECT_EQ(centre->goldNum->text(), std::to_string(start + 180));
    EXPECT_EQ(centre->vipText->text(), "普通用户");
    look(ui, "5-vip-centre");
    ASSERT_TRUE(ui.tap(centre->rightButton));
    ui.settle();
    auto buy = std::dynamic_pointer_cast<BuyVipViewController>(vipNav->topViewController());
    ASSERT_TRUE(buy);
    ASSERT_TRUE(until([&] { return buy->vipPriceList.size() == 3; }));
    look(ui, "6-vip-prices");
    buy->vipPriceListTableview->userSelectRow({0, 0});
    ui.settle();
    auto vipPay = top(vipNav);
    ASSERT_TRUE(vipPay);
    EXPECT_EQ(vipPay->typeResult->text(), "未开通");
    ui.advance(1);
    ASSERT_TRUE(ui.tapTag(PayController::kAliTag));
    ASSERT_TRUE(until([&] { return vipPay->typeResult->text() != "未开通"; }));
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().isVip, "1");
    EXPECT_NE(QvCurrentUserInfo::sharedInstance().vipValidateDate, "00-00-00");
    look(ui, "7-vip-paid");
    // Back in the same centre, the server's VIP state and coins.
    ASSERT_TRUE(ui.tap(vipPay->headView()->backBt.lock()));
    ASSERT_TRUE(ui.tap(buy->headView()->backBt.lock()));
    ASSERT_TRUE(until([&] { return centre->vipText->text() == "VIP"; }));
    ui.runUntilIdle();
    EXPECT_FALSE(centre->uesrVipIcon->isHidden());
    EXPECT_EQ(centre->rightButton->currentTitle(), "续费");
    EXPECT_EQ(centre->goldNum->text(), kit::jsonScalarText(*centre->vipInfo, "s_account").value_or("?"));
    EXPECT_EQ(centre->goldNum->text(), QvCurrentUserInfo::sharedInstance().quvelaCoins.value_or(""));
    look(ui, "8-vip-centre-as-vip");
}

TEST_F(PaymentRoad, CancelledAndFailedPaymentsLeaveNoCreditAndAForgedNotificationIsRefused) {
    auto page = std::make_shared<RechargeViewController>();
    page->init();
    auto nav = kit::NavigationController::make(page);
    kit::test::UiDriver ui(nav);
    ASSERT_TRUE(until([&] { return page->vipInfo && page->starPriceList.size() == 5; }));
    const std::string start = kit::jsonText(*page->vipInfo, "s_account");
    page->tableView->userSelectRow({1, 0});  // one package a section
    ui.settle();
    auto pay = top(nav);
    ASSERT_TRUE(pay);

    kit::sdk::alipayScript().resultStatus = kit::sdk::AlipaySDK::ResultCancelled;
    ASSERT_TRUE(ui.tapTag(PayController::kAliTag));
    ASSERT_TRUE(until([] { return !recorded("alipay", "completion").empty(); }));
    kit::sdk::weChatPayScript().errCode = kit::sdk::WXErrCodeUserCancel;
    ui.advance(1);  // the HUD fades out
    ASSERT_TRUE(ui.tapTag(PayController::kWeixinTag));
    ASSERT_TRUE(until([&] { return payReturn_.answers == 1; }));
    ui.runUntilIdle();
    if (ui.alert()) ui.answerAlert(0);
    kit::sdk::storeScript().purchaseState = kit::sdk::PaymentTransactionStateFailed;
    kit::sdk::storeScript().errorCode = 0;
    ui.advance(1);
    ASSERT_TRUE(ui.tapTag(PayController::kGeneralTag));
    ASSERT_TRUE(until([&] { return ui.alert() != nullptr; }));
    EXPECT_EQ(ui.alert()->message, "购买失败，请重新尝试购买～");
    ui.answerAlert(0);
    EXPECT_TRUE(recorded("alipay", "vendor").empty());
    EXPECT_TRUE(recorded("wechat", "vendor").empty());

    // Someone who knows an order's number but not the key tells the server it was paid.
    ASSERT_EQ(recorded("alipay", "payOrder").size(), 1u);
    const std::string order = recorded("alipay", "payOrder")[0].value("orderStr", "");
    const size_t at = order.find("out_trade_no=\"") + 14;
    const std::string tradeNo = order.substr(at, order.find('"', at) - at);
    auto forged = kit::HttpClient::shared().sendAndWait(kit::HttpRequest::post(
        server_->address() + "/zfb_Callback",
        kit::HttpBody::form({{"out_trade_no", tradeNo},
                             {"trade_status", "TRADE_SUCCESS"},
                             {"sign", standin::hmacSha256Hex("guessed", "out_trade_no=" + tradeNo +
                                                                           "&trade_status=TRADE_SUCCESS")}})));
    ASSERT_TRUE(forged.json);
    EXPECT_EQ(kit::jsonInt(*forged.json, "state"), 4001);

    // The server's balance is what it was.
    pay->refreshUserInfo();
    ASSERT_TRUE(until([&] { return QvCurrentUserInfo::sharedInstance().quvelaCoins == start; }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(pay->typeResult->text(), start);
}

// The application delegate takes the chat app's results, the real one and those any program
// of the user hands over: a forged success, the first word, shows no success (the payment
// is being processed: nothing is on record); the words after it change nothing; the real
// payment, confirmed by the chat platform's server a little later, shows credited with the
// success once the payment looks at the records again.
TEST_F(PaymentRoad, AForgedChatPlatformResultShowsNoSuccessAndTheRealPaymentShowsCredited) {
    auto delegate = returnsToTheApplication(30);
    auto forged = [](int code) {
        kit::host::openIncomingURL(QvConfigPlist::text("wechatAppId") + "://pay/?returnKey=&ret=" + std::to_string(code),
                                   "com.example.outside");
    };
    auto shown = [] {
        std::vector<std::string> out;
        for (const auto& a : kit::AlertView::visibleAlerts()) out.push_back(a->message);
        return out;
    };
    kit::test::UiDriver ui(rechargePage());
    int64_t start = 0;
    auto pay = payFirstPackageByChat(ui, start);
    ASSERT_TRUE(pay);

    const std::vector<std::string> processing{ChatPayment::processingMessage()};
    forged(kit::sdk::WXSuccess);
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(shown(), processing);
    EXPECT_EQ(pay->typeResult->text(), std::to_string(start));
    forged(kit::sdk::WXErrCodeUserCancel);  // after the paid result: nothing
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(shown(), processing);
    EXPECT_EQ(pay->typeResult->text(), std::to_string(start));

    ui.advance(30);  // paid: the chat platform's server confirms it, the chat app returns
    ASSERT_TRUE(until([] { return recorded("app", "openURL").size() == 1; }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    ui.advance(ChatPayment::kResultWaitSeconds - 30);  // the payment reads the records again
    ASSERT_TRUE(until([&] { return pay->typeResult->text() == std::to_string(start + 60); }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(shown(), std::vector<std::string>{"恭喜您成功完成了付款，请稍等，我们将立即对您的订单进行处理~"});
    EXPECT_EQ(recorded("wechat", "vendor").size(), 1u);
    look(ui, "11-chat-platform-paid-after-forged-results");
    ui.answerAlert(0);
    kit::Application::shared().setDelegate(nullptr);
}

// While the chat app takes the payment, the same account sends a gift elsewhere (another
// device): the balance ends below the one before the payment, and the payment, which the
// server records as the chat platform's credit, still shows the success, once.
TEST_F(PaymentRoad, APaymentWhileCoinsWereSpentElsewhereShowsTheSuccessOnce) {
    auto delegate = returnsToTheApplication(30);
    auto successes = [] {
        std::vector<std::shared_ptr<kit::AlertView>> out;
        for (const auto& a : kit::AlertView::visibleAlerts())
            if (a->message == "恭喜您成功完成了付款，请稍等，我们将立即对您的订单进行处理~") out.push_back(a);
        return out;
    };
    const nlohmann::json video = topGiftVideo();
    ASSERT_TRUE(video.contains("videoId"));
    kit::test::UiDriver ui(rechargePage());
    int64_t start = 0;
    auto pay = payFirstPackageByChat(ui, start);
    ASSERT_TRUE(pay);
    ASSERT_GE(start, 99);

    // A sports car (99 coins) sent from another device.
    auto gift = std::make_shared<SendGiftReq>();
    auto catcher = std::make_shared<Catcher>();
    gift->initWithDelegate(catcher);
    gift->requestMethod = "post";
    gift->cacheType = RequestCacheTypeNone;
    gift->sendGift(QvCurrentUserInfo::sharedInstance().quvelaUserId, kit::jsonText(video, "videoId"),
                   kit::jsonText(video, "userId"), std::string("99"), SendGiftReq::giftCodeConstant());
    ASSERT_TRUE(until([&] { return catcher->reply || catcher->failure; }));
    ASSERT_TRUE(catcher->reply);
    ASSERT_TRUE(gift->isSucess) << catcher->reply->dump();

    ui.advance(30);  // paid: the chat platform's server confirms it, the chat app returns
    const std::string after = std::to_string(start - 99 + 60);
    ASSERT_TRUE(until([&] { return pay->typeResult->text() == after; }));
    ASSERT_TRUE(until([&] { return successes().size() == 1; }));
    const auto shown = successes();
    // Back on screen again, nothing more.
    kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidBecomeActiveNotification);
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(successes(), shown);
    EXPECT_EQ(kit::AlertView::visibleAlerts().size(), 1u);
    look(ui, "12-chat-platform-paid-coins-spent-elsewhere");
    ui.answerAlert(0);
    kit::Application::shared().setDelegate(nullptr);
}

TEST_F(PaymentRoad, TheGuardsOfAVideoAndOfAUserComeFromTheWorld) {
    const nlohmann::json top = topGiftVideo();
    ASSERT_TRUE(top.contains("videoId"));
    auto guards = std::make_shared<GuardListViewController>();
    guards->init();
    guards->initWithVideoAndUserId(kit::jsonText(top, "videoId"), kit::jsonText(top, "userId"));
    kit::test::UiDriver ui(kit::NavigationController::make(guards));
    ASSERT_TRUE(until([&] { return !guards->guardsArray.empty(); }));
    look(ui, "9-video-guards");
    auto userGuards = std::make_shared<GuardListViewController>();
    userGuards->init();
    userGuards->initWithVideoAndUserId("", kit::jsonText(top, "userId"));
    ui.setRoot(kit::NavigationController::make(userGuards));
    ASSERT_TRUE(until([&] { return !userGuards->guardsArray.empty(); }));
    EXPECT_GE(number(userGuards->guardsArray[0]->s_spend.value_or("0")),
              number(guards->guardsArray[0]->s_spend.value_or("0")));
    auto senders = std::make_shared<SendGiftListViewController>();
    senders->initWithVideoAndUserId(kit::jsonText(top, "userId"));
    ui.setRoot(kit::NavigationController::make(senders));
    ASSERT_TRUE(until([&] { return !senders->giftsArray.empty(); }));
    look(ui, "10-gift-senders");
}

}  // namespace
}  // namespace paytest
