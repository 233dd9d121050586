#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "tests/support/TestEnv.h"

namespace {

using kit::Clock;
using kit::RunLoop;
using kit::Timer;
namespace dispatch = kit::dispatch;

class RunLoopTest : public kit::test::TestEnv {};

TEST_F(RunLoopTest, AsyncOnMainRunsOnALaterTurnInOrder) {
    std::vector<int> seen;
    dispatch::main().async([&] {
        seen.push_back(1);
        dispatch::main().async([&] { seen.push_back(3); });
        seen.push_back(2);
    });
    EXPECT_TRUE(seen.empty());
    drain();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST_F(RunLoopTest, TimersFireInTimeOrderOnTheVirtualClock) {
    std::vector<std::string> seen;
    double start = Clock::now();
    dispatch::after(3.5, [&] { seen.push_back("3s@" + std::to_string(int(Clock::now() - start))); });
    dispatch::after(0.5, [&] { seen.push_back("0.5s"); });
    auto rep = Timer::scheduled(1.0, true, [&](Timer&) { seen.push_back("tick"); });
    advance(0.4);
    EXPECT_TRUE(seen.empty());
    advance(3.2);
    EXPECT_EQ(seen, (std::vector<std::string>{"0.5s", "tick", "tick", "tick", "3s@3"}));
    rep->invalidate();
    advance(10);
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_FALSE(rep->isValid());
}

TEST_F(RunLoopTest, TimerPauseAndResumeThroughTheFireDate) {
    int ticks = 0;
    auto t = Timer::scheduled(1.0, true, [&](Timer&) { ++ticks; });
    advance(2.0);
    EXPECT_EQ(ticks, 2);
    t->setFireDate(Clock::distantFuture);
    advance(100);
    EXPECT_EQ(ticks, 2);
    t->setFireDate(Clock::now());  // resume: fires at once, then every second
    drain();
    EXPECT_EQ(ticks, 3);
    advance(1.0);
    EXPECT_EQ(ticks, 4);
    t->invalidate();
}

TEST_F(RunLoopTest, TimerHoldsItsTargetUntilInvalidated) {
    auto target = std::make_shared<int>(7);
    std::weak_ptr<int> weak = target;
    std::weak_ptr<Timer> timer = Timer::scheduled(1.0, true, [target](Timer&) {});
    target.reset();  // only the timer keeps it now; the run loop keeps the timer
    advance(5);
    ASSERT_FALSE(weak.expired());
    ASSERT_FALSE(timer.expired());
    timer.lock()->invalidate();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(timer.expired());
}

TEST_F(RunLoopTest, OneShotTimerInvalidatesItselfAndReleasesTarget) {
    auto target = std::make_shared<int>(7);
    std::weak_ptr<int> weak = target;
    int fired = 0;
    Timer::scheduled(2.0, false, [target, &fired](Timer&) { ++fired; });
    target.reset();
    advance(2.0);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(weak.expired());
}

TEST_F(RunLoopTest, RunOnMainFromAWorkerWaitsAndFromMainRunsInline) {
    int value = 0;
    dispatch::runOnMain([&] { value = 1; }, true);
    EXPECT_EQ(value, 1);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        dispatch::runOnMain([&] { value = 2; }, true);
        done = true;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, 5.0));
    worker.join();
    EXPECT_EQ(value, 2);
}

TEST_F(RunLoopTest, SerialQueueRunsInOrderOneAtATime) {
    auto q = dispatch::serial("uploadQueue");
    std::vector<int> seen;
    std::atomic<int> running{0};
    std::atomic<bool> overlap{false};
    for (int i = 0; i < 50; ++i) {
        q->async([&, i] {
            if (running.fetch_add(1) != 0) overlap = true;
            seen.push_back(i);
            EXPECT_TRUE(q->isCurrent());
            running.fetch_sub(1);
        });
    }
    q->sync([] {});
    EXPECT_FALSE(overlap);
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_FALSE(q->isCurrent());
}

TEST_F(RunLoopTest, SemaphoreReportsTimeoutAndWakeUp) {
    dispatch::Semaphore sem(0);
    EXPECT_FALSE(sem.wait(0.01));
    EXPECT_FALSE(sem.signal());  // nobody waits
    EXPECT_TRUE(sem.wait(0.01));  // takes the stored signal
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = sem.wait(5.0); });
    // Signal until a signal reports that it woke the waiter; a signal that found no
    // waiter yet is taken back, unless the waiter took it first.
    while (!woke) {
        if (sem.signal()) break;
        if (!sem.wait(0)) break;
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST_F(RunLoopTest, GroupNotifiesOnMainWhenEmpty) {
    dispatch::Group group;
    std::atomic<int> sum{0};
    for (int i = 1; i <= 10; ++i) group.async(dispatch::global(), [&, i] { sum += i; });
    bool notified = false;
    group.notify(dispatch::main(), [&] { notified = true; });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return notified; }, 5.0));
    EXPECT_EQ(sum.load(), 55);
}

}  // namespace
