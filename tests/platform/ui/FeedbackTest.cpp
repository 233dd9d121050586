// Toasts, progress HUDs, alerts, action sheets and badges.

#include <gtest/gtest.h>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BadgeView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenBound.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toast.h"
#include "tests/platform/ui/UiFixtures.h"

namespace kit {
namespace {

class Feedback : public test::ScreenTest<> {};

using Texts = std::vector<std::string>;

TEST_F(Feedback, ToastShowsThreeSecondsAtTheBottomInTheHouseStyle) {
    auto t = Toast::makeToast(root, "亲,网络异常,请重试");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ui->toasts(), Texts{"亲,网络异常,请重试"});
    EXPECT_EQ(t->backgroundColor(), Color::hex("2b2138", 0.7));
    EXPECT_GT(t->layer().cornerRadius, 0);
    EXPECT_EQ(t->label()->font().family, "FZLTHJW--GB1-0");
    EXPECT_NEAR(t->frame().maxY(), root->bounds().maxY() - Toast::kPadding, 1e-9);
    EXPECT_NEAR(t->frame().midX(), root->bounds().midX(), 1e-9);
    ui->advance(2.9);
    EXPECT_EQ(ui->toasts().size(), 1u);
    ui->advance(0.2);
    EXPECT_TRUE(ui->toasts().empty());
    EXPECT_EQ(t->superview(), nullptr);
}

TEST_F(Feedback, TheSameTextIsNotShownTwiceWhileOnScreen) {
    ASSERT_NE(Toast::makeToast(root, "关注成功"), nullptr);
    ui->advance(1);
    EXPECT_EQ(Toast::makeToast(root, "关注成功"), nullptr);
    EXPECT_NE(Toast::makeToast(root, "取消成功"), nullptr);  // another text is shown
    EXPECT_EQ(ui->toasts(), (Texts{"关注成功", "取消成功"}));
    ui->advance(2.1);  // the first has gone, the second stays to 4 s
    EXPECT_EQ(ui->toasts(), Texts{"取消成功"});
    EXPECT_NE(Toast::makeToast(root, "关注成功"), nullptr);  // gone, so it may come again
}

TEST_F(Feedback, ToastWithNothingToShowShowsNothingAndNeverTakesTouches) {
    EXPECT_EQ(Toast::makeToast(root, ""), nullptr);
    EXPECT_EQ(Toast::makeToast(nullptr, "x"), nullptr);
    int taps = 0;
    auto b = Button::make(ButtonType::Custom, root->bounds());
    b->addAction([&](Control&) { ++taps; }, ControlEvent::TouchUpInside);
    root->addSubview(b);
    auto t = Toast::makeToast(root, "上传成功");
    ui->tapAt(t->frame().center());
    EXPECT_EQ(taps, 1);
}

// A page that runs under a bar and past the window's foot, as a tab's page does under the
// tab bar, with a popup over it: its toast is the window's top layer, inside the window,
// over the popup and clear of the bar.
TEST_F(Feedback, AToastIsReadableAboveBarsAndPopupsInsideTheWindow) {
    const Rect shown = root->bounds();
    auto page = View::create({0, 0, shown.width(), shown.height() + 120});
    root->addSubview(page);
    auto bar = View::create({0, shown.height() - 49, shown.width(), 49});
    bar->setBackgroundColor(Color::white());
    root->addSubview(bar);
    auto popup = View::create({0, shown.height() - 200, shown.width(), 200});
    popup->setBackgroundColor(Color::white());
    popup->setModalLayer(true);
    root->addSubview(popup);

    auto t = Toast::makeToast(page, "亲,登录过期,请重新登录");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->superview(), ui->window());
    EXPECT_EQ(ui->window()->subviews().back(), t) << "nothing lies over the toast";
    const Rect at = t->convertRectTo(t->bounds(), nullptr);
    EXPECT_TRUE(ui->window()->bounds().contains(at)) << "inside the window";
    EXPECT_NEAR(at.maxY(), bar->frame().minY() - Toast::kPadding, 1e-9) << "above the bar along the foot";
    EXPECT_EQ(ui->toasts(), Texts{"亲,登录过期,请重新登录"});
    ui->advance(3.1);
    EXPECT_TRUE(ui->toasts().empty());
}

