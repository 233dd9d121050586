// Chat-platform payments as the user lives them, the whole application launched by its
// delegate against an in-process stand-in: the chat app's page held open as long as the
// case likes (the user reads it, pays, cancels or comes back without a result), the chat
// platform's server paying a prepay id when the case says so (the vendor call), and the
// server's recharge records held on their way. The user is told nothing while in the chat
// app; a payment in process is kept past a quit and told at the next start or on a wallet
// screen, for its own account only; two payments are each told once; only a credit of
// the payment's kind and amount is its; a records read that hangs stops the payment
// within 20 s; a payment whose kept file cannot be written is told so at once, and a kept
// file that cannot be read back is told at every start until answered. Snapshots go to
// <build>/snapshots/wallet/chat-*.png.

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>

#include "app/AppDelegate.h"
#include "core/config/QvConfigService.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/Lifecycle.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/StandIn.h"
#include "platform/sdk/WXApi.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "tests/tools/standin-server/CallHold.h"
#include "tests/tools/standin-server/DemoSignIn.h"
#include "tests/tools/standin-server/InProcessStandin.h"
#include "tests/wallet/PayFixture.h"
#include "tools/standin-server/Crypto.h"
#include "tools/standin-server/World.h"
#include "wallet/BillCenterViewController.h"
#include "wallet/BuyVipViewController.h"
#include "wallet/ChatPayment.h"
#include "wallet/KeptPayments.h"
#include "wallet/PayController.h"
#include "wallet/PaymentReturns.h"
#include "wallet/RechargeViewController.h"
#include "wallet/WXPayClient.h"

namespace paytest {
namespace {

// The chat app's payment page, held open until the case answers it; the other stand-ins'
// pages answer their first choice at once.
class HeldChatPage : public kit::sdk::PagePresenter {
public:
    enum Choice : size_t { Success = 0, Failure = 1, Cancel = 2, BackWithoutResult = 3 };
    void present(const kit::sdk::StandInPage& page, std::function<void(size_t)> done) override {
        if (page.sdk != "wechat") return done(0);
        pending_ = std::move(done);
    }
    bool open() const { return bool(pending_); }
    void choose(Choice choice) {
        if (auto done = std::exchange(pending_, nullptr)) done(choice);
    }

private:
    std::function<void(size_t)> pending_;
};

class ChatPayments : public kit::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        kit::render::install();
        clock_.follow();
        std::string error;
        server_ = standin::test::startInProcess(standin::test::inProcessOptions(temp_.path(), clock_), &error);
        ASSERT_TRUE(server_) << error;
        server_->setCallHook([records = records_](const std::string& path) { records->onCall(path); });
        standin::test::useResourcesOn(*server_, temp_.path() / "resources");
        ChatPayments::setUpContext();
        ASSERT_EQ(standin::test::signInDemo(*server_), "");
        demo_ = QvCurrentUserInfo::getQvUserId().value_or("");
        start();
    }
    void TearDown() override {
        records_->letGo();
        ui_.reset();
        kit::AlertView::dismissAll();
        kit::RunLoop::main().runUntilIdle();
        kit::host::disconnectApplication();
        delegate_.reset();
        UiTest::TearDown();
        ::unsetenv("QUVELA_RESOURCES");
        if (server_) {
            server_->setCallHook(nullptr);
            server_->stop();
        }
    }

    // Each run of the application: the stand-ins as Config.plist sets them, the vendors'
    // servers on this stand-in, which does not pay a prepay id until the case has it paid
    // (paid()), every server role and payment address on it.
    void setUpContext() override {
        clock_.follow();
        const std::string base = server_->address();
        ServerRoles::update([&](ServerRoles& r) {
            for (std::string* role : {&r.configServer, &r.httpServer, &r.httpUploadServer, &r.payServer, &r.pmServer,
                                      &r.flipServer, &r.shareServer})
                *role = base;
        });
        QvConfigPlist::setForTesting("wxPayApiBase", "http://localhost:" + std::to_string(server_->port()));
        QvConfigPlist::setForTesting("alipayNotifyUrl", base + "/zfb_Callback");
        kit::sdk::resetStandIns(true);
        kit::sdk::setVendorServer(vendorPays_ ? base : "");
    }

    // The application started as the host starts it, the chat app's page held.
    void start() {
        delegate_ = std::make_shared<AppDelegate>();
        kit::Application::shared().setDelegate(delegate_);
        kit::host::connectApplication();
        kit::sdk::setPagePresenter(page_);
        kit::host::launch(nlohmann::json::object());
        kit::host::becomeActive();
        QvConfigService::updateValues([](QvConfigService::Values& v) { v.weixinpay = true; });
        ui_ = std::make_unique<kit::test::UiDriver>();
        ASSERT_TRUE(settle());
    }
    // The user quits the application; what it kept is only what it wrote.
    void quit() {
        ui_.reset();
        kit::AlertView::dismissAll();
        kit::host::terminate();
        kit::RunLoop::main().runUntilIdle();
        kit::host::disconnectApplication();
        delegate_.reset();
        seen_.clear();
        restartContext();
    }

    // All that follows from what just happened (the records' reads held: what the main loop
    // has); the pay result alerts shown are seen.
    bool settle() {
        const bool settled = settleBeside(*records_);
        see();
        return settled;
    }
    // The virtual clock moves on `seconds`, a second at a time, with all that follows.
    bool elapse(double seconds) {
        for (double left = seconds; left > 1e-9; left -= 1) {
            ui_->advance(std::min(1.0, left));
            if (!settle()) return false;
        }
        return true;
    }
    // Every alert of the payments shown so far ("支付结果", and the word that a payment
    // could not be kept), each once, in the order shown.
    void see() {
        for (const auto& a : kit::AlertView::visibleAlerts())
            if ((a->title == "支付结果" || a->title == ChatPayment::kNotKeptTitle) &&
                std::find(seen_.begin(), seen_.end(), a) == seen_.end())
                seen_.push_back(a);
    }
    std::vector<std::string> told() const {
        std::vector<std::string> out;
        for (const auto& a : seen_) out.push_back(a->message);
        return out;
    }
    void dismissAlerts() {
        kit::AlertView::dismissAll();
        settle();
    }
    // A case of a table: no alert up, none seen.
    void nextCase() {
        dismissAlerts();
        seen_.clear();
    }

