/*
 * Drives scroll views through scripted touches, wheel notches and direct calls, and checks the
 * resting offset together with the delegate calls made on the way. A shared Recorder counts those
 * calls, and addScrollView attaches it to each view it builds. Time moves only when a test
 * advances it, so a check can fall in the middle of a deceleration, an animation or the fading
 * time of the indicators. Most expected offsets follow from the content size less the view size.
 */
#include "platform/ui/ScrollView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/TouchScript.h"
#include "tests/platform/ui/UiFixtures.h"

namespace kit {
namespace {

// One recorder serves all the views of a test, so its counts are sums over them.
struct Recorder : ScrollViewDelegate {
    int scrolls = 0, beginDrag = 0, endDrag = 0, willDecel = 0, endDecel = 0, endAnim = 0, toTop = 0;
    int zooms = 0, endZoom = 0;
    bool lastWillDecelerate = false;
    double lastZoomScale = 0;
    // Null until a test sets it, so by default the delegate offers no view to zoom.
    ViewPtr zoomView;
    void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
    void scrollViewWillBeginDragging(ScrollView&) override { ++beginDrag; }
    // The flag is kept because it tells whether a matching end of deceleration is to be expected
    // later.
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        ++endDrag;
        lastWillDecelerate = decelerate;
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { ++willDecel; }
    void scrollViewDidEndDecelerating(ScrollView&) override { ++endDecel; }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { ++endAnim; }
    void scrollViewDidScrollToTop(ScrollView&) override { ++toTop; }
    ViewPtr viewForZoomingInScrollView(ScrollView&) override { return zoomView; }
    void scrollViewDidZoom(ScrollView&) override { ++zooms; }
    void scrollViewDidEndZooming(ScrollView&, View*, double scale) override {
        ++endZoom;
        lastZoomScale = scale;
    }
};

class ScrollViewTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        recorder = std::make_shared<Recorder>();
    }
    // The delegate goes on last but for the window, after the content size is set. The caller may
    // drop the result: the window holds the view until it is removed.
    ScrollViewPtr addScrollView(const Rect& frame, Size content) {
        auto s = ScrollView::make(frame);
        s->setContentSize(content);
        s->setDelegate(recorder);
        window->addSubview(s);
        return s;
    }

    std::shared_ptr<Recorder> recorder;
};

TEST_F(ScrollViewTest, PagingLandsOnPageBoundaries) {
    // Five pages of 300 points, numbered 0 to 4. A slow drag is settled by position: 200 points
    // pass the middle at 150, 100 do not. A flick is settled by speed: 60 points in 0.05 seconds
    // are 1200 a second, enough to turn the page although the finger covered only a fifth of it.
    // At the first and last page there is nowhere further to go.
    struct Case {
        const char* name;
        int startPage;
        double dx;       // finger movement (negative: towards the next page)
        double seconds;  // duration of the drag
        int page;        // expected page
    } cases[] = {
        {"slow drag past the middle", 0, -200, 1.0, 1},
        {"slow drag short of the middle", 0, -100, 1.0, 0},
        {"quick flick", 0, -60, 0.05, 1},
        {"quick flick back", 2, 60, 0.05, 1},
        {"long quick flick turns one page only", 1, -280, 0.05, 2},
        {"flick before the first page", 0, 80, 0.05, 0},
        {"flick beyond the last page", 4, -80, 0.05, 4},
    };
    for (const auto& c : cases) {
        auto s = addScrollView({0, 100, 300, 200}, {1500, 200});
        s->pagingEnabled = true;
        s->setContentOffset({c.startPage * 300.0, 0});
        *recorder = Recorder{};
        test::TouchScript(window).drag({150, 200}, {150 + c.dx, 200}, c.seconds);
        EXPECT_EQ(recorder->endDrag, 1) << c.name;
        advance(1.0);
        EXPECT_EQ(s->contentOffset(), Point(c.page * 300.0, 0)) << c.name;
        EXPECT_FALSE(s->isDecelerating()) << c.name;
        // Not each case needs to decelerate, so the expected count comes from what the delegate
        // was told at the release.
        EXPECT_EQ(recorder->endDecel, recorder->lastWillDecelerate ? 1 : 0) << c.name;
        // The next case puts its view in the same place, and this one must not stay in the window
        // with it.
        s->removeFromSuperview();
    }
}

