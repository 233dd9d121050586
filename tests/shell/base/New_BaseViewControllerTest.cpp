// The navigation-view base screen: its bar, the hooks and the square's indicator.

#include <gtest/gtest.h>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "shell/base/New_BaseViewController.h"
#include "tests/support/UiDriver.h"

namespace {

using kit::test::UiDriver;

// Tests the base screen that brings its own bar view from a nib in place of the system navigation
// bar. Each test puts a HookScreen in a navigation controller and hands that to the driver, after
// which the bar exists and the screen's members point into it. Taps on the bar's buttons end in
// virtual hooks, which note their names in a shared list, while the left button keeps the base
// behaviour of popping the stack. The indicator moves through the constant of a centre constraint,
// worked out from the screen width.
class HookScreen : public New_BaseViewController {
public:
    std::vector<std::string> calls;
    void viewDidLoad() override {
        // The base call has to come first: it fills in the button members that the following lines
        // use.
        New_BaseViewController::viewDidLoad();
        titleButton->setTitle("我的");
        squareTitleButton_hot->setHidden(false);
        squareTitleButton_nearby->setHidden(false);
        squareTitleButton_attention->setHidden(false);
        rightButton->setTitle("设置");
    }
    // The overrides cover the other buttons but not the left one, so a tap there still runs the
    // base class's pop.
    void clickRightButton(kit::Button*) override { calls.push_back("right"); }
    void clickTitleButton(kit::Button*) override { calls.push_back("title"); }
    void clickSquare_HotButton(kit::Button*) override { calls.push_back("hot"); }
    void clickSquare_NearbyButton(kit::Button*) override { calls.push_back("nearby"); }
    void clickSquare_AttentionButton(kit::Button*) override { calls.push_back("attention"); }
};

class NavigationViewBase : public kit::test::UiTest {};

TEST_F(NavigationViewBase, BarIsBuiltFromItsNibAndCopiedIntoTheScreen) {
    auto screen = std::make_shared<HookScreen>();
    auto nav = kit::NavigationController::make(screen);
    UiDriver ui(nav);
    ASSERT_NE(screen->navigation, nullptr);
    EXPECT_EQ(screen->navigation->superview(), screen->view());
    EXPECT_EQ(screen->navigation->frame(), kit::Rect(0, 0, kit::Screen::width(), 64));
    // These compare pointers: the screen's members must be the bar's own buttons, so that a title
    // set through one shows in the other.
    EXPECT_EQ(screen->leftButton, screen->navigation->navigationLeftButton);
    EXPECT_EQ(screen->rightButton, screen->navigation->navigationRightButton);
    EXPECT_EQ(screen->titleButton, screen->navigation->navigationTitleButton);
    EXPECT_EQ(screen->squareTitleButton_hot, screen->navigation->squareTitile_hot);
    EXPECT_EQ(screen->squareTitleButton_nearby, screen->navigation->squareTitle_nearby);
    EXPECT_EQ(screen->squareTitleButton_attention, screen->navigation->squareTitle_Attention);
    EXPECT_EQ(screen->chioseView, screen->navigation->choiseView);
    EXPECT_EQ(screen->choiseImageView, screen->navigation->choiseImageView);
    EXPECT_NE(screen->navigation->statusBar, nullptr);
    EXPECT_NE(screen->navigation->navigation, nullptr);
    EXPECT_NE(screen->navigation->bottomViewCenter, nullptr);
    EXPECT_EQ(screen->navigationBackView, nullptr);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_FALSE(nav->navigationBar()->translucent);
    EXPECT_EQ(nav->view()->backgroundColor(), kit::Color::white());
    EXPECT_FALSE(screen->automaticallyAdjustsScrollViewInsets);
}

TEST_F(NavigationViewBase, ButtonsCallTheirHooks) {
    auto screen = std::make_shared<HookScreen>();
    UiDriver ui(kit::NavigationController::make(screen));
    ASSERT_TRUE(ui.tapText("设置"));
    ASSERT_TRUE(ui.tap(screen->squareTitleButton_hot));
    ASSERT_TRUE(ui.tap(screen->squareTitleButton_nearby));
    ASSERT_TRUE(ui.tap(screen->squareTitleButton_attention));
    // The event is sent straight to the button, so this checks its wiring to the hook without
    // depending on a tap at its position.
    screen->titleButton->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"right", "hot", "nearby", "attention", "title"}));
}

TEST_F(NavigationViewBase, LeftButtonPopsAndDoesNothingAtTheRoot) {
    auto root = std::make_shared<HookScreen>();
    auto nav = kit::NavigationController::make(root);
    UiDriver ui(nav);
    ASSERT_TRUE(ui.tap(root->leftButton));
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    auto second = std::make_shared<HookScreen>();
    nav->pushViewController(second, true);
    // The push is animated, so it has to finish before the new screen's button can be tapped.
    ui.settle();
    ASSERT_TRUE(ui.tap(second->leftButton));
    EXPECT_EQ(nav->viewControllers(), std::vector<kit::ViewControllerPtr>{root});

    // Root of a presented stack: nothing to pop, and the stack stays.
    auto modalRoot = std::make_shared<HookScreen>();
    // A root inside a presented stack has a presenter behind it, and the left button must not
    // dismiss to it.
    auto modalNav = kit::NavigationController::make(modalRoot);
    nav->presentViewController(modalNav, false);
    ui.settle();
    ASSERT_TRUE(ui.tap(modalRoot->leftButton));
    EXPECT_EQ(nav->presentedViewController(), modalNav);
}

TEST_F(NavigationViewBase, IndicatorOffsetFollowsTheScreenWidth) {
    struct Case {
        double width;
        long index;
        double offset;
    };
    // The offsets fit 30 + 55 * width / 320. At 320 that is 30 + 55 = 85, at 375 it is 30 +
    // 64.453125 = 94.453125. Index 1 adds it to the centre, index 2 subtracts it, and index 0 puts
    // the indicator back in the middle.
    const Case cases[] = {
        {375, 1, 94.453125}, {375, 2, -94.453125}, {320, 1, 85}, {320, 2, -85}, {375, 0, 0},
    };
    for (const auto& c : cases) {
        // The size is set before the screen is made, so its layout and the offset both use this
        // width.
        kit::Screen::setSize({c.width, 667});
        auto screen = std::make_shared<HookScreen>();
        UiDriver ui(kit::NavigationController::make(screen));
        // Starting from 2 leaves the constant away from zero, so the index 0 row proves a real
        // return to the centre.
        screen->currentSelectedButton(2);
        screen->currentSelectedButton(c.index);
        EXPECT_DOUBLE_EQ(screen->navigation->bottomViewCenter->constant(), c.offset) << c.width << " " << c.index;
        // The indicator's centre follows the offset.
        screen->navigation->layoutIfNeeded();
        // A changed constant moves the view at the next layout pass, hence the forced layout
        // before its centre is read.
        EXPECT_DOUBLE_EQ(screen->chioseView->center().x, c.width / 2 + c.offset);
    }
}

TEST_F(NavigationViewBase, OtherIndicatorNumbersLeaveItWhereItIs) {
    auto screen = std::make_shared<HookScreen>();
    UiDriver ui(kit::NavigationController::make(screen));
    screen->currentSelectedButton(1);
    // Index 1 gives a constant other than zero, so a reset to the middle by 3 or -1 would be
    // noticed.
    const double before = screen->navigation->bottomViewCenter->constant();
    screen->currentSelectedButton(3);
    screen->currentSelectedButton(-1);
    EXPECT_EQ(screen->navigation->bottomViewCenter->constant(), before);
}

}  // namespace
