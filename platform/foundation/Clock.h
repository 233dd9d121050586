#pragma once
// Every read of the time goes through kit::Clock. The clock of the run (now(),
// monotonic()) is the real clock, which reads the system, or the virtual clock (tests),
// which stands still until advanced, so that 180, 900 or 1800 seconds pass at once;
// timers of the main run loop follow it. The choice and the virtual time belong to the
// application context in force (kit::AppContext): a new context starts on the real clock.
// realNow() reads real time whatever the clock of the run, for bounds of real time.

#include <cstdint>
#include <functional>

namespace kit {

class Clock {
public:
    // Seconds since 1970 (fractional).
    static double now();
    // Whole seconds since 1970.
    static int64_t nowSeconds();
    // A steady reading in seconds for measuring intervals (the media host clock).
    // On the virtual clock it equals now().
    static double monotonic();
    // Seconds of the machine's steady clock, whichever clock the run is on (never
    // virtual, no date): the one read for bounds of real time, which a virtual clock
    // standing still must not stretch nor a test's advance cut short: a budget of work
    // (a listing's half second), the bound of a wait, the pace of frames.
    static double realNow();

    static bool isVirtual();
    // Switches to the virtual clock, standing at `epochSeconds`.
    static void useVirtual(double epochSeconds = 1700000000.0);
    static void useReal();
    // Virtual clock only: moves time forward (never backward). Timers are fired by
    // RunLoop::advance, which calls this between timers.
    static void setVirtualNow(double epochSeconds);
    // Told the virtual time at once and whenever it is set or moves, on the thread that
    // moves it: for a copy kept by threads that must read no context, as a test's server
    // in the test's process, whose calls a context may end under. One per context (the
    // context in force); an empty function stops it.
    static void onVirtualTime(std::function<void(double)> observer);

    // "Distant future" for fire dates (year 4001).
    static constexpr double distantFuture = 64092211200.0;
};

}  // namespace kit
