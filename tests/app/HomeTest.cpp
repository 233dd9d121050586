// The signed-in home: tab switches, the camera, the tab bar's class methods (also for the
// screens the developer scripts open) and the profile refresh at load.

#include <sstream>

#include "accounts/SettingViewController.h"
#include "capture/screens/New_CameraViewController.h"
#include "feeds/New_SquareViewController.h"
#include "feeds/VideoDetailViewController.h"
#include "platform/host/ScriptRunner.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/RootSwitch.h"
#include "social/MessageMainViewController.h"
#include "tests/app/AppFixture.h"
#include "tests/support/HeldReply.h"
#include "wallet/New_ListViewController.h"

namespace shelltest {
namespace {

using kit::test::UiDriver;

class Home : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        ServerRoles::update([&](ServerRoles& r) { r.configServer = server().baseUrl(); });
        server().reply("GET", "/get_profile", CannedReply::json({{"state", 1}, {"nickname", "小鹿"}}));
    }
    static bool isTopScreenOf(const kit::ViewControllerPtr& nav, const char* className) {
        auto n = std::dynamic_pointer_cast<kit::NavigationController>(nav);
        return n && n->topViewController() && n->topViewController()->className() == className;
    }
};

TEST_F(Home, EveryTabSwitchBuildsAFreshScreen) {
    auto home = makeHome();
    UiDriver ui(home);
    ASSERT_TRUE(isTopScreenOf(home->currentVc, "New_SquareViewController"));
    EXPECT_EQ(home->view()->subviews().back(), home->tabbar);

    struct Step {
        int tag;
        const char* screen;
    };
    const Step steps[] = {{101, "New_ListViewController"}, {103, "MessageMainViewController"},
                          {104, "SettingViewController"}, {100, "New_SquareViewController"},
                          {103, "MessageMainViewController"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.screen);
        std::weak_ptr<kit::NavigationController> before = home->currentVc;
        std::weak_ptr<kit::ViewController> beforeScreen = home->currentVc->topViewController();
        ASSERT_TRUE(ui.tapTag(s.tag));
        EXPECT_TRUE(isTopScreenOf(home->currentVc, s.screen));
        EXPECT_TRUE(home->currentVc->topViewController()->isVisible());
        EXPECT_TRUE(before.expired());  // the old tab and its stack are gone
        EXPECT_TRUE(beforeScreen.expired());
        EXPECT_EQ(home->childViewControllers().size(), 1u);
        EXPECT_EQ(home->view()->subviews().back(), home->tabbar);
        EXPECT_EQ(home->seletedButton->tag(), s.tag);
        for (auto& b : home->tabbarButtonArray) EXPECT_EQ(b->isSelected(), b->tag() == s.tag);
    }

    // The selected tab does nothing.
    auto current = home->currentVc;
    ASSERT_TRUE(ui.tapTag(103));
    EXPECT_EQ(home->currentVc, current);
}

TEST_F(Home, CameraIsPresentedAndTheTabStays) {
    auto home = makeHome();
    UiDriver ui(home);
    ASSERT_TRUE(ui.tapTag(101));
    auto tab = home->currentVc;
    ASSERT_TRUE(ui.tapTag(102));
    auto nav = std::dynamic_pointer_cast<kit::NavigationController>(home->presentedViewController());
    ASSERT_TRUE(nav);
    EXPECT_TRUE(std::dynamic_pointer_cast<New_CameraViewController>(nav->topViewController()));
    EXPECT_EQ(home->currentVc, tab);
    EXPECT_EQ(home->seletedButton->tag(), 101);
    EXPECT_FALSE(home->tabbarButtonArray[2]->isSelected());

    // Its close button closes it; the same tab screen is there again.
    ASSERT_TRUE(ui.tap(std::dynamic_pointer_cast<New_CameraViewController>(nav->topViewController())->closeButton));
    EXPECT_FALSE(home->presentedViewController());
    EXPECT_EQ(home->currentVc, tab);
    EXPECT_TRUE(tab->topViewController()->isVisible());
}

