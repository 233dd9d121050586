#pragma once
// A reply of the fixture server that the test lets go, for tests that look at a screen
// while its call is still out.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "tests/support/FixtureServer.h"

namespace kit::test {

// A reply the test lets go: the server's handler waits until it is let go, or a canned
// reply made by reply() waits so. The HeldReply the test declares is the hold: it lets go
// at release() or when it goes itself (its case ended, or stopped early), and at no other
// time. A copy of it (a handler's, or one kept beside a test's state) shares the hold
// without being it: it waits and may release(), but keeping it holds nothing and
// dropping it lets nothing go, whatever the server keeps for a waiting call. So the hold
// is declared where the test keeps it (a local or a member), never moved into a container.
class HeldReply {
public:
    HeldReply() = default;
    HeldReply(const HeldReply& hold) : state_(hold.state_), isHold_(false) {}
    HeldReply& operator=(const HeldReply& hold) {
        if (this != &hold) {
            if (isHold_) release();  // this hold goes
            state_ = hold.state_;
            isHold_ = false;
        }
        return *this;
    }
    HeldReply(HeldReply&&) = delete;  // a moved hold would be a copy, the hold let go
    ~HeldReply() {
        if (isHold_) release();
    }

    // For a handler: waits until the hold is let go, then gives `reply`.
    CannedReply wait(CannedReply reply) const {
        waitOn(*state_);
        return reply;
    }
    // `reply` as a canned reply (reply, replyOnce, or a handler's answer) that the server
    // answers once the hold is let go.
    CannedReply reply(CannedReply reply) const {
        reply.hold = [state = state_] { waitOn(*state); };
        return reply;
    }
    void release() const {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->cv.notify_all();
    }
    // The calls that came to the hold so far (those let go too).
    int arrived() const {
        std::lock_guard lock(state_->mutex);
        return state_->arrived;
    }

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
    bool isHold_ = true;  // false in a copy
};

}  // namespace kit::test
