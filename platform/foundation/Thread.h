#pragma once
// A thread of ours. Every thread the application starts (the dispatch pool's workers,
// an operation queue's workers, a player's decoder, a capture source, an export, the
// push inbox watcher) is a kit::Thread: it carries a name (seen in debuggers and in the
// sanitizers' reports), it is counted from its start until it is joined, and its owner
// joins it, by join() or by its destructor. None is detached.
//
// An owner that ends on its own thread (the last reference to a player dropped by its
// decoder) cannot join that thread: its destructor hands the thread over, and the next
// Thread::joinHandedOver() joins it once it has finished; the application context does
// so when it ends. Any thread may own, move and join a Thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace kit {

class Thread {
public:
    Thread() = default;
    // Starts `body` (any callable, also one that can only be moved) on a new thread
    // named `name` (the first 15 bytes reach the system).
    template <class Body>
    Thread(std::string name, Body&& body) : Thread(std::move(name), wrap(std::forward<Body>(body)), 0) {}
    Thread(Thread&& other) noexcept;
    // Joins the thread this one held first.
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // Joins the thread; on the thread itself, hands it over (see above).
    ~Thread();

    // Waits for the thread to end; nothing when there is none. Never on the thread itself.
    void join();
    bool joinable() const { return thread_.joinable(); }
    // True on this thread.
    bool isCurrent() const;
    std::thread::id id() const { return thread_.get_id(); }
    const std::string& name() const;

    // Threads started and not joined yet.
    static size_t unjoined();
    // Threads the calling thread has joined (a test counts what the main thread waited for).
    static uint64_t joinedOnThisThread();
    // Threads whose body is still running; with `owner`, those started while that owner
    // was in force (the application context, see setOwner()).
    static size_t running(const void* owner = nullptr);
    // The names of the threads whose body still runs (for reports).
    static std::vector<std::string> runningNames(const void* owner = nullptr);
    // What a thread started from now on belongs to (the application context in force).
    static void setOwner(const void* owner);
    // Joins the threads handed over by owners that ended on them and have finished.
    // Returns how many are still waiting to finish.
    static size_t joinHandedOver();
    // Called (on the ending thread) whenever a thread's body ends: the application
    // context wakes the main loop with it while it waits for the threads to end.
    static void setOnFinish(void (*wake)());

    struct Record;

private:
    Thread(std::string name, std::function<void()> body, int);
    template <class Body>
    static std::function<void()> wrap(Body&& body) {
        using B = std::decay_t<Body>;
        if constexpr (std::is_copy_constructible_v<B>) {
            return std::function<void()>(std::forward<Body>(body));
        } else {
            auto held = std::make_shared<B>(std::forward<Body>(body));
            return [held] { (*held)(); };
        }
    }

    std::thread thread_;
    std::shared_ptr<Record> record_;
};

}  // namespace kit