    // The coin recharge page (or the VIP price list) in a navigation stack on the screen.
    template <class Screen>
    std::shared_ptr<kit::NavigationController> show() {
        auto screen = std::make_shared<Screen>();
        screen->init();
        auto nav = kit::NavigationController::make(screen);
        ui_->setRoot(nav);
        ui_->settle();
        return nav;
    }
    // The item `row` of the coin recharge page (`vip`: of the VIP price list) paid by the
    // chat platform's pay, up to the chat app's page, open; null when it did not get there.
    std::shared_ptr<PayController> payByChat(size_t row, bool vip = false) {
        std::shared_ptr<kit::NavigationController> nav;
        if (vip) {
            nav = show<BuyVipViewController>();
            auto list = std::dynamic_pointer_cast<BuyVipViewController>(nav->topViewController());
            if (!kit::test::runMainUntil([&] { return list->vipPriceList.size() > row; })) return nullptr;
            list->vipPriceListTableview->userSelectRow({int(row), 0});
        } else {
            nav = show<RechargeViewController>();
            auto page = std::dynamic_pointer_cast<RechargeViewController>(nav->topViewController());
            if (!kit::test::runMainUntil([&] { return page->starPriceList.size() > row; })) return nullptr;
            page->tableView->userSelectRow({int(row), 0});
        }
        ui_->settle();
        auto pay = std::dynamic_pointer_cast<PayController>(nav->topViewController());
        if (!pay || !ui_->tapTag(PayController::kWeixinTag)) return nullptr;
        if (!kit::test::runMainUntil([&] { return page_->open(); }) || !settle()) return nullptr;
        return pay;
    }
    // The chat app's page answered `choice`.
    bool answer(HeldChatPage::Choice choice) {
        if (!page_->open()) return false;
        page_->choose(choice);
        return settle();
    }

    // The prepay ids the chat app was asked to pay, in order.
    static std::vector<std::string> prepayIds() {
        std::vector<std::string> out;
        for (const auto& call : recorded("wechat", "sendReq")) out.push_back(call.value("prepayId", ""));
        return out;
    }
    // The chat platform's server pays `prepayId` and tells the payment server, which
    // credits it.
    bool paid(const std::string& prepayId) {
        auto reply = kit::HttpClient::shared().sendAndWait(kit::HttpRequest::post(
            server_->address() + "/vendor/wechat/pay",
            kit::HttpBody::form({{"appid", QvConfigPlist::text("wechatAppId")}, {"prepayid", prepayId}})));
        return reply.json && kit::jsonInt(*reply.json, "state") == 1;
    }
    // Another device of the same account buys `pid` by the chat platform's pay, paid at
    // once.
    bool boughtElsewhere(const std::string& pid, const std::string& price) {
        auto other = std::make_shared<WXPayClient>();
        std::string prepay;
        other->payProduct(pid, price, "Quvela", pid, nullptr, [&](auto&&) { prepay = other->prePayId; });
        return kit::test::runMainUntil([&] { return !prepay.empty(); }) && paid(prepay);
    }
    int64_t coins() {
        auto c = server_->world().db().acquire();
        return c->scalar("SELECT coins FROM users WHERE id = ?", demo_);
    }
    int64_t credits() {
        auto c = server_->world().db().acquire();
        return c->scalar("SELECT COUNT(*) FROM recharges WHERE user_id = ?", demo_);
    }

    const std::string success_ = PaymentReturns::payResultMessage(kit::sdk::WXSuccess);
    const std::string processing_ = ChatPayment::processingMessage();
    const std::string unknown_ = ChatPayment::unknownMessage(ChatPayment::Records::Coins);
    const std::string notKept_ = ChatPayment::notKeptMessage(ChatPayment::Records::Coins);
    const std::string unread_ = PaymentReturns::unreadMessage();

    kit::test::TempDir temp_;
    standin::test::StandinClock clock_;
    std::unique_ptr<standin::Server> server_;
    std::shared_ptr<RecordsCalls> records_ = std::make_shared<RecordsCalls>();
    std::shared_ptr<HeldChatPage> page_ = std::make_shared<HeldChatPage>();
    std::shared_ptr<AppDelegate> delegate_;
    std::unique_ptr<kit::test::UiDriver> ui_;
    bool vendorPays_ = true;  // the chat platform's server pays when the user pays in the chat app
    std::string demo_;
    std::vector<std::shared_ptr<kit::AlertView>> seen_;
};

