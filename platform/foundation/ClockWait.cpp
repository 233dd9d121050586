/*
 * Runs the main loop until a condition holds, the host ends or a limit is reached, and words the
 * reason. Two deadlines are set on entry, one on the run's clock and one in real time. Each turn
 * runs what is ready, looks at the condition and the host, then either sleeps while work is under
 * way or lets the clock move.
 */
#include "platform/foundation/ClockWait.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace kit {

namespace {

// The longest sleep while work is under way: its end wakes the loop, this only bounds
// what a lost wake-up could cost.
constexpr double kWaitSleepSlice = 0.1;

// Whole numbers have no decimals, others three significant digits: 2 gives "2 s", 2.3456 gives
// "2.35 s".
std::string secondsText(double s) {
    std::ostringstream out;
    out << (s == std::floor(s) ? std::fixed : std::defaultfloat);
    out.precision(s == std::floor(s) ? 0 : 3);
    out << s << " s";
    return out.str();
}

}  // namespace

std::string ClockWait::Result::reason() const {
    switch (end) {
    case End::Done: return "done";
    case End::TimePassed:
        return secondsText(seconds) + (virtualClock ? " passed on the clock with nothing under way" : " passed");
    case End::RealTimeBound: {
        std::string out = secondsText(realBound) + " of real time passed with " + std::to_string(underWay.size()) +
                          (underWay.size() == 1 ? " piece" : " pieces") + " of work still under way";
        for (size_t i = 0; i < underWay.size(); ++i) out += (i ? "; " : ": ") + underWay[i];
        return out;
    }
    case End::HostEnded: return "the application ended";
    }
    return {};
}

ClockWait::Result ClockWait::run(double secondsToWait, const std::function<bool()>& done) const {
    auto& loop = RunLoop::main();
    Result result;
    result.seconds = secondsToWait;
    // With the default bound of 60, a wait of 5 s gives work 60 real seconds and a wait of 90 s
    // gives it 90.
    result.realBound = std::max(secondsToWait, realTimeBound);
    result.virtualClock = Clock::isVirtual();
    const double realEnd = Clock::realNow() + result.realBound;
    const double clockEnd = Clock::now() + secondsToWait;
    auto ended = [&](End end) {
        result.end = end;
        return result;
    };
    for (;;) {
        if (drain) drain();
        else loop.runUntilIdle();
        // Looked at before the deadlines, so a wait of 0 s still runs what is ready once and can
        // end as done.
        if (done && done()) return ended(End::Done);
        if (alive && !alive()) return ended(End::HostEnded);
        const bool busy = Clock::isVirtual() && loop.activities() > 0;
        if (busy) {
            // Work the clock cannot see: wait for it in real time, the clock standing still.
            const double realLeft = realEnd - Clock::realNow();
            if (realLeft <= 0) {
                result.underWay = loop.activitiesUnderWay();
                if (result.underWay.empty()) continue;  // it ended just now
                return ended(End::RealTimeBound);
            }
            const double wait = std::min(realLeft, kWaitSleepSlice);
            if (turn) turn(wait);
            else loop.runOnce(wait);
            continue;
        }
        const double clockLeft = clockEnd - Clock::now();
        if (clockLeft <= 0) return ended(End::TimePassed);
        // The floor keeps time moving when step() returns 0 or less. Without a condition there is
        // nothing to look at in between, so one move may cover all that is left.
        const double most = done ? std::max(1e-6, step ? step() : kStep) : clockLeft;
        const double move = std::min(clockLeft, most);
        if (Clock::isVirtual()) {
            if (advance) advance(move);
            else loop.advanceUntilBusy(move);
        } else if (turn) {
            turn(move);
        } else {
            loop.runOnce(move);
        }
    }
}

}  // namespace kit
