// The account page against the fixture server: the rows of the bound accounts and their
// buttons, unbinding (the chat app's name "weixin", the last outside account kept, the
// sheet's cancel), binding through the share stand-in (cancel and failure toasts, the same
// account again), the phone's rebind screen, the VIP state from the stored user and from
// the server (a stored answer never written into the user), and sign-out with an upload
// running: paused, kept and taken up again at the same user's next sign-in.

#include <atomic>
#include <filesystem>
#include <map>

#include "accounts/BindPhoneViewController.h"
#include "accounts/MyAccountViewController.h"
#include "capture/upload/QVDBUploadService.h"
#include "capture/upload/QVPUploadService.h"
#include "core/request/RequestService.h"
#include "core/store/CacheService.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "social/QvMessageBadge.h"
#include "social/QvMessageService.h"
#include "social/QvVideoMessageService.h"
#include "tests/accounts/AccountsFixture.h"
#include "tests/accounts/SignInAgain.h"
#include "tests/capture/upload/UploadFixture.h"
#include "tests/support/HeldReply.h"
#include "tests/support/LayoutShot.h"
#include "wallet/BuyVipViewController.h"

namespace accountstest {
namespace {

// A parameter of a call, in its query or its form.
std::string valueOf(const RecordedRequest& request, const char* key) {
    const std::string query = request.param(key);
    return query.empty() ? request.field(key) : query;
}

json socialRow(const char* name, const char* status, const char* shown = "1") {
    return {{"socialName", name}, {"socialStatus", status}, {"socialIsShow", shown}};
}

class AccountPageTest : public FixtureTest {
protected:
    void SetUp() override {
        FixtureTest::SetUp();
        signInLocally([](QvCurrentUserInfo& me) {
            me.quvelaCoins = "12";
            me.isVip = "0";
        });
        // The server is shared by the suite: no case inherits another's held answers.
        server().handle("*", "/user_thirdpart_status", nullptr);
        server().handle("*", "/vip_info", nullptr);
    }
    void answerRows(json rows) { server().reply("*", "/user_thirdpart_status", okReply({{"socialList", rows}})); }
    // `path` answers `reply` once `held` lets it go: the page is looked at before its
    // answer came, however fast the server is.
    void holdAnswer(const char* path, const kit::test::HeldReply& held, CannedReply reply) {
        server().handle("*", path, [held, reply](const RecordedRequest&) { return held.wait(reply); });
    }
    void answerVip(const char* coins, const char* vip, const char* expiry) {
        server().reply("*", "/vip_info", okReply({{"s_account", coins}, {"is_vip", vip}, {"vip_expire", expiry}}));
    }
    std::shared_ptr<MyAccountViewController> open(UiDriver& ui) {
        auto root = std::make_shared<BaseViewController>();
        ui.setRoot(kit::NavigationController::make(root));
        settle(ui);
        auto page = std::make_shared<MyAccountViewController>();
        page->init();
        root->navigationController()->pushViewController(page, true);
        settle(ui);
        return page;
    }
    static bool listed(UiDriver& ui, const std::shared_ptr<MyAccountViewController>& page) {
        return waitFor([&] {
            ui.runUntilIdle();
            return !page->bindDataArray.empty();
        });
    }
    // The button of the row of `name`, drawn.
    static std::shared_ptr<kit::Button> button(UiDriver& ui, const std::shared_ptr<MyAccountViewController>& page,
                                               const std::string& name) {
        settle(ui);
        for (size_t i = 0; i < page->bindDataArray.size(); ++i)
            if (page->bindDataArray[i]->socialName.value_or("") == name)
                if (auto cell = std::dynamic_pointer_cast<BindingListViewCell>(
                        page->myAccountTable.lock()->cellForRowAtIndexPath({0, int(i)})))
                    return cell->bindButton.lock();
        return nullptr;
    }
    static bool toasted(UiDriver& ui, const std::string& text) {
        return waitFor([&] {
            ui.runUntilIdle();
            auto toasts = ui.toasts();
            return std::find(toasts.begin(), toasts.end(), text) != toasts.end();
        });
    }
};

TEST_F(AccountPageTest, RowsShowTheirKindAndStateAndUnbindingKeepsTheLastOutsideAccount) {
    kit::test::HeldReply rows;
    holdAnswer("/user_thirdpart_status", rows,
               okReply({{"socialList", json::array({socialRow("sina", "0"), socialRow("qq", "1"),
                                                    socialRow("wechat", "1"), socialRow("phone", "1"),
                                                    socialRow("facebook", "0")})}}));
    answerVip("12", "0", "");
    server().reply("*", "/unbind_account", okReply());
    UiDriver ui;
    auto page = open(ui);
    EXPECT_TRUE(page->myAccountTable.lock()->isHidden()) << "hidden until the first list";
    rows.release();
    ASSERT_TRUE(listed(ui, page));
    EXPECT_FALSE(page->myAccountTable.lock()->isHidden());
    ASSERT_EQ(sent("/user_thirdpart_status").size(), 1u);
    EXPECT_EQ(valueOf(sent("/user_thirdpart_status")[0], "quvela_userid"), "u1");

    struct Row {
        const char* name;
        const char* title;
        long tag;
    };
    for (const Row& r : std::vector<Row>{{"sina", "绑定", MyAccountViewController::kSinaTag},
                                         {"qq", "已绑定", MyAccountViewController::kQQTag},
                                         {"wechat", "已绑定", MyAccountViewController::kWeChatTag},
                                         {"phone", "换绑", MyAccountViewController::kPhoneTag}}) {
        auto b = button(ui, page, r.name);
        ASSERT_TRUE(b) << r.name;
        EXPECT_EQ(b->currentTitle(), r.title) << r.name;
        EXPECT_EQ(b->tag(), r.tag) << r.name;
        const bool grey = std::string(r.title) != "绑定";
        EXPECT_EQ(b->backgroundColor(), grey ? kit::Color::white() : kit::Color::rgb(248, 0, 207)) << r.name;
    }
    EXPECT_EQ(button(ui, page, "facebook")->currentTitle(), "绑定") << "a kind the page does not know";

    // The sheet's cancel sends nothing.
    ASSERT_TRUE(ui.tap(button(ui, page, "wechat")));
    ASSERT_TRUE(ui.sheet());
    EXPECT_EQ(ui.sheet()->tag(), MyAccountViewController::kWeChatTag + MyAccountViewController::kSheetTagOffset);
    ASSERT_TRUE(ui.answerSheet("取消"));
    ui.runUntilIdle();
    EXPECT_TRUE(sent("/unbind_account").empty());

    // Two outside accounts bound (the phone does not count): the chat app goes, by "weixin".
    ASSERT_TRUE(ui.tap(button(ui, page, "wechat")));
    ASSERT_TRUE(ui.answerSheet("解绑"));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return button(ui, page, "wechat")->currentTitle() == "绑定";
    }));
    auto unbinds = sent("/unbind_account");
    ASSERT_EQ(unbinds.size(), 1u);
    EXPECT_EQ(valueOf(unbinds[0], "third_type"), "weixin");
    EXPECT_EQ(valueOf(unbinds[0], "user_id"), "u1");
    EXPECT_EQ(page->bindDataArray[2]->socialStatus.value_or(""), "0");

    // QQ is now the last outside account: kept, nothing sent.
    ASSERT_TRUE(ui.tap(button(ui, page, "qq")));
    ASSERT_TRUE(ui.answerSheet("解绑"));
    EXPECT_TRUE(toasted(ui, MyAccountViewController::kLastBindingText));
    EXPECT_EQ(sent("/unbind_account").size(), 1u);
    EXPECT_EQ(button(ui, page, "qq")->currentTitle(), "已绑定");

    // A bound account the server does not show is offered for binding.
    page->bindDataArray[0]->socialStatus = "1";
    page->bindDataArray[0]->socialIsShow = "0";
    page->myAccountTable.lock()->reloadData();
    EXPECT_EQ(button(ui, page, "sina")->currentTitle(), "绑定");
    EXPECT_EQ(button(ui, page, "sina")->backgroundColor(), kit::Color::rgb(248, 0, 207));

    // The phone's "换绑" opens the binding screen, never the sheet.
    ASSERT_TRUE(ui.tap(button(ui, page, "phone")));
    settle(ui);
    EXPECT_FALSE(ui.sheet() && ui.sheet()->isVisible());
    auto bindPhone = std::dynamic_pointer_cast<BindPhoneViewController>(ui.visibleController());
    ASSERT_TRUE(bindPhone);
    EXPECT_EQ(bindPhone->delegate.lock().get(), static_cast<BindPhoneViewControllerDelegate*>(page.get()));
}

