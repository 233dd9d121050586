#include "platform/foundation/Dispatch.h"

#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

namespace kit::dispatch {

namespace {

thread_local uint64_t t_blockingWakes = 0;

// Wakes the waiters of a condition variable, counted for the calling thread.
void wake(std::condition_variable& cv, bool all) {
    ++t_blockingWakes;
    if (all)
        cv.notify_all();
    else
        cv.notify_one();
}

}  // namespace

uint64_t blockingWakesOnThisThread() { return t_blockingWakes; }

void Queue::sync(Task task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    async([&] {
        task();
        std::lock_guard lock(m);
        done = true;
        wake(cv, true);
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

void Queue::after(double seconds, Task task) {
    // Delayed calls are timed by the main run loop (so that they follow the virtual
    // clock in tests) and then handed to this queue.
    Queue* self = this;
    RunLoop::main().schedule(Clock::now() + std::max(0.0, seconds),
                             [self, task = std::move(task)]() mutable { self->async(std::move(task)); });
}

namespace {

thread_local const Queue* t_currentQueue = nullptr;
thread_local void* t_currentPool = nullptr;  // the pool whose worker this thread is

class MainQueue final : public Queue {
public:
    void async(Task task) override { RunLoop::main().post(std::move(task)); }
    void after(double seconds, Task task) override {
        RunLoop::main().schedule(Clock::now() + std::max(0.0, seconds), std::move(task));
    }
    bool isCurrent() const override { return RunLoop::main().isRunLoopThread(); }
    const std::string& label() const override { return label_; }

private:
    std::string label_ = "main";
};

// One pool of worker threads serves every global queue of a context; a thread is added
// whenever more tasks wait than workers are idle (work may block for a long time, as a
// worker of the platform's pool may), up to a generous cap. The context owns it: when the context
// ends, the workers finish what is queued and end, and the context joins them.
// While any task is queued or running the pool holds an activity of the main loop: a
// worker's result is under way until its task ended, having posted it (ClockWait.h).
class Pool {
public:
    static Pool& instance() { return AppContext::current().get<Pool>(); }

    ~Pool() {
        end();
        joinEnded();
    }

    void submit(const Queue* queue, Task task) {
        std::unique_lock lock(mutex_);
        ++unfinished_;
        holdActivity();
        tasks_.push_back({queue, std::move(task)});
        // Each idle worker takes one task; one that only woke for an earlier task is busy
        // already, so a task beyond the idle workers gets a worker of its own.
        if (tasks_.size() > static_cast<size_t>(idle_) && alive_ < kMaxThreads) {
            ++alive_;
            threads_.emplace_back("kit.worker", [this] { work(); });
        }
        const bool rouse = woken_ < idle_;  // a sleeping worker not woken yet
        if (rouse) ++woken_;
        lock.unlock();
        if (rouse) sleep_.post();
    }

    // Workers end once nothing is queued; work queued later gets a worker of its own.
    void end() {
        int sleeping;
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
            sleeping = idle_ - woken_;
            woken_ = idle_;
        }
        for (int i = 0; i < sleeping; ++i) sleep_.post();
    }

    // Joins the workers; those still busy are waited for.
    void joinEnded() {
        std::vector<Thread> ended;
        {
            std::lock_guard lock(mutex_);
            ended.swap(threads_);
        }
        for (auto& t : ended) t.join();
    }

    // A task waits on something outside the process (+1) or no longer does (-1).
    void waitingOutside(int change) {
        std::lock_guard lock(mutex_);
        outside_ += change;
        holdActivity();
    }

    bool waitUntilIdle(double timeoutSeconds) {
        std::unique_lock lock(mutex_);
        return idleChanged_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                     [&] { return unfinished_ == 0; });
    }

private:
    static constexpr int kMaxThreads = 64;
    struct Item {
        const Queue* queue;
        Task task;
    };
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            while (tasks_.empty() && !ending_) {
                ++idle_;
                lock.unlock();
                sleep_.wait();
                lock.lock();
                --idle_;
                --woken_;
            }
            if (tasks_.empty()) break;  // ending
            Item item = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            t_currentQueue = item.queue;
            t_currentPool = this;
            item.task();
            item.task = nullptr;
            t_currentQueue = nullptr;
            lock.lock();
            --unfinished_;
            holdActivity();  // letting it go wakes the main loop
            if (unfinished_ == 0) wake(idleChanged_, true);
        }
        --alive_;
    }

    // Where idle workers sleep. Not a condition variable: glibc's may keep a signaller
    // waiting until the waiters it woke before have run, which on a busy machine held the
    // main thread for tens of milliseconds as it queued work (a screen's pictures); a
    // semaphore's post never waits, and a post made before its worker sleeps is not lost.
    class Sleep {
    public:
        Sleep() { ::sem_init(&sem_, 0, 0); }
        ~Sleep() { ::sem_destroy(&sem_); }
        Sleep(const Sleep&) = delete;
        Sleep& operator=(const Sleep&) = delete;
        void post() { ::sem_post(&sem_); }
        void wait() {
            while (::sem_wait(&sem_) != 0 && errno == EINTR) {
            }
        }

    private:
        sem_t sem_;
    };

    std::mutex mutex_;
    Sleep sleep_;
    std::condition_variable idleChanged_;
    std::deque<Item> tasks_;
    std::vector<Thread> threads_;
    int alive_ = 0;
    int idle_ = 0;   // workers asleep, or about to sleep or to wake
    int woken_ = 0;  // of those, the ones a post is on its way to
    bool ending_ = false;
    // The activity is held while a task is queued or running that waits on nothing
    // outside the process. Called with mutex_ held.
    void holdActivity() {
        const bool working = unfinished_ > outside_;
        if (working && !busy_) busy_ = RunLoop::main().beginActivity("a task of the workers' pool");
        if (!working && busy_) busy_.reset();
    }

    size_t unfinished_ = 0;  // queued or running
    size_t outside_ = 0;     // of those, waiting on something outside the process
    RunLoop::Activity busy_;  // held while unfinished_ > outside_
};

class GlobalQueue final : public Queue {
public:
    explicit GlobalQueue(std::string label) : label_(std::move(label)) {}
    void async(Task task) override { Pool::instance().submit(this, std::move(task)); }
    bool isCurrent() const override { return t_currentQueue == this; }
    const std::string& label() const override { return label_; }

private:
    std::string label_;
};

class SerialQueue final : public Queue, public std::enable_shared_from_this<SerialQueue> {
public:
    explicit SerialQueue(std::string label) : label_(std::move(label)) {}
    void async(Task task) override {
        bool start = false;
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            if (!running_) {
                running_ = true;
                start = true;
            }
        }
        if (start) {
            auto keep = shared_from_this();  // the queue lives while it has work
            Pool::instance().submit(this, [keep] { keep->drain(); });
        }
    }
    void after(double seconds, Task task) override {
        // The delayed call holds the queue: it may be released by its owner meanwhile.
        RunLoop::main().schedule(Clock::now() + std::max(0.0, seconds),
                                 [keep = shared_from_this(), task = std::move(task)]() mutable {
                                     keep->async(std::move(task));
                                 });
    }
    bool isCurrent() const override { return t_currentQueue == this; }
    const std::string& label() const override { return label_; }

private:
    void drain() {
        for (;;) {
            Task task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) {
                    running_ = false;
                    return;
                }
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    std::string label_;
    std::mutex mutex_;
    std::deque<Task> tasks_;
    bool running_ = false;
};

}  // namespace

