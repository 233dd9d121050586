/*
 * Runs operations on worker threads that are started on demand and leave when nothing is waiting.
 * Adding an operation appends it to the shared queue state and may start a worker, which takes
 * operations from the front, runs main() and then the completion block. Cancelling takes a waiting
 * operation out of the state, or tells a running one. Each operation and each queue state has its
 * own mutex; they are taken one after the other, not nested, and main(), didCancel() and
 * completion blocks are called with neither held.
 */
#include "platform/foundation/OperationQueue.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Thread.h"

namespace kit {

// Shared by the queue object and its workers: each worker's function holds a reference, so the
// state outlives a released queue while a worker is still busy.
struct Operation::QueueState : std::enable_shared_from_this<QueueState> {
    mutable std::mutex mutex;
    mutable std::condition_variable cv;  // an operation finished or a worker left
    std::deque<std::shared_ptr<Operation>> waiting;
    std::vector<std::shared_ptr<Operation>> running;
    int width = 1;
    int workers = 0;
    bool suspended = false;
    std::string name;
    // The workers started; those that ended are joined when the next one starts, the
    // rest when the queue's state goes.
    std::vector<Thread> threads;
    std::vector<std::thread::id> ended;

    ~QueueState() {
        // A worker may hold the last reference: it is handed over, the others joined.
        for (auto& t : threads) {
            if (!t.isCurrent()) t.join();
        }
    }

    // Starts workers while there is work and room; the caller holds `mutex`.
    void spawnLocked() {
        if (!ended.empty()) {
            // Their work() returned under this lock: joining them takes no time.
            std::erase_if(threads, [&](Thread& t) {
                if (std::find(ended.begin(), ended.end(), t.id()) == ended.end()) return false;
                t.join();
                return true;
            });
            ended.clear();
        }
        // One worker per unfinished operation, up to the width. With width 3, one operation
        // running and one waiting, 1 < 2 starts a second worker, then 2 < 2 stops the loop.
        while (!suspended && workers < width && static_cast<size_t>(workers) < running.size() + waiting.size()) {
            ++workers;
            threads.emplace_back(name.empty() ? "kit.operations" : name,
                                 [self = shared_from_this()] { self->work(); });
        }
    }

    void work();

    // Takes a waiting operation out of the queue (it was cancelled); null when it was
    // no longer waiting.
    std::shared_ptr<Operation> withdraw(const Operation* op) {
        std::lock_guard lock(mutex);
        auto it = std::find_if(waiting.begin(), waiting.end(), [op](const auto& w) { return w.get() == op; });
        if (it == waiting.end()) return nullptr;
        auto taken = std::move(*it);
        waiting.erase(it);
        cv.notify_all();
        return taken;
    }
};

namespace {
thread_local const void* t_currentQueue = nullptr;  // the QueueState being worked
}

void Operation::QueueState::work() {
    t_currentQueue = this;
    std::unique_lock lock(mutex);
    for (;;) {
        // A surplus worker leaves here after the width was lowered: with 4 workers and width 2,
        // two leave as their operations end. The lock stays held from this test to the count
        // below, so an add cannot mistake a leaving worker for one that will take its operation.
        if (suspended || waiting.empty() || static_cast<size_t>(workers) > static_cast<size_t>(width)) break;
        auto op = std::move(waiting.front());
        waiting.pop_front();
        running.push_back(op);
        lock.unlock();
        op->run();
        lock.lock();
        // Removed only after run() returned, so an operation still counts as running during its
        // completion block.
        running.erase(std::find(running.begin(), running.end(), op));
        lock.unlock();
        op.reset();  // the operation may die here, outside the lock
        lock.lock();
        cv.notify_all();
    }
    --workers;
    ended.push_back(std::this_thread::get_id());
    cv.notify_all();
    t_currentQueue = nullptr;
}

// ---- Operation

Operation::Operation() = default;
Operation::~Operation() = default;

// Only the first cancel of an unfinished operation acts; later ones just leave the flag set. An
// operation not yet added has no queue to leave, and addOperation() finishes it when it comes.
void Operation::cancel() {
    std::shared_ptr<QueueState> queue;
    bool running = false;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_ || finished_) {
            cancelled_ = true;
            return;
        }
        cancelled_ = true;
        running = executing_;
        if (!executing_) queue = queue_.lock();
    }
    // Called without the lock, so an override may use isCancelled(). main() may have returned by
    // now.
    if (running) didCancel();
    // Not started yet: it leaves its queue and finishes without running. `taken` keeps
    // it alive when the queue held the last reference.
    if (auto taken = queue ? queue->withdraw(this) : nullptr) {
        {
            // Finished at once for waiters; the completion block follows on a global queue.
            std::lock_guard lock(mutex_);
            finished_ = true;
            queue_.reset();
        }
        cv_.notify_all();
        dispatch::global().async([taken] { taken->finish(); });
    }
}

