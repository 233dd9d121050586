#pragma once
// The n-th call of one path to the in-process stand-in, held unanswered on the server's
// worker until the test lets it go, so that a test works the application while that call
// is on its way, however fast or slow the machine:
//
//   auto hold = std::make_shared<standin::test::CallHold>("/video_post", 2);
//   server.setCallHook([hold](const std::string& path) { hold->onCall(path); });
//   ... wait for hold->isHeld(), look, act ...
//   hold->release();
//
// A test that may stop before it lets the call go releases it and clears the hook when it
// ends; the held worker owns a reference through the hook.

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

namespace standin::test {

struct CallHold {
    CallHold(std::string path, int nth) : path(std::move(path)), nth(nth) {}

    // The server's hook: holds the n-th call of the path until release().
    void onCall(const std::string& called) {
        if (called != path) return;
        std::unique_lock lock(mutex);
        if (++calls != nth) return;
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }
    bool isHeld() {
        std::lock_guard lock(mutex);
        return held;
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    const std::string path;
    const int nth;
    std::mutex mutex;
    std::condition_variable changed;  // the call held, or the hold let go
    int calls = 0;
    bool held = false, released = false;
};

}  // namespace standin::test
