#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "tests/support/Await.h"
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
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, kit::test::kRealWaitSeconds));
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

// Work queued right behind a task that blocks for long (a write waiting for another
// process's lock) runs meanwhile, also when a worker was idle as both came.
TEST_F(RunLoopTest, WorkQueuedBehindABlockedTaskRunsMeanwhile) {
    auto held = std::make_shared<dispatch::Semaphore>(0);
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        auto idle = std::make_shared<dispatch::Semaphore>(0);
        dispatch::global().async([idle] { idle->signal(); });
        ASSERT_TRUE(idle->wait(30));  // its worker is about to be idle
        auto ran = std::make_shared<dispatch::Semaphore>(0);
        dispatch::global().async([held] { held->wait(); });
        dispatch::global().async([ran] { ran->signal(); });
        EXPECT_TRUE(ran->wait(30)) << "round " << round << ": the second task waited behind the first";
    }
    for (int round = 0; round < kRounds; ++round) held->signal();
    EXPECT_TRUE(dispatch::waitUntilWorkersIdle(30));
}

// Work queued from the main thread wakes an idle worker by a post that never waits for
// the workers (a condition variable's signal may: glibc's waits until the waiters it woke
// before have run, which held the main thread for tens of milliseconds on a busy
// machine), and no wake-up is lost to a worker going to sleep as the work comes: rounds
// of bursts queued while the last round's workers fall asleep all run.
TEST_F(RunLoopTest, WorkQueuedFromTheMainThreadWakesWorkersWithoutWaitingAndIsNeverMissed) {
    std::atomic<int> ran{0};
    int queued = 0;
    uint64_t wakes = 0;
    for (int round = 0; round < 300; ++round) {
        const uint64_t before = dispatch::blockingWakesOnThisThread();
        for (int i = 0; i <= round % 4; ++i, ++queued) dispatch::global().async([&ran] { ++ran; });
        wakes += dispatch::blockingWakesOnThisThread() - before;
        // Every other round waits for the workers to fall idle; the others queue the next
        // burst while they go to sleep.
        if (round % 2 == 1) {
            ASSERT_TRUE(dispatch::waitUntilWorkersIdle(30)) << "round " << round << ": work not run";
        }
    }
    ASSERT_TRUE(dispatch::waitUntilWorkersIdle(30));
    EXPECT_EQ(ran.load(), queued);
    EXPECT_EQ(wakes, 0u) << "queueing work signalled a condition variable";
}

TEST_F(RunLoopTest, SemaphoreReportsTimeoutAndWakeUp) {
    dispatch::Semaphore sem(0);
    EXPECT_FALSE(sem.wait(0.01));
    EXPECT_FALSE(sem.signal());  // nobody waits
    EXPECT_TRUE(sem.wait(0.01));  // takes the stored signal
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = sem.wait(kit::test::kRealWaitSeconds); });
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
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return notified; }, kit::test::kRealWaitSeconds));
    EXPECT_EQ(sum.load(), 55);
}

// The loop sleeps in one wait; work posted from another thread, a watched descriptor
// and a real-time deadline each end it at once.
TEST_F(RunLoopTest, OneWaitWakesForPostedWorkDescriptorsAndDeadlines) {
    auto& loop = RunLoop::main();

    // Posted work ends a wait that nothing else would end before a deadline far past any
    // machine's answer.
    std::atomic<bool> ran{false};
    bool gaveUp = false;
    const RunLoop::TimerId bound = loop.scheduleRealTime(kit::test::kRealWaitSeconds, [&] { gaveUp = true; });
    std::thread poster([&] { dispatch::main().async([&] { ran = true; }); });
    while (!ran && !gaveUp) loop.runOnce(3600);
    poster.join();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(gaveUp);
    loop.cancel(bound);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string got;
    auto watch = loop.watch(fds[0], RunLoop::kReadable, [&](unsigned events) {
        EXPECT_TRUE(events & RunLoop::kReadable);
        char buffer[16];
        auto n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) got.append(buffer, size_t(n));
    });
    ASSERT_NE(watch, 0u);
    std::thread writer([&] { EXPECT_EQ(write(fds[1], "ab", 2), 2); });
    EXPECT_TRUE(loop.runUntil([&] { return got == "ab"; }));
    writer.join();
    loop.unwatch(watch);
    ASSERT_EQ(write(fds[1], "c", 1), 1);
    drain();
    EXPECT_EQ(got, "ab");  // no longer watched
    close(fds[0]);
    close(fds[1]);

    // Real-time deadlines (libcurl's timeouts) pass in real time, whatever the virtual
    // clock does: neither held up while it stands still nor hurried when it jumps.
    const double now = Clock::now();
    bool soon = false, later = false;
    loop.scheduleRealTime(0.02, [&] { soon = true; });
    RunLoop::TimerId far = loop.scheduleRealTime(60, [&] { later = true; });
    EXPECT_TRUE(loop.runUntil([&] { return soon; }));
    EXPECT_EQ(Clock::now(), now);
    advance(3600);
    // The real-time read does not jump with it: it is the machine's steady clock.
    const double real = Clock::realNow();
    EXPECT_LE(real, std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
    EXPECT_FALSE(later);
    EXPECT_TRUE(loop.cancel(far));
}

// Quiescence (what the headless host waits for) counts posted work, work timers within
// the horizon and activities; frame work (display-link ticks, video pictures) never.
TEST_F(RunLoopTest, QuiescenceCountsWorkButNotFrames) {
    auto& loop = RunLoop::main();
    EXPECT_TRUE(loop.isQuiescent(0.5));
    loop.post([] {}, RunLoop::Kind::Frame);
    loop.schedule(Clock::now() + 0.1, [] {}, RunLoop::Kind::Frame);
    EXPECT_TRUE(loop.isQuiescent(0.5));
    loop.post([] {});
    EXPECT_FALSE(loop.isQuiescent(0.5));
    drain();
    EXPECT_TRUE(loop.isQuiescent(0.5));

    dispatch::after(0.3, [] {});
    EXPECT_FALSE(loop.isQuiescent(0.5));  // due within the horizon
    EXPECT_TRUE(loop.isQuiescent(0.2));
    advance(0.3);
    dispatch::after(0.6, [] {});
    EXPECT_TRUE(loop.isQuiescent(0.5));   // beyond it

    auto activity = loop.beginActivity();
    auto copy = activity;
    EXPECT_FALSE(loop.isQuiescent(0.5));
    activity.reset();
    EXPECT_FALSE(loop.isQuiescent(0.5));  // until the last copy lets go
    std::thread([copy = std::move(copy)]() mutable { copy.reset(); }).join();
    EXPECT_EQ(loop.activities(), 0u);
    EXPECT_TRUE(loop.isQuiescent(0.5));
}

}  // namespace