// While the chat app's page is open nothing is claimed, however long the user takes: the
// wait for the result counts from the user's return. The page is held open 65 s, then the
// user pays (the chat platform's server confirms it and the payment server credits it),
// or comes back without a result; the window may be made active again meanwhile (the page
// is still what it shows).
TEST_F(ChatPayments, NothingIsClaimedWhileTheChatAppsPageIsOpen) {
    const struct {
        const char* name;
        bool windowActiveAgain;  // at 30 s, the page open
        HeldChatPage::Choice choice;
    } cases[] = {
        {"open 65 s, then paid", false, HeldChatPage::Success},
        {"open 65 s, the window active again at 30 s, then paid", true, HeldChatPage::Success},
        {"open 65 s, then back without a result", false, HeldChatPage::BackWithoutResult},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        const int64_t before = coins();
        auto pay = payByChat(0);
        ASSERT_TRUE(pay);
        EXPECT_EQ(kit::Application::shared().applicationState, kit::ApplicationState::Inactive)
            << "the chat app is in front";
        ASSERT_TRUE(elapse(30));
        if (c.windowActiveAgain) kit::host::becomeActive();
        ASSERT_TRUE(elapse(35));
        EXPECT_EQ(told(), std::vector<std::string>{}) << "nothing while the page is open";
        if (c.windowActiveAgain) snapshot("chat-page-open-65s");
        ASSERT_TRUE(answer(c.choice));
        EXPECT_EQ(kit::Application::shared().applicationState, kit::ApplicationState::Active);
        if (c.choice == HeldChatPage::Success) {
            ASSERT_TRUE(elapse(ChatPayment::kResultWaitSeconds + 10));
            EXPECT_EQ(told(), std::vector<std::string>{success_});
            EXPECT_EQ(coins(), before + 60);
            EXPECT_TRUE(kit::test::runMainUntil([&] { return pay->typeResult->text() == std::to_string(before + 60); }));
        } else {
            ASSERT_TRUE(elapse(ChatPayment::kResultWaitSeconds - 1));
            EXPECT_EQ(told(), std::vector<std::string>{}) << "a minute back in the application";
            ASSERT_TRUE(elapse(1));
            EXPECT_EQ(told(), std::vector<std::string>{unknown_});
            snapshot("chat-back-without-a-result");
        }
    }
}

// After the paid result the user is told the payment is being processed and quits. The
// promise is kept past the quit, for the account that paid: the next start, or the first
// wallet screen that shows, says the success once its credit lands, or after the last
// look that the result is not known; never to another account, and never twice.
TEST_F(ChatPayments, APaymentInProcessIsToldAfterAQuit) {
    enum class Then {
        CreditThenStart,
        StartThenCreditThenBillCentre,
        StartAfterTheLastLook,
        OtherAccountFirst,
        CreditThenStartADayLater,
        StartADayLater
    };
    const struct {
        const char* name;
        Then then;
    } cases[] = {
        {"quit, the credit 16 s later, the next start", Then::CreditThenStart},
        {"quit, the next start, the credit, the bill centre", Then::StartThenCreditThenBillCentre},
        {"quit, no credit, a start past the last look", Then::StartAfterTheLastLook},
        {"quit, the credit, another account at the start, then the payer again", Then::OtherAccountFirst},
        {"quit, the credit, the next start a day later", Then::CreditThenStartADayLater},
        {"quit, no credit, the next start a day later", Then::StartADayLater},
    };
    vendorPays_ = false;
    kit::sdk::setVendorServer("");
    {  // another account of the world, with a phone and password
        auto c = server_->world().db().acquire();
        server_->world().addUser(*c, "另一位", std::string("13900139000"),
                                 standin::hashPassword("second", server_->world().options().passwordCost));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        const int64_t before = coins();
        ASSERT_TRUE(payByChat(0));
        ASSERT_TRUE(answer(HeldChatPage::Success));  // paid in the chat app, not credited yet
        ASSERT_TRUE(elapse(5));
        EXPECT_EQ(told(), std::vector<std::string>{processing_});
        const std::string prepay = prepayIds().back();
        quit();
        switch (c.then) {
            case Then::CreditThenStart:
                advance(16);
                ASSERT_TRUE(paid(prepay));
                start();
                EXPECT_EQ(told(), std::vector<std::string>{success_}) << "at the start";
                break;
            case Then::StartThenCreditThenBillCentre:
                start();
                ASSERT_TRUE(elapse(20));
                EXPECT_EQ(told(), std::vector<std::string>{}) << "told it is processed already";
                ASSERT_TRUE(paid(prepay));
                ASSERT_TRUE(settle());
                show<BillCenterViewController>();
                ASSERT_TRUE(settle());
                EXPECT_EQ(told(), std::vector<std::string>{success_}) << "the bill centre showing";
                snapshot("chat-told-on-the-bill-centre-after-a-quit");
                break;
            case Then::StartAfterTheLastLook:
                advance(ChatPayment::kLooksAfterPaid[ChatPayment::kLookCount - 1] + 60);
                start();
                EXPECT_EQ(told(), std::vector<std::string>{unknown_});
                break;
            case Then::CreditThenStartADayLater:
                ASSERT_TRUE(paid(prepay));
                advance(24 * 3600);
                start();
                EXPECT_EQ(told(), std::vector<std::string>{success_}) << "however long the user stayed away";
                break;
            case Then::StartADayLater:
                advance(24 * 3600);
                start();
                EXPECT_EQ(told(), std::vector<std::string>{unknown_}) << "however long the user stayed away";
                break;
            case Then::OtherAccountFirst: {
                ASSERT_TRUE(paid(prepay));
                ASSERT_EQ(standin::test::signInWithPhone("13900139000", "second"), "");
                start();
                show<BillCenterViewController>();
                ASSERT_TRUE(elapse(ChatPayment::kLooksAfterPaid[ChatPayment::kLookCount - 1] + 10));
                show<RechargeViewController>();
                ASSERT_TRUE(settle());
                EXPECT_EQ(told(), std::vector<std::string>{}) << "nothing of the payer's to another account";
                QvCurrentUserInfo::sharedInstance().logout();
                ASSERT_EQ(standin::test::signInDemo(*server_), "");
                show<RechargeViewController>();
                ASSERT_TRUE(settle());
                EXPECT_EQ(told(), std::vector<std::string>{success_}) << "the payer's first wallet screen";
                break;
            }
        }
        if (c.then != Then::StartAfterTheLastLook && c.then != Then::StartADayLater) {
            EXPECT_EQ(coins(), before + 60);
        }
        // Told once: a start after it says nothing more, and nothing is kept.
        quit();
        start();
        show<RechargeViewController>();
        ASSERT_TRUE(elapse(15));
        EXPECT_EQ(told(), std::vector<std::string>{});
        EXPECT_FALSE(kit::files::exists(KeptPayments::fileOf(demo_)));
    }
}

