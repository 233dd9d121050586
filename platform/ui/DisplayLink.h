#pragma once
// A frame clock: calls back every 1/60 s of kit::Clock time on the main run loop while
// it runs. Scrolling, deceleration and the other moving parts of the kit step on it; on
// the virtual clock a test's advance() runs the frames in order. A link ticks only while
// started: its owner starts it when something consumes the frames and stops it when
// nothing does. Its ticks are frame work of the run loop: they never keep the loop from
// being quiescent (a playing video does not keep the headless host from settling).

#include <functional>
#include <memory>

#include "platform/foundation/Object.h"
#include "platform/foundation/RunLoop.h"

namespace kit {

class DisplayLink : public Object {
public:
    using Callback = std::function<void(double now)>;
    static constexpr double kFrameInterval = 1.0 / 60;

    std::string className() const override { return "DisplayLink"; }

    // A stopped link; the callback should capture its owner weakly.
    static std::shared_ptr<DisplayLink> make(Callback callback);
    ~DisplayLink() override;

    // The first frame comes one frame interval from now.
    void start();
    void stop();
    bool isRunning() const { return running_; }

private:
    void arm();
    Callback callback_;
    bool running_ = false;
    double next_ = 0;
    RunLoop::TimerId timer_ = 0;
};

using DisplayLinkPtr = std::shared_ptr<DisplayLink>;

}  // namespace kit
