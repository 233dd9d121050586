// The top-bar base screen: building the bar, the back action, the empty view's place.

#include <gtest/gtest.h>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/HeadView.h"
#include "shell/base/New_BaseViewController.h"
#include "shell/base/QvEmptyView.h"
#include "tests/support/UiDriver.h"

namespace {

using kit::test::UiDriver;

// The options are read once, in viewDidLoad, so a test has to set them between barScreen() and
// putting the screen into a driver. The counters tell which action ran and how often.
class BarScreen : public BaseViewController {
public:
    std::optional<std::string> rightText;
    kit::Image rightImage;
    bool withRightAction = false;
    bool withBackAction = false;
    bool shade = true;
    int rights = 0, backs = 0;

    void viewDidLoad() override {
        BaseViewController::viewDidLoad();
        // A null back action leaves the base class's own behaviour in place, which the BackAction
        // tests rely on; a null right action leaves the button without one.
        setCustomViewWithTitle("标题", rightText, rightImage, withBackAction ? Action(&BarScreen::goBack) : nullptr,
                               withRightAction ? Action(&BarScreen::onRight) : nullptr, shade);
    }
    void onRight() { ++rights; }
    void goBack() { ++backs; }
};

std::shared_ptr<BarScreen> barScreen() { return std::make_shared<BarScreen>(); }

class TopBar : public kit::test::UiTest {};

TEST_F(TopBar, InAStackWithTheCurrentShellsScreensEachViewStartsAtTheTop) {
    // A screen of the current shell makes the platform's bar opaque and hides it; an older
    // screen pushed over it keeps the bar out of sight, and neither gives it room.
    auto current = std::make_shared<New_BaseViewController>();
    auto nav = kit::NavigationController::make(current);
    UiDriver ui(nav);
    auto older = barScreen();
    nav->pushViewController(older, true);
    ui.settle();
    EXPECT_EQ(older->view()->frame().y(), 0);
    // The frame above is relative to the parent; converting to window coordinates also catches a
    // parent that was itself pushed down.
    EXPECT_EQ(older->headView()->convertRectTo(older->headView()->bounds(), nullptr).y(), 0);
    EXPECT_TRUE(nav->navigationBar()->isHidden());
    nav->popViewControllerAnimated(true);
    ui.settle();
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(current->view()->frame(), kit::Screen::bounds());
}

TEST_F(TopBar, RightButtonTakesTextThenImageElseHides) {
    struct Case {
        std::optional<std::string> text;
        bool image;
        bool hidden;
        std::string title;
        bool showsImage;
    };
    const Case cases[] = {
        {"保存", false, false, "保存", false},
        {"保存", true, false, "保存", false},  // the text wins over the image
        {"", true, false, "", true},           // the empty text counts as none
        {std::nullopt, true, false, "", true},
        {"", false, true, "", false},
        {std::nullopt, false, true, "", false},
    };
    for (const auto& c : cases) {
        auto screen = barScreen();
        // Set before the driver is built, because by then the view and its bar have been loaded.
        screen->rightText = c.text;
        if (c.image) screen->rightImage = kit::Image::named("share_copy");
        UiDriver ui(kit::NavigationController::make(screen));
        // The button is reached through a weak pointer, and it exists even in the rows where it is
        // hidden.
        auto right = screen->headView()->rightBt.lock();
        ASSERT_NE(right, nullptr);
        SCOPED_TRACE(c.text.value_or("(none)") + (c.image ? " + image" : ""));
        EXPECT_EQ(right->isHidden(), c.hidden);
        EXPECT_EQ(right->titleForState(kit::ControlState::Normal).value_or(""), c.title);
        EXPECT_EQ(!right->imageForState(kit::ControlState::Normal).isEmpty(), c.showsImage);
        EXPECT_EQ(screen->headView()->titleLabel.lock()->text(), "标题");
    }
}

TEST_F(TopBar, HiddenRightButtonStillCarriesItsAction) {
    auto screen = barScreen();
    screen->withRightAction = true;
    UiDriver ui(kit::NavigationController::make(screen));
    auto right = screen->headView()->rightBt.lock();
    EXPECT_TRUE(right->isHidden());
    EXPECT_EQ(right->actionCount(kit::ControlEvent::TouchUpInside), 1u);
    // Sent to the control directly, since the button is not on show to be tapped.
    right->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);
    EXPECT_EQ(screen->rights, 1);
}

