/*
 * Runs posted tasks, timers and descriptor callbacks one after another, sleeping in epoll when
 * nothing is due. runOnce() drains what is ready, works out how long it may sleep, waits in
 * dispatchDescriptors() and drains again; run(), runUntil() and the virtual-clock advance are
 * built from these steps. mutex_ guards the queues, timers and watches and is released before a
 * task or callback runs, so these may call back into the loop. The flags sleeping_ and signalled_
 * tell other threads whether a write to the eventfd is needed. Activities have a mutex and an
 * atomic count of their own.
 */
#include "platform/foundation/RunLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/Clock.h"

namespace kit {

namespace {

// The epoll key of the loop's own eventfd; watches count from 1.
constexpr uint64_t kWakeKey = 0;

// EPOLLRDHUP comes along with reading so that a peer closing its end is noticed. Errors and
// hang-ups need no bit, since epoll reports them unasked.
uint32_t toEpoll(unsigned events) {
    uint32_t e = 0;
    if (events & RunLoop::kReadable) e |= EPOLLIN | EPOLLRDHUP;
    if (events & RunLoop::kWritable) e |= EPOLLOUT;
    return e;
}

// A peer's shutdown counts as readable, so the callback reads and meets the end of the stream.
// EPOLLIN with EPOLLHUP gives 1 + 4 = 5.
unsigned fromEpoll(uint32_t e) {
    unsigned events = 0;
    if (e & (EPOLLIN | EPOLLPRI | EPOLLRDHUP)) events |= RunLoop::kReadable;
    if (e & EPOLLOUT) events |= RunLoop::kWritable;
    if (e & (EPOLLERR | EPOLLHUP)) events |= RunLoop::kError;
    return events;
}

}  // namespace

RunLoop& RunLoop::main() {
    // Destroyed with the other statics: by then the application context has joined every
    // thread that could post to it.
    static RunLoop loop;
    return loop;
}

RunLoop::RunLoop() : thread_(std::this_thread::get_id()) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    // Non-blocking, so neither draining the counter nor writing to it can stall a thread.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0) {
        std::perror("run loop: epoll or eventfd");
        std::abort();
    }
    epoll_event ev{};
    // Without EPOLLET the eventfd stays ready until it is read, so a wake-up written before the
    // wait begins still ends that wait.
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeKey;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
}

void RunLoop::bindToCurrentThread() {
    std::lock_guard lock(mutex_);
    thread_ = std::this_thread::get_id();
}

bool RunLoop::isRunLoopThread() const {
    std::lock_guard lock(mutex_);
    return thread_ == std::this_thread::get_id();
}

// ---- posting and timers -----------------------------------------------------------------

void RunLoop::post(Task task, Kind kind) {
    bool wake;
    {
        // The need for a wake-up is decided under the lock, but the write follows after it, so the
        // woken loop does not run straight into a held mutex.
        std::lock_guard lock(mutex_);
        tasks_.push_back({std::move(task), kind});
        if (kind == Kind::Work) ++workTasks_;
        // Only a loop that sleeps (or is about to) needs the system call.
        wake = sleeping_ && !signalled_;
        // Further posts see the flag and skip the write: three posts to a sleeping loop cost one
        // system call if it has not yet read the first.
        if (wake) signalled_ = true;
    }
    if (wake) wakeUp();
}

RunLoop::TimerId RunLoop::schedule(double fireAt, Task task, Kind kind) {
    TimerId id;
    bool wake;
    {
        std::lock_guard lock(mutex_);
        // Ids grow, and the key is the pair of time and id, so timers at the same time keep their
        // order: {5.0, 7} runs before {5.0, 8}.
        id = nextId_++;
        timers_.emplace(TimerKey{fireAt, id}, Entry{std::move(task), kind});
        // The index leads from an id back to the map and key that hold the timer, which cancel()
        // needs.
        timerIndex_[id] = {false, fireAt};
        // A sleeping loop computes its wait again.
        wake = sleeping_ && !signalled_;
        if (wake) signalled_ = true;
    }
    if (wake) wakeUp();
    return id;
}

RunLoop::TimerId RunLoop::scheduleRealTime(double seconds, Task task) {
    TimerId id;
    bool wake;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        // A negative delay counts as zero, making the timer due at once.
        double at = Clock::realNow() + std::max(0.0, seconds);
        realTimers_.emplace(TimerKey{at, id}, std::move(task));
        timerIndex_[id] = {true, at};
        wake = sleeping_ && !signalled_;
        if (wake) signalled_ = true;
    }
    if (wake) wakeUp();
    return id;
}

