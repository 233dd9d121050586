// The empty view's states and retry, the progress HUD's look and the short prompt.

#include <gtest/gtest.h>

#include "platform/ui/Screen.h"
#include "shell/base/QvEmptyView.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/util/ICAlert_Views.h"
#include "tests/support/UiDriver.h"

namespace {

using kit::test::UiDriver;

// Walks the empty view through its statuses and checks which of spinner, notice and retry button
// shows, then looks at the progress HUD and the text prompt on a host view. The fixture loads the
// view from its nib, adds it to the driver's window and locks its outlets, so the tests read the
// live subviews. A tap made through the driver travels from the retry button through the view to
// its delegate, here a plain counter. The HUD tests step the time with advance before they check
// that a HUD has gone.
struct Retry : QvEmptyViewDelegate {
    int taps = 0;
    void clickEmptyView() override { ++taps; }
};

class EmptyView : public kit::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ui = std::make_unique<UiDriver>();
        empty = QvEmptyView::loadFromXib();
        ASSERT_NE(empty, nullptr);
        empty->setFrame({0, 66, 375, 601});
        ui->window()->addSubview(empty);
        // The outlets are weak. Locking them once gives the tests plain pointers, and the check
        // below stops a test early if the nib left one unconnected.
        spinner = empty->loadingView.lock();
        notice = empty->noticeUl.lock();
        retry = empty->refreshBt.lock();
        ASSERT_TRUE(spinner && notice && retry);
    }
    void TearDown() override {
        // The driver goes before the base fixture, the reverse of the order in which SetUp made
        // them.
        ui.reset();
        UiTest::TearDown();
    }
    std::unique_ptr<UiDriver> ui;
    QvEmptyViewPtr empty;
    std::shared_ptr<kit::ActivityIndicatorView> spinner;
    kit::LabelPtr notice;
    kit::ButtonPtr retry;
};

TEST_F(EmptyView, RetryButtonIsOutlinedInPink) {
    EXPECT_EQ(retry->layer().borderColor, kit::Color::rgb(255, 128, 195, 1));
    EXPECT_EQ(retry->layer().borderWidth, 1);
    EXPECT_EQ(retry->layer().cornerRadius, 4);
}

TEST_F(EmptyView, FiveStates) {
    struct Case {
        int status;
        bool spinning, spinnerShown, noticeShown, retryShown, viewShown;
        std::string text;
    };
    const Case cases[] = {
        {QvEmptyViewStatusLoading, true, true, false, false, true, ""},
        {QvEmptyViewStatusNoData, false, false, true, true, true, "亲,暂时没有加载到数据,请重试"},
        {QvEmptyViewStatusNetworkError, false, false, true, true, true, "亲,网络异常,请重试"},
        {QvEmptyViewStatusCheckNetwork, false, false, true, true, true, "亲,网络异常,请检查配置"},
    };
    for (const auto& c : cases) {
        // From loading (spinner running) to the state.
        empty->setCurrentStatus(QvEmptyViewStatusLoading);
        // In the Loading row this repeats the status just set, so that row also shows that setting
        // it twice keeps the spinner running.
        empty->setCurrentStatus(c.status);
        SCOPED_TRACE(c.status);
        EXPECT_EQ(spinner->isAnimating(), c.spinning);
        EXPECT_EQ(!spinner->isHidden(), c.spinnerShown);
        EXPECT_EQ(!notice->isHidden(), c.noticeShown);
        EXPECT_EQ(!retry->isHidden(), c.retryShown);
        EXPECT_EQ(!empty->isHidden(), c.viewShown);
        // The text is compared just where the notice is on show, so the empty string in the
        // Loading row is a filler and says nothing about the label's text.
        if (c.noticeShown) {
            EXPECT_EQ(notice->text(), c.text);
        }
        EXPECT_EQ(ui->isVisible(retry), c.retryShown);
    }
}

