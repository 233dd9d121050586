#pragma once
// The continuous and the other discrete gesture recognisers: long press, pan, swipe and
// pinch (the tap recogniser lives beside the base class). They run on the touches the
// window hands them and on kit::Clock time (the long press's timer, swipe speed, pan
// velocity), so tests drive them with synthesized touches and the virtual clock.

#include <deque>
#include <limits>
#include <memory>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Geometry.h"

namespace kit {

// Recognises a touch held still for `minimumPressDuration` (0.5 s). Reports Began when
// the time is up, Changed on every later move and Ended when the finger lifts.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    std::string className() const override { return "LongPressGestureRecognizer"; }
    static std::shared_ptr<LongPressGestureRecognizer> make(Action action);

    double minimumPressDuration = 0.5;
    double allowableMovement = 10;
    int numberOfTouchesRequired = 1;

    void touchesBegan(const Touches& touches, const Event& event) override;
    void touchesMoved(const Touches& touches, const Event& event) override;
    void touchesEnded(const Touches& touches, const Event& event) override;
    void reset() override;

private:
    void cancelTimer();
    Point start_;
    RunLoop::TimerId timer_ = 0;
};

// Follows a dragging finger. Begins once it moved `kHysteresis` points; reports Changed
// on every move and Ended when the last finger lifts. Translation and velocity are
// given in the coordinates of any view.
class PanGestureRecognizer : public GestureRecognizer {
public:
    std::string className() const override { return "PanGestureRecognizer"; }
    static std::shared_ptr<PanGestureRecognizer> make(Action action);
    static constexpr double kHysteresis = 10;

    int minimumNumberOfTouches = 1;
    int maximumNumberOfTouches = std::numeric_limits<int>::max();

    // Movement since the gesture began (or since the last setTranslation).
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    // Points per second over the last tenth of a second.
    Point velocityInView(const View* view) const;

    void touchesBegan(const Touches& touches, const Event& event) override;
    void touchesMoved(const Touches& touches, const Event& event) override;
    void touchesEnded(const Touches& touches, const Event& event) override;
    void reset() override;

private:
    Point centroid() const;
    void rebase(Point before);
    void sample(double time);
    Point start_;    // window coordinates: where translation is zero
    Point current_;  // window coordinates
    std::deque<std::pair<double, Point>> samples_;
};

namespace SwipeDirection {
enum : unsigned { Right = 1, Left = 2, Up = 4, Down = 8 };
}

// Recognises a quick stroke in one of the allowed directions: at least 50 points along
// the direction, within half a second, not drifting sideways more than half as far.
class SwipeGestureRecognizer : public GestureRecognizer {
public:
    std::string className() const override { return "SwipeGestureRecognizer"; }
    static std::shared_ptr<SwipeGestureRecognizer> make(Action action, unsigned direction = SwipeDirection::Right);
    static constexpr double kMinimumDistance = 50;
    static constexpr double kMaximumDuration = 0.5;

    // The allowed directions (a mask; right by default).
    unsigned direction = SwipeDirection::Right;
    int numberOfTouchesRequired = 1;
    // The direction of the stroke that was recognised (0 before).
    unsigned recognizedDirection() const { return recognized_; }

    void touchesBegan(const Touches& touches, const Event& event) override;
    void touchesMoved(const Touches& touches, const Event& event) override;
    void touchesEnded(const Touches& touches, const Event& event) override;
    void reset() override;

private:
    bool check(Point at, double time, bool final);
    Point start_;
    double startTime_ = 0;
    unsigned recognized_ = 0;
};

// Two fingers moving apart or together. scale() is the ratio of their distance to the
// distance when they started (times the last value given to setScale).
class PinchGestureRecognizer : public GestureRecognizer {
public:
    std::string className() const override { return "PinchGestureRecognizer"; }
    static std::shared_ptr<PinchGestureRecognizer> make(Action action);
    static constexpr double kHysteresis = 5;

    double scale() const { return scale_; }
    // Rebases the scale (screens set it back to 1 after applying a change).
    void setScale(double scale);
    // Scale per second.
    double velocity() const { return velocity_; }

    void touchesBegan(const Touches& touches, const Event& event) override;
    void touchesMoved(const Touches& touches, const Event& event) override;
    void touchesEnded(const Touches& touches, const Event& event) override;
    void reset() override;

private:
    double distance() const;
    double startDistance_ = 0;
    double base_ = 1;
    double scale_ = 1;
    double velocity_ = 0;
    double lastTime_ = 0;
};

}  // namespace kit
