// The rule of every wait on the clock (ClockWait): the virtual clock moves only while
// nothing is under way that it cannot see (an activity, a task of the workers' pool); such
// work is waited for in real time, the clock standing still, within a real-time bound; a
// wait that gives up says which of the two it was.

#include "platform/foundation/ClockWait.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/Await.h"
#include "tests/support/TestEnv.h"

namespace {

using kit::Clock;
using kit::ClockWait;
using kit::RunLoop;
namespace dispatch = kit::dispatch;

class ClockWaitTest : public kit::test::TestEnv {};

// What a case's work left behind: `done` once its result arrived on the main loop, and
// `late` when a timeout of the application passed before it.
struct Outcome {
    bool done = false;
    bool late = false;
    RunLoop::Activity held;
};

TEST_F(ClockWaitTest, TheClockStandsStillWhileWorkIsUnderWay) {
    // Work done in real time: an activity let go by a real-time deadline of the loop (as
    // libcurl's own timers keep time), or a worker of the pool waiting for one.
    auto inRealTime = [](Outcome& o, double seconds) {
        o.held = RunLoop::main().beginActivity("an answer on its way");
        RunLoop::main().scheduleRealTime(seconds, [&o] {
            o.done = true;
            o.held.reset();
        });
    };
    auto onAWorker = [](Outcome& o) {
        auto answered = std::make_shared<std::promise<void>>();
        RunLoop::main().scheduleRealTime(0.2, [answered] { answered->set_value(); });
        dispatch::global().async([&o, answered] {
            answered->get_future().wait();
            dispatch::main().async([&o] { o.done = true; });
        });
    };
    struct Case {
        const char* name;
        std::function<void(Outcome&)> start;
        double seconds;
        ClockWait::End end;
        double moved;         // seconds of the clock that passed until what ended the wait
        std::string reason;   // "" for a wait that was done
    } cases[] = {
        {"a timer of the clock", [](Outcome& o) { dispatch::after(0.7, [&o] { o.done = true; }); }, 2,
         ClockWait::End::Done, 0.7, ""},
        {"nothing comes", [](Outcome&) {}, 1, ClockWait::End::TimePassed, 1,
         "1 s passed on the clock with nothing under way"},
        {"an activity ended in real time", [&](Outcome& o) { inRealTime(o, 0.2); }, 1, ClockWait::End::Done, 0, ""},
        {"a worker's posted result", onAWorker, 1, ClockWait::End::Done, 0, ""},
        // A timer starts the work and a timeout follows it on the clock: the work, done
        // in real time, beats the timeout, as it would in real life.
        {"work a timer started, before its timeout",
         [&](Outcome& o) {
             dispatch::after(0.5, [&o, inRealTime] { inRealTime(o, 0.2); });
             dispatch::after(0.6, [&o] { o.late = !o.done; });
         },
         2, ClockWait::End::Done, 0.5, ""},
        {"work that never ends", [](Outcome& o) { o.held = RunLoop::main().beginActivity("held on purpose"); }, 0.2,
         ClockWait::End::RealTimeBound, 0,
         "0.3 s of real time passed with 1 piece of work still under way: held on purpose"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        ClockWait wait;
        // The work done in real time ends far within the bound on any machine; the work
        // that never ends reaches a short one.
        wait.realTimeBound = c.end == ClockWait::End::RealTimeBound ? 0.3 : kit::test::kRealWaitSeconds;
        const double start = Clock::now();
        c.start(outcome);
        auto result = wait.run(c.seconds, [&] { return outcome.done; });
        EXPECT_EQ(result.end, c.end) << result.reason();
        // A wait looks at what it waits for every kStep of the clock at most.
        const double moved = Clock::now() - start;
        EXPECT_GE(moved, c.moved - 1e-9);
        EXPECT_LE(moved, c.moved + (c.end == ClockWait::End::Done && c.moved > 0 ? ClockWait::kStep : 0) + 1e-9);
        EXPECT_FALSE(outcome.late);
        if (!c.reason.empty()) {
            EXPECT_EQ(result.reason(), c.reason);
        }
        outcome.held.reset();
        ASSERT_TRUE(dispatch::waitUntilWorkersIdle(kit::test::kRealWaitSeconds));
        drain();
        EXPECT_EQ(RunLoop::main().activities(), 0u);
    }
}

// advanceUntilBusy stops at the timer after which work is under way, and goes on once it
// ended.
TEST_F(ClockWaitTest, AdvancingStopsWhereWorkGotUnderWay) {
    auto& loop = RunLoop::main();
    RunLoop::Activity held;
    bool second = false;
    const double start = Clock::now();
    dispatch::after(1, [&] { held = loop.beginActivity("a call"); });
    dispatch::after(2, [&] { second = true; });
    EXPECT_DOUBLE_EQ(loop.advanceUntilBusy(5), 1);
    EXPECT_DOUBLE_EQ(Clock::now() - start, 1);
    EXPECT_FALSE(second);
    EXPECT_EQ(loop.activitiesUnderWay(), std::vector<std::string>{"a call"});
    EXPECT_DOUBLE_EQ(loop.advanceUntilBusy(5), 0);  // still under way
    held.reset();
    EXPECT_DOUBLE_EQ(loop.advanceUntilBusy(4), 4);
    EXPECT_TRUE(second);
    EXPECT_TRUE(loop.activitiesUnderWay().empty());
}

// A worker waiting on another process (OutsideWait) is no work the main loop waits for:
// the clock moves past it, and once it works again it is under way again.
TEST_F(ClockWaitTest, AWorkerWaitingOnAnotherProcessHoldsNothingBack) {
    auto& loop = RunLoop::main();
    std::promise<void> waiting, locked, working, finish;
    std::shared_future<void> release = locked.get_future().share();
    std::shared_future<void> done = finish.get_future().share();
    dispatch::global().async([&, release, done] {
        {
            dispatch::OutsideWait outside;
            waiting.set_value();
            release.wait();
        }
        working.set_value();
        done.wait();
    });
    waiting.get_future().wait();
    EXPECT_TRUE(loop.activitiesUnderWay().empty());
    EXPECT_DOUBLE_EQ(loop.advanceUntilBusy(2), 2);
    locked.set_value();
    working.get_future().wait();
    EXPECT_EQ(loop.activitiesUnderWay(), std::vector<std::string>{"a task of the workers' pool"});
    EXPECT_DOUBLE_EQ(loop.advanceUntilBusy(2), 0);
    finish.set_value();
    ASSERT_TRUE(dispatch::waitUntilWorkersIdle(kit::test::kRealWaitSeconds));
    EXPECT_TRUE(loop.activitiesUnderWay().empty());
}

}  // namespace