// The user quits with the chat app's page open and comes back a day later: no result can
// come any more, and the user is told the result is not known, once.
TEST_F(ChatPayments, APaymentLeftWithTheChatAppIsToldAtTheStartADayLater) {
    ASSERT_TRUE(payByChat(0));
    quit();
    advance(24 * 3600);
    start();
    EXPECT_EQ(told(), std::vector<std::string>{unknown_});
    EXPECT_TRUE(kit::test::runMainUntil([&] { return !kit::files::exists(KeptPayments::fileOf(demo_)); }));
    quit();
    start();
    ASSERT_TRUE(elapse(ChatPayment::kResultWaitSeconds + 5));
    EXPECT_EQ(told(), std::vector<std::string>{}) << "told once";
}

// The payment's file cannot be written (a file stands at Library/wallet, the disk has no
// room): the user is told, over the screen shown, that its result may not be told after a
// quit and where to see it, once, as soon as the user is back from the chat app (nothing
// over the chat app's page), in an alert that is no result ("温馨提示"); the looks go on
// while the application runs, and its success is told.
TEST_F(ChatPayments, APaymentThatCannotBeKeptIsToldOnceTheUserIsBack) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(KeptPayments::fileOf(demo_)).parent_path();
    const struct {
        const char* name;
        std::function<void()> put;
    } cases[] = {
        {"a file at Library/wallet",
         [&] {
             fs::remove_all(folder);
             std::ofstream(folder) << "mine";
         }},
        {"no room on the disk", [&] { kit::files::failWritesForTesting(folder.string(), ENOSPC); }},
    };
    vendorPays_ = false;
    kit::sdk::setVendorServer("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        c.put();
        ASSERT_TRUE(payByChat(0));  // handed over to the chat app: its file cannot be written
        ASSERT_TRUE(elapse(5));
        EXPECT_EQ(told(), std::vector<std::string>{}) << "nothing while the chat app's page is open";
        EXPECT_FALSE(ui_->alert());
        ASSERT_TRUE(answer(HeldChatPage::Success));  // paid in the chat app, not credited yet
        ASSERT_FALSE(told().empty());
        EXPECT_EQ(told().front(), notKept_) << "once the user is back";
        EXPECT_TRUE(ui_->isVisible(seen_.front())) << "over the pay screen";
        EXPECT_EQ(seen_.front()->title, "温馨提示") << "no result";
        if (&c == &cases[0]) snapshot("chat-payment-not-kept");
        ASSERT_TRUE(elapse(15));
        EXPECT_EQ(told(), (std::vector<std::string>{notKept_, processing_})) << "told once";
        ASSERT_TRUE(paid(prepayIds().back()));
        ASSERT_TRUE(elapse(30));
        EXPECT_EQ(told(), (std::vector<std::string>{notKept_, processing_, success_})) << "the looks go on";
        EXPECT_FALSE(fs::is_directory(folder) && fs::exists(KeptPayments::fileOf(demo_))) << "nothing kept";
        kit::files::failWritesForTesting(folder.string(), 0);
        fs::remove_all(folder);
    }
}

// The payment's kept file is damaged while the application is away (cut in half,
// garbage, 10 MB, 30,000-deep JSON), or a link stands at Library/wallet that leads to it:
// the next start says, over the screen shown, that a payment's result could not be read
// and where to see it, and says it at each start until the user has answered it. Nothing
// is read through the link (its payment's credit, which came meanwhile, would be told).
TEST_F(ChatPayments, AKeptFileThatCannotBeReadIsToldAtTheNextStart) {
    namespace fs = std::filesystem;
    const fs::path path = KeptPayments::fileOf(demo_);
    const fs::path elsewhere = temp_.path() / "elsewhere";
    auto bytes = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto rewrite = [](const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    };
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"cut in half", [&] { fs::resize_file(path, fs::file_size(path) / 2); }},
        {"garbage", [&] { rewrite(path, std::string("\x93\x01garbage\xff{") + std::string(500, '\x7f')); }},
        {"10 MB", [&] { rewrite(path, bytes(path) + std::string(10 << 20, ' ')); }},
        {"30,000-deep JSON", [&] { rewrite(path, std::string(30000, '[') + std::string(30000, ']')); }},
        {"a link at Library/wallet",
         [&] {
             fs::create_directories(elsewhere);
             fs::rename(path.parent_path(), elsewhere / "wallet");
             fs::create_directory_symlink(elsewhere / "wallet", path.parent_path());
         }},
    };
    vendorPays_ = false;
    kit::sdk::setVendorServer("");
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        ASSERT_TRUE(payByChat(0));
        ASSERT_TRUE(answer(HeldChatPage::Success));
        ASSERT_TRUE(elapse(15));
        EXPECT_EQ(told(), std::vector<std::string>{processing_});
        const std::string prepay = prepayIds().back();
        quit();
        ASSERT_TRUE(paid(prepay));  // its credit lands while the application is away
        ASSERT_TRUE(fs::exists(path));
        c.damage();
        const std::string damaged = fs::is_symlink(path.parent_path()) ? bytes(path) : std::string();
        start();
        EXPECT_EQ(told(), std::vector<std::string>{unread_}) << "at the next start";
        quit();  // before the user answered
        start();
        show<RechargeViewController>();
        ASSERT_TRUE(settle());
        EXPECT_EQ(told(), std::vector<std::string>{unread_}) << "again, until answered";
        ASSERT_TRUE(ui_->alert());
        EXPECT_EQ(ui_->alert()->message, unread_) << "over the screen shown";
        if (first) snapshot("chat-kept-payments-unreadable");
        first = false;
        ASSERT_TRUE(ui_->answerAlert("确认"));
        ASSERT_TRUE(settle());
        if (!damaged.empty()) {
            EXPECT_EQ(bytes(elsewhere / "wallet" / path.filename()), damaged) << "what the link led to is untouched";
            EXPECT_FALSE(fs::is_symlink(path.parent_path()));
        }
        quit();
        start();
        show<BillCenterViewController>();
        ASSERT_TRUE(elapse(15));
        EXPECT_EQ(told(), std::vector<std::string>{}) << "told once";
        fs::remove_all(elsewhere);
    }
}

