#pragma once
// Queues in the manner of the phone platform's dispatch library: the main queue
// (the main run loop), global concurrent queues, named serial queues, groups,
// counting semaphores and delayed calls.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kit::dispatch {

using Task = std::function<void()>;

class Queue {
public:
    virtual ~Queue() = default;
    // Runs `task` later on this queue (on the main queue: a later turn of the loop,
    // also when called from the main thread).
    virtual void async(Task task) = 0;
    // Runs `task` on this queue and waits for it. Runs it directly when the caller
    // is already on this queue (no self-deadlock).
    virtual void sync(Task task);
    // Runs `task` on this queue after `seconds` (on the clock of kit::Clock).
    virtual void after(double seconds, Task task);
    // True when the calling thread is running this queue's work.
    virtual bool isCurrent() const = 0;
    virtual const std::string& label() const = 0;
};

enum class Priority { High, Default, Low, Background };

// The main queue: the main run loop.
Queue& main();
// The global concurrent queue of a priority (one shared pool of worker threads).
Queue& global(Priority priority = Priority::Default);
// A new serial queue; tasks run one at a time in order on the global pool (or on
// `target`'s pool when given). Queue-specific identity: isCurrent() of that queue.
std::shared_ptr<Queue> serial(const std::string& label, Queue* target = nullptr);

// On the main thread: runs at once (also when `wait`). Elsewhere: posts to the main
// queue, and waits for it to finish when `wait`.
void runOnMain(Task task, bool wait);
bool isMainThread();

// Runs `task` on the main queue after `seconds`. The delayed call keeps what it
// captures alive until it runs; capture a weak_ptr to let the owner go earlier.
void after(double seconds, Task task);

class Group {
public:
    Group();
    void enter();
    void leave();
    // Runs `task` on `queue` when the count falls to zero (at once if it is zero).
    void notify(Queue& queue, Task task);
    // Waits up to `timeoutSeconds` (negative: forever); true when the group emptied.
    bool wait(double timeoutSeconds = -1);
    // Runs `task` on `queue` inside the group.
    void async(Queue& queue, Task task);

private:
    struct State;
    std::shared_ptr<State> state_;
};

class Semaphore {
public:
    explicit Semaphore(long value = 0);
    // Waits up to `timeoutSeconds` of real time (negative: forever). True when it
    // took a signal, false when it timed out.
    bool wait(double timeoutSeconds = -1);
    // Adds one; true when a waiting thread was woken by it.
    bool signal();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    long value_;
    long waiters_ = 0;
};

}  // namespace kit::dispatch
