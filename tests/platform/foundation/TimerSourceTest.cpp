#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/Await.h"
#include "tests/support/TestEnv.h"

namespace kit {
namespace {

using dispatch::Semaphore;
using dispatch::TimerSource;

class TimerSourceTest : public test::TestEnv {};

TEST_F(TimerSourceTest, TicksAtOnceThenEveryIntervalOnTheVirtualClock) {
    std::atomic<int> ticks{0};
    std::atomic<bool> onQueue{false};
    Semaphore ran;
    auto source = TimerSource::make(dispatch::global());
    source->setTimer(0, 1.0);
    source->setEventHandler([&] {
        ++ticks;
        onQueue = dispatch::global().isCurrent();
        ran.signal();
    });
    drain();
    EXPECT_EQ(ticks, 0);  // suspended until resumed
    source->resume();
    drain();
    ASSERT_TRUE(ran.wait(test::kRealWaitSeconds));
    EXPECT_EQ(ticks, 1);  // the first tick comes at once
    for (int second = 1; second <= 3; ++second) {
        advance(0.5);
        EXPECT_EQ(ticks, second);
        advance(0.5);
        ASSERT_TRUE(ran.wait(test::kRealWaitSeconds));
        EXPECT_EQ(ticks, second + 1);
    }
    EXPECT_TRUE(onQueue);
    source->cancel();
    advance(5.0);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(RunLoop::main().pendingTimers(), 0u);
}

TEST_F(TimerSourceTest, HandlerRunsNeverOverlapAndMissedTicksMerge) {
    Semaphore gate, started, finished, cancelled;
    std::atomic<int> runs{0}, inside{0}, overlap{0};
    auto source = TimerSource::make(dispatch::global());
    source->setTimer(0, 1.0);
    source->setEventHandler([&] {
        if (++inside > 1) ++overlap;
        if (++runs == 1) {
            started.signal();
            gate.wait(test::kRealWaitSeconds);
        }
        --inside;
        finished.signal();
    });
    source->resume();
    drain();
    ASSERT_TRUE(started.wait(test::kRealWaitSeconds));
    advance(3.0);  // three ticks while the first run blocks
    gate.signal();
    ASSERT_TRUE(finished.wait(test::kRealWaitSeconds));
    ASSERT_TRUE(finished.wait(test::kRealWaitSeconds));
    // The cancel handler runs once no handler runs any more: every run is counted then.
    source->setCancelHandler([&] { cancelled.signal(); });
    source->cancel();
    ASSERT_TRUE(cancelled.wait(test::kRealWaitSeconds));
    EXPECT_FALSE(finished.wait(0));
    EXPECT_EQ(runs, 2);  // the three ticks merged into one more run
    EXPECT_EQ(overlap, 0);
}

TEST_F(TimerSourceTest, CancelRunsTheCancelHandlerAndReleasesTheSource) {
    Semaphore cancelled;
    std::weak_ptr<TimerSource> weak;
    {
        auto source = TimerSource::make(dispatch::serial("t"));
        weak = source;
        source->setTimer(10, 10);
        // A handler that holds its own source is the usual shape; cancel breaks the cycle.
        source->setEventHandler([source] {});
        source->setCancelHandler([&] { cancelled.signal(); });
        source->resume();
    }
    EXPECT_FALSE(weak.expired());  // a resumed source keeps itself
    weak.lock()->cancel();
    EXPECT_TRUE(cancelled.wait(test::kRealWaitSeconds));
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(RunLoop::main().pendingTimers(), 0u);
}

}  // namespace
}  // namespace kit

namespace kit {
namespace {

class SerialAfterTest : public test::TestEnv {};

TEST_F(SerialAfterTest, DelayedCallKeepsAReleasedSerialQueue) {
    Semaphore ran;
    {
        auto queue = dispatch::serial("uploadQueue");
        queue->after(2.0, [&] { ran.signal(); });
    }
    const double start = Clock::now();
    advance(1.0);
    EXPECT_FALSE(ran.wait(0));
    EXPECT_EQ(RunLoop::main().nextFireTime(), start + 2.0);  // still the main loop's, not yet handed over
    advance(1.0);
    EXPECT_TRUE(ran.wait(test::kRealWaitSeconds));
}

}  // namespace
}  // namespace kit
