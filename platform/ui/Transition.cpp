/*
 * Runs a completion at once or from a run loop timer, and keeps weak references to the timed
 * transitions, in start order, in the application context. The timer and an early caller both end
 * in finish(), which runs the callback once. Counting and finishing what is in flight first prune
 * that list of finished or dead entries.
 */
#include "platform/ui/Transition.h"

#include <algorithm>
#include <vector>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace kit {

namespace {
// The transitions of the application context, and whether it animates them.
struct Transitions {
    std::vector<std::weak_ptr<Transition>> list;
    bool animations = true;
};
Transitions& transitions() { return AppContext::current().get<Transitions>(); }
std::vector<std::weak_ptr<Transition>>& active() { return transitions().list; }
void prune() {
    auto& a = active();
    a.erase(std::remove_if(a.begin(), a.end(),
                           [](const std::weak_ptr<Transition>& w) {
                               auto t = w.lock();
                               return !t || t->isFinished();
                           }),
            a.end());
}
}  // namespace

std::shared_ptr<Transition> Transition::start(double duration, std::function<void()> done) {
    std::shared_ptr<Transition> t(new Transition());
    t->done_ = std::move(done);
    if (!transitions().animations || duration <= 0) {
        t->finish();
        return t;
    }
    // The run loop's timer keeps the transition until it fires.
    t->timer_ = RunLoop::main().schedule(Clock::now() + duration, [t] { t->finish(); });
    prune();
    active().push_back(t);
    return t;
}

void Transition::finish() {
    if (finished_) return;
    // Set before the callback runs, so a completion that calls finish() again returns at once
    // instead of running twice.
    finished_ = true;
    if (timer_) {
        RunLoop::main().cancel(timer_);
        timer_ = 0;
    }
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done();
}

Transition::~Transition() = default;

double Transition::duration(bool animated, double seconds) {
    return animated && transitions().animations ? seconds : 0;
}

void Transition::setAnimationsEnabled(bool on) { transitions().animations = on; }
bool Transition::animationsEnabled() { return transitions().animations; }

size_t Transition::inFlight() {
    prune();
    return active().size();
}

void Transition::finishAll() {
    // A completion may start another transition, which joins the end of the list and is finished
    // in a later round; the bound ends a chain that keeps restarting itself.
    for (int guard = 0; guard < 1000; ++guard) {
        prune();
        if (active().empty()) return;
        auto t = active().front().lock();
        if (t) t->finish();
    }
}

}  // namespace kit