// A toast at the foot of a screen sits above the buttons, fields and strips of choices
// there that lie under it, the captions it would lie on, and a bar along the foot, also
// when they are the screen's own views; rows of a list scroll by, a button beside the
// toast's columns leaves it at the foot, and a presented screen's toast minds only that
// screen.
TEST_F(Feedback, AToastStaysClearOfTheControlsAlongTheFoot) {
    const Rect shown = root->bounds();
    const double w = shown.width(), h = shown.height();
    auto button = [](const Rect& frame) { return Button::make(ButtonType::Custom, frame); };
    struct Case {
        std::string name;
        std::function<std::vector<ViewPtr>(View&)> build;  // the views the toast must not cover
        double foot;                                         // where the toast's box must end, at the latest
    };
    const std::vector<Case> cases{
        {"a bar of buttons", [&](View& v) {
             auto bar = View::create({0, h - 50, w, 50});
             auto follow = button({w / 2 - 140, 8, 130, 34});
             auto greet = button({w / 2 + 10, 8, 130, 34});
             bar->addSubview(follow);
             bar->addSubview(greet);
             v.addSubview(bar);
             return std::vector<ViewPtr>{follow, greet};
         }, h - 50},
        {"a field with a button", [&](View& v) {
             auto field = View::create<TextField>({46, h - 42, w - 150, 34});
             auto send = button({w - 60, h - 41, 52, 32});
             v.addSubview(field);
             v.addSubview(send);
             return std::vector<ViewPtr>{field, send};
         }, h - 42},
        {"a record button under a strip of choices", [&](View& v) {
             auto record = button({w / 2 - 40, h - 96, 80, 80});
             auto strip = ScrollView::make({0, h - 200, w, 87});
             strip->setContentSize({2 * w, 87});
             strip->addSubview(button({5, 0, 70, 82}));
             v.addSubview(strip);
             v.addSubview(record);
             return std::vector<ViewPtr>{strip, record};
         }, h - 200},
        {"a record button with its caption above", [&](View& v) {
             auto record = button({w / 2 - 40, h - 110, 80, 80});
             auto caption = Label::make("视频", Font::system(14));
             caption->setFrame({0, h - 140, w, 20});
             v.addSubview(caption);
             v.addSubview(record);
             return std::vector<ViewPtr>{caption, record};
         }, h - 140},
        {"a button beside the toast", [&](View& v) {
             v.addSubview(button({4, h - 50, 40, 40}));
             return std::vector<ViewPtr>{};
         }, h},
        {"rows of a list", [&](View& v) {
             auto list = ScrollView::make({0, h - 150, w, 150});
             list->setContentSize({w, 1000});
             list->addSubview(button({0, 100, w, 50}));
             v.addSubview(list);
             return std::vector<ViewPtr>{};
         }, h},
        {"an empty list", [&](View& v) {
             v.addSubview(ScrollView::make({0, h - 150, w, 150}));
             return std::vector<ViewPtr>{};
         }, h},
        // (last: the bar stays under the screens that follow)
        {"a bar of the screen under a presented one", [&](View& v) {
             v.setModalLayer(true);
             v.superview()->insertSubview(View::create({0, h - 50, w, 50}), 0);
             return std::vector<ViewPtr>{};
         }, h},
    };
    for (const auto& c : cases) {
        auto page = View::create(shown);
        root->addSubview(page);
        const auto controls = c.build(*page);
        auto t = Toast::makeToast(page, "举报成功");
        ASSERT_NE(t, nullptr) << c.name;
        const Rect at = t->convertRectTo(t->bounds(), nullptr);
        EXPECT_NEAR(at.maxY(), c.foot - Toast::kPadding, 1e-9) << c.name;
        for (const auto& control : controls)
            EXPECT_FALSE(at.intersects(control->convertRectTo(control->bounds(), nullptr))) << c.name;
        Toast::hideAll();
        page->removeFromSuperview();
    }
}

// A toast belongs to the screen it was shown over. Screens in tabs and navigation stacks,
// each with a button that does what the case does, worked through taps: the toast of the
// screen that is covered (another pushed or presented over it, whatever the presentation's
// style, or another tab chosen) or left (popped, dismissed) goes at once and does not come
// back with the screen; a popup over the screen leaves it in sight, and so does a pop
// under a toast that the navigation controller itself shows.
class ToastOfAScreen : public test::UiTest {
protected:
    struct Page {
        std::shared_ptr<ViewController> vc = std::make_shared<ViewController>();
        // A button along the screen's top that does `act` when tapped.
        void onTap(const std::string& title, std::function<void()> act) {
            auto b = Button::make(ButtonType::System, {20, 80 + 50.0 * buttons++, 200, 40});
            b->setTitle(title);
            b->addAction([act = std::move(act)](Control&) { act(); }, ControlEvent::TouchUpInside);
            vc->view()->addSubview(b);
        }
        int buttons = 0;
    };
    static std::shared_ptr<ViewController> plain(const std::string& title) {
        auto vc = std::make_shared<ViewController>();
        vc->title = title;
        vc->view()->setBackgroundColor(Color::white());
        return vc;
    }
};

