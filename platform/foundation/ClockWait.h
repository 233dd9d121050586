#pragma once
// The one rule of every wait that runs the application for a while on kit::Clock: the
// developer scripts' steps in every host (`wait`, `wait-for-text`, `settle`, the patience
// of taps, alerts and sheets, the automation's settling between them) and the hosts'
// settle loop (platform/host/HeadlessHost.h).
//
// On the virtual clock, time moves only while nothing is under way that the clock cannot
// see: an activity of the main loop (RunLoop::beginActivity: an HTTP call in flight, a page
// parsed or a picture decoded on a worker, a clip opened or written ...) or a task of the
// workers' pool, queued or running, unless it holds dispatch::OutsideWait (it waits on
// another process, which may hold it past any wait). While one is,
// the wait sleeps in the loop's one wait until something arrives (the activity's end wakes
// it), in real time and for at most the wait's real-time bound, and the clock stands still:
// no timer of the application (a timeout, a retry, a delay) passes a deadline the work
// would beat in real life, however slow the build or the machine. So a wait ends
//   - done: what it waits for happened;
//   - time passed: its seconds of the clock passed with nothing under way;
//   - real time: its real-time bound passed with work still under way (named);
//   - the host ended (the window closed, a quit was asked for).
// On the real clock time passes as it does, work or not: the wait ends when done or when
// its seconds passed.

#include <functional>
#include <string>
#include <vector>

namespace kit {

class ClockWait {
public:
    // Real seconds a wait gives work under way, at the least (a longer wait gives its own
    // seconds). Generous: it is only reached by work that never ends, and a loaded machine
    // running the suite under the sanitizers takes seconds where a release build takes
    // tenths.
    static constexpr double kRealTimeBound = 60;
    // The most the clock moves between two looks at what a wait waits for.
    static constexpr double kStep = 0.05;

    enum class End { Done, TimePassed, RealTimeBound, HostEnded };
    struct Result {
        End end = End::Done;
        double seconds = 0;      // of the clock, as asked
        double realBound = 0;    // real seconds the wait gave work under way
        bool virtualClock = false;  // it ran on the virtual clock
        std::vector<std::string> underWay;  // at a real-time end: what was still under way
        explicit operator bool() const { return end == End::Done; }
        // Why it ended, for messages: "2 s passed on the clock with nothing under way" (on
        // the real clock "2 s passed"); "60 s of real time passed with 1 piece of work
        // still under way: GET http://...".
        std::string reason() const;
    };

    // How the host lets time pass; what is left empty is the main loop's own.
    // Moves the virtual clock on by at most `seconds`, stopping where work got under way
    // (a window host steps its window around it). By default
    // RunLoop::main().advanceUntilBusy.
    std::function<void(double seconds)> advance;
    // Sleeps until something is ready, at most `maxWait` seconds of real time, and runs
    // it. By default RunLoop::main().runOnce.
    std::function<void(double maxWait)> turn;
    // Runs what is ready before each look (by default RunLoop::main().runUntilIdle).
    std::function<void()> drain;
    // How far the clock may move before the next look at `done` (by default kStep).
    std::function<double()> step;
    // False once the host ended (by default it never does).
    std::function<bool()> alive;
    double realTimeBound = kRealTimeBound;

    // Runs the application until `done()` (null: the time passing is the end) or as above.
    Result run(double seconds, const std::function<bool()>& done = {}) const;
};

}  // namespace kit
