// The settings page and its sub-pages, sign-out, and the feedback form.

#include <nlohmann/json.hpp>

#include "accounts/LoginWay_ViewController.h"
#include "core/config/QvConfigService.h"
#include "core/store/CacheBean.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/requests/UserInfoReq.h"
#include "core/store/CacheService.h"
#include "core/store/DBMessage.h"
#include "core/store/QvDBMessageService.h"
#include "core/store/DBHelper.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/sdk/Push.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TableView.h"
#include "app/FeedbackViewController.h"
#include "app/GeneralSettingsViewController.h"
#include "app/New_SettingViewController.h"
#include "app/VideoSettingViewController.h"
#include "shell/base/QvWebViewController.h"
#include "social/BlackListViewController.h"
#include "social/QvMessageBadge.h"
#include "social/QvMessageService.h"
#include "social/QvVideoMessageService.h"
#include "tests/app/AppFixture.h"

namespace shelltest {
namespace {

using kit::test::UiDriver;

// Tests the settings page with its sub-pages, both ways a login ends, and the feedback form, with
// the fixture's server answering. SetUp writes a signed-in user to the shared object and to
// storage, then rebuilds the request header. openSettings pushes the page onto a small stack, top
// tells which screen is visible, and storedRows reads the user's messages from the database.
// Feedback builds on these to open the form. Results are checked in several places at once: on
// screen, in memory, in stored defaults, in the database and in the requests received.
class Settings : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ServerRoles::update([&](ServerRoles& r) {
            r.configServer = r.httpServer = r.pmServer = r.flipServer = server().baseUrl();
        });
        auto& user = QvCurrentUserInfo::sharedInstance();
        user.quvelaUserId = kUserId;
        user.quvelaToken = "token-1";
        // A quote and a backslash would break any JSON put together without escaping; the feedback
        // test parses the device report sent for this user.
        user.quvelaNickname = "小\"鹿\\";
        user.saveUserInfo();
        // Comes after the user's fields are set, so that the header is built for this user.
        RequestService::reInitHeader();
        // The icon's number belongs to the shared application and would otherwise carry over from
        // an earlier test.
        kit::Application::shared().applicationIconBadgeNumber = 0;
    }
    void TearDown() override {
        AppTest::TearDown();
    }

    // A tab's stack with the settings page pushed on it, in a key window.
    std::shared_ptr<New_SettingViewController> openSettings(UiDriver& ui) {
        auto settings = std::make_shared<New_SettingViewController>();
        settings->init();
        // An empty screen lies underneath, so that settings is not the bottom of the stack and can
        // be popped or returned to.
        auto nav = kit::NavigationController::make(std::make_shared<kit::ViewController>());
        ui.setRoot(nav);
        nav->pushViewController(settings, false);
        ui.settle();
        return settings;
    }
    // Gives null when the visible screen is of another class. Tests use it both ways: to prove a
    // page opened and to wait until one has closed.
    template <class T>
    static std::shared_ptr<T> top(UiDriver& ui) {
        return std::dynamic_pointer_cast<T>(ui.visibleController());
    }
    static std::vector<std::shared_ptr<DBMessage>> storedRows() {
        // Only rows of the current user, oldest first, so rows[0] is the first message stored. The
        // id is bound as a parameter, not joined into the condition.
        return DBMessage::getUsingLKDBHelper()->find<DBMessage>(
            {"userId = ?", {QvCurrentUserInfo::getQvUserId().value_or("")}}, "rowid asc");
    }
};

