#pragma once
// A value that several threads read while one thread at a time replaces it (the server
// roles and the configuration, read by the upload worker while the main thread applies
// a configuration reply). The value is immutable once published: a reader takes one
// snapshot and keeps using it for its whole operation, so a replacement never changes
// anything under it; a writer copies, edits and publishes the copy whole.

#include <memory>
#include <mutex>
#include <utility>

namespace kit {

template <class T>
class Snapshot {
public:
    explicit Snapshot(T initial = T()) : value_(std::make_shared<const T>(std::move(initial))) {}
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // The current value; never null.
    std::shared_ptr<const T> get() const {
        std::lock_guard lock(readMutex_);
        return value_;
    }

    // Publishes `value` in place of the current one.
    void set(T value) {
        std::lock_guard lock(writeMutex_);
        publish(std::make_shared<const T>(std::move(value)));
    }

    // Publishes a copy of the current value edited by `change(T&)`. Writers take turns,
    // so no edit is lost to another one made at the same moment.
    template <class Change>
    void update(Change&& change) {
        std::lock_guard lock(writeMutex_);
        T copy = *get();
        std::forward<Change>(change)(copy);
        publish(std::make_shared<const T>(std::move(copy)));
    }

private:
    // A plain pointer swap under a short lock (the library's atomic shared pointer hides
    // its lock from the thread sanitizer); the old value goes after the lock, with the
    // last reader that still holds it.
    void publish(std::shared_ptr<const T> next) {
        {
            std::lock_guard lock(readMutex_);
            value_.swap(next);
        }
    }

    std::shared_ptr<const T> value_;
    mutable std::mutex readMutex_;
    std::mutex writeMutex_;
};

}  // namespace kit
