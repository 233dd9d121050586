// The shared widgets: avatar badge, logo buttons, progress arc, inset label, stretchy
// header, recharge header, exchange overlay and the mine cell.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "shell/widgets/ELHeaderView.h"
#include "shell/widgets/ExChangeSuccessLayer.h"
#include "shell/widgets/InsetsLabel.h"
#include "shell/widgets/MineTableViewCell.h"
#include "shell/widgets/QvImageView.h"
#include "shell/widgets/QvRadiusButton.h"
#include "shell/widgets/RechargeTableHeader.h"
#include "shell/widgets/WishImageHeadView.h"
#include "tests/platform/ui/RecordingCanvas.h"
#include "tests/support/UiDriver.h"

namespace {

using kit::test::UiDriver;

class Widgets : public kit::test::UiTest {};

// The badge goes by the flag being exactly 1, not by its being nonzero: 2 and -1 hide it as 0
// does. One avatar runs through all the cases, so initHeadView has to undo the state left by the
// case before.
TEST_F(Widgets, AvatarShowsTheVipBadgeOnlyForOne) {
    auto avatar = kit::View::create<WishImageHeadView>({0, 0, 60, 60});
    ASSERT_TRUE(avatar->headImage && avatar->vRenzheng && avatar->view);
    EXPECT_EQ(avatar->view->frame(), avatar->bounds());
    struct Case {
        long flag;
        bool badge;
    };
    // In this order: a reused avatar that showed the badge hides it for "0".
    const Case cases[] = {{1, true}, {0, false}, {1, true}, {2, false}, {-1, false}};
    for (const auto& c : cases) {
        avatar->initHeadView("", c.flag, true);
        EXPECT_EQ(!avatar->vRenzheng->isHidden(), c.badge) << c.flag;
    }
    EXPECT_EQ(avatar->headImage->image().name(), "QVP_weidenglu");
    EXPECT_EQ(avatar->headImage->layer().borderWidth, 1);
    EXPECT_EQ(avatar->headImage->layer().borderColor, kit::Color::white());
    // The radius depends on the size, so layout is forced before it is read: half of the 60-point
    // side is 30, which makes the picture a circle.
    avatar->layoutIfNeeded();
    EXPECT_EQ(avatar->headImage->layer().cornerRadius, 30);
}

TEST_F(Widgets, LogoButtonsRoundTheirLogo) {
    auto radius = QvRadiusButton::loadFromXib();
    auto text = QvTextButton::loadFromXib();
    ASSERT_TRUE(radius && text);
    // Both button classes must treat their logo alike. The outlets are weak; locking them into the
    // list keeps the logos alive for the loop and lets a missing one stop the test before it is
    // dereferenced.
    for (auto logo : {radius->logoBt.lock(), text->logoBt.lock()}) {
        ASSERT_NE(logo, nullptr);
        EXPECT_EQ(logo->layer().cornerRadius, 25);
        EXPECT_EQ(logo->layer().borderWidth, 1);
        EXPECT_EQ(logo->layer().borderColor, kit::Color::white());
        EXPECT_TRUE(logo->clipsToBounds());
    }
    EXPECT_NE(radius->mTextLabel.lock(), nullptr);
    EXPECT_NE(text->mTextLabel.lock(), nullptr);
}

// Keeps the arcs that are stroked.
class ArcCanvas : public kit::test::RecordingCanvas {
public:
    std::vector<kit::Path::Element> arcs;
    double width = 0;
    kit::Color color;
    // Arcs add up over the strokes while width and color keep the last stroke's values, which is
    // enough because the test expects a single arc for each draw. The base class's own handling of
    // strokes is not called.
    void strokePath(const kit::Path& p, double w, const kit::Color& c) override {
        for (auto& e : p.elements())
            if (e.op == kit::Path::Op::Arc) arcs.push_back(e);
        width = w;
        color = c;
    }
};

TEST_F(Widgets, ProgressArcGeometry) {
    // The arc is worked out from the width of the screen, so the size is set before awakeFromNib
    // does the calculation.
    kit::Screen::setSize({320, 568});
    auto arc = kit::View::create<QvImageView>({0, 0, 320, 10});
    arc->awakeFromNib();
    EXPECT_EQ(arc->degree(), 25);
    EXPECT_EQ(arc->xCenter, 160);
    // The arc spans 25 degrees over a chord of 320 points, so the radius is 160 / sin(12.5°),
    // about 739.24. The centre lies 2.2 points further down than that, at about 741.44.
    EXPECT_NEAR(arc->radius, 739.24, 0.01);
    EXPECT_NEAR(arc->yCenter, 741.44, 0.01);
    // The ends lie on the screen's edges, the top 2.2 points down.
    const double half = 12.5 * M_PI / 180;
    EXPECT_NEAR(arc->xCenter - arc->radius * std::sin(half), 0, 1e-3);
    EXPECT_NEAR(arc->yCenter - arc->radius, 2.2, 1e-9);

    for (float progress : {0.0f, 0.5f, 1.0f}) {
        arc->setProgress(progress);
        ArcCanvas canvas;
        arc->draw(canvas, arc->bounds());
        // Progress 0 also strokes an arc, one with no sweep, so the count is one for each value. A
        // new canvas in each round keeps earlier arcs out of the count.
        ASSERT_EQ(canvas.arcs.size(), 1u);
        const auto& e = canvas.arcs[0];
        // With y pointing down, 270 degrees is the top of the circle. The arc starts at 257.5 and
        // sweeps 25 degrees times the progress: at 0.5 it ends at 270, the middle of the screen.
        EXPECT_NEAR(e.start, (270 - 12.5) * M_PI / 180, 1e-9);
        EXPECT_NEAR(e.end - e.start, 25 * progress * M_PI / 180, 1e-6);
        EXPECT_TRUE(e.clockwise);
        EXPECT_EQ(canvas.width, 3);
        EXPECT_EQ(canvas.color, kit::Color::rgb(255, 6, 216, 1));
    }
}

TEST_F(Widgets, InsetsLabelDrawsFivePointsIn) {
    auto label = kit::View::create<InsetsLabel>({0, 0, 100, 40});
    label->setText("内边距");
    kit::test::RecordingCanvas canvas;
    label->draw(canvas, label->bounds());
    // Without this flag the test would pass if the label drew no text at all, since the loop would
    // then check nothing. The limits are the 100 by 40 bounds less five points on each side: 5 to
    // 95 and 5 to 35.
    bool found = false;
    for (auto& op : canvas.ops) {
        if (op.kind != "text") continue;
        found = true;
        EXPECT_GE(op.rect.x(), 5);
        EXPECT_GE(op.rect.y(), 5);
        EXPECT_LE(op.rect.maxX(), 95);
        EXPECT_LE(op.rect.maxY(), 35);
    }
    EXPECT_TRUE(found);
}

// Builds a screen with a scroll view and a header that is not yet in any view. Each test decides
// whether to add it, because joining a superview is what makes the header act on the scroll view
// and the navigation bar.
class StretchyHeader : public kit::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        screen = std::make_shared<kit::ViewController>();
        nav = kit::NavigationController::make(screen);
        ui = std::make_unique<UiDriver>(nav);
        scroll = kit::ScrollView::make({0, 0, 375, 667});
        scroll->setContentSize({375, 2000});
        screen->view()->addSubview(scroll);
        header = ELHeaderView::make({0, 0, 375, 200}, "", "", "标题", "副标题");
        // Both links are set before the header gets a superview; at that moment it hides the
        // navigation bar, gives the scroll view its top inset and starts to observe the offset.
        header->scrollView = scroll;
        header->viewController = screen;
    }
    void TearDown() override {
        ui.reset();
        UiTest::TearDown();
    }
    std::shared_ptr<kit::ViewController> screen;
    kit::NavigationControllerPtr nav;
    std::unique_ptr<UiDriver> ui;
    kit::ScrollViewPtr scroll;
    std::shared_ptr<ELHeaderView> header;
};

