// The side menu (its rows, header and routes) and the older home (pages, badge, pollers,
// the sign-in popup, also when one of its grids finds the login expired).

#include "accounts/LoginViewController.h"
#include "accounts/SettingViewController.h"
#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "feeds/FocusListCollectionViewController.h"
#include "feeds/HotListCollectionViewController.h"
#include "feeds/NearbyListCollectionViewController.h"
#include "feeds/ReviewVideoViewController.h"
#include "platform/render/LayoutPicture.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toast.h"
#include "platform/ui/Screen.h"
#include "app/HomeViewController.h"
#include "app/MenuView.h"
#include "social/MessageMainViewController.h"
#include "social/QvMessageBadge.h"
#include "social/QvMessageService.h"
#include "social/QvVideoMessageService.h"
#include "tests/app/AppFixture.h"
#include "wallet/BuyVipViewController.h"

namespace shelltest {
namespace {

using kit::test::UiDriver;

// Drives the side menu and the older home through a UiDriver, with the fixture's local server
// answering. The helpers of Menus write the shared state that the screens read: signIn fills the
// current user and the request header, switches sets two config values. The tests call them before
// they build a menu or a home, then tap and read back rows, drawer, pages and popups. OlderHome
// inherits all this and adds open, which puts a HomeViewController at the bottom of a navigation
// stack.
class Menus : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ServerRoles::update([&](ServerRoles& r) {
            r.configServer = r.httpServer = r.pmServer = r.flipServer = server().baseUrl();
        });
        // State 1 is the success answer; a state of 5005, as the grid test sends, would end the
        // login just set up.
        server().reply("GET", "/get_profile", CannedReply::json({{"state", 1}}));
    }
    void TearDown() override {
        AppTest::TearDown();
    }
    static void signIn(const char* isVip, const char* intro) {
        auto& user = QvCurrentUserInfo::sharedInstance();
        user.quvelaUserId = kUserId;
        user.quvelaToken = "token-1";
        user.quvelaNickname = "小鹿";
        user.isVip = isVip;
        user.intro = intro;
        user.saveUserInfo();
        RequestService::reInitHeader();
    }
    // Both values are set on each call, so a case inherits nothing from the one before it.
    static void switches(bool review, bool rank) {
        QvConfigService::updateValues([&](QvConfigService::Values& v) {
            v.review_new_video = review;
            v.showRank = rank;
        });
    }
    static std::vector<std::string> titles() {
        std::vector<std::string> out;
        // An item with an empty title is listed by its type, so a row without text still takes its
        // place in the comparison.
        for (const auto& item : MenuView::defaultItems()) out.push_back(item.title.empty() ? item.type : item.title);
        return out;
    }
};

TEST_F(Menus, TheRowsFollowTheTwoSwitches) {
    struct Case {
        bool review, rank;
        std::vector<std::string> rows;
    };
    // All four combinations. The base has seven rows; review adds 审核视频 after 热门广场, rank adds 排行榜
    // after 消息中心, and both together give nine. The leading space in " VIP中心" belongs to the title,
    // and the route table below needs it too.
    const Case cases[] = {
        {false, false, {"userCenter", "editProfile", "热门广场", " VIP中心", "消息中心", "帐单中心", "系统设置"}},
        {false, true, {"userCenter", "editProfile", "热门广场", " VIP中心", "消息中心", "排行榜", "帐单中心", "系统设置"}},
        {true, false, {"userCenter", "editProfile", "热门广场", "审核视频", " VIP中心", "消息中心", "帐单中心", "系统设置"}},
        {true, true,
         {"userCenter", "editProfile", "热门广场", "审核视频", " VIP中心", "消息中心", "排行榜", "帐单中心", "系统设置"}},
    };
    for (const Case& c : cases) {
        // The trace reads "10" for review on and rank off.
        SCOPED_TRACE(std::to_string(c.review) + std::to_string(c.rank));
        switches(c.review, c.rank);
        EXPECT_EQ(titles(), c.rows);
    }
}

