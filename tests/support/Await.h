#pragma once
// Waiting for asynchronous results in tests: run the main loop until something has
// arrived, with a deadline of real time so that a lost completion fails the test
// instead of hanging it. The loop sleeps until something comes (a completion that is
// posted, a socket); a deadline is only ever reached by a test that fails.
//
// Something that must not happen is never waited for: wait for what comes back
// (runMainUntilQuiescent), or advance the virtual clock past the time it would happen.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kit::test {

// How long a wait for real work (a server's answer, a worker, a decode) may take before the
// test fails. Waits end as soon as their condition holds, so this costs nothing when a test
// passes; it is generous because a loaded machine running the whole suite under the
// sanitizers can take several seconds for a TLS handshake.
inline constexpr double kRealWaitSeconds = 20.0;

// Runs the main run loop until `done()` or until `timeoutSeconds` of real time passed;
// returns done().
bool runMainUntil(const std::function<bool()>& done, double timeoutSeconds = kRealWaitSeconds);
// Runs the main run loop until everything started has come back: nothing posted, no
// activity of the loop (HTTP calls in flight, pictures being decoded) and no timer due
// now. Timers later on the virtual clock do not count (advance to them). False after
// `timeoutSeconds` of real time.
bool runMainUntilQuiescent(double timeoutSeconds = kRealWaitSeconds);

void wakeMain();

// Catches the value handed to a completion callback, on whatever thread it runs.
template <typename T>
class Arrival {
public:
    Arrival() : state_(std::make_shared<State>()) {}

    // The callback to give to the code under test (copies share this arrival).
    std::function<void(const T&)> callback() const {
        return [state = state_](const T& value) {
            std::lock_guard lock(state->mutex);
            if (!state->value) {
                state->value.emplace(value);
                state->thread = std::this_thread::get_id();
            }
            ++state->count;
            wakeMain();  // a callback on another thread ends the main loop's wait
        };
    }
    // Runs the main loop until the value arrived.
    bool wait(double timeoutSeconds = kRealWaitSeconds) const {
        return runMainUntil([this] { return arrived(); }, timeoutSeconds);
    }
    bool arrived() const {
        std::lock_guard lock(state_->mutex);
        return state_->value.has_value();
    }
    // The first value (arrived() must be true).
    const T& value() const {
        std::lock_guard lock(state_->mutex);
        return *state_->value;
    }
    int count() const {
        std::lock_guard lock(state_->mutex);
        return state_->count;
    }
    // The thread the first value arrived on.
    std::thread::id thread() const {
        std::lock_guard lock(state_->mutex);
        return state_->thread;
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<T> value;
        std::thread::id thread;
        int count = 0;
    };
    std::shared_ptr<State> state_;
};

}  // namespace kit::test