TEST_F(TopBar, RightActionRunsOnTap) {
    auto screen = barScreen();
    screen->rightText = "完成";
    screen->withRightAction = true;
    UiDriver ui(kit::NavigationController::make(screen));
    ASSERT_TRUE(ui.tapText("完成"));
    EXPECT_EQ(screen->rights, 1);
}

TEST_F(TopBar, BarIsPinnedToTheTopWithShadeAndReplacesThePlatformBar) {
    auto screen = barScreen();
    auto nav = kit::NavigationController::make(screen);
    UiDriver ui(nav);
    auto head = screen->headView();
    ASSERT_NE(head->superview(), nullptr);
    EXPECT_EQ(head->superview(), screen->view());
    // The bar is 66 high, and the empty view in the last test starts at that same 66.
    EXPECT_EQ(head->frame(), kit::Rect(0, 0, kit::Screen::width(), 66));
    EXPECT_EQ(head->layer().shadowOpacity, 0.2);
    EXPECT_EQ(head->layer().shadowOffset, kit::Size(0, 1));
    EXPECT_EQ(head->layer().shadowRadius, 0.5);
    EXPECT_EQ(head->layer().shadowColor, kit::Color::black());
    // Two separate states: the stack still counts its bar as present, while the bar view itself is
    // hidden. After the pop to the current shell's screen in the first test, it is the stack's own
    // flag that is checked as set.
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_TRUE(nav->navigationBar()->isHidden());
    EXPECT_EQ(screen->view()->backgroundColor(), kit::Color::rgb(221, 226, 231));

    auto plain = barScreen();
    plain->shade = false;
    UiDriver ui2(kit::NavigationController::make(plain));
    EXPECT_EQ(plain->headView()->layer().shadowOpacity, 0);
}

TEST_F(TopBar, SettingTheBarAgainReplacesIt) {
    auto screen = barScreen();
    UiDriver ui(kit::NavigationController::make(screen));
    // Keeping a pointer to the first bar lets its missing parent be checked after the replacement.
    auto first = screen->headView();
    // Called with the right text and the actions, this builds a new bar; the overload with a title
    // alone, used in the next test, changes the text of one that exists.
    screen->setCustomViewWithTitle("第二个", std::string("完成"), nullptr, nullptr);
    auto second = screen->headView();
    ASSERT_NE(second, first);
    EXPECT_EQ(first->superview(), nullptr);
    // Counted over the subviews, since a leftover bar could lie unseen beneath the new one.
    size_t bars = 0;
    for (auto& v : screen->view()->subviews())
        if (std::dynamic_pointer_cast<HeadView>(v)) ++bars;
    EXPECT_EQ(bars, 1u);
    EXPECT_EQ(ui.byText("标题"), nullptr);
    EXPECT_NE(ui.byText("第二个"), nullptr);
}

TEST_F(TopBar, TitleOperationNeedsABar) {
    auto bare = std::make_shared<BaseViewController>();
    UiDriver ui(kit::NavigationController::make(bare));
    // The plain base screen builds no bar by itself, so the call must have no effect rather than
    // create one.
    bare->setCustomViewWithTitle("无效");
    EXPECT_EQ(bare->headView(), nullptr);
    EXPECT_EQ(ui.byText("无效"), nullptr);

    auto screen = barScreen();
    ui.setRoot(kit::NavigationController::make(screen));
    screen->setCustomViewWithTitle("新标题");
    EXPECT_EQ(screen->headView()->titleLabel.lock()->text(), "新标题");
}

