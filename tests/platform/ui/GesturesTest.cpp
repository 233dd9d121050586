/*
 * Feeds touches into a test window and checks what tap, long-press, swipe, pan and pinch
 * recognisers, and a plain view's touch callbacks, report. Recognisers sit on a shared view, pad,
 * and their handlers write to locals captured by reference, which the assertions read afterwards.
 * The order of touches and advance() waits is itself part of each scenario.
 */
#include "platform/ui/Gestures.h"

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/TouchScript.h"
#include "tests/platform/ui/UiFixtures.h"

namespace kit {
namespace {

using State = GestureRecognizer::State;

class GesturesTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        pad = View::create({0, 0, 375, 667});
        window->addSubview(pad);
    }
    void TearDown() override {
        pad.reset();
        WindowTest::TearDown();
    }
    // Each call takes a fresh touch id, starting at 1, and lifts the finger with no wait in
    // between; callers set the gap between taps themselves with advance().
    void tapAt(Point p) {
        window->touchBegan(++id, p);
        window->touchEnded(id, p);
    }

    ViewPtr pad;
    int id = 0;
};

TEST_F(GesturesTest, DoubleTapVersusTwoSingleTaps) {
    struct Case {
        const char* name;
        double gap;  // seconds between the taps
        int singles, doubles;
    } cases[] = {{"quick taps make a double tap", 0.2, 0, 1}, {"slow taps make two single taps", 0.6, 2, 0}};
    for (const auto& c : cases) {
        int singles = 0, doubles = 0;
        auto single = TapGestureRecognizer::make([&](GestureRecognizer& g) { ++singles; });
        auto twice = TapGestureRecognizer::make([&](GestureRecognizer& g) { ++doubles; }, 2);
        // Holds the single tap back until the double tap has failed; without it the first of two
        // quick taps would already count as a single, and the 0.2 s case expects none.
        single->requireToFail(twice);
        pad->addGestureRecognizer(single);
        pad->addGestureRecognizer(twice);
        tapAt({100, 100});
        advance(c.gap);
        tapAt({102, 101});
        // Long enough for the double tap to give up after the second slow tap, which releases the
        // last single; it also keeps the next case's first tap from pairing with this one.
        advance(1);
        EXPECT_EQ(singles, c.singles) << c.name;
        EXPECT_EQ(doubles, c.doubles) << c.name;
        // pad outlives the loop body but the handlers refer to this pass's counters, so both
        // recognisers come off before those go out of scope.
        pad->removeGestureRecognizer(single);
        pad->removeGestureRecognizer(twice);
    }
}

TEST_F(GesturesTest, LongPressReportsEachStateAfterHalfASecond) {
    std::vector<State> states;
    double beganAt = 0;
    auto press = LongPressGestureRecognizer::make([&](GestureRecognizer& g) {
        states.push_back(g.state());
        // Taken inside the handler, so it records the moment of recognition rather than the time
        // advance() returns: 0.5 s after the touch, not 0.51.
        if (g.state() == State::Began) beganAt = Clock::now();
    });
    pad->addGestureRecognizer(press);
    double start = Clock::now();
    window->touchBegan(1, {100, 100});
    advance(0.49);
    EXPECT_TRUE(states.empty());
    advance(0.02);
    EXPECT_EQ(states, std::vector<State>{State::Began});
    EXPECT_DOUBLE_EQ(beganAt - start, 0.5);
    // Once the press has begun, a 40-point move counts as a change; further down, 30 points before
    // the half second is enough to rule the press out.
    window->touchMoved(1, {140, 100});
    window->touchEnded(1, {140, 100});
    EXPECT_EQ(states, (std::vector<State>{State::Began, State::Changed, State::Ended}));

    states.clear();
    advance(0.1);
    window->touchBegan(2, {100, 100});
    advance(0.3);
    window->touchEnded(2, {100, 100});  // lifted too early
    advance(1);
    window->touchBegan(3, {100, 100});
    window->touchMoved(3, {130, 100});  // moved too far
    advance(1);
    window->touchEnded(3, {130, 100});
    EXPECT_TRUE(states.empty());
}