TEST_F(ToastOfAScreen, GoesWhenItsScreenIsCoveredOrLeftAndStaysUnderAPopup) {
    struct Case {
        const char* name;
        // What the button does; `page` is the screen that shows the toast, `nav` its stack.
        std::function<void(const std::shared_ptr<ViewController>& page, const NavigationControllerPtr& nav)> act;
        bool stays;
        // What brings the first screen back (none: nothing).
        std::function<void(const std::shared_ptr<ViewController>& page, const NavigationControllerPtr& nav)> back;
    };
    const std::vector<Case> cases{
        {"a screen pushed over it", [](auto&, auto& nav) { nav->pushViewController(plain("注册"), true); }, false,
         [](auto&, auto& nav) { nav->popViewControllerAnimated(true); }},
        {"a screen presented over it, full screen",
         [](auto& page, auto&) { page->presentViewController(plain("VIP"), true); }, false,
         [](auto& page, auto&) { page->dismissViewControllerAnimated(true); }},
        {"a screen presented over it, over full screen",
         [](auto& page, auto&) {
             auto over = plain("分享");
             over->view()->setBackgroundColor(Color::black().withAlpha(0.3));
             over->modalPresentationStyle = ModalPresentationStyle::OverFullScreen;
             page->presentViewController(over, true);
         },
         false, [](auto& page, auto&) { page->dismissViewControllerAnimated(true); }},
        {"another tab chosen", [](auto& page, auto&) { page->tabBarController()->tapTab(1); }, false,
         [](auto& page, auto&) { page->tabBarController()->tapTab(0); }},
        {"popped", [](auto&, auto& nav) { nav->popViewControllerAnimated(true); }, false, nullptr},
        {"a popup over it",
         [](auto& page, auto&) {
             auto popup = plain("弹窗");
             popup->view()->setFrame({0, 0, 375, 200});
             page->presentPopupViewController(popup, PopupAnimation::SlideFromBottom);
         },
         true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page base, page;
        auto nav = NavigationController::make(base.vc);
        auto tabs = std::make_shared<TabBarController>();
        tabs->setViewControllers({nav, plain("消息")});
        test::UiDriver ui(tabs);
        nav->pushViewController(page.vc, false);
        ui.settle();
        std::shared_ptr<Toast> toast;
        page.onTap("登录", [&] { toast = Toast::makeToast(page.vc->view(), "您取消了登录操作"); });
        page.onTap("下一步", [&] { c.act(page.vc, nav); });
        ASSERT_TRUE(ui.tapText("登录"));
        ASSERT_EQ(ui.toasts(), Texts{"您取消了登录操作"});
        ASSERT_TRUE(ui.tapText("下一步"));
        ui.advance(0.5);  // well inside the toast's three seconds
        if (c.stays) {
            EXPECT_EQ(ui.toasts(), Texts{"您取消了登录操作"});
            continue;
        }
        EXPECT_TRUE(ui.toasts().empty());
        EXPECT_FALSE(toast->isShowing());
        if (!c.back) continue;
        c.back(page.vc, nav);
        ui.settle();
        EXPECT_EQ(ui.visibleController(), page.vc);
        EXPECT_TRUE(ui.toasts().empty()) << "it does not come back with its screen";
        // The screen may say the same again.
        ASSERT_TRUE(ui.tapText("登录"));
        EXPECT_EQ(ui.toasts(), Texts{"您取消了登录操作"});
    }
}

// A toast the navigation controller shows (a screen that says something as it leaves)
// stays while its screens are popped; a screen under a presentation that still shows
// through says its toast under what covers it, and the screen on top may say the same.
TEST_F(ToastOfAScreen, ANavigationsToastOutlivesAPopAndACoveredScreenSaysItsOwnUnderTheCover) {
    auto base = plain("账户"), page = plain("绑定手机");
    auto nav = NavigationController::make(base);
    test::UiDriver ui(nav);
    nav->pushViewController(page, false);
    ui.settle();
    ASSERT_NE(Toast::makeToast(nav->view(), "绑定成功"), nullptr);
    nav->popViewControllerAnimated(true);
    ui.settle();
    EXPECT_EQ(ui.toasts(), Texts{"绑定成功"});
    ui.advance(3.1);

    auto over = plain("分享");
    over->view()->setBackgroundColor(Color::clear());
    over->modalPresentationStyle = ModalPresentationStyle::OverFullScreen;
    base->presentViewController(over, true);
    ui.settle();
    auto under = Toast::makeToast(base->view(), "亲,网络异常,请重试");
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(under->superview(), base->view()) << "held in the covered screen, under the presented one";
    auto top = Toast::makeToast(over->view(), "亲,网络异常,请重试");
    ASSERT_NE(top, nullptr) << "the screen on top says it too";
    EXPECT_EQ(top->superview(), ui.window());
    EXPECT_EQ(ui.toasts(), Texts{"亲,网络异常,请重试"});
    EXPECT_EQ(Toast::visibleToasts().size(), 2u);
    over->dismissViewControllerAnimated(true);
    ui.settle();
    EXPECT_FALSE(top->isShowing()) << "gone with its screen";
    EXPECT_EQ(ui.toasts(), Texts{"亲,网络异常,请重试"}) << "the screen come back shows its own";
}

// A word a screen says as it closes itself is for the screen the user comes back to: by
// every way a screen closes (popped, to the root too, dismissed whatever the style, its
// popup closed) and whether the word comes before the closing, after it, or the closing
// a turn or a second later, the toast goes on over the screen beneath for the rest of its
// three seconds, and belongs to that screen from then on (a screen pushed over it takes
// it away). Once the user has touched the screen between the word and the closing, the
// word was not said as it closed: it goes with its screen.
TEST_F(ToastOfAScreen, AWordSaidAsAScreenClosesGoesOnOverTheScreenBeneath) {
    using Ptr = std::shared_ptr<ViewController>;
    struct Built {
        Ptr beneath;  // the screen the user comes back to
        Ptr closing;  // the screen that says the word and closes
    };
    struct Case {
        const char* name;
        // Lays the screens out under `nav` (whose root is `base`) and gives the two.
        std::function<Built(const Ptr& base, const NavigationControllerPtr& nav, Page& closing)> build;
        // Closes `closing` (the word said before, after or in between as `sayAt` tells).
        std::function<void(const Built& b, const NavigationControllerPtr& nav)> close;
        enum { Before, After, Touch } sayAt = Before;
        double delay = 0;  // of the closing after the tap, on the clock (-1: the next turn)
    };
    auto pushed = [](const Ptr&, const NavigationControllerPtr& nav, Page& closing) {
        nav->pushViewController(closing.vc, false);
        return Built{nav->viewControllers().front(), closing.vc};
    };
    auto pop = [](const Built&, const NavigationControllerPtr& nav) { nav->popViewControllerAnimated(true); };
    auto presented = [](ModalPresentationStyle style) {
        return [style](const Ptr& base, const NavigationControllerPtr&, Page& closing) {
            auto nav = NavigationController::make(closing.vc);
            nav->modalPresentationStyle = style;
            if (style != ModalPresentationStyle::FullScreen) closing.vc->view()->setBackgroundColor(Color::white());
            base->presentViewController(nav, false);
            return Built{base, closing.vc};
        };
    };
    auto dismiss = [](const Built& b, const NavigationControllerPtr&) { b.closing->dismissViewControllerAnimated(true); };
    const std::vector<Case> cases{
        {"popped, the word first", pushed, pop},
        {"popped, the word after", pushed, pop, Case::After},
        {"popped on the next turn", pushed, pop, Case::Before, -1},
        {"popped a second later", pushed, pop, Case::Before, 1.0},
        {"popped to the root",
         [](const Ptr& base, const NavigationControllerPtr& nav, Page& closing) {
             nav->pushViewController(plain("中间"), false);
             nav->pushViewController(closing.vc, false);
             return Built{base, closing.vc};
         },
         [](const Built&, const NavigationControllerPtr& nav) { nav->popToRootViewControllerAnimated(true); }},
        {"dismissed, full screen", presented(ModalPresentationStyle::FullScreen), dismiss},
        {"dismissed, over full screen", presented(ModalPresentationStyle::OverFullScreen), dismiss},
        {"a popup closed",
         [](const Ptr& base, const NavigationControllerPtr&, Page& closing) {
             closing.vc->view()->setFrame({0, 0, 375, 300});
             closing.vc->view()->setBackgroundColor(Color::white());
             base->presentPopupViewController(closing.vc, PopupAnimation::SlideFromBottom);
             return Built{base, closing.vc};
         },
         [](const Built& b, const NavigationControllerPtr&) {
             b.beneath->dismissPopupViewController(PopupAnimation::SlideFromBottom);
         }},
        {"popped after a touch", pushed, pop, Case::Touch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page base, closing;
        base.vc->title = "账户";
        base.vc->view()->setBackgroundColor(Color::white());
        auto nav = NavigationController::make(base.vc);
        auto tabs = std::make_shared<TabBarController>();
        tabs->setViewControllers({nav, plain("消息")});
        test::UiDriver ui(tabs);
        const Built b = c.build(base.vc, nav, closing);
        ui.settle();
        auto say = [&] { Toast::makeToast(closing.vc->view(), "绑定成功"); };
        auto close = [&] { c.close(b, nav); };
        closing.onTap("完成", [&] {
            if (c.sayAt != Case::After) say();
            if (c.sayAt == Case::Touch) return;
            if (c.delay < 0) return dispatch::main().async(close);
            if (c.delay > 0) return void(dispatch::main().after(c.delay, close));
            close();
            if (c.sayAt == Case::After) say();
        });
        closing.onTap("返回", close);
        ASSERT_TRUE(ui.tapText("完成"));
        if (c.sayAt == Case::Touch) {
            ASSERT_TRUE(ui.tapText("返回"));
        }
        if (c.delay > 0) ui.advance(c.delay);
        ui.settle();
        EXPECT_EQ(ui.visibleController(), b.beneath);
        if (c.sayAt == Case::Touch) {
            EXPECT_TRUE(ui.toasts().empty()) << "gone with its screen";
            continue;
        }
        ASSERT_EQ(ui.toasts(), Texts{"绑定成功"}) << "over the screen beneath";
        auto toast = Toast::visibleToasts().front();
        EXPECT_EQ(toast->superview(), ui.window());
        const Rect area = b.beneath->view()->convertRectTo(b.beneath->view()->bounds(), nullptr);
        EXPECT_TRUE(area.contains(toast->frame())) << "laid out over the screen beneath";
        ui.advance(Toast::kDuration - 1.5 - std::max(c.delay, 0.0));
        EXPECT_EQ(ui.toasts(), Texts{"绑定成功"}) << "for the rest of its time";
        // It belongs to the screen beneath now: a screen pushed over that one takes it away.
        nav->pushViewController(plain("注册"), true);
        ui.advance(0.1);
        EXPECT_TRUE(ui.toasts().empty());
        ui.settle();
    }
}

// A word is said once, by what is in sight: a label of a screen covered by another (pushed
// over it, while the push runs and after, or presented over it whatever the style) does
// not say the top screen's failure for it, nor does its empty view coming to say the same
// take the top screen's toast away; a label of the screen on top does.
TEST_F(ToastOfAScreen, OnlyWhatIsInSightSaysAWordAlready) {
    const std::string failed = "亲,网络异常,请重试";
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<ViewController>& base, const NavigationControllerPtr& nav,
                           const std::shared_ptr<ViewController>& top)>
            cover;
        bool settled;  // the toast said once the cover is in place, else while it comes
    };
    auto present = [](ModalPresentationStyle style) {
        return [style](const auto& base, const auto&, const auto& top) {
            top->modalPresentationStyle = style;
            base->navigationController()->presentViewController(top, true);
        };
    };
    auto push = [](const auto&, const auto& nav, const auto& top) { nav->pushViewController(top, true); };
    const std::vector<Case> cases{
        {"pushed over it, while the push runs", push, false},
        {"pushed over it", push, true},
        {"presented over it, full screen", present(ModalPresentationStyle::FullScreen), true},
        {"presented over it, over full screen", present(ModalPresentationStyle::OverFullScreen), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto base = plain("广场");
        auto notice = Label::make(failed, Font::system(14));
        notice->setFrame({20, 300, 335, 20});
        base->view()->addSubview(notice);  // the failed square's empty view
        auto nav = NavigationController::make(base);
        test::UiDriver ui(nav);
        ui.settle();
        ASSERT_EQ(Toast::makeToast(base->view(), failed), nullptr) << "the screen in sight says it already";
        auto top = plain("排行榜单");
        c.cover(base, nav, top);
        if (c.settled) ui.settle();
        ASSERT_NE(Toast::makeToast(top->view(), failed), nullptr);
        ui.settle();
        EXPECT_EQ(ui.toasts(), Texts{failed});
        Toast::saidInView(notice);  // the covered screen's notice says it again
        EXPECT_EQ(ui.toasts(), Texts{failed});
        Toast::hideAll();
    }
}

// A word that waits until it can be seen (screen_bound::showAlert): an alert said for a
// screen that is covered (a screen pushed over it, a page presented over it whatever the
// style, another tab chosen) shows once the screen is on top again, and one up when the
// cover comes steps out of sight until then; said for a screen that has closed, it shows
// over the screen the user comes back to; said for the application while it is away (an
// outside app in front), it shows once the application is active again. Never lost, said
// once.
TEST_F(ToastOfAScreen, AnAlertWaitsUntilItsScreenIsInSight) {
    using Ptr = std::shared_ptr<ViewController>;
    using Tabs = std::shared_ptr<TabBarController>;
    struct Case {
        const char* name;
        // Covers the page (or closes it, or sends the application away); gives what brings
        // the user back (none: the user is back already).
        std::function<std::function<void()>(const Ptr& page, const NavigationControllerPtr& nav, const Tabs& tabs)>
            cover;
        bool alertFirst = false;      // up before the cover comes
        bool forApplication = false;  // said for no screen
    };
    auto presented = [](ModalPresentationStyle style) {
        return [style](const Ptr& page, const NavigationControllerPtr&, const Tabs&) -> std::function<void()> {
            auto outside = plain("Stand-in: share");
            outside->modalPresentationStyle = style;
            page->presentViewController(outside, true);
            return [page] { page->dismissViewControllerAnimated(true); };
        };
    };
    auto pushed = [](const Ptr&, const NavigationControllerPtr& nav, const Tabs&) -> std::function<void()> {
        nav->pushViewController(plain("注册"), true);
        return [nav] { nav->popViewControllerAnimated(true); };
    };
    auto tabbed = [](const Ptr&, const NavigationControllerPtr&, const Tabs& tabs) -> std::function<void()> {
        tabs->tapTab(1);
        return [tabs] { tabs->tapTab(0); };
    };
    auto away = [](const Ptr&, const NavigationControllerPtr&, const Tabs&) -> std::function<void()> {
        NotificationCenter::defaultCenter().post(UIApplicationWillResignActiveNotification);
        return [] { NotificationCenter::defaultCenter().post(UIApplicationDidBecomeActiveNotification); };
    };
    const std::vector<Case> cases{
        {"a screen pushed over it", pushed},
        {"a page presented over it, full screen", presented(ModalPresentationStyle::FullScreen)},
        {"a page presented over it, over full screen", presented(ModalPresentationStyle::OverFullScreen)},
        {"another tab chosen", tabbed},
        {"a page presented over it once it is up", presented(ModalPresentationStyle::FullScreen), true},
        {"a page presented over full screen once it is up", presented(ModalPresentationStyle::OverFullScreen), true},
        {"a screen pushed over it once it is up", pushed, true},
        {"closed before it could be said",
         [](const Ptr&, const NavigationControllerPtr& nav, const Tabs&) -> std::function<void()> {
             nav->popViewControllerAnimated(true);
             return nullptr;
         }},
        {"the application away", away, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto base = plain("账户"), page = plain("个人Quvela");
        auto nav = NavigationController::make(base);
        auto tabs = std::make_shared<TabBarController>();
        tabs->setViewControllers({nav, plain("消息")});
        test::UiDriver ui(tabs);
        nav->pushViewController(page, false);
        ui.settle();
        auto alert = AlertView::make("温馨提示:", "正在处理视频中，请稍后返回查看", {}, std::string("确定"));
        auto say = [&] { screen_bound::showAlert(alert, c.forApplication ? nullptr : page->view()); };
        if (c.alertFirst) {
            say();
            ASSERT_EQ(ui.alert(), alert) << "at once: its screen is in sight";
        }
        auto back = c.cover(page, nav, tabs);
        ui.settle();
        if (!c.alertFirst) say();
        ui.settle();
        if (back) {
            EXPECT_FALSE(ui.alert()) << "nothing over what covers its screen";
            back();
            ui.settle();
            EXPECT_EQ(ui.visibleController(), page);
        } else {
            EXPECT_EQ(ui.visibleController(), base);
        }
        ASSERT_EQ(ui.alert(), alert) << "once the user sees its screen";
        EXPECT_EQ(alert->superview(), ui.window());
        ASSERT_TRUE(ui.answerAlert("确定"));
        ui.settle();
        if (back) {
            c.cover(page, nav, tabs);
            ui.settle();
            back();
            ui.settle();
        }
        EXPECT_FALSE(ui.alert()) << "said once";
        EXPECT_TRUE(AlertView::visibleAlerts().empty());
    }
}

TEST_F(Feedback, HudsStackAndHideTopFirst) {
    auto first = ProgressHUD::showHUDAddedTo(root, true);
    first->setLabelText("加载视频中...");
    auto second = ProgressHUD::showHUDAddedTo(root, true);
    EXPECT_EQ(ProgressHUD::allHUDsForView(root).size(), 2u);
    EXPECT_EQ(ProgressHUD::HUDForView(root), second);
    EXPECT_EQ(first->color, Color::hex("2b2138", 0.7));
    EXPECT_EQ(first->label()->font(), Font::named("FZLTHJW--GB1-0", 12));
    EXPECT_EQ(first->frame(), root->bounds());

    EXPECT_TRUE(ProgressHUD::hideHUDForView(root, true));
    EXPECT_EQ(ProgressHUD::HUDForView(root), first);  // the hiding one no longer counts
    ui->settle();
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(ui->hud(root), first);
    EXPECT_EQ(ui->hud()->labelText(), "加载视频中...");
    EXPECT_TRUE(ProgressHUD::hideHUDForView(root, false));
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_FALSE(ProgressHUD::hideHUDForView(root, false));
}

TEST_F(Feedback, HideAllAndHideAfterDelay) {
    ProgressHUD::showHUDAddedTo(root, false);
    ProgressHUD::showHUDAddedTo(root, false);
    EXPECT_EQ(ProgressHUD::hideAllHUDsForView(root, false), 2u);
    EXPECT_TRUE(ProgressHUD::allHUDsForView(root).empty());

    // The one-second prompt: text only, margin 10, gone after a second.
    auto prompt = ProgressHUD::showHUDAddedTo(root, true);
    prompt->setMode(HUDMode::Text);
    prompt->setLabelText("请选择兴趣");
    prompt->margin = 10;
    prompt->hide(true, 1.0);
    prompt->layoutSubviews();
    EXPECT_TRUE(prompt->indicator()->isHidden());
    EXPECT_NEAR(prompt->boxFrame().height(), prompt->label()->frame().height() + 20, 1e-9);
    ui->advance(0.9);
    EXPECT_TRUE(prompt->isShowing());
    ui->advance(0.1);
    EXPECT_FALSE(prompt->isShowing());
    ui->settle();
    EXPECT_EQ(prompt->superview(), nullptr);
}

TEST_F(Feedback, HudBlocksTouchesToTheViewBelow) {
    int taps = 0;
    auto b = Button::make(ButtonType::Custom, {0, 100, 200, 50});
    b->setTitle("关注");
    b->addAction([&](Control&) { ++taps; }, ControlEvent::TouchUpInside);
    root->addSubview(b);
    auto hud = ProgressHUD::showHUDAddedTo(root, false);
    EXPECT_FALSE(ui->tapText("关注"));
    hud->hide(false);
    EXPECT_TRUE(ui->tapText("关注"));
    EXPECT_EQ(taps, 1);
}

class RecordingAlertDelegate : public AlertViewDelegate {
public:
    std::vector<int> clicked;
    int tag = 0;
    void clickedButtonAtIndex(AlertView& a, int index) override {
        clicked.push_back(index);
        tag = a.tag();
    }
};

TEST_F(Feedback, AlertIndexesCancelFirstThenOthers) {
    auto d = std::make_shared<RecordingAlertDelegate>();
    auto alert = AlertView::make("温馨提示", "确定删除吗?", d, "取消", {"确定"});
    alert->setTag(12);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "确定");
    alert->show();
    alert.reset();  // kept alive while shown
    ASSERT_NE(ui->alert(), nullptr);
    EXPECT_TRUE(ui->isVisible(ui->alert()));
    EXPECT_EQ(ui->alert()->title, "温馨提示");
    ASSERT_TRUE(ui->answerAlert("确定"));
    EXPECT_EQ(d->clicked, std::vector<int>{1});
    EXPECT_EQ(d->tag, 12);
    EXPECT_EQ(ui->alert(), nullptr);

    auto noCancel = AlertView::make("", "a", {}, std::nullopt, {"x", "y"});
    EXPECT_EQ(noCancel->cancelButtonIndex(), -1);
    EXPECT_EQ(noCancel->firstOtherButtonIndex(), 0);
}

TEST_F(Feedback, AlertWithoutReceiverAndWithAGoneDelegate) {
    AlertView::make("提示", "保存成功", {}, std::nullopt, {"确定"})->show();
    EXPECT_TRUE(ui->answerAlert(0));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());

    auto d = std::make_shared<RecordingAlertDelegate>();
    auto a = AlertView::make("t", "m", d, "取消", {});
    int clicks = 0;
    a->onClick = [&](AlertView&, int) { ++clicks; };
    a->show();
    d.reset();  // the delegate is weak: the alert still works
    EXPECT_TRUE(ui->answerAlert("取消"));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(ui->answerAlert(0));
}

