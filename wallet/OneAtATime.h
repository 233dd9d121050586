#pragma once
// A request that goes out one at a time. Asked while none is out, it goes on the next
// turn of the main loop; asked while one is out, one more goes once that one answered;
// asks that meet on the way share one. So a late answer never covers a newer one, and
// however many asks come, at most one request is out and one more wanted. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/foundation/Dispatch.h"

class OneAtATime {
public:
    // `send` sends the request; its answer (or failure) calls answered().
    explicit OneAtATime(std::function<void()> send) : state_(std::make_shared<State>()) {
        state_->send = std::move(send);
    }
    OneAtATime(const OneAtATime&) = delete;
    OneAtATime& operator=(const OneAtATime&) = delete;

    void ask() {
        if (state_->wanted) return;  // asked already: the same request tells it
        state_->wanted = true;
        if (!state_->out) post();
    }
    // The request out has answered; one asked meanwhile goes on the next turn.
    void answered() {
        state_->out = false;
        if (state_->wanted) post();
    }
    bool out() const { return state_->out; }
    // Requests sent so far.
    uint64_t sent() const { return state_->sent; }

private:
    struct State {
        std::function<void()> send;
        bool out = false, wanted = false;
        uint64_t sent = 0;
    };
    void post() {
        kit::dispatch::main().async([weak = std::weak_ptr<State>(state_)] {
            auto s = weak.lock();
            if (!s || s->out || !s->wanted) return;
            s->wanted = false;
            s->out = true;
            ++s->sent;
            auto send = s->send;  // it may end the owner
            send();
        });
    }
    std::shared_ptr<State> state_;
};
