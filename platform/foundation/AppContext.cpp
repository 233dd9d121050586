#include "platform/foundation/AppContext.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/foundation/Checks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

namespace kit {

namespace {

constinit std::atomic<AppContext*> g_current{nullptr};
constinit std::mutex g_defaultMutex;  // making and ending the context made on first use
constinit std::atomic<size_t> g_slots{0};

void wakeMainLoop() { RunLoop::main().wakeUp(); }

}  // namespace

// The context made on first use while none was in force; ended by the next context made,
// by endDefault(), or by this holder's destructor at the end of the process.
struct DefaultContext {
    std::unique_ptr<AppContext> context;
    ~DefaultContext() { endNow(); }
    void endNow() {
        std::unique_ptr<AppContext> ending;
        {
            std::lock_guard lock(g_defaultMutex);
            ending = std::move(context);
        }
        if (ending) ending->end();
    }
    static DefaultContext& holder() {
        // The main loop is made first, so that it is still there when this holder ends
        // the context among the static destructors.
        RunLoop::main();
        static DefaultContext d;
        return d;
    }
};

size_t AppContext::newSlot() {
    size_t slot = g_slots.fetch_add(1);
    if (slot >= kSlots) {
        kit::log::format("AppContext: more than %zu kinds of service", kSlots);
        std::abort();
    }
    return slot;
}

uint64_t AppContext::nextSerial() {
    static constinit std::atomic<uint64_t> serial{0};
    return ++serial;
}

AppContext::AppContext() {
    AppContext* was = g_current.load();
    if (was && was->isDefault_) {
        DefaultContext::holder().endNow();
        was = g_current.load();
    }
    // Made while another is in force (a run of the application inside a test): this one
    // is in force until it ends, then the other again.
    outer_ = was;
    Thread::setOnFinish(&wakeMainLoop);
    g_current = this;
    Thread::setOwner(this);
}

AppContext::~AppContext() { end(); }

AppContext& AppContext::current() {
    if (AppContext* c = g_current.load(std::memory_order_acquire)) return *c;
    std::lock_guard lock(g_defaultMutex);
    if (AppContext* c = g_current.load()) return *c;
    auto& holder = DefaultContext::holder();
    holder.context.reset(new AppContext);
    holder.context->isDefault_ = true;
    return *holder.context;
}

bool AppContext::exists() { return g_current.load() != nullptr; }

AppContext* AppContext::inForce() { return g_current.load(std::memory_order_acquire); }

void AppContext::endDefault() {
    AppContext* c = g_current.load();
    if (c && c->isDefault_) DefaultContext::holder().endNow();
}

void* AppContext::lookupOrMake(size_t slot, std::shared_ptr<void> (*make)(), void (*stop)(void*),
                               const char* name) {
    if (void* found = slots_[slot].load(std::memory_order_acquire)) return found;
    std::lock_guard lock(mutex_);
    if (void* found = slots_[slot].load()) return found;
    if (ended_) ruleBroken(std::string("AppContext: ") + name + " wanted after the context ended");
    // Made outside the slot: a service that asks for others while it is made puts them
    // before itself.
    std::shared_ptr<void> object = make();
    entries_.push_back({object, stop, name, slot});
    slots_[slot].store(object.get(), std::memory_order_release);
    return object.get();
}

std::vector<std::string> AppContext::serviceNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& e : entries_) names.push_back(e.name);
    return names;
}

void AppContext::whenRunEnds(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    runEndHooks_.push_back(std::move(hook));
}

void AppContext::runEnding() {
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(mutex_);
        if (ending_) return;  // the services they reach are stopping
        hooks.swap(runEndHooks_);
    }
    for (auto& hook : hooks) hook();
}

void AppContext::end() {
    if (ending_.exchange(true)) return;
    stopServices();
    waitForThreads();
    // What is still posted or timed belongs to the ended services.
    if (RunLoop::main().isRunLoopThread()) RunLoop::main().runUntilIdle();
    RunLoop::main().reset();
    destroyServices();
    Thread::joinHandedOver();
    ended_ = true;
    AppContext* self = this;
    if (g_current.compare_exchange_strong(self, outer_)) Thread::setOwner(outer_);
}

void AppContext::addStop(std::weak_ptr<void> owner, std::function<void()> stop) {
    {
        std::lock_guard lock(mutex_);
        if (!ending_) {
            if (stops_.size() >= 64 && stops_.size() % 64 == 0)
                std::erase_if(stops_, [](const auto& s) { return s.first.expired(); });
            stops_.emplace_back(std::move(owner), std::move(stop));
            return;
        }
    }
    stop();  // started while the context ends: it stops at once
}

void AppContext::runStops() {
    std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> stops;
    {
        std::lock_guard lock(mutex_);
        stops.swap(stops_);
    }
    for (auto it = stops.rbegin(); it != stops.rend(); ++it)
        if (!it->first.expired()) it->second();
}

void AppContext::stopServices() {
    runStops();
    // Newest first; a service made while others stop is stopped in turn.
    for (;;) {
        void* object = nullptr;
        void (*stop)(void*) = nullptr;
        {
            std::lock_guard lock(mutex_);
            for (size_t i = entries_.size(); i-- > 0;) {
                if (entries_[i].stopped) continue;
                entries_[i].stopped = true;
                object = entries_[i].object.get();
                stop = entries_[i].stop;
                break;
            }
        }
        if (!object) return;
        stop(object);
    }
}

void AppContext::waitForThreads() {
    dispatch::endWorkers();
    const bool onLoop = RunLoop::main().isRunLoopThread();
    const double start = Clock::realNow();
    bool reported = false;
    for (;;) {
        size_t handedOver = Thread::joinHandedOver();
        if (Thread::running(this) == 0 && handedOver == 0) break;
        if (!reported && Clock::realNow() - start > kThreadReportSeconds) {
            reported = true;
            std::string names;
            for (const auto& n : Thread::runningNames(this)) names += " " + n;
            kit::log::format("AppContext: still waiting for threads to end:%s", names.c_str());
        }
        // The threads may wait for the main loop; each one that ends wakes it.
        if (onLoop) {
            RunLoop::main().runOnce(0.25);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    dispatch::joinEndedWorkers();
}

void AppContext::destroyServices() {
    for (;;) {
        Entry last;
        {
            std::lock_guard lock(mutex_);
            if (entries_.empty()) return;
            last = std::move(entries_.back());
            entries_.pop_back();
        }
        if (!last.stopped) last.stop(last.object.get());
        // The slot empties before the object goes: a destructor that asks for the same
        // service again would find a dying one.
        if (last.slot < kSlots) {
            slots_[last.slot].store(nullptr);
        } else {
            std::lock_guard lock(mutex_);
            locals_.erase(last.localKey);
        }
        last.object.reset();
    }
}

}  // namespace kit
