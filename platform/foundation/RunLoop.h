#pragma once
// The main run loop. One thread (the main thread) runs every screen, request
// callback, notification posted there, timer and socket callback. Any thread may post
// work to it.
//
// The loop waits in one place (epoll) and sleeps until something is due: work posted
// from another thread (an eventfd wakes it), the next of its timers, a watched file
// descriptor (the HTTP client's sockets, the window system's connection). Nothing
// polls.
//
// Two kinds of time:
// - Timers on kit::Clock (schedule). On the real clock the wait ends when the next one
//   is due; on the virtual clock (tests) they fire only as advance() moves time forward,
//   strictly in time order, with posted work drained after each one.
// - Real-time deadlines (scheduleRealTime) for libraries that keep their own time from
//   the system clock, as libcurl does for its connect and transfer timeouts and its
//   retries. They fire after that much real time whatever clock is installed: the
//   virtual clock neither holds them up nor hurries them.
//
// Quiescence, for a host that waits until the application is quiet (the headless host):
// frame work (display-link ticks, pictures a video or a camera hands over) never counts;
// posted work, work timers and activities (an HTTP call in flight, a picture decoded on a
// worker) do.
//
// Activities are also what a wait on the virtual clock cannot see through the clock: the
// hosts' waits move the clock only while none is under way (advanceUntilBusy, and
// platform/foundation/ClockWait.h).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kit {

class RunLoop {
public:
    using Task = std::function<void()>;
    using TimerId = uint64_t;
    using WatchId = uint64_t;
    // What a posted task or a timer stands for. Frame work paces pictures (display-link
    // ticks, frames of a video or camera): it runs like any other work, but does not keep
    // the loop from being quiescent.
    enum class Kind { Work, Frame };
    // Readiness of a watched descriptor.
    static constexpr unsigned kReadable = 1;
    static constexpr unsigned kWritable = 2;
    static constexpr unsigned kError = 4;  // error or hang-up (always reported)
    using WatchCallback = std::function<void(unsigned events)>;
    // Work under way elsewhere whose result comes back to this loop; held while it lasts.
    using Activity = std::shared_ptr<void>;

    // The main run loop. Its thread is the first thread that asks for it, or the one
    // that last called bindToCurrentThread().
    static RunLoop& main();

    void bindToCurrentThread();
    bool isRunLoopThread() const;

    // Runs `task` on a later turn of this loop (also when called on the loop's thread).
    // From another thread it wakes the loop.
    void post(Task task, Kind kind = Kind::Work);

    // Schedules `task` to run once when Clock::now() reaches `fireAt`. Timers that
    // fall due at the same time run in the order they were scheduled.
    TimerId schedule(double fireAt, Task task, Kind kind = Kind::Work);
    // Schedules `task` to run once `seconds` of real time from now, on any clock.
    TimerId scheduleRealTime(double seconds, Task task);
    // Removes a scheduled entry; false when it already ran or was cancelled.
    bool cancel(TimerId id);
    // Fire time of the earliest timer on kit::Clock, or Clock::distantFuture.
    double nextFireTime() const;
    // The same counting work timers only.
    double nextWorkFireTime() const;

    // Watches `fd` for `events` (kReadable, kWritable); `callback` runs on the loop's
    // thread with what is ready (errors and hang-ups always reported). The descriptor
    // stays the caller's; unwatch it before closing it.
    WatchId watch(int fd, unsigned events, WatchCallback callback);
    void setWatchEvents(WatchId id, unsigned events);
    // After this returns on the loop's thread, the callback is not called again.
    void unwatch(WatchId id);

    // Marks work under way whose result comes back to this loop; it lasts until the
    // last copy of the returned handle is released (from any thread, which wakes the loop).
    // `what` names it in the messages of a wait that gave up on it ("GET https://...").
    // Release the handle after posting the result, so that the loop sees one or the other.
    Activity beginActivity(std::string what = {});
    size_t activities() const;
    // What is under way, oldest first (an unnamed activity as "work on another thread").
    std::vector<std::string> activitiesUnderWay() const;
    // Nothing is ready and nothing is expected within `horizonSeconds` of kit::Clock:
    // no posted work, no activity, no work timer due by then (frame work not counted).
    bool isQuiescent(double horizonSeconds) const;

    // Runs posted tasks, due timers and ready descriptors until none is ready; returns
    // how many ran.
    size_t runUntilIdle();
    // Sleeps until something is ready (a posted task, a due timer, a ready descriptor)
    // or `maxWaitSeconds` of real time passed (negative: no limit), then runs what is
    // ready. Returns how many ran.
    size_t runOnce(double maxWaitSeconds);
    // Runs the loop until `done()` is true or `timeoutSeconds` of real time passed;
    // returns done(). On the virtual clock timers fire only when already due. Meant for
    // tests and benchmarks: `done()` may read what other threads change without posting,
    // so it is looked at again at least every 10 ms.
    bool runUntil(const std::function<bool()>& done, double timeoutSeconds = 5.0);
    // Virtual clock: advance time by `seconds`, firing every timer due on the way in
    // time order. On the real clock it simply runs the loop for that long.
    void advance(double seconds);
    // Virtual clock: advance() that stops at the first timer after which an activity is
    // under way (at once when one is), so that the clock does not run ahead of work done
    // in real time; returns the seconds it moved. On the real clock: advance().
    double advanceUntilBusy(double seconds);

    // Runs until quit().
    void run();
    void quit();
    // Ends the current or next wait at once. Safe from any thread and from a signal
    // handler.
    void wakeUp();

    // Tests: drops every posted task and timer on kit::Clock (real-time deadlines and
    // watched descriptors belong to long-lived clients and stay).
    void reset();
    size_t pendingTasks() const;
    size_t pendingTimers() const;

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    RunLoop();
    struct Entry {
        Task task;
        Kind kind;
    };
    struct Watch {
        int fd;
        unsigned events;
        std::shared_ptr<WatchCallback> callback;
    };
    using TimerKey = std::pair<double, TimerId>;

    bool runOneReady();              // one posted task or one due timer
    size_t runReady();               // posted tasks and due timers until none is ready
    size_t dispatchDescriptors(int timeoutMs);  // one epoll wait and its callbacks
    int waitMilliseconds(double maxWaitSeconds) const;  // the caller holds mutex_
    void endActivity(uint64_t id);

    mutable std::mutex mutex_;
    std::deque<Entry> tasks_;
    size_t workTasks_ = 0;
    std::map<TimerKey, Entry> timers_;        // on kit::Clock
    std::map<TimerKey, Task> realTimers_;     // on Clock::realNow()
    std::map<TimerId, std::pair<bool, double>> timerIndex_;  // real?, fire time
    TimerId nextId_ = 1;
    std::unordered_map<WatchId, Watch> watches_;
    WatchId nextWatch_ = 1;
    std::atomic<size_t> activities_{0};
    mutable std::mutex activityMutex_;
    std::map<uint64_t, std::string> activityNames_;  // by the order they began
    uint64_t nextActivity_ = 1;
    std::thread::id thread_;
    bool quit_ = false;
    bool sleeping_ = false;   // in epoll_wait (or about to be)
    bool signalled_ = false;  // the eventfd holds a wake-up not yet read
    int epoll_ = -1;
    int wake_ = -1;
};

}  // namespace kit