Queue& main() {
    static MainQueue q;
    return q;
}

Queue& global(Priority priority) {
    static GlobalQueue queues[] = {GlobalQueue("global.high"), GlobalQueue("global.default"),
                                   GlobalQueue("global.low"), GlobalQueue("global.background")};
    return queues[static_cast<int>(priority)];
}

std::shared_ptr<Queue> serial(const std::string& label) {
    return std::make_shared<SerialQueue>(label);
}

bool isMainThread() { return RunLoop::main().isRunLoopThread(); }

void runOnMain(Task task, bool wait) {
    if (isMainThread()) {
        task();
    } else if (wait) {
        main().sync(std::move(task));
    } else {
        main().async(std::move(task));
    }
}

void after(double seconds, Task task) { main().after(seconds, std::move(task)); }

OutsideWait::OutsideWait() : pool_(t_currentPool) {
    if (pool_) static_cast<Pool*>(pool_)->waitingOutside(+1);
}
OutsideWait::~OutsideWait() {
    if (pool_) static_cast<Pool*>(pool_)->waitingOutside(-1);
}

bool waitUntilWorkersIdle(double timeoutSeconds) { return Pool::instance().waitUntilIdle(timeoutSeconds); }

void endWorkers() {
    if (auto* pool = AppContext::current().find<Pool>()) pool->end();
}

void joinEndedWorkers() {
    if (auto* pool = AppContext::current().find<Pool>()) pool->joinEnded();
}

// ---- Group

struct Group::State {
    std::mutex mutex;
    std::condition_variable cv;
    long count = 0;
    std::vector<std::pair<Queue*, Task>> waiting;
};

Group::Group() : state_(std::make_shared<State>()) {}

void Group::enter() {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void Group::leave() {
    std::vector<std::pair<Queue*, Task>> ready;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count > 0) --state_->count;
        if (state_->count == 0) ready.swap(state_->waiting);
    }
    wake(state_->cv, true);
    for (auto& [q, t] : ready) q->async(std::move(t));
}

void Group::notify(Queue& queue, Task task) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count > 0) {
            state_->waiting.emplace_back(&queue, std::move(task));
            return;
        }
    }
    queue.async(std::move(task));
}

