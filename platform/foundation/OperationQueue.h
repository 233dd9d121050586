#pragma once
// Operation queues: operations start in the order they were added, at most
// maxConcurrentOperationCount at a time (1 by default), each on a worker thread of
// the queue's own that it may block for as long as its work takes.
//
// Cancelling an operation sets its flag; one that has not started yet leaves the
// queue at once and finishes without running main(); a running one sees
// isCancelled() and ends its work itself. A queue that is released lets the
// operations it holds run to the end.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"

namespace kit {

class Operation : public Object {
public:
    Operation();
    ~Operation() override;

    // The work. Runs on the queue's worker thread; long work checks isCancelled().
    virtual void main() {}

    void cancel();
    bool isCancelled() const;
    bool isExecuting() const;
    // True once main() returned, or once a cancelled operation left its queue.
    bool isFinished() const;
    // Blocks until isFinished() (never call it from the operation's own main()).
    void waitUntilFinished() const;
    // Waits up to `seconds` of real time; true when it finished.
    bool waitUntilFinished(double seconds) const;

    // Runs when the operation finishes (also when it was cancelled before it started):
    // on the worker thread after main(), or on a global queue for a skipped one.
    void setCompletionBlock(std::function<void()> block);

    std::string className() const override { return "Operation"; }

protected:
    // Called once, on the cancelling thread, when a running operation is cancelled: a
    // main() that blocks waiting for something wakes up here.
    virtual void didCancel() {}

private:
    friend class OperationQueue;
    struct QueueState;
    void run();             // by the worker
    void finish();  // marks finished and runs the completion block

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool cancelled_ = false;
    bool executing_ = false;
    bool finished_ = false;
    std::function<void()> completion_;
    std::weak_ptr<QueueState> queue_;  // set while it waits in a queue
    bool added_ = false;
};

// An operation whose main() is a function.
class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
    void main() override {
        if (block_) block_();
    }
    std::string className() const override { return "BlockOperation"; }

private:
    std::function<void()> block_;
};

class OperationQueue : public Object {
public:
    explicit OperationQueue(std::string name = "", int maxConcurrentOperationCount = 1);
    ~OperationQueue() override;

    // Adds an operation (an operation belongs to one queue, once; later adds are
    // ignored). A cancelled one finishes at once without running.
    void addOperation(const std::shared_ptr<Operation>& operation);
    std::shared_ptr<Operation> addOperation(std::function<void()> block);

    // The operations that have not finished: the running ones, then the waiting ones
    // in order.
    std::vector<std::shared_ptr<Operation>> operations() const;
    size_t operationCount() const;
    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished() const;

    // Waiting operations do not start while suspended; running ones go on.
    void setSuspended(bool suspended);
    bool isSuspended() const;
    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    const std::string& name() const { return name_; }
    // True on a worker thread of this queue while it runs an operation.
    bool isCurrent() const;

    std::string className() const override { return "OperationQueue"; }

private:
    using State = Operation::QueueState;
    std::string name_;
    std::shared_ptr<State> state_;
};

}  // namespace kit
