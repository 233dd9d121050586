#pragma once
// A reply of the fixture server that the test lets go, for tests that look at a screen
// while its call is still out.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "tests/support/FixtureServer.h"

namespace kit::test {

// A reply the test lets go: the server's handler waits until release(). Copies share
// one state, so a handler may hold a copy; a reply still held when the last copy goes
// is let go.
class HeldReply {
public:
    CannedReply wait(CannedReply reply) const {
        std::unique_lock lock(state_->mutex);
        ++state_->arrived;
        state_->cv.wait(lock, [this] { return state_->released; });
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
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kit::test