TEST_F(ScrollViewTest, FlickDeceleratesAndTellsTheDelegateOnce) {
    auto s = addScrollView({0, 0, 375, 600}, {375, 5000});
    // 200 points in a tenth of a second, a speed of 2000 points a second at the release.
    test::TouchScript(window).drag({100, 500}, {100, 300}, 0.1);
    EXPECT_EQ(recorder->beginDrag, 1);
    EXPECT_TRUE(recorder->lastWillDecelerate);
    EXPECT_EQ(recorder->willDecel, 1);
    EXPECT_TRUE(s->isDecelerating());
    double atRelease = s->contentOffset().y;
    EXPECT_GT(atRelease, 150);  // the finger's first few points start the drag
    EXPECT_LE(atRelease, 200);

    advance(0.5);
    double midway = s->contentOffset().y;
    EXPECT_GT(midway, atRelease);
    EXPECT_EQ(recorder->endDecel, 0);

    advance(5);
    EXPECT_FALSE(s->isDecelerating());
    EXPECT_EQ(recorder->endDecel, 1);
    EXPECT_GT(s->contentOffset().y, midway);
    EXPECT_LE(s->contentOffset().y, s->maximumContentOffset().y);
    // The count is taken after the stop and compared a second later, which would catch scroll
    // calls that change nothing visible.
    int scrolls = recorder->scrolls;
    advance(1);
    EXPECT_EQ(recorder->scrolls, scrolls);  // nothing moves once it stopped
}

TEST_F(ScrollViewTest, DecelerationStopsAtTheEndOfTheContent) {
    auto s = addScrollView({0, 0, 375, 600}, {375, 1000});
    // The largest offset is 1000 - 600 = 400. The drag covers up to 100 points at 5000 a second,
    // so its momentum would carry it past the end if nothing held it.
    s->setContentOffset({0, 300});
    test::TouchScript(window).drag({100, 500}, {100, 400}, 0.02);
    advance(5);
    EXPECT_EQ(s->contentOffset().y, 400);  // the maximum offset
    EXPECT_EQ(recorder->endDecel, 1);
}

TEST_F(ScrollViewTest, TouchDuringDecelerationStopsIt) {
    auto s = addScrollView({0, 0, 375, 600}, {375, 5000});
    test::TouchScript touches(window);
    touches.drag({100, 500}, {100, 300}, 0.1);
    advance(0.2);
    ASSERT_TRUE(s->isDecelerating());
    // Read just before the touch: the view has to stay exactly here, not run on to where the flick
    // was heading. The interrupted deceleration still reports its end, once.
    double y = s->contentOffset().y;
    touches.tap({100, 300});
    EXPECT_FALSE(s->isDecelerating());
    advance(1);
    EXPECT_EQ(s->contentOffset().y, y);
    EXPECT_EQ(recorder->endDecel, 1);
}

// A notch of the wheel moves three lines; notches that come quickly go further each time,
// up to a 25th of the content a notch; slower ones come back down, and a pause or a turn
// the other way starts again at one step.
TEST_F(ScrollViewTest, WheelNotchesGoFurtherWhileTheWheelSpins) {
    // The content has to be this tall: the last of the forty quick notches must still have room
    // below it, or it would measure less than the fastest step.
    auto s = addScrollView({0, 0, 375, 600}, {375, 100000});
    // What a notch down (or up) moves, `after` seconds after the last.
    auto notch = [&](double after, double way = -1) {
        // The pause comes before the notch, so `after` is the gap since the previous one. The
        // distance is absolute, which lets notches up and down be compared with the same step.
        advance(after);
        const double y = s->contentOffset().y;
        EXPECT_TRUE(window->wheel({100, 300}, 0, way));
        return std::fabs(s->contentOffset().y - y);
    };
    EXPECT_EQ(notch(1), ScrollView::kWheelPoints);
    EXPECT_EQ(notch(0.3), ScrollView::kWheelPoints) << "a slow turn: one step a notch";
    std::vector<double> spin;
    for (int i = 0; i < 40; ++i) spin.push_back(notch(0.03));
    EXPECT_GT(spin[1], spin[0]);
    EXPECT_GT(spin[10], 5 * ScrollView::kWheelPoints);
    EXPECT_DOUBLE_EQ(spin.back(), 100000 / ScrollView::kWheelSpinNotches) << "the fastest";
    // A gap of 0.2 seconds lies between the quick 0.03 and the 0.3 that gave single steps above,
    // so the step shrinks.
    EXPECT_LT(notch(0.2), spin.back()) << "slower notches come back down";
    EXPECT_EQ(notch(0.5), ScrollView::kWheelPoints) << "after a pause";
    // Not checked itself: it gets the wheel spinning again, so that the next notch shows the turn
    // of direction ending the run and not the pause before it.
    notch(0.03);
    EXPECT_EQ(notch(0.03, 1), ScrollView::kWheelPoints) << "the other way";
}

