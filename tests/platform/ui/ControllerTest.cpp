// Controller life cycle through every container: navigation push and pop, modal
// presentation, popups, tabs and window roots; release of popped controllers.

#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "tests/support/UiDriver.h"

namespace kit {
namespace {

// Appends "<name>.<callback>" to a shared log.
class Logged : public ViewController {
public:
    Logged(std::string n, std::vector<std::string>* log) : name(std::move(n)), log_(log) {}
    std::string name;
    void viewDidLoad() override { log_->push_back(name + ".load"); }
    void viewWillAppear(bool) override { log_->push_back(name + ".willAppear"); }
    void viewDidAppear(bool) override { log_->push_back(name + ".didAppear"); }
    void viewWillDisappear(bool) override { log_->push_back(name + ".willDisappear"); }
    void viewDidDisappear(bool) override { log_->push_back(name + ".didDisappear"); }

private:
    std::vector<std::string>* log_;
};

class Controllers : public test::UiTest {
protected:
    std::shared_ptr<Logged> make(const std::string& name) { return std::make_shared<Logged>(name, &log); }
    std::vector<std::string> take() {
        auto out = std::move(log);
        log.clear();
        return out;
    }
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(Controllers, PushAndPopFollowThePlatformOrder) {
    auto a = make("A");
    auto nav = NavigationController::make(a);
    test::UiDriver ui(nav);
    EXPECT_EQ(take(), (Log{"A.load", "A.willAppear", "A.didAppear"}));

    auto b = make("B");
    nav->pushViewController(b, true);
    // Before the transition ends only the "will" callbacks have come.
    EXPECT_EQ(take(), (Log{"B.load", "A.willDisappear", "B.willAppear"}));
    EXPECT_EQ(nav->topViewController(), b);
    ui.settle();
    EXPECT_EQ(take(), (Log{"A.didDisappear", "B.didAppear"}));
    EXPECT_EQ(b->navigationController(), nav);
    EXPECT_EQ(a->viewIfLoaded()->superview(), nullptr);  // the covered view leaves the window

    nav->popViewControllerAnimated(true);
    ui.settle();
    EXPECT_EQ(take(), (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
    EXPECT_EQ(nav->viewControllers(), (std::vector<ViewControllerPtr>{a}));
    EXPECT_EQ(b->parentViewController(), nullptr);
}

// A controller that changes what its view shows as it goes (as a video page drops its
// player's picture) may go last with its window: nothing may reach the window's parts
// that are already gone.
class RedrawsWhenGone : public ViewController {
public:
    ~RedrawsWhenGone() override {
        if (auto v = viewIfLoaded())
            if (!v->subviews().empty()) v->subviews().front()->setNeedsDisplay();
    }
    void viewDidLoad() override { view()->addSubview(View::create({0, 0, 50, 50})); }
};

TEST_F(Controllers, AControllerGoingWithItsWindowMayStillRedraw) {
    std::weak_ptr<ViewController> gone;
    {
        auto screen = std::make_shared<RedrawsWhenGone>();
        gone = screen;
        auto window = Window::make();
        window->setRootViewController(NavigationController::make(screen));
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        screen.reset();
        Application::shared().reset();  // the last owner of the window lets go
    }
    EXPECT_TRUE(gone.expired());
}

TEST_F(Controllers, PopAtTheRootDoesNothing) {
    auto a = make("A");
    auto nav = NavigationController::make(a);
    test::UiDriver ui(nav);
    take();
    EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);
    EXPECT_TRUE(nav->popToRootViewControllerAnimated(true).empty());
    ui.settle();
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(a->isVisible());
}

TEST_F(Controllers, APoppedControllerIsReleased) {
    auto nav = NavigationController::make(make("A"));
    test::UiDriver ui(nav);
    std::weak_ptr<ViewController> gone;
    {
        auto b = make("B");
        gone = b;
        // A button whose target is the screen itself: no cycle through targets.
        auto button = Button::make(ButtonType::Custom, {0, 100, 100, 40});
        button->addTarget(b, [](Control&) {}, ControlEvent::TouchUpInside);
        b->view()->addSubview(button);
        nav->pushViewController(b, true);
    }
    ui.settle();
    EXPECT_FALSE(gone.expired());
    nav->popViewControllerAnimated(true);
    EXPECT_FALSE(gone.expired());  // kept for the transition
    ui.settle();
    EXPECT_TRUE(gone.expired());
}

TEST_F(Controllers, PopToRootSkipsTheMiddleAndReleasesAll) {
    auto a = make("A");
    auto nav = NavigationController::make(a);
    test::UiDriver ui(nav);
    std::weak_ptr<ViewController> wb, wc;
    {
        auto b = make("B"), c = make("C");
        wb = b;
        wc = c;
        nav->pushViewController(b, false);
        nav->pushViewController(c, false);
    }
    ui.settle();
    take();
    auto popped = nav->popToRootViewControllerAnimated(true);
    ASSERT_EQ(popped.size(), 2u);
    popped.clear();
    ui.settle();
    EXPECT_EQ(take(), (Log{"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear"}));
    EXPECT_TRUE(wb.expired());
    EXPECT_TRUE(wc.expired());
}

TEST_F(Controllers, APushDuringATransitionFinishesTheFirstOne) {
    auto nav = NavigationController::make(make("A"));
    test::UiDriver ui(nav);
    take();
    auto b = make("B"), c = make("C");
    nav->pushViewController(b, true);
    nav->pushViewController(c, true);
    ui.settle();
    EXPECT_EQ(take(), (Log{"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear", "C.load",
                           "B.willDisappear", "C.willAppear", "B.didDisappear", "C.didAppear"}));
    // A pop right after a push (a back action at once).
    nav->pushViewController(make("D"), true);
    nav->popViewControllerAnimated(true);
    ui.settle();
    EXPECT_EQ(nav->topViewController(), c);
    EXPECT_TRUE(c->isVisible());
}

TEST_F(Controllers, TheBackButtonAndSwipeBackPop) {
    auto nav = NavigationController::make(make("A"));
    test::UiDriver ui(nav);
    auto b = make("B");
    b->title = "详情";
    nav->pushViewController(b, false);
    ui.settle();
    EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "详情");
    ASSERT_TRUE(ui.tapOutlet("navigationBack"));
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    nav->pushViewController(make("C"), false);
    ui.settle();
    nav->interactivePopGestureRecognizer()->setEnabled(false);
    EXPECT_FALSE(ui.swipeBack());
    nav->interactivePopGestureRecognizer()->setEnabled(true);
    EXPECT_TRUE(ui.swipeBack());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(Controllers, HiddenBarGivesTheWholeScreenToTheContent) {
    auto a = make("A");
    auto nav = NavigationController::make(a);
    test::UiDriver ui(nav);
    nav->navigationBar()->translucent = false;
    nav->setNavigationBarHidden(false);
    ui.settle();
    EXPECT_EQ(a->view()->frame(), (Rect{0, 64, 375, 603}));
    nav->setNavigationBarHidden(true);
    ui.settle();
    EXPECT_EQ(a->view()->frame(), (Rect{0, 0, 375, 667}));
    EXPECT_FALSE(ui.isVisible(nav->navigationBar()));
}

TEST_F(Controllers, ModalPresentationAndDismissalWithCompletions) {
    auto a = make("A");
    auto nav = NavigationController::make(a);
    test::UiDriver ui(nav);
    take();
    auto m = make("M");
    auto mnav = NavigationController::make(m);
    bool presented = false, dismissed = false;
    ASSERT_TRUE(a->presentViewController(mnav, true, [&] { presented = true; }));
    EXPECT_FALSE(presented);
    EXPECT_EQ(nav->presentedViewController(), mnav);
    EXPECT_EQ(a->presentedViewController(), mnav);  // children see their root's
    EXPECT_EQ(m->presentingViewController(), nav);
    ui.settle();
    EXPECT_TRUE(presented);
    EXPECT_EQ(take(), (Log{"M.load", "M.willAppear", "A.willDisappear", "M.didAppear", "A.didDisappear"}));
    EXPECT_EQ(ui.visibleController(), m);
    EXPECT_FALSE(ui.isVisible(a->view()));  // the covered screen has left the window
    EXPECT_EQ(a->view()->window(), nullptr);

    // A second presentation from the same stack is refused.
    EXPECT_FALSE(a->presentViewController(make("X"), false));

    std::weak_ptr<ViewController> gone = mnav;
    mnav.reset();
    m->dismissViewControllerAnimated(true, [&] { dismissed = true; });  // from inside the presented one
    m.reset();
    ui.settle();
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(take(), (Log{"M.willDisappear", "A.willAppear", "M.didDisappear", "A.didAppear"}));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(ui.isVisible(a->view()));
    EXPECT_EQ(ui.window()->subviews().front(), nav->view());
}

TEST_F(Controllers, DismissingFromTheBottomRemovesTheWholeModalStack) {
    auto a = make("A");
    test::UiDriver ui(a);
    auto b = make("B"), c = make("C");
    a->presentViewController(b, false);
    b->presentViewController(c, false);
    ui.settle();
    take();
    a->dismissViewControllerAnimated(false);
    ui.settle();
    EXPECT_EQ(take(), (Log{"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentedViewController(), nullptr);
    EXPECT_EQ(c->viewIfLoaded()->superview(), nullptr);
    EXPECT_EQ(b->viewIfLoaded()->superview(), nullptr);
}

TEST_F(Controllers, PopAndDismissOnABackAction) {
    // A screen at the root of a presented navigation controller pops (nothing) and
    // then dismisses through its presenting controller.
    auto a = make("A");
    test::UiDriver ui(a);
    auto s = make("S");
    auto snav = NavigationController::make(s);
    a->presentViewController(snav, true);
    ui.settle();
    s->navigationController()->popViewControllerAnimated(true);
    if (auto p = s->presentingViewController()) p->dismissViewControllerAnimated(true);
    ui.settle();
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_TRUE(a->isVisible());
}

TEST_F(Controllers, PopupSlidesInFromTheBottomAndATapOutsideDismissesIt) {
    auto a = make("A");
    test::UiDriver ui(a);
    auto p = make("P");
    p->view()->setFrame({0, 0, 375, 200});
    p->view()->setBackgroundColor(Color::clear());
    int dismissed = 0;
    take();
    a->presentPopupViewController(p, PopupAnimation::SlideFromBottom, [&] { ++dismissed; });
    ui.settle();
    EXPECT_EQ(take(), (Log{"P.willAppear", "P.didAppear"}));  // the owner stays
    EXPECT_EQ(p->view()->frame(), (Rect{0, 467, 375, 200}));
    EXPECT_EQ(a->popupViewController(), p);
    EXPECT_EQ(p->parentViewController(), a);
    ASSERT_TRUE(ui.isVisible(ui.byOutlet("popupBackground")));

    ui.tapAt({100, 100});  // on the dimmed area
    EXPECT_EQ(take(), (Log{"P.willDisappear", "P.didDisappear"}));
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(a->popupViewController(), nullptr);
    EXPECT_EQ(ui.byOutlet("popupBackground"), nullptr);
    EXPECT_EQ(p->parentViewController(), nullptr);

    // The owner dismisses it the same way; a second dismissal is harmless.
    a->presentPopupViewController(p, PopupAnimation::SlideFromBottom);
    ui.settle();
    a->dismissPopupViewController(PopupAnimation::SlideFromBottom);
    a->dismissPopupViewController(PopupAnimation::SlideFromBottom);
    ui.settle();
    EXPECT_EQ(p->viewIfLoaded()->superview(), nullptr);
}

TEST_F(Controllers, TabsSwitchWithAppearanceCallbacks) {
    auto tabs = std::make_shared<TabBarController>();
    auto t0 = make("T0"), t1 = make("T1");
    t0->title = "首页";
    t1->title = "我的";
    tabs->setViewControllers({t0, t1});
    test::UiDriver ui(tabs);
    EXPECT_EQ(take(), (Log{"T0.load", "T0.willAppear", "T0.didAppear"}));
    ASSERT_TRUE(ui.tapText("我的"));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_EQ(take(), (Log{"T0.willDisappear", "T1.load", "T1.willAppear", "T0.didDisappear", "T1.didAppear"}));
    tabs->setSelectedIndex(7);
    EXPECT_EQ(tabs->selectedIndex(), 1);
    tabs->setTabBarHidden(true);
    ui.settle();
    EXPECT_EQ(t1->view()->frame().height(), 667);
}

// A screen that hides the status bar (and wants light text).
class Fullscreen : public ViewController {
public:
    bool prefersStatusBarHidden() const override { return true; }
    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }
};

// The status bar is asked of the screen on top: through what is presented, navigation
// stacks and tabs, not of the containers around it.
TEST_F(Controllers, TheStatusBarIsAskedOfTheTopScreen) {
    auto tabs = std::make_shared<TabBarController>();
    auto t0 = make("T0");
    tabs->setViewControllers({NavigationController::make(t0), make("T1")});
    test::UiDriver ui(tabs);
    auto& app = Application::shared();
    auto update = [&] {
        app.statusBarHidden = !app.statusBarHidden;  // what the update must overwrite
        t0->setNeedsStatusBarAppearanceUpdate();
    };
    update();
    EXPECT_FALSE(app.statusBarHidden);

    // Pushed on the tab's stack.
    auto pushed = std::make_shared<Fullscreen>();
    t0->navigationController()->pushViewController(pushed, false);
    ui.settle();
    EXPECT_EQ(tabs->statusBarController(), pushed);
    update();
    EXPECT_TRUE(app.statusBarHidden);
    EXPECT_EQ(app.statusBarStyle, StatusBarStyle::LightContent);
    t0->navigationController()->popViewControllerAnimated(false);
    ui.settle();
    update();
    EXPECT_FALSE(app.statusBarHidden);

    // Presented inside a navigation controller, over the tabs, and a plain screen pushed
    // over it.
    auto shown = std::make_shared<Fullscreen>();
    auto modal = NavigationController::make(shown);
    ASSERT_TRUE(tabs->presentViewController(modal, false));
    ui.settle();
    update();
    EXPECT_TRUE(app.statusBarHidden);
    modal->pushViewController(make("Plain"), false);
    ui.settle();
    update();
    EXPECT_FALSE(app.statusBarHidden);
    modal->dismissViewControllerAnimated(false);
    ui.settle();
    update();
    EXPECT_FALSE(app.statusBarHidden);
    app.statusBarStyle = StatusBarStyle::Default;
}

// Screens that ask for the status bar each time they are about to appear, as the home's
// tab screens and the camera do.
class AsksOnAppearing : public ViewController {
public:
    void viewWillAppear(bool animated) override {
        ViewController::viewWillAppear(animated);
        setNeedsStatusBarAppearanceUpdate();
    }
};
class HidesOnAppearing : public AsksOnAppearing {
public:
    bool prefersStatusBarHidden() const override { return true; }
    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }
};

// A dismissed presentation stops deciding the status bar as soon as its dismissal starts:
// the screen that reappears under it gets what it asks for, animated or not, however many
// presentations leave; one that stays decides still.
TEST_F(Controllers, TheScreenThatReappearsAfterADismissalDecidesTheStatusBar) {
    struct Case {
        const char* name;
        bool animated;
        bool stacked;     // a second hiding screen presented over the first
        bool closeAll;    // dismissed from the tabs (all of it), else the top one only
        bool hiddenAfter;
    };
    const Case cases[] = {
        {"one, animated", true, false, true, false},
        {"one, at once", false, false, true, false},
        {"two from the tabs", true, true, true, false},
        {"the top one of two", true, true, false, true},
    };
    auto& app = Application::shared();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto square = std::make_shared<AsksOnAppearing>();
        auto tabs = std::make_shared<TabBarController>();
        tabs->setViewControllers({NavigationController::make(square), make("T1")});
        test::UiDriver ui(tabs);
        EXPECT_FALSE(app.statusBarHidden);

        auto camera = std::make_shared<HidesOnAppearing>();
        ASSERT_TRUE(tabs->presentViewController(NavigationController::make(camera), c.animated));
        ui.settle();
        EXPECT_TRUE(app.statusBarHidden);
        auto top = camera;
        if (c.stacked) {
            top = std::make_shared<HidesOnAppearing>();
            ASSERT_TRUE(camera->presentViewController(NavigationController::make(top), c.animated));
            ui.settle();
        }
        EXPECT_TRUE(app.statusBarHidden);
        EXPECT_EQ(tabs->statusBarController(), top);

        (c.closeAll ? ViewControllerPtr(tabs) : ViewControllerPtr(top))->dismissViewControllerAnimated(c.animated);
        // Already while the dismissal runs.
        EXPECT_EQ(tabs->statusBarController(), c.closeAll ? ViewControllerPtr(square) : ViewControllerPtr(camera));
        EXPECT_EQ(app.statusBarHidden, c.hiddenAfter);
        ui.settle();
        EXPECT_EQ(app.statusBarHidden, c.hiddenAfter);
        EXPECT_EQ(app.statusBarStyle, c.hiddenAfter ? StatusBarStyle::LightContent : StatusBarStyle::Default);
        if (!c.closeAll) tabs->dismissViewControllerAnimated(false);
        ui.settle();
        EXPECT_FALSE(app.statusBarHidden);
        EXPECT_FALSE(tabs->presentedViewController());
    }
    app.statusBarStyle = StatusBarStyle::Default;
}

TEST_F(Controllers, ReplacingTheWindowRootSwitchesAppearance) {
    auto a = make("A"), b = make("B");
    test::UiDriver ui(a);
    take();
    ui.setRoot(b);
    EXPECT_EQ(take(), (Log{"A.willDisappear", "A.didDisappear", "B.load", "B.willAppear", "B.didAppear"}));
    EXPECT_EQ(a->viewIfLoaded()->superview(), nullptr);
    EXPECT_EQ(b->view()->window(), ui.window());
}

TEST_F(Controllers, ChildControllersFollowTheirParent) {
    auto parent = make("P");
    auto child = make("C");
    std::vector<std::string> moves;
    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    test::UiDriver ui(parent);
    EXPECT_EQ(take(), (Log{"P.load", "C.load", "P.willAppear", "C.willAppear", "P.didAppear", "C.didAppear"}));
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
    EXPECT_TRUE(parent->childViewControllers().empty());
    parent->addChildViewController(child);
    parent->addChildViewController(child);  // once only
    EXPECT_EQ(parent->childViewControllers().size(), 1u);
}

}  // namespace
}  // namespace kit