TEST_F(Settings, TheRowsOpenTheirPages) {
    // A web site that does not answer (nothing listens on the port).
    QvConfigService::updateValues([](QvConfigService::Values& v) { v.website = "http://127.0.0.1:9"; });
    UiDriver ui;
    auto settings = openSettings(ui);
    for (const char* row : {"通用设置", "视频设置", "关于", "用户反馈", "退出登录"})
        EXPECT_TRUE(ui.isVisible(ui.byText(row))) << row;
    EXPECT_EQ(settings->tableView->numberOfSections(), 3);

    ASSERT_TRUE(ui.tapText("通用设置"));
    EXPECT_TRUE(top<GeneralSettingsViewController>(ui));
    ASSERT_TRUE(ui.tapText("黑名单管理"));
    EXPECT_TRUE(top<BlackListViewController>(ui));
    // The black list lies two levels above settings, so the stack is cut back to settings itself;
    // the single pages further down need just one pop.
    settings->navigationController()->popToViewController(settings, false);
    ui.settle();

    ASSERT_TRUE(ui.tapText("视频设置"));
    EXPECT_TRUE(top<VideoSettingViewController>(ui));
    settings->navigationController()->popViewControllerAnimated(false);
    ui.settle();

    ASSERT_TRUE(ui.tapText("用户反馈"));
    EXPECT_TRUE(top<FeedbackViewController>(ui));
    settings->navigationController()->popViewControllerAnimated(false);
    ui.settle();

    // The about page: the web site's page for this version.
    ASSERT_TRUE(ui.tapText("关于"));
    auto web = top<QvWebViewController>(ui);
    ASSERT_TRUE(web);
    // The expected address is put together from the website value set at the start, the fixed path
    // and the bundle's short version.
    EXPECT_EQ(web->address(), QvConfigService::values()->website + "/aboutMe.do?version=" +
                                  kit::Bundle::main().shortVersion());
    EXPECT_FALSE(kit::Bundle::main().shortVersion().empty());
    // A page that cannot be loaded says so on the page, never stays blank.
    auto message = web->webView()->messageLabel();
    // Both conditions are awaited: preparation has ended and the message is no longer hidden.
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !web->webView()->isPreparing() && !message->isHidden(); }));
    ui.settle();
    // rfind with position 0 tests for a prefix, so the message may go on with details after these
    // words.
    EXPECT_EQ(message->text().rfind("网页无法打开", 0), 0u) << message->text();
    EXPECT_TRUE(ui.isVisible(message));
}

TEST_F(Settings, SignOutAsksNothingAndEndsWhatBelongsToTheUser) {
    // What the signed-in user leaves behind: a cached reply, running pollers, badges.
    auto bean = std::make_shared<CacheBean>();
    bean->cacheKey = "k";
    bean->cacheValue = "{}";
    bean->cacheTime = 1;
    CacheService::sharedInstance()->saveCacheBean(bean);
    QvMessageService::start();
    QvVideoMessageService::start();
    // Runs the main loop until it is idle before isStarted is read, so the later checks prove a
    // real stop and not a poller that never ran.
    kit::RunLoop::main().runUntilIdle();
    ASSERT_TRUE(QvMessageService::sharedInstance()->isStarted);
    ASSERT_TRUE(QvVideoMessageService::sharedInstance()->isStarted);
    // Two badges and the icon's number are given values other than zero, so clearing them can be
    // seen.
    QvMessageBadge::setCount(QvMessageBadge::kChatBadgeKey, 3);
    QvMessageBadge::setCount(QvMessageBadge::kVideoBadgeKey, 2);
    kit::Application::shared().applicationIconBadgeNumber = 5;

    UiDriver ui;
    openSettings(ui);
    ASSERT_TRUE(ui.tapText("退出登录"));
    ui.settle();

    EXPECT_FALSE(ui.alert());  // no question asked
    // The cached reply goes as well, so the next user cannot be served from it.
    EXPECT_FALSE(CacheService::sharedInstance()->getCacheBeanByKey("k"));
    EXPECT_FALSE(QvCurrentUserInfo::sharedInstance().isLogined());
    // The login is checked in memory, under its stored key and through a fresh object that loads
    // from storage. Clearing only the shared object would sign the user in again at the next
    // start.
    EXPECT_FALSE(kit::UserDefaults::standard().stringForKey("current_user_quvelauserid"));
    QvCurrentUserInfo stored;  // as the next start reads it
    stored.loadUserInfo();
    EXPECT_FALSE(stored.isLogined());
    EXPECT_FALSE(QvMessageService::sharedInstance()->isStarted);
    EXPECT_FALSE(QvVideoMessageService::sharedInstance()->isStarted);
    // The keys must be gone, not merely zero. The Hi badge was never set here, and it must be
    // absent too.
    for (const char* key : {"UserDefault_ChatBadgeNum", "UserDefault_HiBadgeNum", "UserDefault_VideoBadgeNum"})
        EXPECT_FALSE(kit::UserDefaults::standard().stringForKey(key)) << key;
    EXPECT_EQ(kit::Application::shared().applicationIconBadgeNumber, 0);
    // The window's root itself was replaced: at its bottom is the sign-in landing, not the stack
    // that held settings.
    auto root = std::dynamic_pointer_cast<kit::NavigationController>(ui.window()->rootViewController());
    ASSERT_TRUE(root);
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginWay_ViewController>(root->viewControllers().front()));
}

