/*
 * Checks view animations and layer animations on a clock that moves only as the test advances it.
 * Two sets of values are compared throughout: the model, which a view animation changes at once
 * and a layer animation leaves alone, and the presentation, which is what the running animations
 * show at the current time. Ends are probed just before and just after they are due, and recorded
 * times must match the due time itself, so callbacks have to run with the clock standing at their
 * own moment.
 */
#include "platform/ui/Animation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/ui/Constraint.h"
#include "tests/platform/ui/RecordingCanvas.h"
#include "tests/support/UiDriver.h"

namespace kit {
namespace {

class AnimationTest : public test::UiTest {
protected:
    ViewPtr view = View::create({0, 0, 100, 100});
};

// One recorder may serve several animations in a test, so its counts are totals; the flag tells a
// natural end (true) from a removal or a restart (false).
struct StopRecorder : AnimationDelegate {
    int starts = 0;
    std::vector<std::pair<double, bool>> stops;  // clock time, finished
    void animationDidStart(LayerAnimation&) override { ++starts; }
    void animationDidStop(LayerAnimation&, bool finished) override { stops.emplace_back(Clock::now(), finished); }
};

TEST_F(AnimationTest, ViewAnimationSetsTheModelAtOnceAndEndsOnTime) {
    double start = Clock::now();
    std::vector<std::pair<double, bool>> completions;
    ViewAnimation::animate(0.3, 0.2, AnimationOption::CurveLinear, [&] {
        view->setFrame({100, 0, 100, 100});
        view->setAlpha(0);
    }, [&](bool finished) { completions.emplace_back(Clock::now() - start, finished); });
    EXPECT_EQ(view->frame(), Rect(100, 0, 100, 100));  // the model is final at once
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_EQ(presentationOf(*view).frame(), Rect(0, 0, 100, 100));  // waiting out the delay
    EXPECT_TRUE(ViewAnimation::isAnimating(*view));

    advance(0.35);  // 0.15 s into the animation: half way on a linear curve
    Presentation p = presentationOf(*view);
    EXPECT_NEAR(p.frame().x(), 50, 1e-3);  // the clock counts from 1970: microsecond steps
    EXPECT_NEAR(p.opacity, 0.5, 1e-5);
    EXPECT_TRUE(completions.empty());

    // The end is due at 0.2 + 0.3 = 0.5 s. This step reaches 0.499 s and the next 0.501 s, yet the
    // recorded time has to be 0.5.
    advance(0.149);
    EXPECT_TRUE(completions.empty());
    advance(0.002);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_NEAR(completions[0].first, 0.5, 1e-5);
    EXPECT_TRUE(completions[0].second);
    EXPECT_EQ(presentationOf(*view).frame(), Rect(100, 0, 100, 100));
    EXPECT_FALSE(ViewAnimation::isAnimating(*view));
}

// At half time a linear curve and the symmetric ease-in-out are both half way, at 50. Ease-in
// starts slowly and is still below 40, and ease-out starts fast and is already above 60.
TEST_F(AnimationTest, CurvesShapeTheProgress) {
    struct Case {
        AnimationOptions curve;
        double lo, hi;  // the presented x at the middle of the time
    } cases[] = {{AnimationOption::CurveLinear, 49.9, 50.1},
                 {AnimationOption::CurveEaseIn, 0, 40},
                 {AnimationOption::CurveEaseOut, 60, 100},
                 {AnimationOption::CurveEaseInOut, 49.9, 50.1}};
    for (const auto& c : cases) {
        view->setFrame({0, 0, 100, 100});
        ViewAnimation::animate(1.0, 0, c.curve, [&] { view->setFrame({100, 0, 100, 100}); });
        advance(0.5);
        double x = presentationOf(*view).frame().x();
        EXPECT_GE(x, c.lo) << c.curve;
        EXPECT_LE(x, c.hi) << c.curve;
        // Runs past the end, to 1.5 s of a 1 s animation, so that it cannot mix with the next
        // case's frame change.
        advance(1);
    }
}

// The constraint's constant reaches the panel only in layoutSubviews(), as its y. A changed
// constant therefore animates only if the layout pass happens inside the animation block.
class PanelHost : public View {
public:
    ConstraintPtr height = Constraint::make(0);
    ViewPtr panel = View::create();
    void initWithFrame(const Rect& f) override {
        View::initWithFrame(f);
        height->setOwner(self<View>());
        addSubview(panel);
    }
    void layoutSubviews() override { panel->setFrame({0, height->constant(), width(), 100}); }
};

TEST_F(AnimationTest, ConstraintConstantsAnimateThroughLayout) {
    auto host = View::create<PanelHost>({0, 0, 375, 667});
    // Places the panel at y = 0 before the animation. Without this pass the panel would have no
    // laid-out start to move from.
    host->layoutIfNeeded();
    bool done = false;
    ViewAnimation::animate(0.3, 0, AnimationOption::CurveLinear, [&] {
        host->height->setConstant(-257);
        host->layoutIfNeeded();
    }, [&](bool) { done = true; });
    EXPECT_EQ(host->panel->frame().y(), -257);
    advance(0.15);
    // Half of 0.3 s has passed, so the panel shows at half of -257.
    EXPECT_NEAR(presentationOf(*host->panel).frame().y(), -128.5, 1e-3);
    advance(0.151);
    EXPECT_TRUE(done);
}

TEST_F(AnimationTest, RemovedOrEmptyAnimationsStillComplete) {
    std::vector<bool> results;
    ViewAnimation::animate(1.0, [&] { view->setAlpha(0.5); }, [&](bool f) { results.push_back(f); });
    // Removal ends the animation early: the completion gets false, and the view shows its model
    // value at once.
    ViewAnimation::removeAnimations(*view);
    drain();
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_EQ(presentationOf(*view).opacity, 0.5);

    // The alpha is already 0.5, so there is nothing to animate. The completion must not be
    // dropped, nor wait out the second, nor be called from inside animate().
    ViewAnimation::animate(1.0, [&] { view->setAlpha(0.5); }, [&](bool f) { results.push_back(f); });
    EXPECT_EQ(results.size(), 1u);  // nothing changed: completes on the next turn
    drain();
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    EXPECT_EQ(ViewAnimation::runningCount(), 0u);
}

TEST_F(AnimationTest, KeyframeScaleRunsItsRepeatDurationAndStopsOnce) {
    auto recorder = std::make_shared<StopRecorder>();
    auto pulse = KeyframeAnimation::make("transform.scale");
    pulse->values = {0.2, 1.6, 0.3, 1.0};
    pulse->repeatCount = 1;
    // The repeat duration wins over the count of 1. One pass takes the default 0.25 s, so 1.5 s
    // holds six passes.
    pulse->repeatDuration = 1.5;
    pulse->delegate = recorder;
    double start = Clock::now();
    addAnimation(*view, pulse);
    EXPECT_NEAR(presentationNumber(*view, "transform.scale"), 0.2, 1e-9);
    // Four values make three equal steps, so one third of a 0.25 s pass lands exactly on the
    // second value, 1.6.
    advance(0.25 / 3);
    EXPECT_NEAR(presentationNumber(*view, "transform.scale"), 1.6, 1e-4);
    EXPECT_EQ(recorder->starts, 1);
    // Brings the total to 1.499 s; the next step passes 1.5 s.
    advance(1.5 - 0.25 / 3 - 0.001);
    EXPECT_TRUE(recorder->stops.empty());
    advance(0.002);
    ASSERT_EQ(recorder->stops.size(), 1u);
    EXPECT_NEAR(recorder->stops[0].first - start, 1.5, 1e-5);
    EXPECT_TRUE(recorder->stops[0].second);
    EXPECT_EQ(layerAnimationCount(*view), 0u);  // removed on completion
    EXPECT_NEAR(presentationNumber(*view, "transform.scale"), 1.0, 1e-9);
    EXPECT_EQ(view->transform(), AffineTransform::identity());  // the model never changed
}

TEST_F(AnimationTest, PositionAlongACurveStartsLaterAndHoldsItsEnd) {
    auto recorder = std::make_shared<StopRecorder>();
    view->setCenter({50, 50});
    auto fly = KeyframeAnimation::make("position");
    Path path;
    path.moveTo({0, 0}).quadTo({100, 0}, {100, 100});
    fly->path = path;
    fly->duration = 1;
    fly->beginTime = mediaTime() + 2;
    // Both settings are needed to hold the last point: the fill mode keeps showing it, and staying
    // attached keeps the animation there to show it.
    fly->fillMode = FillMode::Forwards;
    fly->removedOnCompletion = false;
    fly->delegate = recorder;
    double start = Clock::now();
    addAnimation(*view, fly, "fly");
    EXPECT_EQ(presentationOf(*view).center, Point(50, 50));  // not begun yet
    advance(2.5);
    // At 2.5 s the flight is half done. The curve gives 0.25 of the start, 0.5 of the control
    // point and 0.25 of the end: x = 50 + 25 = 75, y = 0 + 25 = 25.
    Point mid = presentationOf(*view).center;
    EXPECT_NEAR(mid.x, 75, 1e-3);  // the quadratic curve at one half
    EXPECT_NEAR(mid.y, 25, 1e-3);
    advance(0.6);
    ASSERT_EQ(recorder->stops.size(), 1u);
    EXPECT_NEAR(recorder->stops[0].first - start, 3.0, 1e-5);
    EXPECT_EQ(presentationOf(*view).center, Point(100, 100));  // held at the end
    EXPECT_EQ(view->center(), Point(50, 50));
    EXPECT_EQ(animationKeys(*view), std::vector<std::string>{"fly"});
    removeAnimation(*view, "fly");
    EXPECT_EQ(recorder->stops.size(), 1u);  // it had finished: no second stop
    EXPECT_EQ(presentationOf(*view).center, Point(50, 50));
}

// Only the group has a delegate and a fill mode. Its children run on the group's time, so the 1 s
// fade ends long before the group does, while the two 3 s children are held at their last values.
TEST_F(AnimationTest, GroupReachesItsFinalValuesAndTellsItsDelegateOnce) {
    auto recorder = std::make_shared<StopRecorder>();
    auto scale = BasicAnimation::make("transform.scale");
    scale->fromValue = 0.7;
    scale->toValue = 1.5;
    scale->duration = 3;
    auto spin = BasicAnimation::make("transform.rotation.z");
    spin->fromValue = 0.0;
    spin->toValue = M_PI / 2;
    spin->duration = 3;
    auto fade = BasicAnimation::make("opacity");
    fade->fromValue = 0.0;
    fade->toValue = 1.0;
    fade->duration = 1;
    auto group = AnimationGroup::make({scale, spin, fade});
    group->duration = 3;
    group->fillMode = FillMode::Forwards;
    group->removedOnCompletion = false;
    group->delegate = recorder;
    double start = Clock::now();
    addAnimation(*view, group, "group");
    advance(1.5);
    // Half way from 0.7 to 1.5 is 1.1.
    EXPECT_NEAR(presentationNumber(*view, "transform.scale"), 1.1, 1e-4);
    EXPECT_NEAR(presentationNumber(*view, "opacity"), 1.0, 1e-9);  // the fade ended: the model shows
    advance(1.5);
    ASSERT_EQ(recorder->stops.size(), 1u);
    EXPECT_NEAR(recorder->stops[0].first - start, 3.0, 1e-5);
    EXPECT_TRUE(recorder->stops[0].second);
    advance(5);
    EXPECT_EQ(recorder->stops.size(), 1u);
    EXPECT_NEAR(presentationNumber(*view, "transform.scale"), 1.5, 1e-9);
    EXPECT_NEAR(presentationNumber(*view, "transform.rotation.z"), M_PI / 2, 1e-9);
}

TEST_F(AnimationTest, AutoreverseRepeatsAndReAddingUnderAKeyRestarts) {
    auto recorder = std::make_shared<StopRecorder>();
    auto beat = BasicAnimation::make("transform.scale");
    beat->fromValue = 0.7;
    beat->toValue = 1.5;
    beat->duration = 0.5;
    beat->autoreverses = true;
    // A pass is 0.5 s out and 0.5 s back, so four repeats last 4 s.
    beat->repeatCount = 4;
    beat->delegate = recorder;
    addAnimation(*view, beat, "beat");
    advance(0.5);
    EXPECT_NEAR(presentationNumber(*view, "transform.scale"), 1.5, 1e-4);
    advance(0.5);
    EXPECT_NEAR(presentationNumber(*view, "transform.scale"), 0.7, 1e-4);
    addAnimation(*view, beat, "beat");  // restarts: the running one stops unfinished
    ASSERT_EQ(recorder->stops.size(), 1u);
    EXPECT_FALSE(recorder->stops[0].second);
    // The first run was 1 s in when the key was added again. Had it merely continued, it would end
    // 3 s from here; no second stop before 4 s shows that the time started over.
    advance(3.999);
    EXPECT_EQ(recorder->stops.size(), 1u);
    advance(0.002);
    ASSERT_EQ(recorder->stops.size(), 2u);
    EXPECT_TRUE(recorder->stops[1].second);

    auto forever = BasicAnimation::make("transform.rotation.z");
    forever->toValue = 2 * M_PI;
    forever->repeatCount = LayerAnimation::kForever;
    forever->delegate = recorder;
    addAnimation(*view, forever, "rotationAnimation");
    EXPECT_TRUE(hasRunningAnimations());
    // An endless animation sends no stop of its own however far the clock moves; only the removal
    // below ends it, as unfinished.
    advance(100);
    EXPECT_EQ(recorder->stops.size(), 2u);
    removeAllAnimations(*view);
    ASSERT_EQ(recorder->stops.size(), 3u);
    EXPECT_FALSE(recorder->stops[2].second);
    EXPECT_FALSE(hasRunningAnimations());
}

// Puts a view animation of the frame and a layer animation of the opacity on the same box, and
// checks that drawing combines them: at half time x is 100 of 200 and the opacity 0.5.
TEST_F(AnimationTest, RenderingDrawsWhatTheAnimationsShowAndLeavesTheModel) {
    auto box = View::create({0, 0, 100, 100});
    box->setBackgroundColor(Color::red());
    view->addSubview(box);
    ViewAnimation::animate(1.0, 0, AnimationOption::CurveLinear, [&] { box->setFrame({200, 0, 100, 100}); });
    auto fade = BasicAnimation::make("opacity");
    fade->fromValue = 0.0;
    fade->toValue = 1.0;
    fade->duration = 1;
    addAnimation(*box, fade);
    advance(0.5);
    test::RecordingCanvas canvas;
    view->render(canvas);
    std::vector<test::RecordingCanvas::Op> fills, layers;
    for (auto& op : canvas.ops) {
        if (op.kind == "fill") fills.push_back(op);
        if (op.kind == "layer") layers.push_back(op);
    }
    // One fill is expected, the box's, since the test gives its parent no colour. The partial
    // opacity shows up as a separate layer operation with its own alpha.
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_NEAR(fills[0].rect.x(), 100, 1e-3);  // half way
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_NEAR(layers[0].alpha, 0.5, 1e-4);
    EXPECT_EQ(box->frame(), Rect(200, 0, 100, 100));  // the model is untouched by drawing
    EXPECT_EQ(box->alpha(), 1);
}

}  // namespace
}  // namespace kit