// A first payment waits for its credit; a second one, paid meanwhile, is credited at once,
// and the first's credit comes 18 s later: each payment is told its success once, the
// second's first. The same package twice (a credit of the same kind and amount, which the
// second takes), and two packages.
TEST_F(ChatPayments, TwoPaymentsAreEachToldOnceWhateverOrderTheirCreditsCome) {
    const struct {
        const char* name;
        size_t secondRow;
        int64_t coins;  // both together
    } cases[] = {
        {"60 coins twice", 0, 120},
        {"60 coins, then 300", 1, 360},
    };
    vendorPays_ = false;
    kit::sdk::setVendorServer("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        const int64_t before = coins();
        ASSERT_TRUE(payByChat(0));
        ASSERT_TRUE(answer(HeldChatPage::Success));
        const std::string first = prepayIds().back();
        ASSERT_TRUE(elapse(60));  // the first's credit held
        EXPECT_EQ(told(), std::vector<std::string>{processing_});
        dismissAlerts();
        auto pay = payByChat(c.secondRow);
        ASSERT_TRUE(pay);
        ASSERT_TRUE(paid(prepayIds().back()));  // the second's credit at once
        ASSERT_TRUE(answer(HeldChatPage::Success));
        ASSERT_TRUE(elapse(18));
        // One success: of the second, or of the first when it is the same package (its credit
        // cannot be told from the second's; the second is then being processed).
        const auto successes = [&] {
            const auto words = told();
            return std::count(words.begin(), words.end(), success_);
        };
        EXPECT_EQ(successes(), 1);
        if (c.secondRow != 0) {
            EXPECT_EQ(told(), (std::vector<std::string>{processing_, success_})) << "the second's success";
        }
        ASSERT_TRUE(paid(first));
        ASSERT_TRUE(elapse(ChatPayment::kLooksAfterPaid[ChatPayment::kLookCount - 1]));
        EXPECT_EQ(successes(), 2) << "each once";
        EXPECT_EQ(told().back(), success_);
        const auto words = told();
        EXPECT_EQ(std::count(words.begin(), words.end(), unknown_), 0);
        EXPECT_EQ(coins(), before + c.coins);
        EXPECT_TRUE(kit::test::runMainUntil([&] { return pay->typeResult->text() == std::to_string(before + c.coins); }));
        if (c.secondRow == 1) snapshot("chat-two-payments-told");
        EXPECT_TRUE(PaymentReturns::current()->chatPayments().empty());
    }
}

// A credit counts for a payment only with its kind and its amount: another device's
// top-up of another package by the chat platform's pay, while the payment's own credit is
// held, shows no success; the user is told the payment is being processed, and the
// success once its own credit lands.
TEST_F(ChatPayments, OnlyACreditOfThePaymentsAmountIsItsSuccess) {
    const struct {
        const char* name;
        bool vip;
        const char* otherPid;
        const char* otherPrice;
    } cases[] = {
        {"60 coins, 300 bought elsewhere", false, "coin_30", "30"},
        {"a month of VIP, three bought elsewhere", true, "vip_3", "88"},
    };
    vendorPays_ = false;
    kit::sdk::setVendorServer("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nextCase();
        ASSERT_TRUE(payByChat(0, c.vip));
        ASSERT_TRUE(answer(HeldChatPage::Success));
        const std::string own = prepayIds().back();
        const int64_t recorded = credits();
        ASSERT_TRUE(boughtElsewhere(c.otherPid, c.otherPrice));
        EXPECT_EQ(credits(), recorded + 1);
        ASSERT_TRUE(elapse(65));
        EXPECT_EQ(told(), std::vector<std::string>{processing_});
        ASSERT_TRUE(paid(own));
        ASSERT_TRUE(elapse(60));
        EXPECT_EQ(told(), (std::vector<std::string>{processing_, success_}));
    }
}

// A read of the records before the hand-over that hangs stops the payment within 20 s
// with "服务器繁忙,请重试": nothing goes to the chat app, also once the read is let go.
TEST_F(ChatPayments, ARecordsReadThatHangsStopsThePaymentWithin20Seconds) {
    auto nav = show<RechargeViewController>();
    auto page = std::dynamic_pointer_cast<RechargeViewController>(nav->topViewController());
    ASSERT_TRUE(kit::test::runMainUntil([&] { return page->starPriceList.size() > 0; }));
    page->tableView->userSelectRow({0, 0});
    ui_->settle();
    records_->hold();
    const int reads = records_->count();
    ASSERT_TRUE(ui_->tapTag(PayController::kWeixinTag));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return records_->count() == reads + 1; }));
    double waited = 0;
    auto busy = [&] {
        for (const auto& a : kit::AlertView::visibleAlerts())
            if (a->message == "服务器繁忙,请重试") return true;
        return false;
    };
    while (!busy() && waited < 20) {
        ui_->advance(1);
        kit::RunLoop::main().runUntilIdle();
        waited += 1;
    }
    EXPECT_TRUE(busy()) << "nothing said after " << waited << " s";
    EXPECT_FALSE(ui_->hud()) << "no spinner left";
    snapshot("chat-records-hang");
    records_->letGo();
    ASSERT_TRUE(elapse(30));
    EXPECT_TRUE(recorded("wechat", "sendReq").empty());
    EXPECT_FALSE(page_->open());
}

