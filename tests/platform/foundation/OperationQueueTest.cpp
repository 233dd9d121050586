/*
 * Runs operations on real worker threads and checks their order, width, cancelling, suspending and
 * the queue's release. Semaphores hold an operation inside its main at a known point, so the test
 * thread can inspect or cancel it there without relying on timing. Recording operations write
 * their numbers to the fixture, and the assertions read them once the operations have finished.
 */
#include "platform/foundation/OperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "tests/support/Await.h"
#include "tests/support/TestEnv.h"

namespace kit {
namespace {

using dispatch::Semaphore;

class OperationQueueTest : public test::TestEnv {
protected:
    std::mutex mutex;
    std::vector<int> started;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};

    std::shared_ptr<Operation> recording(int n, Semaphore* gate = nullptr) {
        // The block captures the fixture and a raw gate pointer, so a test must see its operations
        // finished or cancelled before it returns.
        return std::make_shared<BlockOperation>([this, n, gate] {
            int now = ++running;
            int seen = mostAtOnce.load();
            // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends
            // once now is stored or another thread has recorded at least as much: with now 2 and
            // seen 1 it stores 2, with seen already 3 it stops.
            while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
            }
            {
                std::lock_guard lock(mutex);
                started.push_back(n);
            }
            // The wait is bounded, so a gate that is never signalled fails a test instead of
            // hanging it.
            if (gate) gate->wait(test::kRealWaitSeconds);
            --running;
        });
    }
};

TEST_F(OperationQueueTest, WidthOneRunsInOrderOnItsOwnThread) {
    OperationQueue queue("upload");
    std::thread::id worker;
    bool current = false;
    auto first = std::make_shared<BlockOperation>([&] {
        worker = std::this_thread::get_id();
        current = queue.isCurrent();
    });
    queue.addOperation(first);
    for (int i = 0; i < 6; ++i) queue.addOperation(recording(i));
    queue.waitUntilAllOperationsAreFinished();
    // Read without the mutex: the wait above returned after the last operation had finished.
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_TRUE(first->isFinished());
    EXPECT_EQ(queue.operationCount(), 0u);
}

TEST_F(OperationQueueTest, CancelSkipsWaitingOperationsAndFlagsTheRunningOne) {
    OperationQueue queue;
    Semaphore gate, inMain;
    auto blocking = std::make_shared<BlockOperation>([&] {
        inMain.signal();
        gate.wait(test::kRealWaitSeconds);  // main may block the worker for its whole task
    });
    auto second = recording(2);
    auto third = recording(3);
    Semaphore skippedDone;
    third->setCompletionBlock([&] { skippedDone.signal(); });
    queue.addOperation(blocking);
    queue.addOperation(second);
    queue.addOperation(third);
    // Once inMain is signalled the worker is held in blocking, so second and third are still
    // waiting when they are cancelled below.
    ASSERT_TRUE(inMain.wait(test::kRealWaitSeconds));
    EXPECT_TRUE(blocking->isExecuting());
    EXPECT_EQ(queue.operations(), (std::vector<std::shared_ptr<Operation>>{blocking, second, third}));

    // Cancelling a waiting operation finishes it at once and takes it out of the list, with no
    // worker involved.
    second->cancel();
    EXPECT_TRUE(second->isFinished());
    EXPECT_EQ(queue.operations(), (std::vector<std::shared_ptr<Operation>>{blocking, third}));
    queue.cancelAllOperations();
    EXPECT_TRUE(blocking->isCancelled());
    EXPECT_FALSE(blocking->isFinished());  // it ends its work itself
    EXPECT_TRUE(third->isFinished());
    EXPECT_TRUE(skippedDone.wait(test::kRealWaitSeconds));  // completion blocks run for skipped ones too

    gate.signal();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(blocking->isFinished());
    // Both recording operations were cancelled before they started, so neither wrote its number.
    EXPECT_TRUE(started.empty());
}

