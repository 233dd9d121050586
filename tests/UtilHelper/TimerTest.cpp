/*
 * Checks that a paused repeating timer stays silent until resumed, and that pausing or resuming an
 * invalidated or null timer changes nothing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "UtilHelper/Other/NSTimer_QvEx.h"
#include "platform/foundation/Clock.h"
#include "tests/support/TestEnv.h"

namespace {

class TimerPause : public kit::test::TestEnv {};

TEST_F(TimerPause, PauseHoldsAndResumeFiresAtOnceThenKeepsTheInterval) {
    int fired = 0;
    auto timer = kit::Timer::scheduled(10, true, [&](kit::Timer&) { ++fired; });
    advance(10);
    EXPECT_EQ(fired, 1);

    NSTimer_QvEx::pauseTimer(timer);
    EXPECT_EQ(timer->fireDate(), kit::Clock::distantFuture);
    advance(100);
    EXPECT_EQ(fired, 1);

    NSTimer_QvEx::resumeTimer(timer);
    // No time is advanced here, so the second firing comes from the resume alone.
    drain();
    EXPECT_EQ(fired, 2);
    // Counted from the start, the resume fires at 110 and the next firing is due at 120: nothing
    // at 119.
    advance(9);
    EXPECT_EQ(fired, 2);
    advance(1);
    EXPECT_EQ(fired, 3);
    timer->invalidate();
}

TEST_F(TimerPause, InvalidOrMissingTimersAreLeftAlone) {
    int fired = 0;
    auto timer = kit::Timer::scheduled(10, false, [&](kit::Timer&) { ++fired; });
    timer->invalidate();
    // Read after invalidate(), so the comparison sees only what pauseTimer does.
    double fireDate = timer->fireDate();
    NSTimer_QvEx::pauseTimer(timer);
    EXPECT_EQ(timer->fireDate(), fireDate);
    NSTimer_QvEx::resumeTimer(timer);
    advance(20);
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(timer->isValid());
    NSTimer_QvEx::pauseTimer(nullptr);
    NSTimer_QvEx::resumeTimer(nullptr);
}

}  // namespace