TEST_F(Menus, TheSignedInHomesMenuOpensItsScreens) {
    signIn("0", "");
    // Both switches are on, because the routes below tap the two optional rows as well.
    switches(true, true);
    auto home = makeHome();
    UiDriver ui(home);
    home->initLeftMenuView();
    ASSERT_TRUE(home->menuDrawer.menu);
    std::vector<std::string> clicked;
    // Collects the object text of each menuClick. The handler writes into a local vector, so the
    // observer is removed at the end of the test.
    kit::NotificationCenter::defaultCenter().addObserver(this, "menuClick", [&](const kit::Notification& n) {
        clicked.push_back(n.objectText());
    });

    New_HomeViewController::showSidebar();
    ui.settle();
    EXPECT_TRUE(home->menuDrawer.isOpen());
    EXPECT_EQ(home->menuDrawer.menu->frame().x(), 0);
    // Open means that the menu lies at x 0 and the current tab has moved right by 85% of the
    // screen's width: 340 points on a screen 400 wide.
    EXPECT_NEAR(home->currentVc->view()->frame().x(), kit::Screen::width() * 0.85, 0.01);
    // The header of a user without VIP, and the intro's stand-in text, readable on the
    // menu's light ground.
    EXPECT_TRUE(ui.isVisible(ui.byText("小鹿")));
    auto intro = std::dynamic_pointer_cast<kit::Label>(ui.byText(MenuView::kEmptyIntro));
    ASSERT_TRUE(intro);
    const kit::Color ground = home->menuDrawer.menu->backgroundColor();
    EXPECT_GE(kit::LayoutCheck::contrast(intro->textColor(), ground), 3.0) << "the intro reads on the menu";
    // Only findings of the kind Unreadable fail here; other layout findings are let through.
    for (const auto& finding : kit::render::checkLayout(ui.automation()))
        EXPECT_NE(finding.kind, kit::LayoutFinding::Kind::Unreadable) << finding.describe();
    // The screen comes up inside a navigation controller of its own, so the class is checked on
    // that controller's top screen. It is dismissed again so that the rows can be tapped.
    ASSERT_TRUE(ui.tapText("开通VIP"));
    auto presented = std::dynamic_pointer_cast<kit::NavigationController>(home->presentedViewController());
    ASSERT_TRUE(presented);
    EXPECT_TRUE(std::dynamic_pointer_cast<BuyVipViewController>(presented->topViewController()));
    home->dismissViewControllerAnimated(false);
    ui.settle();

    // Exactly one of the two class names is set in each entry, and it decides which branch of the
    // loop runs.
    struct Route {
        const char* row;
        const char* presentedClass;  // nullptr: a tab instead
        const char* tabClass;
    };
    const Route routes[] = {{"审核视频", "ReviewVideoViewController", nullptr},
                            {"系统设置", "SettingViewController", nullptr},
                            {" VIP中心", "VIPCenterViewController", nullptr},
                            {"帐单中心", "BillCenterViewController", nullptr},
                            {"排行榜", "RankViewController", nullptr},
                            {"消息中心", nullptr, "MessageMainViewController"}};
    // The drawer is not reopened between rows, so it has to stay open through each route. The
    // closing step after the loop depends on this too: showSidebar toggles, and would open a
    // drawer that had already closed.
    for (const Route& r : routes) {
        SCOPED_TRACE(r.row);
        ASSERT_TRUE(ui.tapText(r.row));
        if (r.presentedClass) {
            auto nav = std::dynamic_pointer_cast<kit::NavigationController>(home->presentedViewController());
            ASSERT_TRUE(nav);
            EXPECT_EQ(nav->topViewController()->className(), r.presentedClass);
            // The presented screen goes away before the next row is tapped; the tab route presents
            // nothing and needs no such step.
            home->dismissViewControllerAnimated(false);
            ui.settle();
        } else {
            EXPECT_EQ(home->currentVc->topViewController()->className(), r.tabClass);
        }
    }
    // One entry for each route, in the order of the table. The tap on 开通VIP added none, so that
    // button does not post menuClick.
    EXPECT_EQ(clicked, (std::vector<std::string>{"sign", "setting", "vip", "bill", "ranklist", "message"}));

    // Opening a second time closes it.
    New_HomeViewController::showSidebar();
    // Slightly longer than the drawer's own duration, so the slide is over before positions are
    // read.
    ui.advance(MenuDrawer::kDuration + 0.05);
    EXPECT_FALSE(home->menuDrawer.isOpen());
    EXPECT_TRUE(home->menuDrawer.buttonShade->isHidden());
    // Closed, the menu sits as far to the left as the tab had moved to the right: -340 on a screen
    // 400 wide.
    EXPECT_EQ(home->menuDrawer.menu->frame().x(), -kit::Screen::width() * 0.85);
    kit::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

TEST_F(Menus, AVipUserSeesTheMarkAndTheIntro) {
    signIn("1", "今天好开心");
    // The menu stands alone in an empty controller. With no home to fill it, its rows are set by
    // hand, and it takes VIP mark and intro from the shared user, hence signIn first.
    auto menu = MenuView::menuView();
    menu->setItems(MenuView::defaultItems());
    auto root = std::make_shared<kit::ViewController>();
    UiDriver ui(root);
    root->view()->addSubview(menu);
    ui.settle();
    EXPECT_TRUE(ui.isVisible(ui.byText("今天好开心")));
    EXPECT_TRUE(ui.byText("VIP"));
    EXPECT_FALSE(ui.byText("开通VIP"));
    // The count shows on the message row only.
    menu->setMessageCount(12);
    ui.settle();
    EXPECT_TRUE(ui.isVisible(ui.byText("12")));
}

class OlderHome : public Menus {
protected:
    // Whether the home comes up signed in depends on the shared user at this moment, so a test
    // that wants a login calls signIn before open.
    std::shared_ptr<HomeViewController> open(UiDriver& ui) {
        auto home = std::make_shared<HomeViewController>();
        home->init();
        ui.setRoot(kit::NavigationController::make(home));
        ui.settle();
        return home;
    }
};

TEST_F(OlderHome, SignedInItStartsOnTheHotPageWithThePollersRunning) {
    signIn("1", "x");
    UiDriver ui;
    auto home = open(ui);
    ui.settle();
    // Setting the count does not by itself change the label in this test; sendMessageCount makes
    // the home show it, and the text is awaited on the main loop.
    QvMessageBadge::setCount(QvMessageBadge::kVideoBadgeKey, 12);
    home->sendMessageCount();
    EXPECT_EQ(home->currentPage, 1);
    EXPECT_EQ(home->titleUl.lock()->text(), "热门广场");
    EXPECT_EQ(home->viewControllers.size(), 3u);
    EXPECT_TRUE(QvMessageService::sharedInstance()->isStarted);
    EXPECT_TRUE(QvVideoMessageService::sharedInstance()->isStarted);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return home->messageNumberView.lock()->text() == "12"; }));
    EXPECT_FALSE(home->messageNumberView.lock()->isHidden());

    // Page 3 and the page shown change nothing and count nothing.
    const size_t counted = kit::sdk::Analytics::events().size();
    // Three controllers make 0 to 2 the valid pages, so 3 is the first index out of range, while 1
    // is already on screen. The event count taken beforehand proves that neither call logged
    // anything.
    home->setCurrentPage(3);
    home->setCurrentPage(1);
    EXPECT_EQ(kit::sdk::Analytics::events().size(), counted);
    home->setCurrentPage(0, false);
    EXPECT_EQ(home->titleUl.lock()->text(), "我的关注");
    EXPECT_EQ(kit::sdk::Analytics::events().back().eventId, "quvela_my_follow_count");

    // No unread messages: the badge hides.
    QvMessageBadge::setCount(QvMessageBadge::kVideoBadgeKey, 0);
    home->sendMessageCount();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return home->messageNumberView.lock()->isHidden(); }));
}