TEST_F(AccountPageTest, BindingGoesThroughTheOutsideSignInAndReachesTheServerAgainAfterAnUnbind) {
    answerRows(json::array({socialRow("sina", "0"), socialRow("qq", "1"), socialRow("wechat", "0"),
                            socialRow("phone", "0")}));
    answerVip("12", "0", "");
    server().reply("*", "/bind_account", okReply());
    server().reply("*", "/unbind_account", okReply());
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(listed(ui, page));

    // Cancelled and failed authorisations send nothing.
    kit::sdk::shareScript().loginState = kit::sdk::ShareResponseStateCancel;
    ASSERT_TRUE(ui.tap(button(ui, page, "sina")));
    EXPECT_TRUE(toasted(ui, "您取消了授权操作"));
    kit::sdk::shareScript().loginState = kit::sdk::ShareResponseStateFail;
    ASSERT_TRUE(ui.tap(button(ui, page, "sina")));
    EXPECT_TRUE(toasted(ui, "第三方授权失败，请重试"));
    EXPECT_TRUE(sent("/bind_account").empty());

    kit::sdk::shareScript().loginState = kit::sdk::ShareResponseStateSuccess;
    kit::sdk::shareScript().user.uid = "weibo-77";
    ASSERT_TRUE(ui.tap(button(ui, page, "sina")));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return button(ui, page, "sina")->currentTitle() == "已绑定";
    }));
    auto binds = sent("/bind_account");
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(valueOf(binds[0], "third_type"), "sina");
    EXPECT_EQ(valueOf(binds[0], "third_id"), "weibo-77");
    EXPECT_FALSE(valueOf(binds[0], "third_token").empty());
    EXPECT_EQ(valueOf(binds[0], "user_id"), "u1");
    EXPECT_EQ(valueOf(binds[0], "verification_code"), "");
    EXPECT_FALSE(kit::sdk::ThirdPartyLoginHelper::currentUser()) << "the outside token is kept nowhere";

    // Unbind it and bind it again at once: both reach the server.
    ASSERT_TRUE(ui.tap(button(ui, page, "sina")));
    ASSERT_TRUE(ui.answerSheet("解绑"));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return button(ui, page, "sina")->currentTitle() == "绑定";
    }));
    EXPECT_EQ(valueOf(sent("/unbind_account")[0], "third_type"), "sina");
    ASSERT_TRUE(ui.tap(button(ui, page, "sina")));
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return sent("/bind_account").size() == 2u && button(ui, page, "sina")->currentTitle() == "已绑定";
    }));

    // A refusal keeps the row and shows the server's reason.
    server().replyOnce("*", "/bind_account", refusal("该账号已绑定其他用户"));
    ASSERT_TRUE(ui.tap(button(ui, page, "wechat")));
    EXPECT_TRUE(toasted(ui, "该账号已绑定其他用户"));
    EXPECT_EQ(button(ui, page, "wechat")->currentTitle(), "绑定");
    EXPECT_EQ(valueOf(sent("/bind_account").back(), "third_type"), "wechat");

    // A phone bound on its screen marks the phone row.
    page->updatePhoneBindStatus(false);
    EXPECT_EQ(button(ui, page, "phone")->currentTitle(), "绑定");
    page->updatePhoneBindStatus(true);
    EXPECT_EQ(button(ui, page, "phone")->currentTitle(), "换绑");
}