TEST_F(TopBar, OwnBackActionReplacesThePop) {
    auto root = barScreen();
    auto nav = kit::NavigationController::make(root);
    UiDriver ui(nav);
    auto second = barScreen();
    second->withBackAction = true;
    nav->pushViewController(second, false);
    ui.settle();
    ASSERT_TRUE(ui.tap(second->headView()->backBt.lock()));
    // goBack merely counts, so a stack still holding two screens shows that the default pop did
    // not run as well.
    EXPECT_EQ(second->backs, 1);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

class BackAction : public kit::test::UiTest {};

TEST_F(BackAction, PushedScreenReturnsOneLevel) {
    auto root = barScreen();
    auto nav = kit::NavigationController::make(root);
    UiDriver ui(nav);
    auto second = barScreen();
    nav->pushViewController(second, true);
    ui.settle();
    ASSERT_TRUE(ui.tap(second->headView()->backBt.lock()));
    EXPECT_EQ(nav->viewControllers(), std::vector<kit::ViewControllerPtr>{root});
}

TEST_F(BackAction, RootOfATabStackDoesNothing) {
    auto root = barScreen();
    auto nav = kit::NavigationController::make(root);
    UiDriver ui(nav);
    // Nothing lies below this screen and nothing presented its stack, so the tap must be accepted
    // and leave everything as it was.
    ASSERT_TRUE(ui.tap(root->headView()->backBt.lock()));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(ui.visibleController(), root);
}

TEST_F(BackAction, RootOfAPresentedStackClosesIt) {
    auto home = barScreen();
    auto homeNav = kit::NavigationController::make(home);
    UiDriver ui(homeNav);
    auto modalRoot = barScreen();
    auto modalNav = kit::NavigationController::make(modalRoot);
    homeNav->presentViewController(modalNav, true);
    ui.settle();
    ASSERT_EQ(ui.visibleController(), modalRoot);
    // The screen is the root of its stack, so there is nothing to pop; the back action has to
    // dismiss the whole stack instead.
    ASSERT_TRUE(ui.tap(modalRoot->headView()->backBt.lock()));
    EXPECT_EQ(homeNav->presentedViewController(), nullptr);
    EXPECT_EQ(ui.visibleController(), home);
}

TEST_F(BackAction, ScreenPushedInsideAPresentedStackClosesTheWholeStack) {
    auto home = barScreen();
    auto homeNav = kit::NavigationController::make(home);
    UiDriver ui(homeNav);
    auto modalRoot = barScreen();
    auto modalNav = kit::NavigationController::make(modalRoot);
    homeNav->presentViewController(modalNav, false);
    auto inner = barScreen();
    modalNav->pushViewController(inner, false);
    ui.settle();
    ASSERT_EQ(ui.visibleController(), inner);
    std::weak_ptr<BarScreen> innerWeak = inner;
    // Dropping this pointer leaves no owner in the test, so the final check can tell whether the
    // popped screen is released. The temporary from lock() keeps it alive while its own back
    // button is handled.
    inner.reset();
    ASSERT_TRUE(ui.tap(innerWeak.lock()->headView()->backBt.lock()));
    EXPECT_EQ(modalNav->viewControllers().size(), 1u);  // popped ...
    EXPECT_EQ(homeNav->presentedViewController(), nullptr);  // ... and dismissed
    EXPECT_EQ(ui.visibleController(), home);
    EXPECT_TRUE(innerWeak.expired());
}

// Asks for the empty view in the middle of viewDidLoad and then adds another view, so their order
// among the subviews shows when the empty view was really added.
class EmptyScreen : public BaseViewController, public QvEmptyViewDelegate {
public:
    QvEmptyViewPtr emptyView;
    kit::ViewPtr laterView;
    void viewDidLoad() override {
        BaseViewController::viewDidLoad();
        setCustomViewWithTitle("列表", std::nullopt, nullptr, nullptr);
        emptyView = QvEmptyView::loadFromXib();
        emptyView->setDelegate(std::dynamic_pointer_cast<QvEmptyViewDelegate>(self()));
        emptyView->setCurrentStatus(QvEmptyViewStatusLoading);
        showEmptyView(emptyView);
        laterView = kit::View::create({0, 66, 100, 100});  // added after the call
        view()->addSubview(laterView);
        // Read right after the request, so it tells whether the view was added at once.
        addedDuringLoad = emptyView->superview() != nullptr;
    }
    void clickEmptyView() override {}
    // Starts as true, the failing value, so the test cannot pass if viewDidLoad was not run.
    bool addedDuringLoad = true;
};

TEST_F(BackAction, EmptyViewIsPlacedBelowTheBarOnALaterTurn) {
    // Fixes the size the expected frame is built on: below the bar, 667 - 66 = 601 remains.
    kit::Screen::setSize({375, 667});
    auto screen = std::make_shared<EmptyScreen>();
    auto nav = kit::NavigationController::make(screen);
    UiDriver ui(nav);
    // No settle call is needed: once the driver is built, the later turn has run and the view has
    // its parent.
    EXPECT_FALSE(screen->addedDuringLoad);
    ASSERT_EQ(screen->emptyView->superview(), screen->view());
    EXPECT_EQ(screen->emptyView->frame(), kit::Rect(0, 66, 375, 667 - 66));
    // On top of what viewDidLoad added after the call.
    auto& subs = screen->view()->subviews();
    EXPECT_EQ(subs.back(), screen->emptyView);
}

}  // namespace