TEST_F(Feedback, AlertCoversTheScreenUntilAnswered) {
    int taps = 0;
    auto b = Button::make(ButtonType::Custom, {0, 0, 375, 667});
    b->addAction([&](Control&) { ++taps; }, ControlEvent::TouchUpInside);
    root->addSubview(b);
    auto a = AlertView::make("t", "m", {}, "取消", {"确定"});
    a->show();
    ui->tapAt({10, 10});
    EXPECT_EQ(taps, 0);
    EXPECT_NE(ui->alert(), nullptr);
    ui->answerAlert(0);
    ui->tapAt({10, 10});
    EXPECT_EQ(taps, 1);
}

class RecordingSheetDelegate : public ActionSheetDelegate {
public:
    std::vector<int> clicked;
    void clickedButtonAtIndex(ActionSheet&, int index) override { clicked.push_back(index); }
};

TEST_F(Feedback, ActionSheetIndexesItemsFromZeroWithCancelApart) {
    struct Case {
        std::optional<std::string> destructive;
        std::vector<std::string> items;
        int wantCancel, wantFirstOther, wantDestructive;
    } cases[] = {
        {std::nullopt, {"清空聊天"}, 1, 0, -1},
        {std::nullopt, {"a", "b", "c", "d", "e"}, 5, 0, -1},
        {"删除", {"举报"}, 2, 1, 0},
    };
    for (auto& c : cases) {
        auto s = ActionSheet::make("title", {}, "取消", c.destructive, c.items);
        EXPECT_EQ(s->cancelButtonIndex(), c.wantCancel);
        EXPECT_EQ(s->firstOtherButtonIndex(), c.wantFirstOther);
        EXPECT_EQ(s->destructiveButtonIndex(), c.wantDestructive);
        EXPECT_EQ(s->buttonTitleAtIndex(s->cancelButtonIndex()), "取消");
    }
}