// The camera hides the status bar; once it is closed the tab under it shows it again,
// the square included (which asks for the status bar as it reappears).
TEST_F(Home, ClosingTheCameraGivesTheTabItsStatusBarBack) {
    auto home = makeHome();
    UiDriver ui(home);
    auto& app = kit::Application::shared();
    // The square, then the messages tab (the tab bar's own buttons: a tab's screen may use
    // the same tags).
    for (size_t tab : {0, 3}) {
        SCOPED_TRACE(tab);
        ASSERT_TRUE(ui.tap(home->tabbarButtonArray[tab]));
        EXPECT_FALSE(app.statusBarHidden);
        ASSERT_TRUE(ui.tap(home->tabbarButtonArray[2]));
        auto nav = std::dynamic_pointer_cast<kit::NavigationController>(home->presentedViewController());
        ASSERT_TRUE(nav);
        auto camera = std::dynamic_pointer_cast<New_CameraViewController>(nav->topViewController());
        ASSERT_TRUE(camera);
        EXPECT_TRUE(app.statusBarHidden);
        ASSERT_TRUE(ui.tap(camera->closeButton));
        EXPECT_FALSE(home->presentedViewController());
        EXPECT_FALSE(app.statusBarHidden) << "no status bar over the tab";
    }
}

TEST_F(Home, PushViewControllerSelectsAndRebuildsAnyTab) {
    auto home = makeHome();
    UiDriver ui(home);
    auto before = home->currentVc;
    New_HomeViewController::pushViewController(0);  // the tab on screen is rebuilt too
    ui.settle();
    EXPECT_NE(home->currentVc, before);
    EXPECT_TRUE(isTopScreenOf(home->currentVc, "New_SquareViewController"));
    New_HomeViewController::pushViewController(4);
    ui.settle();
    EXPECT_TRUE(isTopScreenOf(home->currentVc, "SettingViewController"));
    EXPECT_EQ(home->seletedButton->tag(), 104);
    EXPECT_FALSE(home->tabbarButtonArray[0]->isSelected());
}

TEST_F(Home, TabbarSlidesOnlyWhenItsStateChanges) {
    auto home = makeHome();
    UiDriver ui(home);
    auto bar = home->tabbar;
    const double shown = kit::Screen::height() - New_TabbarView::kHeight;
    ASSERT_EQ(bar->frame().origin.y, shown);

    New_HomeViewController::hiddenTabbarView(true);
    New_HomeViewController::hiddenTabbarView(true);  // during the slide
    ui.advance(0.3);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_EQ(bar->frame().origin.y, shown + 49);
    New_HomeViewController::hiddenTabbarView(true);  // already hidden
    ui.advance(0.3);
    EXPECT_EQ(bar->frame().origin.y, shown + 49);

    New_HomeViewController::hiddenTabbarView(false);
    EXPECT_FALSE(bar->isHidden());
    New_HomeViewController::hiddenTabbarView(false);
    ui.advance(0.3);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->frame().origin.y, shown);
    New_HomeViewController::hiddenTabbarView(false);  // already visible
    ui.advance(0.3);
    EXPECT_EQ(bar->frame().origin.y, shown);
}

TEST_F(Home, PushedScreensHideTheBarAndTabRootsBringItBack) {
    auto home = makeHome();
    UiDriver ui(home);
    auto detail = std::make_shared<VideoDetailViewController>();
    detail->initWithVideoId("v1");
    home->currentVc->pushViewController(detail, true);
    ui.settle();
    ui.advance(0.3);
    EXPECT_TRUE(home->tabbar->isHidden());
    home->currentVc->popViewControllerAnimated(true);
    ui.settle();
    ui.advance(0.3);
    EXPECT_FALSE(home->tabbar->isHidden());
    EXPECT_EQ(home->tabbar->frame().origin.y, kit::Screen::height() - New_TabbarView::kHeight);
}

// A developer script's `open` shows a screen as the roads push one: on the tab on screen,
// the tab bar slid away.
TEST_F(Home, ScriptsOpenScreensAsTheRoadsPushThem) {
    auto home = makeHome();
    UiDriver ui(home);
    std::ostringstream out, err;
    kit::host::ScriptHost where;
    where.settle = [&](double) {
        ui.settle();
        ui.advance(0.3);
        return kit::ClockWait::Result{};
    };
    kit::host::ScriptRunner runner(where, out, err);
    ASSERT_TRUE(runner.run(kit::host::parseScript("open RechargeViewController; settle", "walk", true))) << err.str();
    EXPECT_TRUE(isTopScreenOf(home->currentVc, "RechargeViewController"));
    EXPECT_TRUE(home->tabbar->isHidden());
}

TEST_F(Home, ClassMethodsDoNothingWithoutALiveHome) {
    {
        auto home = makeHome();
        UiDriver ui(home);
        EXPECT_EQ(New_HomeViewController::latestHome(), home);
    }
    EXPECT_FALSE(New_HomeViewController::latestHome());
    EXPECT_FALSE(New_HomeViewController::latestTabbar());
    New_HomeViewController::hiddenTabbarView(true);
    New_HomeViewController::pushViewController(3);
}

