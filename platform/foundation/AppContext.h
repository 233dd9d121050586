#pragma once
// The application context: the one owner of the application's services. The host makes
// it before the application delegate (kit::Application::run) and each test case makes
// its own (kit::test::TestEnv); one is in force at a time (a context made while another
// is in force stands in for it until it ends).
//
// A service is an object of which the application has one: the notification centre, the
// user defaults, the HTTP client, the image cache, the signed-in user's record, the
// request headers, the configuration, the stores, the upload queue, the pollers ... Its
// class keeps the accessor the application knows it by (`sharedInstance()`, `shared()`,
// `standard()`), a one-line call of get<T>(). The context makes each service on its
// first use, so a service made while another is being made comes before it; the
// application delegate starts the application's services in their order at launch.
//
// end() stops the services in the reverse order of their start: first each one's
// contextWillEnd() (if it has one), which cancels what it has under way (transfers,
// decodes, the running upload, players and exports) while every service is still there;
// then the dispatch pool's workers and every other thread of ours end and are joined,
// the main loop turning meanwhile for the work they hand to it; then the main loop's
// posted work and timers are dropped; last, the services are destroyed, newest first.
// What a service of one context holds never reaches the next one: the one reset of
// the tests is a new context.
//
// Threads: get<T>() may be called from any thread; making and ending a context are for
// the main thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

namespace kit {

// A service whose constructor or destructor is private names this as a friend.
struct ContextAccess {
    template <class T>
    static T* make() {
        return new T();
    }
    template <class T>
    static void destroy(T* object) {
        delete object;
    }
};

class AppContext {
public:
    // Makes the context and puts it in force. A context made on first use while none was
    // in force ends first.
    AppContext();
    // Ends the context if end() was not called.
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // The context in force. When there is none (a tool, a benchmark, a plain test case),
    // one is made on first use; it ends when a context is made, when endDefault() is
    // called, or at the very end of the process.
    static AppContext& current();
    // True while a context is in force.
    static bool exists();
    // The context in force, or null; none is made. For what must not make a context
    // (a read of the time on a thread of a library, a broken rule reported while a
    // context ends): with inForce()->find<T>() it falls back to its default.
    static AppContext* inForce();
    // Ends the context made on first use, if there is one (tests call it after a case).
    static void endDefault();

    // The context's T, made on first use.
    template <class T>
    T& get() {
        return *static_cast<T*>(lookupOrMake(slotOf<T>(), &factory<T>, &stopper<T>, typeid(T).name()));
    }
    // The same as a shared pointer, for services that hand themselves out that way.
    template <class T>
    std::shared_ptr<T> getShared() {
        get<T>();
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e.slot == slotOf<T>()) return std::static_pointer_cast<T>(e.object);
        return nullptr;
    }
    // The context's T when it was made, else null.
    template <class T>
    T* find() const {
        return static_cast<T*>(slots_[slotOf<T>()].load(std::memory_order_acquire));
    }

    // The context's copy of the value kept under `key`, made from `initial` on first use
    // (see ContextLocal).
    template <class T>
    T& local(const void* key, const T& initial) {
        std::lock_guard lock(mutex_);
        auto it = locals_.find(key);
        if (it == locals_.end()) {
            auto made = std::make_shared<T>(initial);
            it = locals_.emplace(key, made).first;
            entries_.push_back({made, [](void*) {}, "ContextLocal", kSlots, false, key});
        }
        return *static_cast<T*>(it->second.get());
    }

    // What runs by itself without being a service (a player's decoder, a camera, an
    // export) is stopped when the context ends, before the services: `stop` is called on
    // `owner` if it still lives then. Any thread.
    template <class T>
    void stopWhenEnding(const std::shared_ptr<T>& owner, void (T::*stop)()) {
        std::weak_ptr<T> weak = owner;
        addStop(weak, [weak, stop] {
            if (auto o = weak.lock()) ((*o).*stop)();
        });
    }

    // What must be settled while the user can still be told (a store learns which of its
    // queued writes cannot be kept and says so): `hook` runs when the host is about to end
    // the run with a window that can still show an alert (Application::run), before the
    // window goes. Any thread; the hooks run on the main thread, once.
    void whenRunEnds(std::function<void()> hook);
    void runEnding();

    // A number no other context of the process had: what is kept process-wide for the
    // run of a context (the lines kit::files says once) knows its run by it.
    uint64_t serial() const { return serial_; }

    // Ends the context as described above; once only. Main thread.
    void end();
    bool isEnding() const { return ending_.load(); }
    bool hasEnded() const { return ended_.load(); }
    // Something of the run could not be kept (the writes a store queued, lost at its end):
    // the log says what where it happens, and the run ends with a non-zero status
    // (Application::run). Any thread, also while the context ends.
    void noteLoss() { lost_ = true; }
    bool lostSomething() const { return lost_.load(); }

    // The services made so far, by type name, in the order of their start.
    std::vector<std::string> serviceNames() const;

    // Seconds end() waits for the threads of ours before it says which ones still run
    // (it goes on waiting).
    static constexpr double kThreadReportSeconds = 5.0;

private:
    struct Entry {
        std::shared_ptr<void> object;
        void (*stop)(void*);
        std::string name;
        size_t slot;  // kSlots for a ContextLocal's value
        bool stopped = false;
        const void* localKey = nullptr;
    };
    static constexpr size_t kSlots = 128;

    template <class T>
    static size_t slotOf() {
        static const size_t slot = newSlot();
        return slot;
    }
    template <class T>
    static std::shared_ptr<void> factory() {
        return std::shared_ptr<T>(ContextAccess::make<T>(), &ContextAccess::destroy<T>);
    }
    template <class T>
    static void stopper(void* object) {
        if constexpr (requires(T& t) { t.contextWillEnd(); }) static_cast<T*>(object)->contextWillEnd();
    }
    static size_t newSlot();
    static uint64_t nextSerial();
    void addStop(std::weak_ptr<void> owner, std::function<void()> stop);
    void runStops();
    void* lookupOrMake(size_t slot, std::shared_ptr<void> (*make)(), void (*stop)(void*), const char* name);
    void stopServices();
    void waitForThreads();
    void destroyServices();

    std::array<std::atomic<void*>, kSlots> slots_{};
    mutable std::recursive_mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<std::pair<std::weak_ptr<void>, std::function<void()>>> stops_;
    std::vector<std::function<void()>> runEndHooks_;
    std::map<const void*, std::shared_ptr<void>> locals_;
    std::atomic<bool> ending_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> lost_{false};
    bool isDefault_ = false;
    const uint64_t serial_ = nextSerial();
    AppContext* outer_ = nullptr;  // in force again when this one ends

    friend struct DefaultContext;
};

// A value of which each application context has its own copy, starting from the
// initial one: the hooks the application wires in at launch (and tests replace), which
// so reach no later context. Reads and writes go to the current context's copy.
template <class T>
class ContextLocal {
public:
    ContextLocal() = default;
    explicit ContextLocal(T initial) : initial_(std::move(initial)) {}
    ContextLocal(const ContextLocal&) = delete;
    ContextLocal& operator=(const ContextLocal&) = delete;

    T& get() const { return AppContext::current().local<T>(this, initial_); }
    ContextLocal& operator=(T value) {
        get() = std::move(value);
        return *this;
    }
    explicit operator bool() const { return static_cast<bool>(get()); }
    template <class... Args>
    decltype(auto) operator()(Args&&... args) const {
        return get()(std::forward<Args>(args)...);
    }

private:
    T initial_{};
};

}  // namespace kit
