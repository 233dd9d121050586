#pragma once
// NSTimer(QvEx): pause and resume a timer of the main run loop.

#include <memory>

#include "platform/foundation/Timer.h"

class NSTimer_QvEx {
public:
    // Moves a still-valid timer's next fire to the distant future.
    static void pauseTimer(const std::shared_ptr<kit::Timer>& timer);
    // Moves a still-valid timer's next fire to now: it fires on the next turn of the
    // loop and then keeps its interval.
    static void resumeTimer(const std::shared_ptr<kit::Timer>& timer);
};