TEST_F(StretchyHeader, LaysOutItsPartsFromItsHeight) {
    // The back image starts 100 points above the header and is 300 high, so it ends with the
    // header at 200. The clipping checked below hides the part that stands out at the top.
    EXPECT_EQ(header->backImageView->frame(), kit::Rect(0, -100, 375, 300));
    EXPECT_EQ(header->headerImageView->frame(), kit::Rect(375.0 / 2 - 25, 50, 50, 50));
    EXPECT_EQ(header->titleLabel->frame(), kit::Rect(0, 120, 375, 40));
    EXPECT_EQ(header->subTitleLabel->frame(), kit::Rect(0, 170, 375, 20));
    EXPECT_EQ(header->titleLabel->font(), kit::Font::boldSystem(20));
    EXPECT_TRUE(header->clipsToBounds());
}

TEST_F(StretchyHeader, CollapsesAtSixtyPoints) {
    screen->view()->addSubview(header);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(scroll->contentInset().top, 200);
    EXPECT_EQ(scroll->offsetObserverCount(), 1u);

    scroll->setContentOffset({0, -200});  // fully pulled down
    EXPECT_DOUBLE_EQ(header->subTitleLabel->alpha(), 1);
    EXPECT_DOUBLE_EQ(header->titleLabel->frame().y(), 120);
    EXPECT_EQ(header->titleLabel->font().size, 20);
    EXPECT_DOUBLE_EQ(header->frame().y(), 0);
    EXPECT_DOUBLE_EQ(header->backImageView->frame().y(), -100);

    // From -60 on the state is held: 0 and 300 give the same values as -60 itself.
    for (double y : {-60.0, 0.0, 300.0}) {  // collapsed from -60 on
        scroll->setContentOffset({0, y});
        EXPECT_DOUBLE_EQ(header->subTitleLabel->alpha(), 0) << y;
        EXPECT_DOUBLE_EQ(header->titleLabel->frame().y(), 200 - 60) << y;
        EXPECT_EQ(header->titleLabel->font().size, 16) << y;
        // The header has moved up by 140 of its 200 points, which leaves a bar of 60. The title at
        // 140 and the back image at -100 + 300 - 60 = 140 cancel that shift, so both begin at the
        // top of the superview.
        EXPECT_DOUBLE_EQ(header->frame().y(), 60 - 200) << y;
        EXPECT_DOUBLE_EQ(header->backImageView->frame().y(), -100 + 1.5 * 200 - 60) << y;
    }

    // Of the 140 points from -200 to -60, 70 are covered, so the subtitle is half faded and the
    // font is half way from 20 to 16. Coming here from the collapsed state also shows that the
    // change runs backwards.
    scroll->setContentOffset({0, -130});  // half way
    EXPECT_NEAR(header->subTitleLabel->alpha(), 0.5, 1e-6);
    EXPECT_NEAR(header->titleLabel->font().size, 18, 1e-6);
}