TEST_F(OperationQueueTest, CancelledBeforeAddingNeverRuns) {
    OperationQueue queue;
    auto op = recording(1);
    op->cancel();
    queue.addOperation(op);
    queue.addOperation(op);  // a second add is ignored
    EXPECT_TRUE(op->waitUntilFinished(test::kRealWaitSeconds));
    // A later operation still runs, which shows that the cancelled one did not block the queue;
    // only its number is recorded.
    queue.addOperation(recording(2));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(started, std::vector<int>{2});
}

TEST_F(OperationQueueTest, WiderQueueRunsSideBySide) {
    OperationQueue queue("wide", 2);
    Semaphore a, b;
    std::atomic<bool> met{false};
    // Each block signals its own semaphore and waits for the other's. With one worker the first
    // would time out before the second could signal b, and met would stay false.
    queue.addOperation([&] {
        a.signal();
        if (b.wait(test::kRealWaitSeconds)) met = true;
    });
    queue.addOperation([&] {
        b.signal();
        a.wait(test::kRealWaitSeconds);
    });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(met);
}

TEST_F(OperationQueueTest, ReleasedQueueFinishesItsOperations) {
    Semaphore gate;
    std::shared_ptr<Operation> last;
    {
        OperationQueue queue;
        // The gate stays closed until the queue has gone out of scope, so operation 1 cannot
        // finish, nor 2 start, while the queue object exists.
        queue.addOperation(recording(1, &gate));
        last = recording(2);
        queue.addOperation(last);
    }
    gate.signal();
    ASSERT_TRUE(last->waitUntilFinished(test::kRealWaitSeconds));
    std::lock_guard lock(mutex);
    EXPECT_EQ(started, (std::vector<int>{1, 2}));
}

TEST_F(OperationQueueTest, SuspendedQueueHoldsWaitingOperations) {
    OperationQueue queue;
    queue.setSuspended(true);
    auto op = recording(1);
    queue.addOperation(op);
    // Here the timeout is the expected result: the short wait gives a worker time to start the
    // operation wrongly.
    EXPECT_FALSE(op->waitUntilFinished(0.05));
    queue.setSuspended(false);
    EXPECT_TRUE(op->waitUntilFinished(test::kRealWaitSeconds));
}


// An operation whose main() sleeps until it is woken, as a worker waiting for a reply does.
class WaitingOperation : public Operation {
public:
    Semaphore inMain, wake;
    std::atomic<int> cancelCalls{0};
    std::atomic<bool> wokenByCancel{false};
    void main() override {
        inMain.signal();
        // True only if the semaphore was signalled in time and the operation is cancelled; a
        // timeout leaves it false.
        wokenByCancel = wake.wait(test::kRealWaitSeconds) && isCancelled();
    }

protected:
    void didCancel() override {
        // Counted before the wake-up, so the count is already 1 when main returns and the test
        // reads it.
        ++cancelCalls;
        wake.signal();
    }
};

TEST_F(OperationQueueTest, CancellingARunningOperationWakesItsMainOnce) {
    OperationQueue queue;
    auto running = std::make_shared<WaitingOperation>();
    auto waiting = std::make_shared<WaitingOperation>();
    queue.addOperation(running);
    queue.addOperation(waiting);
    // Only after this is running surely inside main, where cancel has something to wake.
    ASSERT_TRUE(running->inMain.wait(test::kRealWaitSeconds));

    waiting->cancel();  // not started: it leaves the queue, there is nothing to wake
    EXPECT_EQ(waiting->cancelCalls, 0);

    running->cancel();
    running->cancel();  // a second cancel is not a second wake-up
    ASSERT_TRUE(running->waitUntilFinished(test::kRealWaitSeconds));
    EXPECT_TRUE(running->wokenByCancel);
    EXPECT_EQ(running->cancelCalls, 1);

    running->cancel();  // finished: nothing more
    EXPECT_EQ(running->cancelCalls, 1);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(waiting->cancelCalls, 0);
}

}  // namespace
}  // namespace kit
