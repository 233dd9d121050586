#pragma once
// An observable property, for key-value observation: observers hear the new value on
// the thread that made the change, after it was made; "prior" observers hear the old
// value just before it changes. An observation lasts while its token lives. With
// Notify::OnChange, setting the value it already has notifies nobody.
//
//   kit::Observable<bool> enabled{false, kit::Notify::OnChange};
//   auto token = enabled.observe([](const bool& now) { ... });
//   enabled = true;

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kit {

enum class Notify { Always, OnChange };

template <class T>
class Observable {
public:
    using Observer = std::function<void(const T&)>;
    using Token = std::shared_ptr<void>;

    explicit Observable(T initial = T{}, Notify notify = Notify::Always)
        : core_(std::make_shared<Core>(std::move(initial), notify)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    T get() const {
        std::lock_guard lock(core_->mutex);
        return core_->value;
    }
    operator T() const { return get(); }

    void set(T value) {
        std::vector<std::shared_ptr<Entry>> prior, after;
        std::optional<T> old;
        {
            std::lock_guard lock(core_->mutex);
            if constexpr (std::equality_comparable<T>) {
                if (core_->notify == Notify::OnChange && core_->value == value) return;
            }
            for (auto& e : core_->entries) (e->prior ? prior : after).push_back(e);
            if (!prior.empty()) old = core_->value;
        }
        for (auto& e : prior) {
            if (!e->removed) e->observer(*old);
        }
        {
            std::lock_guard lock(core_->mutex);
            core_->value = value;
        }
        for (auto& e : after) {
            if (!e->removed) e->observer(value);
        }
    }
    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    // Observes the new value of every change; `initial` also calls it at once with
    // the current value.
    [[nodiscard]] Token observe(Observer observer, bool initial = false) {
        T now = get();
        Token token = add(observer, false);
        if (initial && observer) observer(now);
        return token;
    }
    // Observes the old value just before every change.
    [[nodiscard]] Token observePrior(Observer observer) { return add(std::move(observer), true); }

    size_t observerCount() const {
        std::lock_guard lock(core_->mutex);
        return core_->entries.size();
    }

private:
    struct Entry {
        Observer observer;
        bool prior = false;
        std::atomic<bool> removed{false};
    };
    struct Core {
        Core(T v, Notify n) : value(std::move(v)), notify(n) {}
        mutable std::mutex mutex;
        T value;
        Notify notify;
        std::vector<std::shared_ptr<Entry>> entries;
    };

    Token add(Observer observer, bool prior) {
        auto e = std::make_shared<Entry>();
        e->observer = std::move(observer);
        e->prior = prior;
        {
            std::lock_guard lock(core_->mutex);
            core_->entries.push_back(e);
        }
        std::weak_ptr<Core> weakCore = core_;
        // The token's deleter ends the observation (also after the property is gone).
        return Token(new char, [weakCore, e](char* p) {
            delete p;
            e->removed = true;
            if (auto core = weakCore.lock()) {
                std::shared_ptr<Entry> dropped;  // released after the lock
                std::lock_guard lock(core->mutex);
                auto& v = core->entries;
                auto it = std::find(v.begin(), v.end(), e);
                if (it != v.end()) {
                    dropped = std::move(*it);
                    v.erase(it);
                }
            }
        });
    }

    std::shared_ptr<Core> core_;
};

}  // namespace kit