// The kept payments are outside input when read back: only a regular file of its
// account's within its budget, each payment with every value of its kind and
// to be told (however old), at most kMaxPayments of them; what is not taken is damage
// (the same payment twice is not).
TEST(KeptPaymentsFile, OnlyWhatIsWellFormedAndBoundedIsTaken) {
    const double now = 1700000000;
    const KeptPayment good{"wx1", now - 60, "coins", 60, {"2023-11-14 22:12:20\n60"}, now - 50, true};
    auto entry = [](const KeptPayment& p) { return nlohmann::json::parse(KeptPayments::text({p}, "me"))["payments"][0]; };
    // (A list of entries: a single entry in braces would be that entry, not a list.)
    auto file = [](std::vector<nlohmann::json> payments, const std::string& account = "me") {
        return nlohmann::json{{"account", account}, {"payments", nlohmann::json(std::move(payments))}}.dump();
    };
    const nlohmann::json one = entry(good);
    auto with = [&](const char* key, const nlohmann::json& value) {
        auto e = one;
        e[key] = value;
        return e;
    };
    nlohmann::json many = nlohmann::json::array();
    for (int i = 0; i < 20; ++i) many.push_back(with("id", "wx" + std::to_string(i)));
    nlohmann::json longBefore = nlohmann::json::array();
    for (size_t i = 0; i <= KeptPayments::kMaxBefore; ++i) longBefore.push_back("d" + std::to_string(i));
    const struct {
        const char* name;
        std::string text;
        size_t taken;
        bool damaged;  // something in it could not be taken
    } cases[] = {
        {"as written", KeptPayments::text({good}, "me"), 1, false},
        {"another account's", file({one}, "someone"), 0, true},
        {"no account", nlohmann::json{{"payments", {one}}}.dump(), 0, true},
        {"not JSON", "{\"account\":\"me\",", 0, true},
        {"too many", file(std::vector<nlohmann::json>(many.begin(), many.end())), KeptPayments::kMaxPayments, true},
        {"the same id twice", file({one, one}), 1, false},
        {"an unknown kind", file({with("kind", "gold")}), 0, true},
        {"an amount of text", file({with("amount", "60")}), 0, true},
        {"no amount", file({with("amount", 0)}), 0, true},
        {"handed over a day ago (still to be told)", file({with("handedAt", now - 24 * 3600)}), 1, false},
        {"handed over in the future (a clock set back)", file({with("handedAt", now + 60)}), 1, false},
        {"a credit of a number", file({with("before", {1})}), 0, true},
        {"too many credits before", file({with("before", longBefore)}), 0, true},
        {"an id too long", file({with("id", std::string(KeptPayments::kMaxTextBytes + 1, 'x'))}), 0, true},
        {"paid at a text", file({with("paidAt", "later")}), 0, true},
        {"deeply nested", std::string(10000, '[') + std::string(10000, ']'), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = KeptPayments::parse(c.text, "me");
        const auto& taken = parsed.payments;
        EXPECT_EQ(taken.size(), c.taken);
        EXPECT_EQ(parsed.damage.has_value(), c.damaged);
        if (std::string(c.name) == "as written") {
            ASSERT_EQ(taken.size(), 1u);
            EXPECT_EQ(taken[0], good);
        }
    }
}

// The file read back and written, as the payments' code sees it (no application): the log
// lines said meanwhile are kept.
class KeptPaymentsRead : public kit::test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        oldSink_ = kit::log::setSink([this](std::string_view line) {
            std::lock_guard lock(logMutex_);
            log_.emplace_back(line);
        });
    }
    void TearDown() override {
        kit::log::setSink(std::move(oldSink_));
        TestEnv::TearDown();
    }
    KeptPayments::Loaded load(const std::string& account) {
        std::optional<KeptPayments::Loaded> out;
        KeptPayments::load(account, [&](KeptPayments::Loaded loaded) { out = std::move(loaded); });
        EXPECT_TRUE(kit::test::runMainUntil([&] { return out.has_value(); }));
        return out.value_or(KeptPayments::Loaded{});
    }
    // Why `payment` could not be kept (nullopt: it was).
    std::optional<kit::files::Failure> keep(const std::string& account, const KeptPayment& payment) {
        std::optional<std::optional<kit::files::Failure>> out;
        KeptPayments::keep(account, payment, [&](kit::files::Result<> kept) {
            out = kept ? std::nullopt : std::optional<kit::files::Failure>(kept.failure());
        });
        EXPECT_TRUE(kit::test::runMainUntil([&] { return out.has_value(); }));
        return out.value_or(std::nullopt);
    }
    bool forget(const std::string& account, const std::string& id) {
        bool finished = false;
        KeptPayments::forget(account, id, [&] { finished = true; });
        return kit::test::runMainUntil([&] { return finished; });
    }
    bool told(const std::string& account, const std::vector<kit::files::AsideEntry>& unread) {
        KeptPayments::unreadTold(account, unread);
        return kit::test::runMainUntilQuiescent();
    }
    void clearLog() {
        std::lock_guard lock(logMutex_);
        log_.clear();
    }
    // The log lines said since the last clearLog() that hold `text`.
    size_t logged(const std::string& text) {
        std::lock_guard lock(logMutex_);
        return std::count_if(log_.begin(), log_.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
    }
    static std::vector<std::string> namesIn(const std::filesystem::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string bytesOf(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    const double now_ = kit::Clock::now();
    const KeptPayment good_{"wx1", now_ - 60, "coins", 60, {}, std::nullopt, false};

private:
    kit::log::Sink oldSink_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

// Kept, read back, each forgotten: the file goes with the last. Another account reads
// nothing of it.
TEST_F(KeptPaymentsRead, WhatIsKeptIsReadBackUntilItIsForgotten) {
    KeptPayment second = good_;
    second.id = "wx2";
    second.paidAt = now_;
    EXPECT_EQ(keep("me", good_), std::nullopt);
    EXPECT_EQ(keep("me", second), std::nullopt);
    EXPECT_EQ(load("me").payments, (std::vector<KeptPayment>{good_, second}));
    EXPECT_TRUE(load("someone else").payments.empty());
    ASSERT_TRUE(forget("me", "wx1"));
    EXPECT_EQ(load("me").payments, std::vector<KeptPayment>{second});
    ASSERT_TRUE(forget("me", "wx2"));
    EXPECT_FALSE(kit::files::exists(KeptPayments::fileOf("me")));
    EXPECT_TRUE(load("me").unread.empty());
}

// Read back, what cannot be taken as the file the application wrote (damaged, past its
// budget, not a regular file, a link at it or at its folder) is nothing, without waiting
// and without reading or touching what a link leads to: it is set aside beside the file
// as it stood, not removed, and stays unread until the user is told; then it is set aside
// as told. The log names why.
TEST_F(KeptPaymentsRead, AFileThatCannotBeReadBackIsSetAsideUntilTold) {
    namespace fs = std::filesystem;
    const fs::path path = KeptPayments::fileOf("me");
    const fs::path folder = path.parent_path();
    const fs::path outside = home_ / "outside";
    const std::string written = KeptPayments::text({good_}, "me");
    std::string garbage(2000, '\0');
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 7919 + 13) % 251);
    const size_t kind = written.find("coins");
    enum class Stands { Bytes, Fifo, Folder, LinkAtFile, LinkAtFolder };
    const struct {
        const char* name;
        Stands stands;
        std::string bytes;  // of Stands::Bytes
        const char* why;    // as the log says it
    } cases[] = {
        {"cut in half", Stands::Bytes, written.substr(0, written.size() / 2), "not JSON"},
        {"garbage", Stands::Bytes, garbage, "not JSON"},
        {"10 MB", Stands::Bytes, written + std::string(10 << 20, ' '), "too large"},
        {"30,000-deep JSON", Stands::Bytes, std::string(30000, '[') + std::string(30000, ']'), "not JSON"},
        {"another account's", Stands::Bytes, KeptPayments::text({good_}, "someone"), "not the payments of its account"},
        {"a payment of no kind", Stands::Bytes, written.substr(0, kind) + "gold" + written.substr(kind + 5),
         "a payment of no kind"},
        {"a FIFO", Stands::Fifo, {}, "not a regular file"},
        {"a folder", Stands::Folder, {}, "not a regular file"},
        {"a link at the file", Stands::LinkAtFile, {}, "a symbolic link"},
        {"a link at Library/wallet", Stands::LinkAtFolder, {}, "are not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::remove_all(outside);
        fs::create_directories(outside);
        ASSERT_EQ(keep("me", good_), std::nullopt);
        const std::string before = bytesOf(path);
        switch (c.stands) {
            case Stands::Bytes: std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes; break;
            case Stands::Fifo:
                fs::remove(path);
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                break;
            case Stands::Folder:
                fs::remove(path);
                fs::create_directory(path);
                break;
            case Stands::LinkAtFile:
                fs::rename(path, outside / "kept.json");
                fs::create_symlink(outside / "kept.json", path);
                break;
            case Stands::LinkAtFolder:
                fs::rename(folder, outside / "wallet");
                fs::create_directory_symlink(outside / "wallet", folder);
                break;
        }
        clearLog();
        const auto loaded = load("me");
        EXPECT_TRUE(loaded.payments.empty()) << "nothing is taken of it";
        ASSERT_EQ(loaded.unread.size(), 1u) << "to be told";
        EXPECT_EQ(logged(c.why), 1u) << "the log says why";
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder))) << "held as a folder, never a link";
        const fs::path aside = folder / loaded.unread[0].name;
        switch (c.stands) {
            case Stands::Bytes: EXPECT_EQ(bytesOf(aside), c.bytes) << "set aside as it stood"; break;
            case Stands::Fifo: EXPECT_EQ(fs::symlink_status(aside).type(), fs::file_type::fifo); break;
            case Stands::Folder: EXPECT_EQ(fs::symlink_status(aside).type(), fs::file_type::directory); break;
            case Stands::LinkAtFile:
                EXPECT_EQ(fs::read_symlink(aside), outside / "kept.json") << "the link set aside as a link";
                EXPECT_EQ(bytesOf(outside / "kept.json"), before) << "what it led to is untouched";
                break;
            case Stands::LinkAtFolder:
                EXPECT_EQ(namesIn(outside / "wallet"), std::vector<std::string>{path.filename().string()});
                EXPECT_EQ(bytesOf(outside / "wallet" / path.filename()), before) << "what it led to is untouched";
                break;
        }
        // Unread until the user is told, whatever is kept in between.
        EXPECT_EQ(load("me").unread, loaded.unread);
        EXPECT_EQ(keep("me", good_), std::nullopt);
        EXPECT_EQ(load("me").unread, loaded.unread);
        ASSERT_TRUE(told("me", loaded.unread));
        const auto after = load("me");
        EXPECT_TRUE(after.unread.empty()) << "told once";
        EXPECT_EQ(after.payments, std::vector<KeptPayment>{good_});
        const auto names = namesIn(folder);
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [](const std::string& n) { return n.find(".corrupt-") != n.npos; }),
                  1)
            << "set aside as told, not removed";
    }
}

