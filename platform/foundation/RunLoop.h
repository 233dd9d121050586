#pragma once
// The main run loop. One thread (the main thread) runs every screen, request
// callback, notification posted there and timer. Any thread may post work to it.
//
// Timers are keyed on kit::Clock. On the real clock run() sleeps until the next
// timer or posted task; on the virtual clock advance() moves time forward and fires
// due timers strictly in time order, draining posted work after each one.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace kit {

class RunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = uint64_t;

    // The main run loop. Its thread is the first thread that asks for it, or the one
    // that last called bindToCurrentThread().
    static RunLoop& main();

    void bindToCurrentThread();
    bool isRunLoopThread() const;

    // Runs `task` on a later turn of this loop (also when called on the loop's thread).
    void post(Task task);

    // Schedules `task` to run once when Clock::now() reaches `fireAt`. Timers that
    // fall due at the same time run in the order they were scheduled.
    TimerId schedule(double fireAt, Task task);
    // Removes a scheduled entry; false when it already ran or was cancelled.
    bool cancel(TimerId id);
    // Fire time of the earliest scheduled entry, or Clock::distantFuture.
    double nextFireTime() const;

    // Runs posted tasks and due timers until none is ready; returns how many ran.
    size_t runUntilIdle();
    // Runs the loop until `done()` is true or `timeoutSeconds` of real time passed;
    // returns done(). On the virtual clock timers fire only when already due.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds = 5.0);
    // Virtual clock: advance time by `seconds`, firing every timer due on the way in
    // time order. On the real clock it simply runs the loop for that long.
    void advance(double seconds);

    // Runs until quit().
    void run();
    void quit();

    // Tests: drops every posted task and timer.
    void reset();
    size_t pendingTasks() const;
    size_t pendingTimers() const;

private:
    RunLoop() = default;
    bool runOneReady();  // one posted task or one due timer

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Task> tasks_;
    std::map<std::pair<double, TimerId>, Task> timers_;
    std::map<TimerId, double> timerIndex_;
    TimerId nextId_ = 1;
    std::thread::id thread_;
    bool quit_ = false;
};

}  // namespace kit
