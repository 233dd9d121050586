#include "platform/foundation/Clock.h"

#include <atomic>
#include <chrono>

#include "platform/foundation/AppContext.h"

namespace kit {
namespace {

// The clock of an application context: real until a test switches it to the virtual one.
struct ClockState {
    std::atomic<bool> isVirtual{false};
    std::atomic<double> virtualNow{0.0};
    std::function<void(double)> observer;  // set and called on the thread that moves the clock
};

// The virtual clock in force, else null. A read makes nothing: without a context (a
// thread of a library between two runs, a static destructor) the time is the real one.
const ClockState* virtualClock() {
    AppContext* context = AppContext::inForce();
    const ClockState* state = context ? context->find<ClockState>() : nullptr;
    return state && state->isVirtual.load(std::memory_order_acquire) ? state : nullptr;
}

ClockState& clockState() { return AppContext::current().get<ClockState>(); }

}  // namespace

double Clock::now() {
    if (const ClockState* v = virtualClock()) return v->virtualNow.load(std::memory_order_acquire);
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

int64_t Clock::nowSeconds() { return static_cast<int64_t>(now()); }

double Clock::monotonic() {
    if (const ClockState* v = virtualClock()) return v->virtualNow.load(std::memory_order_acquire);
    return realNow();
}

double Clock::realNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool Clock::isVirtual() { return virtualClock() != nullptr; }

void Clock::useVirtual(double epochSeconds) {
    ClockState& s = clockState();
    s.virtualNow.store(epochSeconds, std::memory_order_release);
    s.isVirtual.store(true, std::memory_order_release);
    if (s.observer) s.observer(epochSeconds);
}

void Clock::useReal() { clockState().isVirtual.store(false, std::memory_order_release); }

void Clock::setVirtualNow(double epochSeconds) {
    ClockState& s = clockState();
    double cur = s.virtualNow.load(std::memory_order_acquire);
    if (epochSeconds <= cur) return;
    s.virtualNow.store(epochSeconds, std::memory_order_release);
    if (s.observer) s.observer(epochSeconds);
}

void Clock::onVirtualTime(std::function<void(double)> observer) {
    ClockState& s = clockState();
    s.observer = std::move(observer);
    if (s.observer && s.isVirtual.load(std::memory_order_acquire))
        s.observer(s.virtualNow.load(std::memory_order_acquire));
}

}  // namespace kit