// A kept file that cannot be read back is told at every start until the user answers,
// wherever it stands: where it cannot be set aside (a folder the user cannot write) from
// the file itself, and where thousands of other files stand beside it. Only what was told
// is set aside as told: a file written in its place meanwhile keeps its payment.
TEST_F(KeptPaymentsRead, AnUnreadFileIsToldWhereverItStandsUntilAnswered) {
    namespace fs = std::filesystem;
    const fs::path path = KeptPayments::fileOf("me");
    const fs::path folder = path.parent_path();
    const auto damage = [&] { std::ofstream(path, std::ios::binary | std::ios::trunc) << "{\"account\": \"me\", \"pa"; };
    const auto countOf = [&](const std::string& word) {
        const auto names = namesIn(folder);
        return std::count_if(names.begin(), names.end(),
                             [&](const std::string& n) { return n.starts_with(path.filename().string() + word); });
    };

    // A rename refused: told from the file itself, at each start, until it can be moved.
    ASSERT_EQ(keep("me", good_), std::nullopt);
    damage();
    kit::files::failSetAsideForTesting(folder.string(), EACCES);
    clearLog();
    const auto inPlace = load("me");
    EXPECT_EQ(logged("nor set aside"), 1u);
    ASSERT_EQ(inPlace.unread.size(), 1u) << "told though it could not be set aside";
    EXPECT_EQ(inPlace.unread[0].name, path.filename().string());
    EXPECT_EQ(load("me").unread, inPlace.unread) << "and at the next start";
    EXPECT_TRUE(keep("me", good_).has_value()) << "nothing is written over it";
    kit::files::failSetAsideForTesting(folder.string(), 0);
    // Set aside once it can be, by a payment kept: the answer to what was told before
    // leaves the file written in its place.
    EXPECT_EQ(keep("me", good_), std::nullopt);
    ASSERT_TRUE(told("me", inPlace.unread));
    const auto setAside = load("me");
    EXPECT_EQ(setAside.payments, std::vector<KeptPayment>{good_}) << "the file written in its place stays";
    ASSERT_EQ(setAside.unread.size(), 1u) << "still to be told";
    EXPECT_NE(setAside.unread[0].name, path.filename().string());
    ASSERT_TRUE(told("me", setAside.unread));
    EXPECT_TRUE(load("me").unread.empty()) << "told once";

    // Thousands of other files beside them: each account's is found, wherever the folder
    // lists it among them.
    constexpr int kOthers = 7000;
    for (int i = 0; i < kOthers; ++i)
        ::close(::open((folder / ("other-" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    for (int k = 0; k < 10; ++k) {
        const std::string account = "account " + std::to_string(k);
        SCOPED_TRACE(account);
        ASSERT_EQ(keep(account, good_), std::nullopt);
        std::ofstream(KeptPayments::fileOf(account), std::ios::trunc) << "garbage";
        const auto loaded = load(account);
        ASSERT_EQ(loaded.unread.size(), 1u) << "found among " << kOthers << " other files";
        ASSERT_TRUE(told(account, loaded.unread));
    }
    for (int i = 0; i < kOthers; ++i) fs::remove(folder / ("other-" + std::to_string(i)));

    // Damaged again before every start and never answered: the newest three are kept, each
    // start's among them, and it is told at each.
    for (int start = 1; start <= 6; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        restartContext();
        damage();
        const auto loaded = load("me");
        ASSERT_FALSE(loaded.unread.empty());
        EXPECT_EQ(bytesOf(folder / loaded.unread[0].name), "{\"account\": \"me\", \"pa") << "the newest first";
        EXPECT_EQ(countOf(".unread-"), std::min(start, 3));
    }
    EXPECT_EQ(countOf(".corrupt-"), 1) << "what was told before";
}

// A file written in part of what is kept is set aside too; the payments that could be
// taken stay kept.
TEST_F(KeptPaymentsRead, APaymentThatCannotBeTakenSetsTheFileAside) {
    KeptPayment second = good_;
    second.id = "wx2";
    ASSERT_EQ(keep("me", good_), std::nullopt);
    ASSERT_EQ(keep("me", second), std::nullopt);
    const std::string path = KeptPayments::fileOf("me");
    auto text = nlohmann::json::parse(KeptPayments::text({good_, second}, "me"));
    text["payments"][1]["amount"] = "60";
    std::ofstream(path, std::ios::trunc) << text.dump();
    const auto loaded = load("me");
    EXPECT_EQ(loaded.payments, std::vector<KeptPayment>{good_});
    ASSERT_EQ(loaded.unread.size(), 1u);
    EXPECT_EQ(load("me").payments, std::vector<KeptPayment>{good_}) << "the rest kept";
}

// A file that cannot be written (no room on the disk, a file standing at its folder's
// name) says why to the one who kept the payment, and the log names the cause; what
// stood there stays as it was.
TEST_F(KeptPaymentsRead, AWriteThatFailsSaysWhy) {
    namespace fs = std::filesystem;
    const fs::path path = KeptPayments::fileOf("me");
    const fs::path folder = path.parent_path();
    KeptPayment second = good_;
    second.id = "wx2";
    const struct {
        const char* name;
        fs::path stands;  // what stays as it was
        std::function<void()> put;
        int error;
        const char* logged;
    } cases[] = {
        {"no room on the disk", path, [&] { kit::files::failWritesForTesting(folder.string(), ENOSPC); }, ENOSPC,
         "No space left on device"},
        {"a file at Library/wallet", folder,
         [&] {
             fs::remove_all(folder);
             std::ofstream(folder) << "mine";
         },
         ENOTDIR, "Not a directory"},
        // The read fails first: the folder is not the application's to read in.
        {"a mount at Library/wallet", path, [&] { kit::files::takeAsMountForTesting(folder.string()); }, EXDEV,
         "the payments kept past a quit cannot be read: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        ASSERT_EQ(keep("me", good_), std::nullopt);
        c.put();
        const std::string before = bytesOf(c.stands);
        clearLog();
        const auto failure = keep("me", second);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->error, c.error) << failure->describe();
        EXPECT_EQ(logged(c.logged), 1u);
        EXPECT_EQ(bytesOf(c.stands), before) << "nothing changed";
        if (fs::is_directory(folder)) {
            EXPECT_EQ(namesIn(folder), std::vector<std::string>{path.filename().string()}) << "no temporary file left";
        }
        kit::files::failWritesForTesting(folder.string(), 0);
        fs::remove_all(folder);
    }
}

}  // namespace
}  // namespace paytest
