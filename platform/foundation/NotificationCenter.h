#pragma once
// The notification centre: named broadcasts from any thread. post() delivers to every
// matching observer synchronously on the posting thread, in the order the
// observations were added. postOnMain() delivers on the main thread: the application
// posts through it whatever screens observe, so that no observer touches views from
// another thread.
//
// An observation belongs to an owner and is dropped when the owner dies, so a late
// broadcast never reaches a released screen. Owners are
//   - a kit::Object (held weakly when it is owned by a shared_ptr; while a handler
//     runs, the owner is kept alive),
//   - any shared_ptr (held weakly in the same way),
//   - a plain pointer used only as a key (no lifetime tracking: remove it yourself,
//     at the latest in the owner's destructor),
//   - the token returned by addObserverForName(): the observation lasts while the
//     token lives.
// Handlers may add and remove observations (their own or others') while being
// notified: an observation removed during a broadcast is not called afterwards, one
// added during a broadcast first hears the next one.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"

namespace kit {

// A value that is not a kit::Object (a text, a number) posted as a notification's
// object travels boxed: post(name, kit::box(std::string("bill"))).
template <class T>
class Boxed final : public Object {
public:
    explicit Boxed(T v) : value(std::move(v)) {}
    std::string className() const override { return "Boxed"; }
    const T value;
};

template <class T>
std::shared_ptr<Boxed<std::decay_t<T>>> box(T&& value) {
    return std::make_shared<Boxed<std::decay_t<T>>>(std::forward<T>(value));
}

class Notification {
public:
    Notification(std::string name, ObjectPtr object, Json userInfo);
    Notification(const Notification&);
    Notification(Notification&&) noexcept;
    ~Notification();

    const std::string& name() const { return name_; }
    const ObjectPtr& object() const { return object_; }
    // The object as T, or null when it is absent or of another class.
    template <class T>
    std::shared_ptr<T> objectAs() const {
        return std::dynamic_pointer_cast<T>(object_);
    }
    // The text of a boxed text object, "" otherwise.
    std::string objectText() const;
    // A JSON object, or null when none was given.
    const Json& userInfo() const { return *userInfo_; }

private:
    std::string name_;
    ObjectPtr object_;
    std::unique_ptr<Json> userInfo_;  // Json is only declared in headers
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    // Returned by addObserverForName(): the observation lasts while this lives.
    using Token = std::shared_ptr<Object>;

    // The application context's centre (kit::AppContext).
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Observes `name` (empty: every name) of any object, or only of `object` when it
    // is given (compared by identity; an observation whose object died never fires
    // again and is dropped).
    void addObserver(const Object* owner, const std::string& name, Handler handler);
    void addObserver(const Object* owner, const std::string& name, const ObjectPtr& object,
                     Handler handler);
    void addObserver(const void* key, const std::string& name, Handler handler);
    void addObserver(const void* key, const std::string& name, const ObjectPtr& object,
                     Handler handler);
    template <class T>
    void addObserver(const std::shared_ptr<T>& owner, const std::string& name, Handler handler) {
        addObserver(owner, name, nullptr, std::move(handler));
    }
    template <class T>
    void addObserver(const std::shared_ptr<T>& owner, const std::string& name,
                     const ObjectPtr& object, Handler handler) {
        if constexpr (std::is_base_of_v<Object, T>) {
            addObserver(static_cast<const Object*>(owner.get()), name, object, std::move(handler));
        } else {
            add(owner.get(), std::weak_ptr<const void>(owner), name, object, std::move(handler));
        }
    }
    [[nodiscard]] Token addObserverForName(const std::string& name, const ObjectPtr& object,
                                           Handler handler);

    // Removes every observation of the owner, or those of one name (and object).
    void removeObserver(const Object* owner);
    void removeObserver(const void* key);
    void removeObserver(const Object* owner, const std::string& name, const ObjectPtr& object = nullptr);
    void removeObserver(const void* key, const std::string& name, const ObjectPtr& object = nullptr);
    template <class T>
    void removeObserver(const std::shared_ptr<T>& owner) {
        removeObserver(keyOf(owner.get()));
    }
    template <class T>
    void removeObserver(const std::shared_ptr<T>& owner, const std::string& name,
                        const ObjectPtr& object = nullptr) {
        removeObserver(keyOf(owner.get()), name, object);
    }

    // Delivers to every matching observation on the calling thread.
    void post(const Notification& notification);
    void post(const std::string& name, ObjectPtr object = nullptr);
    void post(const std::string& name, ObjectPtr object, const Json& userInfo);
    // Delivers on the main thread: at once when called there, otherwise handed to the
    // main queue (after what the caller handed to it before; the centre must live until
    // then, as the default centre does).
    void postOnMain(Notification notification);
    void postOnMain(const std::string& name, ObjectPtr object = nullptr);
    void postOnMain(const std::string& name, ObjectPtr object, const Json& userInfo);

    // Live observations (owners that died are not counted).
    size_t observerCount() const;
    // Tests: drops every observation.
    void removeAll();

private:
    struct Entry;
    template <class T>
    static const void* keyOf(const T* p) {
        if constexpr (std::is_base_of_v<Object, T>) {
            return static_cast<const Object*>(p);
        } else {
            return p;
        }
    }
    void add(const void* key, std::weak_ptr<const void> life, const std::string& name,
             const ObjectPtr& object, Handler handler);
    template <class Pred>
    void removeIf(Pred pred);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    uint64_t addsSinceSweep_ = 0;
};

}  // namespace kit
