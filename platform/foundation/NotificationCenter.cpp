/*
 * Delivers named notifications to registered handlers in the order they were registered. Each
 * registration is an Entry shared between the center's list and any broadcast under way, so
 * removing it from the list can still stop a delivery that was already planned. post() picks its
 * targets under the mutex but calls the handlers after releasing it, which lets a handler add,
 * remove or post. Entries whose owner or filter object has died are dropped during broadcasts and
 * by an occasional sweep in add().
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"

namespace kit {

// ---- Notification

Notification::Notification(std::string name, ObjectPtr object, Json userInfo)
    : name_(std::move(name)), object_(std::move(object)), userInfo_(std::make_unique<Json>(std::move(userInfo))) {}

// Copies the user info itself, so the two notifications share the object but not the JSON.
Notification::Notification(const Notification& other)
    : name_(other.name_), object_(other.object_), userInfo_(std::make_unique<Json>(*other.userInfo_)) {}

Notification::Notification(Notification&& other) noexcept
    : name_(std::move(other.name_)), object_(std::move(other.object_)), userInfo_(std::move(other.userInfo_)) {
    // Keeps userInfo_ non-null in the moved-from notification, because the copy constructor
    // dereferences it unchecked.
    other.userInfo_ = std::make_unique<Json>();
}

Notification::~Notification() = default;

std::string Notification::objectText() const {
    if (auto text = objectAs<Boxed<std::string>>()) return text->value;
    return "";
}

// ---- NotificationCenter

struct NotificationCenter::Entry {
    const void* key = nullptr;
    bool tracked = false;               // the owner's lifetime is known
    std::weak_ptr<const void> life;     // valid while the owner lives (when tracked)
    std::string name;                   // empty: every name
    bool filtered = false;              // only notifications of `object`
    std::weak_ptr<Object> object;
    const Object* objectKey = nullptr;
    Handler handler;
    std::atomic<bool> removed{false};

    // An untracked owner never counts as gone; its entry stays until it is removed explicitly or
    // its filter object dies.
    bool ownerGone() const { return tracked && life.expired(); }
    bool filterGone() const { return filtered && object.expired(); }
    bool dead() const { return removed.load() || ownerGone() || filterGone(); }
    bool matches(const Notification& n) const {
        if (!name.empty() && name != n.name()) return false;
        if (filtered) {
            // A cheap address test first; the lock() below is needed only when the addresses
            // agree.
            if (n.object().get() != objectKey) return false;
            // The same address may have been reused by a newer object.
            auto live = object.lock();
            if (live != n.object()) return false;
        }
        return true;
    }
};

namespace {

// A token of addObserverForName(): the observation's owner.
class ObserverToken final : public Object {
public:
    std::string className() const override { return "NotificationObserver"; }
};

}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() { return AppContext::current().get<NotificationCenter>(); }

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

// All registrations end up here. An empty handler is ignored, and the same key may be registered
// repeatedly, each time as an entry of its own.
void NotificationCenter::add(const void* key, std::weak_ptr<const void> life, const std::string& name,
                             const ObjectPtr& object, Handler handler) {
    if (!handler) return;
    auto e = std::make_shared<Entry>();
    e->key = key;
    // Must be read before `life` is moved away. An empty pointer, as the plain key overloads pass,
    // makes the entry untracked.
    e->tracked = !life.expired();
    e->life = std::move(life);
    e->name = name;
    if (object) {
        e->filtered = true;
        e->object = object;
        e->objectKey = object.get();
    }
    e->handler = std::move(handler);

    // Declared before the lock so that it is destroyed after it: destroying a handler destroys
    // what it captured, and those destructors may call the center again.
    std::vector<std::shared_ptr<Entry>> dropped;  // released outside the lock
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(e));
    // Now and then, forget observations of owners that died without a broadcast
    // noticing it.
    if (++addsSinceSweep_ >= 64) {
        addsSinceSweep_ = 0;
        // A stable partition, because delivery follows the order of the list.
        auto it = std::stable_partition(entries_.begin(), entries_.end(),
                                        [](const auto& x) { return !x->dead(); });
        dropped.assign(std::make_move_iterator(it), std::make_move_iterator(entries_.end()));
        entries_.erase(it, entries_.end());
    }
}

void NotificationCenter::addObserver(const Object* owner, const std::string& name, Handler handler) {
    addObserver(owner, name, nullptr, std::move(handler));
}

void NotificationCenter::addObserver(const Object* owner, const std::string& name, const ObjectPtr& object,
                                     Handler handler) {
    std::weak_ptr<const void> life;
    // An owner that no shared_ptr holds yet, as inside its own constructor, gives an empty weak
    // pointer. It is then untracked and has to remove itself.
    if (owner) life = owner->weak_from_this();
    add(owner, std::move(life), name, object, std::move(handler));
}

void NotificationCenter::addObserver(const void* key, const std::string& name, Handler handler) {
    add(key, {}, name, nullptr, std::move(handler));
}

void NotificationCenter::addObserver(const void* key, const std::string& name, const ObjectPtr& object,
                                     Handler handler) {
    add(key, {}, name, object, std::move(handler));
}

// The token is the tracked owner, so the observation lasts as long as someone holds the token; a
// caller who drops the result ends it at once.
NotificationCenter::Token NotificationCenter::addObserverForName(const std::string& name, const ObjectPtr& object,
                                                                 Handler handler) {
    auto token = std::make_shared<ObserverToken>();
    addObserver(static_cast<const Object*>(token.get()), name, object, std::move(handler));
    return token;
}

template <class Pred>
void NotificationCenter::removeIf(Pred pred) {
    std::vector<std::shared_ptr<Entry>> dropped;  // handlers die outside the lock
    std::lock_guard lock(mutex_);
    auto it = std::stable_partition(entries_.begin(), entries_.end(), [&](const auto& e) { return !pred(*e); });
    // The flag reaches broadcasts that have already copied these entries into their targets: they
    // skip the handler if it has not started. A handler already running on another thread is not
    // waited for.
    for (auto r = it; r != entries_.end(); ++r) (*r)->removed = true;
    dropped.assign(std::make_move_iterator(it), std::make_move_iterator(entries_.end()));
    entries_.erase(it, entries_.end());
}

// The key is the address of the Object part, the same one addObserver() stored for an owner. An
// entry added under a plain pointer must be removed with that same pointer value.
void NotificationCenter::removeObserver(const Object* owner) { removeObserver(static_cast<const void*>(owner)); }

void NotificationCenter::removeObserver(const void* key) {
    // Entries added with a null key therefore cannot be removed this way.
    if (!key) return;
    removeIf([key](const Entry& e) { return e.key == key; });
}

void NotificationCenter::removeObserver(const Object* owner, const std::string& name, const ObjectPtr& object) {
    removeObserver(static_cast<const void*>(owner), name, object);
}

// An empty name or a null object widens the removal to every name or object. The reverse does not
// hold: an entry registered for every name has an empty name of its own, so removing "A" leaves it
// in place.
void NotificationCenter::removeObserver(const void* key, const std::string& name, const ObjectPtr& object) {
    if (!key) return;
    removeIf([&](const Entry& e) {
        if (e.key != key) return false;
        if (!name.empty() && e.name != name) return false;
        if (object && e.objectKey != object.get()) return false;
        return true;
    });
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Entry>> targets;
    {
        std::vector<std::shared_ptr<Entry>> dropped;
        std::lock_guard lock(mutex_);
        targets.reserve(entries_.size());
        // Compacts the list in one pass: survivors move down to `keep` and keep their order. Until
        // the first dead entry both point at the same element, and moving a shared_ptr onto itself
        // leaves it unchanged.
        auto keep = entries_.begin();
        for (auto& e : entries_) {
            if (e->dead()) {
                dropped.push_back(std::move(e));
                continue;
            }
            // The copy has to be taken before the move below empties `e`.
            if (e->matches(notification)) targets.push_back(e);
            *keep++ = std::move(e);
        }
        entries_.erase(keep, entries_.end());
    }  // `lock` is released before `dropped`: handlers of dead observations die unlocked
    // Works on the snapshot, so an observer added by one of these handlers first hears the next
    // broadcast.
    for (auto& e : targets) {
        if (e->removed.load()) continue;  // removed by an earlier handler of this broadcast
        std::shared_ptr<const void> owner;
        if (e->tracked) {
            owner = e->life.lock();  // keeps the owner alive while its handler runs
            // The owner may have died since the snapshot was taken.
            if (!owner) continue;
        }
        e->handler(notification);
    }
}

void NotificationCenter::post(const std::string& name, ObjectPtr object) {
    post(Notification(name, std::move(object), Json()));
}

void NotificationCenter::post(const std::string& name, ObjectPtr object, const Json& userInfo) {
    post(Notification(name, std::move(object), userInfo));
}

// On the main thread the handlers have run by the time this returns; from another thread the call
// only queues the broadcast and returns.
void NotificationCenter::postOnMain(Notification notification) {
    if (dispatch::isMainThread()) {
        post(notification);
        return;
    }
    // Sharing one notification means that copying the queued task does not copy the user info. The
    // task also holds `this`, so the center must still exist when it runs.
    auto boxed = std::make_shared<Notification>(std::move(notification));
    dispatch::main().async([this, boxed] { post(*boxed); });
}

void NotificationCenter::postOnMain(const std::string& name, ObjectPtr object) {
    postOnMain(Notification(name, std::move(object), Json()));
}

void NotificationCenter::postOnMain(const std::string& name, ObjectPtr object, const Json& userInfo) {
    postOnMain(Notification(name, std::move(object), userInfo));
}

// Dead entries may still sit in the list until a broadcast or a sweep, so they are left out of the
// count.
size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->dead(); }));
}

void NotificationCenter::removeAll() {
    // Going through removeIf() also marks the entries removed, which stops the remaining
    // deliveries of a broadcast in progress.
    removeIf([](const Entry&) { return true; });
}

}  // namespace kit