TEST_F(OlderHome, SignedOutTheMenuButtonOffersTheSignIn) {
    UiDriver ui;
    // No signIn came before, so the home opens signed out: no message poller, no camera button,
    // and the menu button leads to the popup instead of the drawer.
    auto home = open(ui);
    EXPECT_FALSE(QvMessageService::sharedInstance()->isStarted);
    EXPECT_TRUE(home->cameraBt.lock()->isHidden());
    ASSERT_TRUE(ui.tap(home->leftMenuBt.lock()));
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(home->popupViewController()));
    EXPECT_FALSE(home->menuDrawer.isOpen());
}

// The popup rises by 50 points over a phone's keyboard; none is drawn in a window, where
// it stays where it is.
TEST_F(OlderHome, ThePopupRisesOnlyOverAKeyboardThatTakesRoom) {
    for (bool phone : {false, true}) {
        SCOPED_TRACE(phone ? "a phone's keyboard" : "no keyboard drawn");
        kit::Keyboard::shared().setPhoneKeyboard(phone);
        UiDriver ui;
        auto home = open(ui);
        ASSERT_TRUE(ui.tap(home->leftMenuBt.lock()));
        ui.settle();
        // The popup must be the very object the home keeps in loginVc, since its button and view
        // are reached through that pointer.
        ASSERT_TRUE(home->loginVc && home->popupViewController() == home->loginVc);
        auto popup = home->loginVc->view();
        ASSERT_TRUE(ui.tap(home->loginVc->accountBt.lock()));  // the password panel
        ui.settle();
        // Measured after the password panel is up, so this is the resting place. The bounds are
        // converted out of the popup's own coordinates, as they would not change when it moves.
        const kit::Rect before = popup->convertRectTo(popup->bounds(), nullptr);
        auto fields = popup->findAll([](const kit::View& v) { return dynamic_cast<const kit::TextField*>(&v) != nullptr; });
        ASSERT_FALSE(fields.empty());
        ASSERT_TRUE(ui.tap(fields.front()));
        ui.advance(1.5);
        // With a phone's keyboard a popup at y 200 has to stand at 150, otherwise still at 200; x
        // and size stay the same.
        EXPECT_EQ(popup->convertRectTo(popup->bounds(), nullptr), before.offsetBy(0, phone ? -50 : 0));
        fields.front()->resignFirstResponder();
        ui.advance(1.5);
        // Giving up the focus must bring back the exact starting rectangle, with no offset left
        // over.
        EXPECT_EQ(popup->convertRectTo(popup->bounds(), nullptr), before);
    }
}

