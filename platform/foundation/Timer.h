#pragma once
// A timer of the main run loop, one-shot or repeating. While valid it is kept by the
// run loop and holds its callback (and what the callback captures, its "target")
// strongly; invalidate() releases both.

#include <functional>
#include <memory>

#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"

namespace kit {

class Timer : public Object {
public:
    using Callback = std::function<void(Timer&)>;

    // Creates a timer on the main run loop whose first fire is `interval` from now.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback callback);
    // The same without scheduling; call schedule() to start it.
    static std::shared_ptr<Timer> make(double interval, bool repeats, Callback callback);

    void schedule();
    void invalidate();
    bool isValid() const { return valid_; }

    // Moves the next fire. Clock::distantFuture pauses; Clock::now() fires on the next
    // turn of the loop (resume). A repeating timer keeps its interval afterwards.
    void setFireDate(double epochSeconds);
    double fireDate() const { return fireDate_; }
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }

    // Calls the callback now; the schedule is unchanged. A one-shot timer becomes
    // invalid afterwards.
    void fire();

    std::string className() const override { return "Timer"; }

private:
    void arm();
    void onFire();

    double interval_ = 0;
    bool repeats_ = false;
    bool valid_ = false;
    double fireDate_ = 0;
    RunLoop::TimerId entry_ = 0;
    Callback callback_;
    std::shared_ptr<Timer> keepAlive_;  // the run loop's reference while valid
};

using TimerPtr = std::shared_ptr<Timer>;

}  // namespace kit
