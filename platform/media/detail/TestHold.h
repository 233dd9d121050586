// A test's hold on some work of the media layer (a batch of pictures, a player's decoders
// closing): while held, that work waits before it starts. A service of the application
// context, one for each Tag, let go as the context ends.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/foundation/AppContext.h"

namespace kit::media::detail {

template <class Tag>
struct TestHold {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;

    void set(bool on) {
        {
            std::lock_guard lock(mutex);
            held = on;
        }
        changed.notify_all();
    }
    void contextWillEnd() { set(false); }

    // The current application context's hold.
    static TestHold& current() { return AppContext::current().get<TestHold>(); }
};

}  // namespace kit::media::detail
