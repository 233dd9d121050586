/*
 * Calls a callback at frame intervals through single run loop timers, each arming the next until
 * stop is called or the link is destroyed.
 */
#include "platform/ui/DisplayLink.h"

#include "platform/foundation/Clock.h"

namespace kit {

std::shared_ptr<DisplayLink> DisplayLink::make(Callback callback) {
    auto link = std::make_shared<DisplayLink>();
    link->callback_ = std::move(callback);
    return link;
}

DisplayLink::~DisplayLink() {
    if (timer_) RunLoop::main().cancel(timer_);
}

void DisplayLink::start() {
    if (running_) return;
    running_ = true;
    next_ = Clock::now() + kFrameInterval;
    arm();
}

void DisplayLink::stop() {
    running_ = false;
    if (timer_) {
        RunLoop::main().cancel(timer_);
        timer_ = 0;
    }
}

void DisplayLink::arm() {
    // The pending timer must not keep the link alive.
    std::weak_ptr<DisplayLink> weak = weakSelf<DisplayLink>();
    timer_ = RunLoop::main().schedule(next_, [weak] {
        auto link = weak.lock();
        if (!link || !link->running_) return;
        link->timer_ = 0;
        double now = Clock::now();
        link->next_ += kFrameInterval;
        // After a stall, counting restarts from now, so missed frames are skipped.
        if (link->next_ <= now) link->next_ = now + kFrameInterval;
        if (link->callback_) link->callback_(now);
        // The callback may have stopped the link, or restarted it and armed a timer already.
        if (link->running_ && !link->timer_) link->arm();
    }, RunLoop::Kind::Frame);
}

}  // namespace kit