bool Operation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool Operation::isExecuting() const {
    std::lock_guard lock(mutex_);
    return executing_;
}

bool Operation::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void Operation::waitUntilFinished() const {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return finished_; });
}

bool Operation::waitUntilFinished(double seconds) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return finished_; });
}

// Set it before the operation finishes: finish() collects the block once.
void Operation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(block);
}

void Operation::run() {
    bool start;
    {
        std::lock_guard lock(mutex_);
        queue_.reset();
        start = !cancelled_ && !finished_;  // cancelled between leaving the queue and now
        executing_ = start;
    }
    // A skipped operation still goes through finish(), so its waiters wake and its completion
    // block runs.
    if (start) main();
    finish();
}

void Operation::finish() {
    std::function<void()> completion;
    {
        std::lock_guard lock(mutex_);
        executing_ = false;
        finished_ = true;
        // Moved out under the lock, so a second finish() finds none and the block runs once.
        // Waiters are woken first and may go on before it has run.
        completion = std::move(completion_);
        completion_ = nullptr;
    }
    cv_.notify_all();
    if (completion) completion();
}

// ---- OperationQueue

OperationQueue::OperationQueue(std::string name, int maxConcurrentOperationCount)
    : name_(std::move(name)), state_(std::make_shared<State>()) {
    // Zero or a negative count becomes 1; with width 0 no worker would ever start.
    state_->width = std::max(1, maxConcurrentOperationCount);
    state_->name = name_;
}

OperationQueue::~OperationQueue() = default;

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
    if (!operation) return;
    {
        std::lock_guard lock(operation->mutex_);
        if (operation->added_) return;
        operation->added_ = true;
        if (operation->cancelled_) {
            operation->finished_ = true;
            operation->cv_.notify_all();
        } else {
            operation->queue_ = state_;
        }
    }
    if (operation->isFinished()) {
        dispatch::global().async([operation] { operation->finish(); });
        return;
    }
    std::lock_guard lock(state_->mutex);
    // A cancel() that came after the operation's lock was released found nothing to withdraw; the
    // operation is queued all the same, and run() skips its main().
    state_->waiting.push_back(operation);
    state_->spawnLocked();
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> block) {
    auto op = std::make_shared<BlockOperation>(std::move(block));
    addOperation(op);
    return op;
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::shared_ptr<Operation>> out(state_->running.begin(), state_->running.end());
    out.insert(out.end(), state_->waiting.begin(), state_->waiting.end());
    return out;
}

size_t OperationQueue::operationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->running.size() + state_->waiting.size();
}

void OperationQueue::cancelAllOperations() {
    // Goes through a copy, because cancel() locks the state and removes from the waiting list.
    // Operations added meanwhile are not cancelled.
    for (auto& op : operations()) op->cancel();
}

// Waits for waiting operations too, so on a suspended queue it blocks until they are resumed or
// cancelled. Called from one of the queue's own operations, it would wait for itself.
void OperationQueue::waitUntilAllOperationsAreFinished() const {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->running.empty() && state_->waiting.empty(); });
}

void OperationQueue::setSuspended(bool suspended) {
    std::lock_guard lock(state_->mutex);
    state_->suspended = suspended;
    // Starts workers again on resuming; while suspended it starts none, and busy workers leave
    // after their current operation.
    state_->spawnLocked();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(state_->mutex);
    return state_->suspended;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    std::lock_guard lock(state_->mutex);
    state_->width = std::max(1, count);
    state_->spawnLocked();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->width;
}

bool OperationQueue::isCurrent() const { return t_currentQueue == state_.get(); }

}  // namespace kit