TEST_F(Settings, AnExpiredLoginEndsThePollersAndBadgesToo) {
    QvMessageService::start();
    QvVideoMessageService::start();
    kit::RunLoop::main().runUntilIdle();
    QvMessageBadge::setCount(QvMessageBadge::kHiBadgeKey, 4);
    // The login ends here through a server reply instead of the sign-out row. State 5005 to any
    // method on this path does it.
    server().reply("*", "/get_profile", CannedReply::json({{"state", 5005}, {"reason", "登录过期"}}));
    auto profile = std::make_shared<UserInfoReq>();
    profile->init();
    // No cache for this request, so that the answer is the one set above.
    profile->cacheType = RequestCacheTypeNone;
    profile->getCurrentUserInfo();
    ASSERT_TRUE(kit::test::runMainUntil([] { return !QvCurrentUserInfo::sharedInstance().isLogined(); }));
    // Lets whatever the sign-out left queued on the main loop run before pollers and badge are
    // checked.
    kit::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(QvMessageService::sharedInstance()->isStarted);
    EXPECT_FALSE(QvVideoMessageService::sharedInstance()->isStarted);
    EXPECT_FALSE(kit::UserDefaults::standard().stringForKey("UserDefault_HiBadgeNum"));
}

TEST_F(Settings, VideoSwitchesAreStoredAtOnceAndKeptAcrossARestart) {
    // Both start on and only one is tapped below, so a mix-up of the two or a reset of both would
    // show.
    QvConfigService::updateSettingHighVideo(true);
    QvConfigService::updateSettingMirrorVideo(true);
    UiDriver ui;
    auto settings = openSettings(ui);
    ASSERT_TRUE(ui.tapText("视频设置"));
    auto page = top<VideoSettingViewController>(ui);
    ASSERT_TRUE(page);
    // The section picks the switch: 0 is high quality, 1 is mirror. A missing cell gives null. The
    // lambda refers to the variable page, so after the page is reopened it reads the new one.
    auto switchOf = [&](int section) {
        auto cell = page->tableView->cellForRowAtIndexPath({section, 0});
        return cell ? std::dynamic_pointer_cast<kit::Switch>(cell->accessoryView()) : nullptr;
    };
    ASSERT_TRUE(switchOf(1) && switchOf(1)->isOn());
    ASSERT_TRUE(ui.tap(switchOf(1)));
    // The tap alone changes the setting; there is no save step.
    EXPECT_FALSE(QvConfigService::isSettingMirrorVideo());
    EXPECT_TRUE(QvConfigService::isSettingHightVideo());

    // A new process reads the stored settings: what is in force now is forgotten first.
    QvConfigService::updateValues([](QvConfigService::Values& v) { v = QvConfigService::Values(); });
    // After the reset both values can only come from storage: mirror off as tapped, high quality
    // on as set at the start.
    QvConfigService::sharedInstance()->loadConfig();
    EXPECT_FALSE(QvConfigService::isSettingMirrorVideo());
    EXPECT_TRUE(QvConfigService::isSettingHightVideo());
    settings->navigationController()->popViewControllerAnimated(false);
    ui.settle();
    // A newly built page has to start its switches from the loaded values.
    ASSERT_TRUE(ui.tapText("视频设置"));
    page = top<VideoSettingViewController>(ui);
    EXPECT_FALSE(switchOf(1)->isOn());
    EXPECT_TRUE(switchOf(0)->isOn());
}

