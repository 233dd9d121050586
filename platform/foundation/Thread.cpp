/*
 * Runs named threads and keeps a process-wide account of them. The constructor links a record into
 * a global list, the thread's closure marks it finished when the body returns, and a join unlinks
 * it, so "running" and "unjoined" are separate counts under one mutex. An owner destroyed on its
 * own thread parks the handle in a second list, which joinHandedOver() drains; it has to be called
 * again while it returns more than zero.
 */
#include "platform/foundation/Thread.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <utility>

namespace kit {

// Counted from the start until the join; `finished` once the body returned.
struct Thread::Record {
    std::string name;
    // Compared by address only, never followed.
    const void* owner = nullptr;
    bool finished = false;  // under g_mutex
    Record* prev = nullptr;
    Record* next = nullptr;
};

namespace {

// Everything here is constant-initialised and trivially destroyed, so that an owner
// ending during the static destructors still finds it.
constinit std::mutex g_mutex;
// The list owns nothing: a record lives through the shared pointers of its Thread or HandedOver
// node, so it must be unlinked before those go.
constinit Thread::Record* g_records = nullptr;  // unjoined threads, newest first
constinit size_t g_unjoined = 0;
constinit size_t g_running = 0;
constinit std::atomic<void (*)()> g_onFinish{nullptr};
constinit std::atomic<const void*> g_owner{nullptr};

// Threads whose owner ended on them, waiting to be joined.
struct HandedOver {
    std::thread thread;
    std::shared_ptr<Thread::Record> record;
    HandedOver* next = nullptr;
};
constinit HandedOver* g_handedOver = nullptr;

constinit thread_local uint64_t t_joined = 0;

void link(Thread::Record* r) {
    r->next = g_records;
    if (g_records) g_records->prev = r;
    g_records = r;
    ++g_unjoined;
    // Lowered by the ending thread itself, not by unlink().
    ++g_running;
}

void unlink(Thread::Record* r) {
    if (r->prev) r->prev->next = r->next;
    if (r->next) r->next->prev = r->prev;
    if (g_records == r) g_records = r->next;
    r->prev = r->next = nullptr;
    --g_unjoined;
}

}  // namespace

Thread::Thread(std::string name, std::function<void()> body, int) : record_(std::make_shared<Record>()) {
    record_->name = std::move(name);
    record_->owner = g_owner.load();
    {
        // Linked before the thread exists, or a short body could lower g_running before it had
        // been raised.
        std::lock_guard lock(g_mutex);
        link(record_.get());
    }
    // The closure shares the record instead of using `this`, because the Thread object may be
    // moved or destroyed while the body runs.
    thread_ = std::thread([record = record_, body = std::move(body)]() mutable {
        pthread_setname_np(pthread_self(), record->name.substr(0, 15).c_str());
        body();
        body = nullptr;  // what it captured goes while the thread still counts as running
        {
            std::lock_guard lock(g_mutex);
            record->finished = true;
            --g_running;
        }
        // Called with g_mutex released, so the hook may itself ask for running().
        if (auto wake = g_onFinish.load()) wake();
    });
}

Thread::Thread(Thread&& other) noexcept
    : thread_(std::move(other.thread_)), record_(std::move(other.record_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // Assigning over a std::thread that is still joinable would terminate the program.
        join();
        thread_ = std::move(other.thread_);
        record_ = std::move(other.record_);
    }
    return *this;
}

Thread::~Thread() {
    if (!thread_.joinable()) return;
    if (isCurrent()) {
        // The owner ends on this very thread: someone else joins it once it has finished.
        auto* node = new HandedOver{std::move(thread_), std::move(record_), nullptr};
        std::lock_guard lock(g_mutex);
        // The record stays linked, so the thread still counts as unjoined while it waits here.
        node->next = g_handedOver;
        g_handedOver = node;
        return;
    }
    join();
}

void Thread::join() {
    if (!thread_.joinable()) return;
    thread_.join();
    ++t_joined;
    // Locked only after the wait: the ending thread needs g_mutex to mark itself finished, and
    // holding it across the join would deadlock. The record is kept, so name() still answers
    // afterwards.
    std::lock_guard lock(g_mutex);
    unlink(record_.get());
}

bool Thread::isCurrent() const { return thread_.joinable() && thread_.get_id() == std::this_thread::get_id(); }

const std::string& Thread::name() const {
    static const std::string none;
    return record_ ? record_->name : none;
}

uint64_t Thread::joinedOnThisThread() { return t_joined; }

size_t Thread::unjoined() {
    std::lock_guard lock(g_mutex);
    return g_unjoined;
}

size_t Thread::running(const void* owner) {
    std::lock_guard lock(g_mutex);
    if (!owner) return g_running;
    size_t n = 0;
    for (Record* r = g_records; r; r = r->next) n += !r->finished && r->owner == owner;
    return n;
}

std::vector<std::string> Thread::runningNames(const void* owner) {
    std::lock_guard lock(g_mutex);
    std::vector<std::string> names;
    for (Record* r = g_records; r; r = r->next)
        if (!r->finished && (!owner || r->owner == owner)) names.push_back(r->name);
    return names;
}

void Thread::setOwner(const void* owner) { g_owner = owner; }

size_t Thread::joinHandedOver() {
    HandedOver* ready = nullptr;
    size_t waiting = 0;
    {
        std::lock_guard lock(g_mutex);
        // `at` points at the link that leads to the current node, so the head and later nodes are
        // removed the same way.
        HandedOver** at = &g_handedOver;
        while (*at) {
            HandedOver* node = *at;
            if (node->record->finished) {
                *at = node->next;
                node->next = ready;
                ready = node;
            } else {
                ++waiting;
                at = &node->next;
            }
        }
    }
    while (ready) {
        HandedOver* node = ready;
        ready = node->next;
        // Joined outside the lock, since the finished thread may still be in its wake hook; its
        // body is over, so little is left to wait for.
        node->thread.join();
        {
            std::lock_guard lock(g_mutex);
            unlink(node->record.get());
        }
        delete node;
    }
    return waiting;
}

void Thread::setOnFinish(void (*wake)()) { g_onFinish = wake; }

}  // namespace kit