bool RunLoop::cancel(TimerId id) {
    Task dropped;  // destroyed outside the lock: it may own objects whose destructors post
    {
        std::lock_guard lock(mutex_);
        auto it = timerIndex_.find(id);
        if (it == timerIndex_.end()) return false;
        // Looking up by a double is exact here, because the index holds the very value used in the
        // key.
        auto [real, at] = it->second;
        if (real) {
            if (auto t = realTimers_.find({at, id}); t != realTimers_.end()) {
                dropped = std::move(t->second);
                realTimers_.erase(t);
            }
        } else if (auto t = timers_.find({at, id}); t != timers_.end()) {
            dropped = std::move(t->second.task);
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

double RunLoop::nextWorkFireTime() const {
    std::lock_guard lock(mutex_);
    // The map is sorted by time, so the first work timer met is the earliest.
    for (const auto& [key, entry] : timers_)
        if (entry.kind == Kind::Work) return key.first;
    return Clock::distantFuture;
}

// ---- descriptors ------------------------------------------------------------------------

RunLoop::WatchId RunLoop::watch(int fd, unsigned events, WatchCallback callback) {
    std::lock_guard lock(mutex_);
    WatchId id = nextWatch_++;
    epoll_event ev{};
    ev.events = toEpoll(events);
    ev.data.u64 = id;
    // Returns 0 when epoll refuses the descriptor, for instance because it is already registered.
    // Watch ids start at 1, so 0 cannot be mistaken for one.
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
    // The callback is shared so that dispatchDescriptors() can keep it alive while it runs, even
    // if it removes its own watch.
    watches_[id] = {fd, events, std::make_shared<WatchCallback>(std::move(callback))};
    return id;
}

void RunLoop::setWatchEvents(WatchId id, unsigned events) {
    std::lock_guard lock(mutex_);
    auto it = watches_.find(id);
    // An unknown id is ignored, and an unchanged event set costs no system call.
    if (it == watches_.end() || it->second.events == events) return;
    it->second.events = events;
    epoll_event ev{};
    ev.events = toEpoll(events);
    ev.data.u64 = id;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, it->second.fd, &ev);
}

void RunLoop::unwatch(WatchId id) {
    // Declared before the lock guard and so destroyed after it: the callback may own objects whose
    // destructors call the loop, and mutex_ is not recursive.
    std::shared_ptr<WatchCallback> callback;  // released outside the lock
    std::lock_guard lock(mutex_);
    auto it = watches_.find(id);
    if (it == watches_.end()) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->second.fd, nullptr);
    callback = std::move(it->second.callback);
    watches_.erase(it);
}

size_t RunLoop::dispatchDescriptors(int timeoutMs) {
    epoll_event events[32];
    int n;
    // A non-zero timeout means runOnce() has set sleeping_. It is cleared right after the wait,
    // since runOnce() drains the queue again before returning and posters need not write until
    // then.
    if (timeoutMs != 0) {
        n = ::epoll_wait(epoll_, events, 32, timeoutMs);
        std::lock_guard lock(mutex_);
        sleeping_ = false;
    } else {
        n = ::epoll_wait(epoll_, events, 32, 0);
    }
    if (n <= 0) return 0;  // nothing, or a signal (EINTR): the caller looks again
    for (int i = 0; i < n; ++i) {
        const uint64_t key = events[i].data.u64;
        if (key == kWakeKey) {
            {
                std::lock_guard lock(mutex_);
                signalled_ = false;
            }
            // One read takes the whole count and sets it back to zero, however many writes it
            // sums. Left unread, the eventfd would end every later wait at once.
            uint64_t count;
            [[maybe_unused]] auto got = ::read(wake_, &count, sizeof count);
            continue;
        }
        std::shared_ptr<WatchCallback> callback;
        {
            // An earlier callback of this batch may have removed the watch (and its
            // descriptor may already serve another watch under a new key).
            std::lock_guard lock(mutex_);
            auto it = watches_.find(key);
            if (it == watches_.end()) continue;
            callback = it->second.callback;
        }
        (*callback)(fromEpoll(events[i].events));
    }
    // Counts wake-ups and events of removed watches too, so the result says that something was
    // reported, not how many callbacks ran.
    return size_t(n);
}

// ---- activities -------------------------------------------------------------------------

RunLoop::Activity RunLoop::beginActivity(std::string what) {
    // The id itself travels as the handle's pointer value and is never dereferenced. When the last
    // copy goes, the deleter turns it back into the id for endActivity(). The deleter holds this,
    // so the loop must outlive its handles.
    uint64_t id;
    {
        std::lock_guard lock(activityMutex_);
        id = nextActivity_++;
        activityNames_.emplace(id, std::move(what));
        activities_.fetch_add(1, std::memory_order_relaxed);
    }
    return Activity(reinterpret_cast<void*>(uintptr_t(id)),
                    [this](void* key) { endActivity(uint64_t(reinterpret_cast<uintptr_t>(key))); });
}

void RunLoop::endActivity(uint64_t id) {
    {
        std::lock_guard lock(activityMutex_);
        activityNames_.erase(id);
        // Pairs with the acquire load in activities(): a thread that sees the lowered count also
        // sees what was done before the release, such as the posting of the result.
        activities_.fetch_sub(1, std::memory_order_acq_rel);
    }
    // On the virtual clock a wake-up whether the loop sleeps yet or not: a wait that saw
    // the activity a moment ago is about to sleep on it (ClockWait), and the count is read
    // outside the loop's lock. On the real clock only a sleeping loop is woken.
    bool wake;
    {
        std::lock_guard lock(mutex_);
        wake = (sleeping_ || Clock::isVirtual()) && !signalled_;
        if (wake) signalled_ = true;
    }
    if (wake) wakeUp();
}

size_t RunLoop::activities() const { return activities_.load(std::memory_order_acquire); }

std::vector<std::string> RunLoop::activitiesUnderWay() const {
    std::lock_guard lock(activityMutex_);
    std::vector<std::string> out;
    out.reserve(activityNames_.size());
    for (const auto& [id, what] : activityNames_) out.push_back(what.empty() ? "work on another thread" : what);
    return out;
}

bool RunLoop::isQuiescent(double horizonSeconds) const {
    // Activities are looked at before the queue. As results are posted before their handle is
    // released, a count of zero means the result is already in tasks_ or has run; the other order
    // could miss work that moved between the two checks.
    if (activities() > 0) return false;
    std::lock_guard lock(mutex_);
    if (workTasks_ > 0) return false;
    const double horizon = Clock::now() + horizonSeconds;
    for (const auto& [key, entry] : timers_) {
        // Timers are in time order, so the rest are later still. With the clock at 10 and a
        // horizon of 0.5, a work timer at 10.5 counts and one at 10.6 does not.
        if (key.first > horizon) break;
        if (entry.kind == Kind::Work) return false;
    }
    return true;
}

// ---- running ----------------------------------------------------------------------------

bool RunLoop::runOneReady() {
    // Takes a single entry per call, so a task posted by one timer runs before the next due timer.
    // Real-time deadlines come last.
    Task task;
    {
        std::lock_guard lock(mutex_);
        // Posted tasks first (they were asked for "now"), then due timers in time order.
        if (!tasks_.empty()) {
            Entry& e = tasks_.front();
            task = std::move(e.task);
            if (e.kind == Kind::Work) --workTasks_;
            tasks_.pop_front();
        } else if (!timers_.empty() && timers_.begin()->first.first <= Clock::now()) {
            auto it = timers_.begin();
            task = std::move(it->second.task);
            // The index entry goes before the task runs, so cancel() returns false for a timer
            // that is already running, even from its own task.
            timerIndex_.erase(it->first.second);
            timers_.erase(it);
        } else if (!realTimers_.empty() && realTimers_.begin()->first.first <= Clock::realNow()) {
            auto it = realTimers_.begin();
            task = std::move(it->second);
            timerIndex_.erase(it->first.second);
            realTimers_.erase(it);
        } else {
            return false;
        }
    }
    task();
    return true;
}

size_t RunLoop::runReady() {
    // Work posted by a task is run in the same call, so a task that keeps posting itself would
    // keep this from returning.
    size_t n = 0;
    while (runOneReady()) ++n;
    return n;
}

size_t RunLoop::runUntilIdle() {
    size_t n = 0;
    for (;;) {
        n += runReady();
        bool watching;
        {
            std::lock_guard lock(mutex_);
            watching = !watches_.empty();
        }
        // Without watched descriptors there is nothing to look at: posted work is
        // already in the queue when its wake-up is written.
        size_t events = watching ? dispatchDescriptors(0) : 0;
        // A callback may have posted work or made another descriptor ready, so the loop ends only
        // after a look that found no events.
        if (events == 0) break;
        n += events;
    }
    return n;
}

// Gives the timeout in the form epoll_wait takes: 0 for no wait, -1 for no limit.
int RunLoop::waitMilliseconds(double maxWaitSeconds) const {
    if (!tasks_.empty()) return 0;
    double wait = maxWaitSeconds < 0 ? INFINITY : maxWaitSeconds;
    if (!realTimers_.empty()) wait = std::min(wait, realTimers_.begin()->first.first - Clock::realNow());
    // On the virtual clock these timers have no real due time, so they do not shorten the wait.
    if (!timers_.empty() && !Clock::isVirtual()) wait = std::min(wait, timers_.begin()->first.first - Clock::now());
    if (wait == INFINITY) return -1;
    if (wait <= 0) return 0;
    // Rounded up: waking early would only find nothing due and wait again.
    double ms = std::ceil(wait * 1000);
    // A wait of 0.0042 s becomes 5 ms. Very long waits are held to INT_MAX, and the caller then
    // simply waits again.
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

size_t RunLoop::runOnce(double maxWaitSeconds) {
    // Descriptors that are ready already end the wait at once: no separate look first.
    size_t n = runReady();
    if (n > 0) return n;
    int timeoutMs;
    {
        // The queue is checked and sleeping_ set under one hold of the lock. A post before it
        // makes the timeout 0; a post after it sees the flag and writes the wake-up. Splitting the
        // two would let a post slip between them unnoticed.
        std::lock_guard lock(mutex_);
        timeoutMs = waitMilliseconds(maxWaitSeconds);
        if (timeoutMs != 0) sleeping_ = true;
    }
    n = dispatchDescriptors(timeoutMs);
    return n + runReady();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    const double deadline = Clock::realNow() + timeoutSeconds;
    for (;;) {
        runReady();
        if (done()) return true;
        double left = deadline - Clock::realNow();
        if (left <= 0) break;
        runOnce(std::min(left, 0.01));
    }
    // After a timeout, whatever is ready gets one last run before done() gives the final answer.
    runUntilIdle();
    return done();
}

namespace {

// advance() on the virtual clock; `stopWhenBusy`: as advanceUntilBusy().
double advanceVirtual(RunLoop& loop, double seconds, bool stopWhenBusy) {
    const double start = Clock::now();
    const double target = start + seconds;
    // Work already posted may schedule timers or begin activities, so it runs before the first
    // look at either.
    loop.runUntilIdle();
    for (;;) {
        if (stopWhenBusy && loop.activities() > 0) return Clock::now() - start;
        double next = loop.nextFireTime();
        // A timer due exactly at the target still fires. From 10, advancing by 2 with timers at 11
        // and 11.5, where the first schedules one for 11.2, the clock steps through 11, 11.2, 11.5
        // and ends at 12.
        if (next > target) break;
        Clock::setVirtualNow(next);
        loop.runUntilIdle();
    }
    Clock::setVirtualNow(target);
    loop.runUntilIdle();
    return seconds;
}

}  // namespace

void RunLoop::advance(double seconds) {
    if (!Clock::isVirtual()) {
        double until = Clock::now() + seconds;
        // The extra second leaves room for the clock condition, rather than the timeout, to end
        // the wait.
        runUntil([&] { return Clock::now() >= until; }, seconds + 1.0);
        return;
    }
    advanceVirtual(*this, seconds, false);
}

double RunLoop::advanceUntilBusy(double seconds) {
    const double start = Clock::now();
    if (!Clock::isVirtual()) {
        advance(seconds);
        return Clock::now() - start;
    }
    return advanceVirtual(*this, seconds, true);
}

void RunLoop::run() {
    {
        std::lock_guard lock(mutex_);
        // Clears the flag of an earlier quit() so the loop can run again; a quit() made before
        // this point has no effect.
        quit_ = false;
    }
    for (;;) {
        runReady();
        {
            std::lock_guard lock(mutex_);
            // Checked after the tasks and before sleeping, so a task that calls quit() ends the
            // loop without another wait.
            if (quit_) return;
        }
        runOnce(-1);
    }
}

void RunLoop::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    // Written whether or not the loop sleeps: if quit_ is set just after run() looked at it, the
    // unread wake-up ends the coming wait.
    wakeUp();
}

void RunLoop::wakeUp() {
    const uint64_t one = 1;
    // Just a write, with no lock taken, which is what lets a signal handler call this. The write
    // is refused only when the counter is full, and then the eventfd is readable anyway.
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

void RunLoop::reset() {
    // The entries are swapped into locals and destroyed after the lock is released, since their
    // destructors may post or cancel.
    std::deque<Entry> tasks;
    std::map<TimerKey, Entry> timers;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
        workTasks_ = 0;
        timers.swap(timers_);
        // Removes only the ids of the dropped timers; those of real-time deadlines stay, so they
        // can still be cancelled.
        for (const auto& [key, entry] : timers) timerIndex_.erase(key.second);
    }
}

size_t RunLoop::pendingTasks() const {
    std::lock_guard lock(mutex_);
    // Counts frame tasks as well as work.
    return tasks_.size();
}

size_t RunLoop::pendingTimers() const {
    std::lock_guard lock(mutex_);
    // Leaves out real-time deadlines, just as reset() does.
    return timers_.size();
}

}  // namespace kit