TEST_F(StretchyHeader, ObservesOnceAndStopsWhenRemovedOrReleased) {
    screen->view()->addSubview(header);
    auto other = kit::View::create({0, 0, 10, 10});
    screen->view()->addSubview(other);
    other->addSubview(header);  // moved: still one observation
    EXPECT_EQ(scroll->offsetObserverCount(), 1u);
    header->removeFromSuperview();
    EXPECT_FALSE(header->isObserving());
    EXPECT_EQ(scroll->offsetObserverCount(), 0u);
    // Offset 0 would fade the subtitle out completely in a header that still observed, so an alpha
    // of 1 shows that the change did not reach it.
    scroll->setContentOffset({0, 0});
    EXPECT_DOUBLE_EQ(header->subTitleLabel->alpha(), 1);  // not told any more

    // Released together with its superview, without being removed first.
    auto container = kit::View::create({0, 0, 375, 200});
    container->addSubview(header);
    EXPECT_EQ(scroll->offsetObserverCount(), 1u);
    std::weak_ptr<ELHeaderView> weak = header;
    // After this the container holds the last reference, and releasing it destroys the header
    // without a removal. The header's destruction has to end the observation by itself, or the
    // scroll view would notify an object that is gone.
    header.reset();
    container.reset();
    EXPECT_TRUE(weak.expired());
    scroll->setContentOffset({0, -50});  // nothing is told about a released header
    EXPECT_EQ(scroll->offsetObserverCount(), 0u);
}

TEST_F(Widgets, SmallNibViews) {
    auto header = RechargeTableHeader::loadFromXib();
    ASSERT_NE(header, nullptr);
    ASSERT_NE(header->title.lock(), nullptr);
    header->title.lock()->setText("续费时间");

    auto cell = MineTableViewCell::loadFromXib();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->reuseIdentifier(), "mineCellId");
    EXPECT_TRUE(cell->titleImageView && cell->titleLabel && cell->mineRightImageView);
    // The label has to sit inside the content view and not merely somewhere in the cell.
    EXPECT_TRUE(cell->titleLabel->isDescendantOf(cell->contentView().get()));

    // The driver comes only now: the header and the cell are checked without a window, while the
    // overlay needs one to be tapped in.
    UiDriver ui;
    auto layer = ExChangeSuccessLayer::loadFromXib();
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(layer->viewWrap.lock(), nullptr);
    EXPECT_EQ(layer->viewWrap.lock()->layer().cornerRadius, 10);
    layer->setFrame(kit::Screen::bounds());
    ui.window()->addSubview(layer);
    ASSERT_TRUE(ui.tapOutlet("closeButton"));
    // The button takes the whole overlay off the window, not just the rounded card in it.
    EXPECT_EQ(layer->superview(), nullptr);
}

}  // namespace
