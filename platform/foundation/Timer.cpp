/*
 * Drives one timer through at most one pending entry of the main run loop. schedule() makes it
 * valid and arms it, onFire() arms the next beat of a repeating timer before running the callback,
 * and invalidate() cancels the entry and drops the callback.
 */
#include "platform/foundation/Timer.h"

#include <algorithm>

#include "platform/foundation/Clock.h"

namespace kit {

namespace {
// A repeating timer never fires more often than this, so that a zero interval cannot
// spin the loop.
constexpr double kMinInterval = 0.0001;
}  // namespace

std::shared_ptr<Timer> Timer::make(double interval, bool repeats, Callback callback) {
    auto t = std::make_shared<Timer>();
    t->interval_ = std::max(interval, repeats ? kMinInterval : 0.0);
    t->repeats_ = repeats;
    t->callback_ = std::move(callback);
    t->fireDate_ = Clock::now() + t->interval_;
    return t;
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback) {
    auto t = make(interval, repeats, std::move(callback));
    t->schedule();
    return t;
}

void Timer::schedule() {
    if (valid_) return;
    valid_ = true;
    keepAlive_ = self<Timer>();
    // Counted afresh from here, so time spent between make() and schedule() does not shorten the
    // first wait.
    fireDate_ = Clock::now() + interval_;
    arm();
}

void Timer::arm() {
    if (entry_) RunLoop::main().cancel(entry_);
    entry_ = 0;
    // A paused timer has no entry but stays valid and keeps itself alive until a new fire date
    // arms it.
    if (!valid_ || fireDate_ >= Clock::distantFuture) return;
    std::weak_ptr<Timer> weak = self<Timer>();
    entry_ = RunLoop::main().schedule(fireDate_, [weak] {
        if (auto t = weak.lock()) t->onFire();
    });
}

void Timer::onFire() {
    entry_ = 0;
    if (!valid_) return;
    auto keep = self<Timer>();
    if (repeats_) {
        // The next fire keeps the rhythm of the schedule, skipping missed beats.
        double now = Clock::now();
        fireDate_ += interval_;
        // With interval 1 and a fire date of 10, running at 10.3 gives 11; running at 12.5 finds
        // 11 already past and gives 13.5.
        if (fireDate_ <= now) fireDate_ = now + interval_;
        arm();
    }
    // A copy, because the callback may call invalidate(), which empties callback_ while it runs.
    auto cb = callback_;
    if (cb) cb(*this);
    if (!repeats_) invalidate();
}

void Timer::fire() {
    if (!valid_) return;
    auto keep = self<Timer>();
    auto cb = callback_;
    if (cb) cb(*this);
    if (!repeats_) invalidate();
}

void Timer::setFireDate(double epochSeconds) {
    fireDate_ = epochSeconds;
    arm();
}

void Timer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    if (entry_) RunLoop::main().cancel(entry_);
    entry_ = 0;
    auto cb = std::move(callback_);
    callback_ = nullptr;
    auto keep = std::move(keepAlive_);  // released last, after the callback
}

}  // namespace kit
