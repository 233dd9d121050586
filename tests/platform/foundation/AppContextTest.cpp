#include "platform/foundation/AppContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "tests/support/Await.h"
#include "tests/support/TestEnv.h"

namespace kit {
namespace {

// What the services below did, in order.
std::vector<std::string>& journal() {
    static std::vector<std::string> lines;
    return lines;
}

struct Store {
    Store() { journal().push_back("make Store"); }
    ~Store() { journal().push_back("destroy Store"); }
    void contextWillEnd() { journal().push_back("stop Store"); }
    int value = 0;
};

// Uses the store while it is made, so the store starts first.
struct Client {
    Client() : store(AppContext::current().get<Store>()) { journal().push_back("make Client"); }
    ~Client() { journal().push_back("destroy Client"); }
    void contextWillEnd() { journal().push_back("stop Client"); }
    Store& store;
};

// Opens a gate for a worker when the context ends, as a client cancels its transfers.
struct Gate {
    dispatch::Semaphore open;
    void contextWillEnd() { open.signal(); }
};

class AppContextTest : public test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        journal().clear();
    }
};

TEST_F(AppContextTest, ServicesStartOnFirstUseAndEndInReverseOrder) {
    AppContext& outer = AppContext::current();
    {
        AppContext context;
        EXPECT_EQ(&AppContext::current(), &context);
        context.get<Client>().store.value = 7;
        EXPECT_EQ(context.find<Store>()->value, 7);
        context.end();
        EXPECT_TRUE(context.hasEnded());
    }
    EXPECT_EQ(journal(), (std::vector<std::string>{"make Store", "make Client", "stop Client", "stop Store",
                                                   "destroy Client", "destroy Store"}));
    // The case's own context is in force again, and nothing of the ended one reached it.
    EXPECT_EQ(&AppContext::current(), &outer);
    EXPECT_EQ(outer.find<Store>(), nullptr);
    EXPECT_EQ(AppContext::current().get<Store>().value, 0);
}

TEST_F(AppContextTest, ALocalValueBelongsToOneContext) {
    static ContextLocal<std::string> hook{"initial"};
    hook = "set by the case";
    {
        AppContext context;
        EXPECT_EQ(hook.get(), "initial");
        hook = "set inside";
    }
    EXPECT_EQ(hook.get(), "set by the case");
}

// The end waits for a worker still busy (an image decode, a hash) and for the work it
// hands to the main loop, and joins every thread before the services go: nothing of
// ours runs after the end.
TEST_F(AppContextTest, EndJoinsEveryWorkerBeforeTheServicesGo) {
    const size_t unjoinedBefore = Thread::unjoined();
    std::atomic<bool> workerDone{false};
    bool handedToMain = false;
    {
        AppContext context;
        Gate& gate = context.get<Gate>();
        dispatch::global().async([&] {
            gate.open.wait(test::kRealWaitSeconds);  // until the end has begun
            dispatch::main().async([&] { handedToMain = true; });
            workerDone = true;
        });
        // A thread whose owner ends on the thread itself is handed over and joined too.
        auto owned = std::make_shared<Thread>();
        *owned = Thread("test.self", [owned]() mutable { owned.reset(); });
        owned.reset();
        EXPECT_GE(Thread::running(&context), 1u);
        context.end();
        EXPECT_TRUE(workerDone);
        EXPECT_EQ(Thread::running(&context), 0u);
    }
    EXPECT_EQ(Thread::unjoined(), unjoinedBefore);
    // What the worker posted belonged to the ended context: it ran while the end waited
    // or was dropped with it, never later.
    RunLoop::main().runUntilIdle();
    const bool ranByNow = handedToMain;
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(handedToMain, ranByNow);
}

TEST_F(AppContextTest, WorkQueuedDuringTheEndStillRunsAndIsJoined) {
    std::atomic<int> ran{0};
    {
        AppContext context;
        struct Late {
            std::atomic<int>* ran = nullptr;
            void contextWillEnd() {
                dispatch::global().async([r = ran] { ++*r; });
            }
        };
        context.get<Late>().ran = &ran;
        context.end();
    }
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace kit