TEST_F(Home, ProfileRefreshAtLoadCopiesTheUserOrShowsWhyNot) {
    struct Case {
        CannedReply reply;
        std::string nickname;
        std::vector<std::string> toasts;
    };
    const Case cases[] = {
        {CannedReply::json({{"state", 1}, {"nickname", "新昵称"}, {"user_id", kUserId}}), "新昵称", {}},
        {CannedReply::json({{"state", 0}, {"reason", "资料读取失败"}}), "小鹿", {"资料读取失败"}},
        {CannedReply::json({{"state", 5005}}), "", {"亲,登录过期,请重新登录"}},  // login expired: said
        {CannedReply::text("oops", "text/plain", 500), "小鹿", {"亲,网络异常,请重试"}},
    };
    // The square under it has its list: the profile's failure is the only one to say.
    server().reply("GET", "/top_video",
                   CannedReply::json({{"state", 1}, {"video_list", json::array({{{"video_id", "v1"}}})}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.body);
        kit::Toast::hideAll();
        kit::RunLoop::main().advance(1801);  // an earlier answer in the response cache is stale
        storeSignedInUser();
        QvCurrentUserInfo::sharedInstance().loadUserInfo();
        server().clearRequests();
        server().replyOnce("GET", "/get_profile", c.reply);
        auto home = makeHome();
        UiDriver ui(home);
        ASSERT_TRUE(waitForRequest("/get_profile"));
        auto nickname = [] { return QvCurrentUserInfo::sharedInstance().quvelaNickname.value_or(""); };
        kit::test::runMainUntil([&] { return nickname() == c.nickname && ui.toasts() == c.toasts; });
        ui.runUntilIdle();
        EXPECT_EQ(nickname(), c.nickname);
        EXPECT_EQ(ui.toasts(), c.toasts);
    }
}

// A fresh home with the server away: the square's list and the home's profile refresh
// both fail with the network, and the failure is said once, by the square's empty view
// under its titles (no toast of the same words over it), whichever answer comes first.
TEST_F(Home, AFreshSquareWithTheServerAwaySaysTheFailureOnce) {
    for (bool listFirst : {true, false}) {
        SCOPED_TRACE(listFirst ? "the list fails first" : "the profile fails first");
        kit::Toast::hideAll();
        kit::RunLoop::main().advance(1801);
        server().clearRequests();
        kit::test::HeldReply list, profile;
        server().handle("GET", "/top_video", [list](const RecordedRequest&) { return list.wait(CannedReply::dropped()); });
        server().handle("GET", "/get_profile",
                        [profile](const RecordedRequest&) { return profile.wait(CannedReply::dropped()); });
        server().reply("GET", "/get_advertisement", CannedReply::dropped());
        auto home = makeHome();
        UiDriver ui(home);
        ASSERT_TRUE(kit::test::runMainUntil([&] { return list.arrived() == 1 && profile.arrived() == 1; }));
        auto square = std::dynamic_pointer_cast<New_SquareViewController>(home->currentVc->topViewController());
        ASSERT_TRUE(square);
        auto said = [&] {
            size_t n = 0;
            for (const auto& t : ui.toasts()) n += t == "亲,网络异常,请重试";
            return n + (ui.isVisible(ui.byText("亲,网络异常,请重试")) ? 1 : 0);
        };
        // Each answer let go in turn, and its failure handled while the other is still held.
        size_t held = 2;
        for (auto* reply : {listFirst ? &list : &profile, listFirst ? &profile : &list}) {
            reply->release();
            --held;
            ASSERT_TRUE(kit::test::runMainUntil([&] { return kit::RunLoop::main().activities() <= held; }))
                << kit::RunLoop::main().activitiesUnderWay().front();
            ui.runUntilIdle();
        }
        EXPECT_FALSE(square->currentList().flight.isLoading());
        EXPECT_TRUE(ui.toasts().empty());
        EXPECT_EQ(square->emptyView->noticeUl.lock()->text(), "亲,网络异常,请重试");
        EXPECT_TRUE(ui.isVisible(square->emptyView));
        EXPECT_EQ(said(), 1u);
        server().handle("GET", "/top_video", nullptr);
        server().handle("GET", "/get_profile", nullptr);
    }
}

}  // namespace
}  // namespace shelltest
