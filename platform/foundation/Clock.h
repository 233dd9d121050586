#pragma once
// Every read of the current time goes through kit::Clock. The real clock reads the
// system; the virtual clock (tests) stands still until advanced, so that 180, 900 or
// 1800 seconds pass at once. Timers of the main run loop follow the same clock.
// The choice and the virtual time belong to the application context in force
// (kit::AppContext): a new context starts on the real clock.

#include <cstdint>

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

    static bool isVirtual();
    // Switches to the virtual clock, standing at `epochSeconds`.
    static void useVirtual(double epochSeconds = 1700000000.0);
    static void useReal();
    // Virtual clock only: moves time forward (never backward). Timers are fired by
    // RunLoop::advance, which calls this between timers.
    static void setVirtualNow(double epochSeconds);

    // "Distant future" for fire dates (year 4001).
    static constexpr double distantFuture = 64092211200.0;
};

}  // namespace kit