TEST_F(AccountPageTest, TheVipStateComesFromTheServerAndAStoredAnswerIsNeverWrittenIntoTheUser) {
    kit::render::install();  // the page is looked at
    answerRows(json::array());
    kit::test::HeldReply vip;
    holdAnswer("/vip_info", vip,
               CannedReply::json({{"state", 1}, {"s_account", "480"}, {"is_vip", "1"}, {"vip_expire", "2027-01-14"}}));
    {
        UiDriver ui;
        auto page = open(ui);
        // The stored user while the server's answer is out.
        ASSERT_TRUE(waitFor([&] { return vip.arrived() == 1; }));
        ui.runUntilIdle();
        EXPECT_EQ(page->glodNumber.lock()->text(), "12");
        EXPECT_EQ(page->vipTime.lock()->text(), "未开通");
        EXPECT_EQ(page->buyGoldButton.lock()->currentTitle(), "开通");
        EXPECT_TRUE(page->vipIcon.lock()->isHidden());
        vip.release();
        ASSERT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return page->glodNumber.lock()->text() == "480";
        }));
        EXPECT_EQ(page->vipTime.lock()->text(), "27-01-14");  // as every screen shows it
        EXPECT_EQ(page->buyGoldButton.lock()->currentTitle(), "续费");
        EXPECT_FALSE(page->vipIcon.lock()->isHidden());
        std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
        kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/account-page-vip.png");
        EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins.value_or(""), "480");
        EXPECT_EQ(QvCurrentUserInfo::sharedInstance().isVip.value_or(""), "1");
        EXPECT_EQ(valueOf(sent("/vip_info")[0], "uid"), "u1");

        // The VIP button: the price list, referer "settings_account".
        ASSERT_TRUE(ui.tap(page->buyGoldButton.lock()));
        settle(ui);
        EXPECT_TRUE(std::dynamic_pointer_cast<BuyVipViewController>(ui.visibleController()));
        EXPECT_EQ(QvConfigService::getReferer().value_or(""), "settings_account");
    }
    // Later the coins were spent; offline, the stored answer shows, while the user record
    // keeps its own values.
    QvCurrentUserInfo::updateUserCoins(std::string("30"));
    QvCurrentUserInfo::updateUserVip(std::string("0"), std::string(""));
    kit::Reachability::shared().setForcedReachable(false);
    {
        UiDriver ui;
        auto page = open(ui);
        ASSERT_TRUE(waitFor([&] {
            ui.runUntilIdle();
            return page->glodNumber.lock()->text() == "480";
        }));
        EXPECT_EQ(page->buyGoldButton.lock()->currentTitle(), "续费");
        ui.runUntilIdle();
    }
    kit::Reachability::shared().setForcedStatus(std::nullopt);
    EXPECT_EQ(sent("/vip_info").size(), 1u);
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins.value_or(""), "30");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().isVip.value_or(""), "0");
}

