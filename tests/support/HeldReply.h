#pragma once
// A reply of the fixture server that the test lets go, for tests that look at a screen
// while its call is still out.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "tests/support/FixtureServer.h"

namespace kit::test {

// A reply the test lets go: the server's handler waits until release(), or a canned
// reply made by reply() waits so. Copies share one state, so a handler may hold a copy;
// a reply still held when the last copy goes is let go.
class HeldReply {
public:
    // For a handler: waits until release(), then gives `reply`.
    CannedReply wait(CannedReply reply) const {
        waitOn(*state_);
        return reply;
    }
    // `reply` as a canned reply (reply, replyOnce, or a handler's answer) that the server
    // answers once release() let it go. It does not keep this hold: once the test's last
    // copy is gone, the server answers at once.
    CannedReply reply(CannedReply reply) const {
        reply.hold = [state = std::weak_ptr<State>(state_)] {
            if (auto held = state.lock()) waitOn(*held);
        };
        return reply;
    }
    void release() const {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->cv.notify_all();
    }
    int arrived() const {
        std::lock_guard lock(state_->mutex);
        return state_->arrived;
    }
    ~HeldReply() {
        if (state_.use_count() <= 2) release();
    }
    HeldReply() = default;
    HeldReply(const HeldReply&) = default;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool released = false;
        int arrived = 0;
    };
    static void waitOn(State& state) {
        std::unique_lock lock(state.mutex);
        ++state.arrived;
        state.cv.wait(lock, [&] { return state.released; });
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kit::test