TEST_F(OlderHome, AGridThatFindsTheLoginExpiredLocksTheHomeAndOffersTheSignIn) {
    // One grid per case: its page, the request it makes, and a loader that casts to the concrete
    // class to reach loadVideoList.
    struct Case {
        long page;
        const char* path;
        std::function<void(const kit::ViewControllerPtr&)> load;
    };
    const Case cases[] = {
        {0, "/my_follow_user_video_list",
         [](const kit::ViewControllerPtr& g) {
             std::dynamic_pointer_cast<FocusListCollectionViewController>(g)->loadVideoList();
         }},
        {1, "/top_video",
         [](const kit::ViewControllerPtr& g) {
             std::dynamic_pointer_cast<HotListCollectionViewController>(g)->loadVideoList();
         }},
        {2, "/same_city_videos",
         [](const kit::ViewControllerPtr& g) {
             std::dynamic_pointer_cast<NearbyListCollectionViewController>(g)->loadVideoList();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // All three paths are reset to success each round, because the round before left its own
        // path answering 5005, which would end the new login too early.
        for (const Case& each : cases)
            server().reply("GET", each.path, CannedReply::json({{"state", 1}, {"video_list", json::array()}}));
        // The round before ended signed out, so the user is signed in afresh.
        signIn("0", "x");
        UiDriver ui;
        auto home = open(ui);
        home->setCurrentPage(c.page, false);
        ui.settle();
        // The grids' first pages are in: a grid asks for one page at a time.
        ASSERT_TRUE(kit::test::runMainUntilQuiescent());
        // Still signed in and without a popup: what follows is then the result of the one load
        // below.
        ASSERT_TRUE(home->isLogined);
        ASSERT_FALSE(home->popupViewController());
        // The server ends the session.
        server().reply("GET", c.path, CannedReply::json({{"state", 5005}, {"reason", "登录过期"}}));
        c.load(home->viewControllers[size_t(c.page)]);
        ASSERT_TRUE(kit::test::runMainUntil([&] { return home->popupViewController() != nullptr; }));
        ui.settle();
        EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(home->popupViewController()));
        EXPECT_FALSE(home->isLogined);
        // Cases 0 and 2 were on another page, so for them this shows that the home moved back to
        // page 1.
        EXPECT_EQ(home->currentPage, 1) << "signed out, the hot page only";
        EXPECT_TRUE(home->cameraBt.lock()->isHidden());
        // The grid told the failure in a toast, readable above the sign-in popup (and, for
        // another page than the hot one, though its page slid away).
        auto made = kit::Toast::visibleToasts();
        ASSERT_FALSE(made.empty());
        // The toast has its own wording; the reason text from the server's reply is not what is
        // shown.
        EXPECT_EQ(made.back()->text(), "亲,登录过期,请重新登录");
        EXPECT_EQ(ui.toasts(), std::vector<std::string>{"亲,登录过期,请重新登录"});
        home->dismissPopupViewController(kit::PopupAnimation::SlideFromBottom);
        ui.settle();
        kit::Toast::hideAll();  // the next case's window shows its own
    }
}

}  // namespace
}  // namespace shelltest