TEST_F(Settings, TheNotificationSwitchShowsTheSystemsPermission) {
    // Permission for badges alone counts as off; further down, permission for alerts turns the
    // switch on.
    kit::sdk::Push::registerUserNotificationSettings(kit::sdk::UserNotificationTypeBadge);
    UiDriver ui;
    openSettings(ui);
    ASSERT_TRUE(ui.tapText("通用设置"));
    auto page = top<GeneralSettingsViewController>(ui);
    // The cell is fetched on each call, as the table may have replaced it since. It must exist,
    // since there is no null check here.
    auto toggle = [&] {
        auto cell = page->tableView->cellForRowAtIndexPath({0, 0});
        return std::dynamic_pointer_cast<kit::Switch>(cell->accessoryView());
    };
    ASSERT_TRUE(toggle());
    EXPECT_FALSE(toggle()->isOn());
    // Disabled, because the switch only displays the system's permission and cannot change it.
    EXPECT_FALSE(toggle()->isEnabled());
    // The note names where a desktop user changes notifications, not a phone's settings.
    EXPECT_TRUE(ui.isVisible(
        ui.byText("如果要关闭或开启Quvela的新消息提醒，请在桌面的系统设置-通知中，找到应用程序Quvela进行更改。")));

    // Allowed in the system's settings, then back in the application.
    kit::sdk::Push::registerUserNotificationSettings(kit::sdk::UserNotificationTypeAlert);
    // The page rereads the permission when the application becomes active, so this notification is
    // what moves the switch.
    kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidBecomeActiveNotification);
    ui.settle();
    EXPECT_TRUE(toggle()->isOn());
}

// ---- feedback ----

class Feedback : public Settings {
protected:
    // Uses EXPECT because ASSERT needs a function that returns void. If the form did not open, the
    // caller gets null.
    std::shared_ptr<FeedbackViewController> open(UiDriver& ui) {
        auto settings = openSettings(ui);
        EXPECT_TRUE(ui.tapText("用户反馈"));
        auto form = top<FeedbackViewController>(ui);
        EXPECT_TRUE(form);
        return form;
    }
};