bool Group::wait(double timeoutSeconds) {
    std::unique_lock lock(state_->mutex);
    auto empty = [&] { return state_->count == 0; };
    if (timeoutSeconds < 0) {
        state_->cv.wait(lock, empty);
        return true;
    }
    return state_->cv.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), empty);
}

void Group::async(Queue& queue, Task task) {
    enter();
    Group self = *this;
    queue.async([self, task = std::move(task)]() mutable {
        task();
        self.leave();
    });
}

// ---- Semaphore

Semaphore::Semaphore(long value) : value_(value) {}

bool Semaphore::wait(double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    ++waiters_;
    bool ok = true;
    auto ready = [&] { return value_ > 0; };
    if (timeoutSeconds < 0) {
        cv_.wait(lock, ready);
    } else {
        ok = cv_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), ready);
    }
    --waiters_;
    if (ok) --value_;
    return ok;
}

bool Semaphore::signal() {
    // Notified under the lock: the woken waiter may return and destroy the semaphore
    // (often a local of the waiting function) as soon as the lock is free.
    std::lock_guard lock(mutex_);
    ++value_;
    const bool woke = waiters_ > 0 && value_ <= waiters_;
    wake(cv_, false);
    return woke;
}

// ---- TimerSource

TimerSource::TimerSource(Queue* queue, std::shared_ptr<Queue> keep) : queue_(queue), keepQueue_(std::move(keep)) {}
TimerSource::~TimerSource() = default;

std::shared_ptr<TimerSource> TimerSource::make(Queue& queue) {
    return std::shared_ptr<TimerSource>(new TimerSource(&queue, nullptr));
}

std::shared_ptr<TimerSource> TimerSource::make(std::shared_ptr<Queue> queue) {
    Queue* q = queue.get();
    return std::shared_ptr<TimerSource>(new TimerSource(q, std::move(queue)));
}

void TimerSource::setTimer(double startSeconds, double intervalSeconds, double) {
    uint64_t old = 0;
    {
        std::lock_guard lock(mutex_);
        start_ = std::max(0.0, startSeconds);
        interval_ = intervalSeconds > 0 ? std::max(intervalSeconds, 0.0001) : 0;
        if (!resumed_ || cancelled_) return;
        // A running source restarts on the new schedule.
        old = entry_;
        entry_ = 0;
        nextFire_ = Clock::now() + start_;
        arm();
    }
    if (old) RunLoop::main().cancel(old);
}

void TimerSource::setEventHandler(Task handler) {
    std::lock_guard lock(mutex_);
    if (!cancelled_) handler_ = std::move(handler);
}

void TimerSource::setCancelHandler(Task handler) {
    std::lock_guard lock(mutex_);
    if (!cancelled_) cancelHandler_ = std::move(handler);
}

void TimerSource::resume() {
    std::lock_guard lock(mutex_);
    if (resumed_ || cancelled_) return;
    resumed_ = true;
    nextFire_ = Clock::now() + start_;
    arm();
}

void TimerSource::arm() {
    // The scheduled tick holds the source: a resumed source lives until cancelled.
    entry_ = RunLoop::main().schedule(nextFire_, [self = shared_from_this()] { self->tick(); });
}

void TimerSource::tick() {
    std::lock_guard lock(mutex_);
    entry_ = 0;
    if (cancelled_) return;
    deliver();
    if (interval_ <= 0) return;
    nextFire_ += interval_;
    double now = Clock::now();
    if (nextFire_ <= now) nextFire_ = now + interval_;  // missed beats are not made up
    arm();
}

void TimerSource::deliver() {
    if (running_) {
        pending_ = true;
        return;
    }
    running_ = true;
    queue_->async([self = shared_from_this()] { self->runHandler(); });
}

void TimerSource::runHandler() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (cancelled_) {
            // Done for good: the cancel handler runs once no handler runs any more.
            running_ = false;
            Task cancelled = std::move(cancelHandler_);
            cancelHandler_ = nullptr;
            lock.unlock();
            if (cancelled) cancelled();
            return;
        }
        if (!handler_) {
            running_ = false;
            pending_ = false;
            return;
        }
        pending_ = false;
        Task handler = handler_;
        lock.unlock();
        handler();
        handler = nullptr;  // its captures die outside the lock
        lock.lock();
        // Checking for a tick that came meanwhile and clearing running_ happen under one
        // lock, so that no tick falls between them and is lost.
        if (!pending_ && !cancelled_) {
            running_ = false;
            return;
        }
    }
}

void TimerSource::cancel() {
    uint64_t entry;
    Task handler, cancelHandler;  // released outside the lock: they may hold this source
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        entry = entry_;
        entry_ = 0;
        handler = std::move(handler_);
        handler_ = nullptr;
        if (!running_) {
            cancelHandler = std::move(cancelHandler_);
            cancelHandler_ = nullptr;
        }
    }
    if (cancelHandler) queue_->async(std::move(cancelHandler));
    if (entry) RunLoop::main().cancel(entry);
}

bool TimerSource::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

}  // namespace kit::dispatch