TEST_F(GesturesTest, SwipesInFourDirections) {
    // Drags start at (150, 200). Right goes 110 points in 0.15 s; too slow takes 1 s over the same
    // path, too short covers 30 points, and diagonal moves 110 both across and down.
    struct Case {
        const char* name;
        Point to;
        double seconds;
        unsigned direction;  // 0: none recognised
    } cases[] = {
        {"right", {260, 200}, 0.15, SwipeDirection::Right}, {"left", {40, 200}, 0.15, SwipeDirection::Left},
        {"up", {150, 60}, 0.15, SwipeDirection::Up},        {"down", {150, 340}, 0.15, SwipeDirection::Down},
        {"too slow", {260, 200}, 1.0, 0},                  {"too short", {180, 200}, 0.1, 0},
        {"diagonal", {260, 310}, 0.15, 0},
    };
    for (const auto& c : cases) {
        unsigned seen = 0;
        int calls = 0;
        auto swipe = SwipeGestureRecognizer::make(
            [&](GestureRecognizer& g) {
                ++calls;
                seen = static_cast<SwipeGestureRecognizer&>(g).recognizedDirection();
            },
            SwipeDirection::Right | SwipeDirection::Left | SwipeDirection::Up | SwipeDirection::Down);
        pad->addGestureRecognizer(swipe);
        test::TouchScript(window).drag({150, 200}, c.to, c.seconds, 6);
        advance(0.1);
        EXPECT_EQ(seen, c.direction) << c.name;
        EXPECT_EQ(calls, c.direction ? 1 : 0) << c.name;
        pad->removeGestureRecognizer(swipe);
    }
    // A recogniser for one direction ignores the others.
    int rights = 0;
    auto right = SwipeGestureRecognizer::make([&](GestureRecognizer&) { ++rights; });
    pad->addGestureRecognizer(right);
    test::TouchScript(window).drag({150, 200}, {40, 200}, 0.15, 6);
    EXPECT_EQ(rights, 0);
    test::TouchScript(window).drag({150, 200}, {260, 200}, 0.15, 6);
    EXPECT_EQ(rights, 1);
}

TEST_F(GesturesTest, PanReportsTranslationAndVelocity) {
    std::vector<State> states;
    Point translation, velocity;
    auto pan = PanGestureRecognizer::make([&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        states.push_back(g.state());
        translation = p.translationInView(pad.get());
        velocity = p.velocityInView(pad.get());
    });
    pad->addGestureRecognizer(pan);
    test::TouchScript(window).drag({100, 100}, {100, 300}, 0.5, 10);
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), State::Began);
    EXPECT_EQ(states.back(), State::Ended);
    // The full distance from the touch-down point, (100, 300) minus (100, 100), so whatever was
    // travelled before Began is included.
    EXPECT_EQ(translation, Point(0, 200));
    EXPECT_NEAR(velocity.y, 400, 1);  // 200 points in half a second
}

TEST_F(GesturesTest, PinchReportsTheScaleOfTheFingersDistance) {
    double scale = 0;
    std::vector<State> states;
    auto pinch = PinchGestureRecognizer::make([&](GestureRecognizer& g) {
        states.push_back(g.state());
        scale = static_cast<PinchGestureRecognizer&>(g).scale();
    });
    pad->addGestureRecognizer(pinch);
    test::TouchScript(window).pinch({187, 300}, 100, 250, 0.3);
    EXPECT_EQ(states.front(), State::Began);
    EXPECT_EQ(states.back(), State::Ended);
    EXPECT_NEAR(scale, 2.5, 0.01);
}

class TouchRecorder : public View {
public:
    std::vector<std::string> events;
    void touchesBegan(const Touches& t, const Event&) override {
        events.push_back("began " + std::to_string(t.front()->tapCount));
    }
    void touchesMoved(const Touches&, const Event&) override {
        // Runs of moves collapse into one entry, so the expected list does not depend on how many
        // steps a drag is split into.
        if (events.empty() || events.back() != "moved") events.push_back("moved");
    }
    void touchesEnded(const Touches& t, const Event&) override {
        events.push_back("ended " + std::to_string(t.front()->tapCount));
    }
    void touchesCancelled(const Touches&, const Event&) override { events.push_back("cancelled"); }
};

TEST_F(GesturesTest, RawTouchesCountTapsAndAreCancelledByARecogniser) {
    auto view = View::create<TouchRecorder>({0, 0, 200, 200});
    pad->addSubview(view);
    tapAt({50, 50});
    advance(0.1);
    tapAt({52, 50});
    // The second tap came 0.1 s after the first and counts as 2; a full second's wait starts the
    // count again at 1.
    advance(1);
    tapAt({50, 50});
    EXPECT_EQ(view->events, (std::vector<std::string>{"began 1", "ended 1", "began 2", "ended 2", "began 1", "ended 1"}));

    view->events.clear();
    advance(1);
    // The recogniser is on the parent, yet taking over the drag cancels the touch in the child: it
    // sees began and moved first, then cancelled in place of ended.
    pad->addGestureRecognizer(PanGestureRecognizer::make({}));
    test::TouchScript(window).drag({50, 50}, {50, 150}, 0.3);
    EXPECT_EQ(view->events, (std::vector<std::string>{"began 1", "moved", "cancelled"}));
}

}  // namespace
}  // namespace kit