TEST_F(ScrollViewTest, PulledPastTheTopItBouncesBackOnlyWhenBouncing) {
    for (bool bounces : {true, false}) {
        auto s = addScrollView({0, 0, 375, 600}, {375, 2000});
        s->bounces = bounces;
        // Keeps the furthest point reached at any change of offset, so a bounce past the top is
        // noticed even if it happens between two checks. The token must be held, since dropping it
        // ends the observation.
        double lowest = 0;
        auto token = s->observeContentOffset([&](ScrollView&, Point o) { lowest = std::min(lowest, o.y); });
        test::TouchScript touches(window);
        // The finger stays down so that the pulled offset can be read before the view springs
        // back.
        touches.drag({100, 100}, {100, 300}, 1.0, 10, false);
        if (bounces) {
            EXPECT_LT(s->contentOffset().y, 0);
            EXPECT_GT(s->contentOffset().y, -200);  // resisted, not one to one
        } else {
            EXPECT_EQ(s->contentOffset().y, 0);
        }
        window->touchEnded(touches.lastTouchId(), {100, 300});
        advance(1);
        EXPECT_EQ(s->contentOffset().y, 0);
        EXPECT_EQ(lowest < 0, bounces);
        s->removeFromSuperview();
    }
}

TEST_F(ScrollViewTest, AnimatedOffsetEndsWithTheScrollingAnimationCall) {
    auto s = addScrollView({0, 0, 375, 600}, {375, 3000});
    s->setContentOffset({0, 900}, true);
    // An animated change leaves the offset alone until time passes. The checks then fall at 0.15
    // seconds, still on the way, and at 0.35, when it has arrived.
    EXPECT_EQ(s->contentOffset().y, 0);
    advance(0.15);
    EXPECT_GT(s->contentOffset().y, 0);
    EXPECT_LT(s->contentOffset().y, 900);
    EXPECT_EQ(recorder->endAnim, 0);
    advance(0.2);
    EXPECT_EQ(s->contentOffset().y, 900);
    EXPECT_EQ(recorder->endAnim, 1);
    EXPECT_EQ(recorder->endDecel, 0);
}

TEST_F(ScrollViewTest, OffsetObservationEndsWithItsTokenOrOwner) {
    auto s = addScrollView({0, 0, 375, 600}, {375, 3000});
    int byToken = 0, byOwner = 0;
    auto token = s->observeContentOffset([&](ScrollView&, Point) { ++byToken; });
    auto owner = std::make_shared<Object>();
    // No token is kept here: the observation lasts as long as the owner object. The first form
    // lasts as long as its token.
    s->observeContentOffset(owner, [&](ScrollView&, Point) { ++byOwner; });
    EXPECT_EQ(s->offsetObserverCount(), 2u);
    s->setContentOffset({0, 10});
    EXPECT_EQ(byToken, 1);
    EXPECT_EQ(byOwner, 1);

    token.reset();
    owner.reset();
    // Both are gone from the count before another scroll happens, so ended observers don't wait
    // for the next change to be dropped.
    EXPECT_EQ(s->offsetObserverCount(), 0u);
    s->setContentOffset({0, 20});
    EXPECT_EQ(byToken, 1);
    EXPECT_EQ(byOwner, 1);
}

TEST_F(ScrollViewTest, DragCancelsTheTouchOfAButtonInTheContent) {
    auto s = addScrollView({0, 0, 375, 600}, {375, 3000});
    auto button = Button::make(ButtonType::Custom);
    button->setFrame({0, 200, 375, 200});
    int upInside = 0, cancelled = 0;
    button->addAction([&](Control&) { ++upInside; }, ControlEvent::TouchUpInside);
    button->addAction([&](Control&) { ++cancelled; }, ControlEvent::TouchCancel);
    s->addSubview(button);
    test::TouchScript(window).drag({100, 350}, {100, 250}, 0.5);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(upInside, 0);
    EXPECT_EQ(recorder->beginDrag, 1);
    // The button began at y 200, so a tap at 150 would have missed it before the drag. Scrolled up
    // by nearly 100 points, it now covers that spot. This also shows that the cancelled touch left
    // the button working.
    test::TouchScript(window).tap({100, 150});  // the button moved up with the content
    EXPECT_EQ(upInside, 1);
}

