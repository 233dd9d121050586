#include "platform/foundation/RunLoop.h"

#include <chrono>

#include "platform/foundation/Clock.h"

namespace kit {

RunLoop& RunLoop::main() {
    static RunLoop* loop = [] {
        auto* l = new RunLoop;  // process lifetime: worker threads may post during exit
        l->thread_ = std::this_thread::get_id();
        return l;
    }();
    return *loop;
}

void RunLoop::bindToCurrentThread() {
    std::lock_guard lock(mutex_);
    thread_ = std::this_thread::get_id();
}

bool RunLoop::isRunLoopThread() const {
    std::lock_guard lock(mutex_);
    return thread_ == std::this_thread::get_id();
}

void RunLoop::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    cv_.notify_all();
}

RunLoop::TimerId RunLoop::schedule(double fireAt, Task task) {
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        timers_.emplace(std::make_pair(fireAt, id), std::move(task));
        timerIndex_[id] = fireAt;
    }
    cv_.notify_all();
    return id;
}

bool RunLoop::cancel(TimerId id) {
    Task dropped;  // destroyed outside the lock: it may own objects whose destructors post
    {
        std::lock_guard lock(mutex_);
        auto it = timerIndex_.find(id);
        if (it == timerIndex_.end()) return false;
        auto t = timers_.find({it->second, id});
        if (t != timers_.end()) {
            dropped = std::move(t->second);
            timers_.erase(t);
        }
        timerIndex_.erase(it);
    }
    return true;
}

double RunLoop::nextFireTime() const {
    std::lock_guard lock(mutex_);
    return timers_.empty() ? Clock::distantFuture : timers_.begin()->first.first;
}

bool RunLoop::runOneReady() {
    Task task;
    {
        std::lock_guard lock(mutex_);
        double now = Clock::now();
        // A due timer that was scheduled before the oldest posted task keeps its place
        // in time; otherwise posted tasks go first (they were asked for "now").
        if (!tasks_.empty()) {
            task = std::move(tasks_.front());
            tasks_.pop_front();
        } else if (!timers_.empty() && timers_.begin()->first.first <= now) {
            auto it = timers_.begin();
            task = std::move(it->second);
            timerIndex_.erase(it->first.second);
            timers_.erase(it);
        } else {
            return false;
        }
    }
    task();
    return true;
}

size_t RunLoop::runUntilIdle() {
    size_t n = 0;
    while (runOneReady()) ++n;
    return n;
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        if (std::chrono::steady_clock::now() >= deadline) break;
        auto wakeAt = deadline;
        if (!Clock::isVirtual() && !timers_.empty()) {
            double dt = timers_.begin()->first.first - Clock::now();
            auto t = std::chrono::steady_clock::now() + std::chrono::duration<double>(dt > 0 ? dt : 0);
            if (t < wakeAt) wakeAt = t;
        }
        // Wake at least every 10 ms so that conditions changed by other threads without
        // posting are noticed.
        auto cap = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
        if (cap < wakeAt) wakeAt = cap;
        cv_.wait_until(lock, wakeAt, [&] { return !tasks_.empty(); });
    }
    runUntilIdle();
    return done();
}

void RunLoop::advance(double seconds) {
    if (!Clock::isVirtual()) {
        double until = Clock::now() + seconds;
        runUntil([&] { return Clock::now() >= until; }, seconds + 1.0);
        return;
    }
    const double target = Clock::now() + seconds;
    runUntilIdle();
    for (;;) {
        double next = nextFireTime();
        if (next > target) break;
        Clock::setVirtualNow(next);
        runUntilIdle();
    }
    Clock::setVirtualNow(target);
    runUntilIdle();
}

void RunLoop::run() {
    {
        std::lock_guard lock(mutex_);
        quit_ = false;
    }
    for (;;) {
        runUntilIdle();
        std::unique_lock lock(mutex_);
        if (quit_) return;
        if (!tasks_.empty()) continue;
        if (timers_.empty() || Clock::isVirtual()) {
            cv_.wait(lock, [&] { return quit_ || !tasks_.empty() || (!Clock::isVirtual() && !timers_.empty()); });
        } else {
            double dt = timers_.begin()->first.first - Clock::now();
            if (dt > 0) {
                cv_.wait_for(lock, std::chrono::duration<double>(dt),
                             [&] { return quit_ || !tasks_.empty(); });
            }
        }
    }
}

void RunLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    cv_.notify_all();
}

void RunLoop::reset() {
    std::deque<Task> tasks;
    std::map<std::pair<double, TimerId>, Task> timers;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
        timers.swap(timers_);
        timerIndex_.clear();
    }
}

size_t RunLoop::pendingTasks() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

size_t RunLoop::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

}  // namespace kit