TEST_F(Feedback, ActionSheetAnswersByButtonAndTheDimmedAreaCancels) {
    auto d = std::make_shared<RecordingSheetDelegate>();
    auto s = ActionSheet::make("选择", d, "取消", std::nullopt, {"拍照", "从相册选择"});
    s->titleColor = Color::rgb(255, 6, 216);
    s->buttonFont = Font::named("FZLTHJW--GB1-0", 14);
    s->showInView(root);
    EXPECT_EQ(s->buttonAtIndex(0)->currentTitleColor(), Color::rgb(74, 74, 74));
    EXPECT_EQ(s->buttonAtIndex(1)->titleLabel()->font(), Font::named("FZLTHJW--GB1-0", 14));
    ASSERT_TRUE(ui->answerSheet("从相册选择"));
    EXPECT_EQ(d->clicked, std::vector<int>{1});
    EXPECT_EQ(ui->sheet(), nullptr);

    s->showInView(root);
    ui->tapAt({187, 50});  // above the panel
    EXPECT_EQ(d->clicked, (std::vector<int>{1, 2}));
    EXPECT_FALSE(s->isVisible());
}

TEST_F(Feedback, BadgeShowsNumbersAndHidesForZero) {
    auto icon = View::create({100, 100, 40, 40});
    root->addSubview(icon);
    auto badge = BadgeView::badgeFor(icon);
    EXPECT_EQ(BadgeView::badgeFor(icon), badge);  // one per view
    badge->badgePositionAdjustment = {-10, 5};
    badge->setBadgeValue(3);
    ui->runUntilIdle();
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(badge->label()->text(), "3");
    EXPECT_EQ(badge->center(), (Point{30, 5}));
    EXPECT_EQ(badge->backgroundColor(), Color::red());
    badge->setBadgeValue(0);
    EXPECT_TRUE(badge->isHidden());
}

}  // namespace
}  // namespace kit