TEST_F(ScrollViewTest, ZoomsBetweenItsLimits) {
    auto s = addScrollView({0, 0, 300, 300}, {300, 300});
    auto image = View::create({0, 0, 300, 300});
    s->addSubview(image);
    recorder->zoomView = image;
    s->setMinimumZoomScale(1);
    s->setMaximumZoomScale(2);

    s->setZoomScale(1.5);
    EXPECT_EQ(s->zoomScale(), 1.5);
    EXPECT_EQ(s->contentSize(), Size(450, 450));
    EXPECT_EQ(image->frame(), Rect(0, 0, 450, 450));
    s->setZoomScale(5);
    EXPECT_EQ(s->zoomScale(), 2);
    // Back to 1, so that the pinch starts from a known scale and its centre can be worked out.
    s->setZoomScale(1);

    test::TouchScript(window).pinch({150, 150}, 60, 240, 0.3);
    EXPECT_EQ(s->zoomScale(), 2);  // 4x the gap, held to the maximum
    EXPECT_EQ(recorder->endZoom, 1);
    EXPECT_EQ(recorder->lastZoomScale, 2);
    EXPECT_GT(recorder->zooms, 0);
    // The content point under the centre was (150, 150) at scale 1 and is (300, 300) at scale 2.
    // Keeping it under the fingers takes an offset of 300 - 150 = 150 both ways.
    Point o = s->contentOffset();
    EXPECT_NEAR(o.x, 150, 5);  // zoomed around the pinch's centre (the fingers move in turn)
    EXPECT_NEAR(o.y, 150, 5);
}

TEST_F(ScrollViewTest, StatusBarTapScrollsTheOnlyScrollsToTopView) {
    auto a = addScrollView({0, 0, 375, 300}, {375, 3000});
    auto b = addScrollView({0, 300, 375, 300}, {375, 3000});
    a->setContentOffset({0, 500});
    // With two views willing to scroll to the top the tap moves neither, and the call returns
    // false.
    EXPECT_FALSE(ScrollView::scrollToTopForStatusBarTap(*window));  // two candidates
    b->scrollsToTop = false;
    EXPECT_TRUE(ScrollView::scrollToTopForStatusBarTap(*window));
    advance(0.5);
    EXPECT_EQ(a->contentOffset().y, 0);
    EXPECT_EQ(recorder->toTop, 1);
}

// The indicators show while the content moves and for half a second after; their
// length and place follow the part of the content on screen.
TEST_F(ScrollViewTest, IndicatorsShowWhileScrollingAndFollowTheOffset) {
    auto s = addScrollView({0, 0, 100, 200}, {100, 800});
    EXPECT_TRUE(s->verticalIndicatorFrame().isEmpty());  // nothing has moved yet

    // Needed before the frames are read: without a recent movement or flash they are empty.
    s->flashScrollIndicators();
    Rect top = s->verticalIndicatorFrame();
    EXPECT_NEAR(top.size.height, 197.5 * 200 / 800, 0.01);  // a quarter of its track
    EXPECT_NEAR(top.origin.x, 100 - 3 - 2.5, 0.01);
    EXPECT_NEAR(top.origin.y, 1.5, 0.01);
    EXPECT_TRUE(s->horizontalIndicatorFrame().isEmpty());  // the content fits across

    // The frames are in content coordinates, so they travel with the offset: the bar ends at 799,
    // just short of the 800 points of content.
    s->setContentOffset({0, 600});  // the end: the bar touches the bottom of the view
    Rect end = s->verticalIndicatorFrame();
    EXPECT_NEAR(end.origin.y + end.size.height, 600 + 200 - 2.5 + 1.5, 0.01);

    s->setContentOffset({0, -60});  // pulled past the top: a shorter bar at the top
    Rect pulled = s->verticalIndicatorFrame();
    EXPECT_LT(pulled.size.height, top.size.height);
    EXPECT_NEAR(pulled.origin.y, -60 + 1.5, 0.01);

    s->showsVerticalScrollIndicator = false;
    EXPECT_TRUE(s->verticalIndicatorFrame().isEmpty());
    s->showsVerticalScrollIndicator = true;

    // Read before the time passes, so that a larger value later shows that hiding the indicators
    // asked for a new drawing.
    const uint64_t shown = View::displayGeneration();
    advance(0.6);
    EXPECT_TRUE(s->verticalIndicatorFrame().isEmpty());
    EXPECT_GT(View::displayGeneration(), shown);  // the host draws the view again without them

    // A drag shows them until half a second after the content came to rest.
    s->setContentOffset({0, 0});
    test::TouchScript(window).drag({50, 150}, {50, 50}, 0.1);
    EXPECT_FALSE(s->verticalIndicatorFrame().isEmpty());
    // Small steps place the moment of rest within 0.02 seconds, so the checks at 0.4 and 0.6 after
    // it fall on either side of half a second. The limit of 200 steps, 4 seconds, makes a
    // deceleration that doesn't end fail the test instead of hanging it.
    for (int i = 0; i < 200 && s->isDecelerating(); ++i) advance(0.02);
    ASSERT_FALSE(s->isDecelerating());
    EXPECT_FALSE(s->verticalIndicatorFrame().isEmpty());
    advance(0.4);
    EXPECT_FALSE(s->verticalIndicatorFrame().isEmpty());
    advance(0.2);
    EXPECT_TRUE(s->verticalIndicatorFrame().isEmpty());
}

}  // namespace
}  // namespace kit
