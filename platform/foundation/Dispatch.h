#pragma once
// Queues in the manner of the phone platform's dispatch library: the main queue
// (the main run loop), global concurrent queues, named serial queues, groups,
// counting semaphores and delayed calls.

#include <condition_variable>
#include <cstdint>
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
// The global concurrent queue of a priority (one pool of worker threads, which the
// application context owns).
Queue& global(Priority priority = Priority::Default);
// A new serial queue; tasks run one at a time in order on the global pool.
// Queue-specific identity: isCurrent() of that queue.
std::shared_ptr<Queue> serial(const std::string& label);

// On the main thread: runs at once (also when `wait`). Elsewhere: posts to the main
// queue, and waits for it to finish when `wait`.
void runOnMain(Task task, bool wait);
bool isMainThread();

// Runs `task` on the main queue after `seconds`. The delayed call keeps what it
// captures alive until it runs; capture a weak_ptr to let the owner go earlier.
void after(double seconds, Task task);

// Wakes of other threads made on the calling thread through a condition variable, whose
// signal may wait until the threads it woke before have run (glibc's can, tens of
// milliseconds on a busy machine): those of sync(), the groups, the semaphores and the
// pool's end of work. Queueing work on the global and serial queues counts none: the
// pool's idle workers are woken by a post that never waits. For tests.
uint64_t blockingWakesOnThisThread();

// Tests: waits until no work of the global and serial queues is queued or running (what
// was started on them has ended); false after `timeoutSeconds` of real time.
bool waitUntilWorkersIdle(double timeoutSeconds = 5.0);

// The end of the application context (kit::AppContext): the pool's workers finish what
// is queued and end (work queued later still runs, on a worker of its own) ...
void endWorkers();
// ... and are joined here once they ended (a busy one is waited for).
void joinEndedWorkers();

// Held by a task of a worker while it waits on something outside this process (a lock
// another process holds): for as long as it is held, the task is no work under way that
// the main loop's waits wait for (ClockWait.h). waitUntilWorkersIdle still counts it.
class OutsideWait {
public:
    OutsideWait();
    ~OutsideWait();
    OutsideWait(const OutsideWait&) = delete;
    OutsideWait& operator=(const OutsideWait&) = delete;

private:
    void* pool_;
};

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

// A timer source: its event handler runs on a queue at `start` and then every
// `interval` seconds. Ticks are timed by the main run loop on kit::Clock (so that they
// follow the virtual clock in tests) and handed to the queue. Handler runs never
// overlap: ticks that fall due while the handler still runs are merged into one more
// run after it. Like the platform's sources it starts suspended (call resume()) and,
// once resumed, keeps itself alive until cancelled.
class TimerSource : public std::enable_shared_from_this<TimerSource> {
public:
    // The queue must outlive the source; the shared_ptr form keeps it alive.
    static std::shared_ptr<TimerSource> make(Queue& queue);
    static std::shared_ptr<TimerSource> make(std::shared_ptr<Queue> queue);

    // First tick `startSeconds` from the moment of resume() (0: at once), then every
    // `intervalSeconds` (0 or less: no repeat). The leeway is accepted and ignored.
    void setTimer(double startSeconds, double intervalSeconds, double leewaySeconds = 0);
    void setEventHandler(Task handler);
    // Runs on the queue once the source is cancelled and no handler runs any more.
    void setCancelHandler(Task handler);
    void resume();
    // Stops the ticks; a handler that runs finishes. Drops the handlers.
    void cancel();
    bool isCancelled() const;

    TimerSource(const TimerSource&) = delete;
    TimerSource& operator=(const TimerSource&) = delete;
    ~TimerSource();

private:
    TimerSource(Queue* queue, std::shared_ptr<Queue> keep);
    void arm();       // the caller holds mutex_
    void tick();      // on the main run loop
    void deliver();   // the caller holds mutex_
    void runHandler();  // on the queue

    Queue* queue_;
    std::shared_ptr<Queue> keepQueue_;
    mutable std::mutex mutex_;
    Task handler_;
    Task cancelHandler_;
    double start_ = 0;
    double interval_ = 0;
    double nextFire_ = 0;
    uint64_t entry_ = 0;  // RunLoop timer id
    bool resumed_ = false;
    bool cancelled_ = false;
    bool running_ = false;  // a handler run is queued or running
    bool pending_ = false;  // a tick fell due meanwhile
};

}  // namespace kit::dispatch