TEST_F(Feedback, TextAndContactAreBothNeeded) {
    struct Case {
        const char* text;  // nullptr: the placeholder is left untouched
        const char* contact;
    };
    // Text missing, contact missing, both missing: each must end in the same toast.
    const Case cases[] = {{nullptr, "13800000000"}, {"界面很好看", ""}, {nullptr, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(placeholder)");
        UiDriver ui;
        auto form = open(ui);
        // The placeholder is the view's real text, so the form has to tell it from typed feedback;
        // a check for empty text alone would let it through.
        EXPECT_EQ(form->textView->text(), "欢迎反馈任何意见和问题!");
        if (c.text) {
            ASSERT_TRUE(ui.typeInto(form->textView, c.text));
        }
        if (*c.contact) {
            ASSERT_TRUE(ui.typeInto(form->textField, c.contact));
        }
        ASSERT_TRUE(ui.tapText("发送"));
        EXPECT_EQ(ui.toasts(), std::vector<std::string>{"内容和联系方式不能为空!"});
        // The refusal comes before anything is stored or sent.
        EXPECT_TRUE(storedRows().empty());
        EXPECT_TRUE(server().requests("/pm/send").empty());
        kit::Toast::hideAll();
    }
}

TEST_F(Feedback, TheFeedbackIsStoredSentAndMarkedByItsAnswer) {
    // The two replies are used up in this order: the first send is refused with a reason, the
    // second accepted.
    server().replyOnce("*", "/pm/send", CannedReply::json({{"state", 0}, {"reason", "发送太频繁"}}));
    server().replyOnce("*", "/pm/send", CannedReply::json({{"state", 1}, {"pm_id", "9"}}));
    UiDriver ui;
    auto form = open(ui);
    ASSERT_TRUE(ui.typeInto(form->textView, "按钮\"太小\\了"));
    // Typed separately, to show that the second input is appended and does not clear the text
    // again.
    ui.type("!");
    ASSERT_TRUE(ui.typeInto(form->textField, "qq: 12345"));
    EXPECT_EQ(form->textView->text(), "按钮\"太小\\了!");  // the placeholder went once

    // A refused send: the toast, the copy marked failed, the form kept.
    ASSERT_TRUE(ui.tapText("发送"));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !ui.toasts().empty(); }));
    ui.settle();
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"发送太频繁"});
    auto rows = storedRows();
    ASSERT_EQ(rows.size(), 1u);
    // sendState 2 marks a failed copy and 0 a sent one. The copy is an outgoing message ("s") to
    // the system account, already read, with quote and backslash stored as typed.
    EXPECT_EQ(rows[0]->sendState, 2);
    EXPECT_EQ(rows[0]->targetUserId, systemAccountUserId());
    EXPECT_EQ(rows[0]->sendOrReceive, "s");
    EXPECT_EQ(rows[0]->isRead, 1);
    EXPECT_EQ(rows[0]->content, "按钮\"太小\\了!");
    EXPECT_TRUE(top<FeedbackViewController>(ui));
    auto firstRequest = form->sendFeedBackReq;

    // Sent again: a second copy, the same request object, sent this time.
    kit::Toast::hideAll();
    // Nothing is typed again: the second send works from the text and contact that the form kept.
    ASSERT_TRUE(ui.tapText("发送"));
    // On success the form closes itself, so its disappearance is the signal to wait for.
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !top<FeedbackViewController>(ui); }));
    ui.settle();
    // The test still holds the form, so its request can be compared after the page has closed.
    EXPECT_EQ(form->sendFeedBackReq, firstRequest);
    rows = storedRows();
    ASSERT_EQ(rows.size(), 2u);
    // The second attempt does not touch the first row: the failed copy stays failed and the new
    // one is marked sent.
    EXPECT_EQ(rows[0]->sendState, 2);
    EXPECT_EQ(rows[1]->sendState, 0);
    EXPECT_TRUE(top<New_SettingViewController>(ui));  // the form closed

    auto sent = server().requests("/pm/send");
    ASSERT_EQ(sent.size(), 2u);
    const auto& r = sent[1];
    EXPECT_EQ(r.param("to_userid"), systemAccountUserId());
    EXPECT_EQ(r.param("from_userid"), kUserId);
    EXPECT_EQ(r.param("pm_content"), "按钮\"太小\\了!");
    EXPECT_EQ(r.param("pm_type"), "0");
    // The device report is JSON whatever the texts hold.
    auto report = nlohmann::json::parse(r.param("userinfo"), nullptr, false);
    ASSERT_TRUE(report.is_object()) << r.param("userinfo");
    EXPECT_EQ(report["Phone"], "qq: 12345");
    // The report carries this name, not the nickname that SetUp gave the user.
    EXPECT_EQ(report["UserNickName"], "Quvela小秘书");
}

TEST_F(Feedback, ATransportFailureMarksTheCopyFailedAndKeepsTheForm) {
    // The connection is dropped with no reply at all, so there is no reason text and the form
    // shows its own network message.
    server().replyOnce("*", "/pm/send", CannedReply::dropped());
    UiDriver ui;
    auto form = open(ui);
    ASSERT_TRUE(ui.typeInto(form->textView, "卡顿"));
    ASSERT_TRUE(ui.typeInto(form->textField, "13800000000"));
    ASSERT_TRUE(ui.tapText("发送"));
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !ui.toasts().empty(); }));
    ui.settle();
    EXPECT_EQ(ui.toasts(), std::vector<std::string>{"亲,网络异常,请重试"});
    // The progress display must be gone after a failure too, or it would stay over a form that can
    // still be used.
    EXPECT_FALSE(ui.hud());
    ASSERT_EQ(storedRows().size(), 1u);
    // Marked 2, the same as a send the server refused: a failed copy does not tell the two causes
    // apart.
    EXPECT_EQ(storedRows()[0]->sendState, 2);
    EXPECT_EQ(form->textView->text(), "卡顿");
}

}  // namespace
}  // namespace shelltest