// The server ended the session: both calls of the page are refused. The page says so
// once and lays the sign-in popup over itself; the refusal that comes only after the user
// signed in again (the old session's, late) signs nobody out. Signed in again, the header
// shows the user's profile and the server's balance, not the one stored before, and the
// bound accounts are asked again.
TEST_F(AccountPageTest, AnExpiredSignInIsSaidAndSignedInAgainThePageShowsTheServersFigures) {
    kit::render::install();  // the page is looked at
    signInLocally([](QvCurrentUserInfo& me) {
        me.quvelaCoins = "1652";
        me.isVip = "0";
    });
    const CannedReply expired = CannedReply::json({{"state", 5005}, {"reason", "登录已过期,请重新登录"}});
    const CannedReply rows = okReply({{"socialList", json::array({socialRow("qq", "1"), socialRow("phone", "1")})}});
    const CannedReply vip = okReply({{"s_account", "1712"}, {"is_vip", "1"}, {"vip_expire", "2027-01-14"}});
    auto rowCalls = std::make_shared<std::atomic<int>>(0), vipCalls = std::make_shared<std::atomic<int>>(0);
    kit::test::HeldReply lateRefusal;
    server().handle("*", "/user_thirdpart_status", [rowCalls, expired, rows](const RecordedRequest&) {
        return ++*rowCalls == 1 ? expired : rows;
    });
    server().handle("*", "/vip_info", [vipCalls, expired, vip, lateRefusal](const RecordedRequest&) {
        return ++*vipCalls == 1 ? lateRefusal.wait(expired) : vip;
    });
    server().reply("*", "/login", signInReply("u1", "token-2"));
    server().reply("*", "/get_profile",
                   okReply({{"quvela_userid", "u1"}, {"nickname", "小鹿鹿"}, {"coins", "1712"}, {"is_vip", "1"}}));
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return signInPopupShown(ui) != nullptr;
    }));
    ASSERT_TRUE(waitFor([&] { return lateRefusal.arrived() == 1; }));
    ui.settle();
    EXPECT_FALSE(signedIn());
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"亲,登录过期,请重新登录"});
    EXPECT_EQ(signInPopupShown(ui)->parentViewController(), page);
    EXPECT_EQ(page->glodNumber.lock()->text(), "1652");
    std::filesystem::create_directories(QV_ACCOUNTS_WALK_DIR);
    kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/account-page-sign-in-expired.png");

    ASSERT_TRUE(signInThroughPopup(ui, "13800138000", "secret-pw"));
    ASSERT_TRUE(waitFor([&] { return token() == "token-2"; }));
    lateRefusal.release();
    ASSERT_TRUE(waitFor([&] {
        ui.runUntilIdle();
        return page->glodNumber.lock()->text() == "1712" && !page->bindDataArray.empty();
    }));
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    ui.settle();
    EXPECT_EQ(token(), "token-2") << "the old session's late refusal signs nobody out";
    EXPECT_FALSE(signInPopupShown(ui));
    EXPECT_FALSE(page->popupViewController());
    EXPECT_EQ(page->userName.lock()->text(), "小鹿鹿");
    EXPECT_EQ(page->vipTime.lock()->text(), "27-01-14");
    EXPECT_EQ(page->buyGoldButton.lock()->currentTitle(), "续费");
    EXPECT_EQ(page->bindDataArray.size(), 2u);
    EXPECT_EQ(rowCalls->load(), 2);
    EXPECT_EQ(vipCalls->load(), 2);
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins.value_or(""), "1712");
    kit::test::snapshotAndCheckLayout(std::string(QV_ACCOUNTS_WALK_DIR) + "/account-page-signed-in-again.png");
}