TEST_F(EmptyView, HiddenKeepsTheMessageAndLoadingComesBack) {
    empty->setCurrentStatus(QvEmptyViewStatusNoData);
    empty->setCurrentStatus(QvEmptyViewStatusHidden);
    EXPECT_TRUE(empty->isHidden());
    EXPECT_FALSE(spinner->isAnimating());
    // Hiding works on the whole view: the notice keeps its text and its own hidden flag stays
    // false. Going back to Loading is what hides notice and retry one by one.
    EXPECT_EQ(notice->text(), "亲,暂时没有加载到数据,请重试");
    EXPECT_FALSE(notice->isHidden());
    empty->setCurrentStatus(QvEmptyViewStatusLoading);
    EXPECT_FALSE(empty->isHidden());
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_TRUE(notice->isHidden());
    EXPECT_TRUE(retry->isHidden());
}

TEST_F(EmptyView, OtherNumbersChangeNothing) {
    empty->setCurrentStatus(QvEmptyViewStatusNetworkError);
    // NetworkError is set first because it has a visible notice and button, so a fall back to a
    // default state for these numbers would show up.
    for (int status : {0, 6, -1}) {
        empty->setCurrentStatus(status);
        EXPECT_FALSE(empty->isHidden());
        EXPECT_EQ(notice->text(), "亲,网络异常,请重试");
        EXPECT_FALSE(retry->isHidden());
    }
}

TEST_F(EmptyView, RetryTellsTheDelegateWhileItLives) {
    empty->setCurrentStatus(QvEmptyViewStatusNoData);
    EXPECT_TRUE(ui->tap(retry));  // no delegate: nothing happens
    auto owner = std::make_shared<Retry>();
    empty->setDelegate(owner);
    ASSERT_TRUE(ui->tapText("重新加载"));
    EXPECT_EQ(owner->taps, 1);
    // The delegate goes away while the view lives on, so the next tap has to find it gone and
    // still be delivered to the button.
    owner.reset();
    EXPECT_TRUE(ui->tap(retry));
}

class ProgressLook : public kit::test::UiTest {};

TEST_F(ProgressLook, SharedHudHasTheSystemLookAndLeavesWhenHidden) {
    UiDriver ui;
    auto host = kit::View::create({0, 0, 375, 667});
    ui.window()->addSubview(host);
    auto hud = QvProgressHUD::showHUDAddedTo(host, true);
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->superview(), host);
    EXPECT_EQ(hud->frame(), host->bounds());
    // Channels are fractions of one, so each is scaled by 255 first. The tolerance takes up the
    // rounding of a value such as 43 / 255 * 255.
    EXPECT_NEAR(hud->color.r * 255, 43, 1e-9);
    EXPECT_NEAR(hud->color.g * 255, 33, 1e-9);
    EXPECT_NEAR(hud->color.b * 255, 56, 1e-9);
    EXPECT_EQ(hud->color.a, 0.7);
    EXPECT_EQ(hud->label()->font(), kit::Font::named("FZLTHJW--GB1-0", 12));
    EXPECT_TRUE(hud->removeFromSuperViewOnHide);
    EXPECT_EQ(ui.hud(host), hud);
    hud->hide(true);
    // The hide is animated, so the HUD leaves its superview after the fade and not within the
    // call.
    ui.advance(1);
    EXPECT_EQ(hud->superview(), nullptr);
}

TEST_F(ProgressLook, PromptIsATextHudForOneSecond) {
    UiDriver ui;
    auto host = kit::View::create({0, 0, 375, 667});
    ui.window()->addSubview(host);
    ICAlert_Views::prompt("昵称不能为空", host);
    auto hud = ui.hud(host);
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->mode(), kit::HUDMode::Text);
    EXPECT_EQ(hud->labelText(), "昵称不能为空");
    EXPECT_EQ(hud->margin, 10);
    ui.advance(0.9);
    EXPECT_EQ(ui.hud(host), hud);
    // At 0.9 s the prompt is still up. This step brings the total to 1.4 s, which is the one
    // second of display plus 0.4 s for it to fade and be removed.
    ui.advance(0.5);
    EXPECT_EQ(ui.hud(host), nullptr);
    EXPECT_TRUE(kit::ProgressHUD::allHUDsForView(host).empty());
}

}  // namespace
