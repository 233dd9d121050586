#pragma once
// Timed UI transitions (push, pop, present, dismiss, popups, alerts) on the clock of
// kit::Clock. An animated transition completes `duration` seconds later on the main
// run loop; a transition of zero seconds, or any while animations are disabled,
// completes at once. Tests advance the virtual clock, or call settle().

#include <functional>
#include <memory>

namespace kit {

class Transition {
public:
    // Starts a transition; `done` runs once, when it completes or is finished early.
    static std::shared_ptr<Transition> start(double duration, std::function<void()> done);
    // Runs the completion now (once) and cancels the timer.
    void finish();
    bool isFinished() const { return finished_; }

    // Seconds of a standard animated transition, or 0 when not animated.
    static double duration(bool animated, double seconds = 0.35);

    // Turns every later transition into an instant one (host option and tests).
    static void setAnimationsEnabled(bool on);
    static bool animationsEnabled();

    // Transitions started and not yet completed.
    static size_t inFlight();
    // Finishes every transition in flight (and those they start), in start order.
    static void finishAll();

    ~Transition();

private:
    Transition() = default;
    std::function<void()> done_;
    uint64_t timer_ = 0;
    bool finished_ = false;
};

using TransitionPtr = std::shared_ptr<Transition>;

}  // namespace kit