// Sign-out from the account page with an upload running, on the upload tests' chunk
// server (which can hold a chunk unanswered).
class AccountSignOutTest : public uploadtest::UploadFixture {
protected:
    void TearDown() override {
        kit::Transition::finishAll();
        UploadFixture::TearDown();
    }
};

TEST_F(AccountSignOutTest, SignOutKeepsTheRunningUploadPausedForTheSameUsersNextSignIn) {
    RequestService::reInitHeader();
    makeTask("S", 250000);
    world().hold(1);
    auto service = QVPUploadService::sharedInstance();
    QVPUploadService::launch();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return service->isRunning() && world().isHeld(); }));
    auto running = service->uploadTasksArray()->at(0);
    ASSERT_EQ(running->videoUUID.value_or(""), "S");
    QvMessageService::start();
    QvVideoMessageService::start();
    kit::RunLoop::main().runUntilIdle();
    QvMessageBadge::setCount(QvMessageBadge::kChatBadgeKey, 3);
    QvMessageBadge::setCount(QvMessageBadge::kVideoBadgeKey, 2);
    kit::Application::shared().applicationIconBadgeNumber = 5;

    UiDriver ui;
    auto root = std::make_shared<BaseViewController>();
    ui.setRoot(kit::NavigationController::make(root));
    ui.settle();
    auto page = std::make_shared<MyAccountViewController>();
    page->init();
    root->navigationController()->pushViewController(page, true);
    ui.settle();
    kit::Transition::finishAll();
    ASSERT_TRUE(ui.tap(page->headView()->rightBt.lock()));
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alert()->title, "退出系统");
    ASSERT_TRUE(ui.answerAlert("取消"));
    EXPECT_TRUE(QvCurrentUserInfo::sharedInstance().isLogined()) << "cancel keeps the user";
    ASSERT_TRUE(ui.tap(page->headView()->rightBt.lock()));
    ASSERT_TRUE(ui.answerAlert("退出"));
    ui.runUntilIdle();
    kit::Transition::finishAll();
    ui.runUntilIdle();

    EXPECT_FALSE(QvCurrentUserInfo::sharedInstance().isLogined());
    auto nav = std::dynamic_pointer_cast<kit::NavigationController>(ui.root());
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->viewControllers().front()->className(), "LoginWay_ViewController");
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(service->tasksNum(), 0u);
    EXPECT_EQ(running->publishState, QVPPublishStatePaused);
    ASSERT_TRUE(row("S")) << "the task is kept";
    EXPECT_FALSE(QvMessageService::sharedInstance()->isStarted);
    EXPECT_FALSE(QvVideoMessageService::sharedInstance()->isStarted);
    EXPECT_EQ(QvMessageBadge::count(QvMessageBadge::kChatBadgeKey), 0);
    EXPECT_FALSE(kit::UserDefaults::standard().objectForKey(QvMessageBadge::kVideoBadgeKey));
    EXPECT_EQ(kit::Application::shared().applicationIconBadgeNumber, 0);

    // The chunk on its way still counts; then the same user signs in again and the task
    // goes on from where it stopped.
    world().release();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return row("S")->uploadedVideoSize == 200000u; }));
    signIn();
    server().clearRequests();
    QVPUploadService::launch();
    ASSERT_TRUE(kit::test::runMainUntil([&] {
        auto listed = service->uploadTasksArray();
        return listed && !listed->empty() && listed->front()->publishStep == QVPUploadStepDone;
    }, 20));
    auto chunks = server().requests("/video_post");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].field("seq"), "2");
    EXPECT_TRUE(world().file("S") == uploadtest::videoBytes(250000, 250000));
}

}  // namespace
}  // namespace accountstest
