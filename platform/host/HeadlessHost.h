#pragma once
// The headless host: runs the main loop without a window and renders the application's
// screen to PNG files.

#include <atomic>
#include <functional>
#include <string>

#include "platform/render/Renderer.h"

namespace kit::host {

// Runs the main loop until the application is quiescent, or until `limitSeconds` passed
// (of kit::Clock and of real time, whichever comes first). Quiescent: no posted work, no
// call or decode in flight, no running animation or transition, and no timer due within
// `quietSeconds`. Frame work does not count: display-link ticks and the pictures of a
// playing video never keep it from settling. On the virtual clock it advances the clock
// to the timers it waits for; what is in flight (sockets, workers) it waits for in real
// time. `turn(maxWait)` sleeps until something is ready, at most `maxWait` seconds of
// real time, and runs it (a window host also takes its events and draws); false ends
// settling (the window closed). Without it the main loop's own wait serves. True when
// it settled.
bool settleMainLoop(double limitSeconds, double quietSeconds = 0.5,
                    const std::function<bool(double maxWait)>& turn = {});

class HeadlessHost {
public:
    HeadlessHost();

    // settleMainLoop without a window.
    bool settle(double limitSeconds, double quietSeconds = 0.5);
    // Renders the application now and writes `path`.
    bool snapshot(const std::string& path);
    // Runs until quit() (or SIGINT / SIGTERM), rewriting `path` whenever the display
    // changed, at most every `interval` seconds. The loop sleeps while nothing changes.
    // Returns 0.
    int runWritingSnapshots(const std::string& path, double interval = 0.5);
    void quit();

    render::Renderer& renderer() { return renderer_; }
    int snapshotsWritten() const { return written_; }

private:
    render::Renderer renderer_;
    std::atomic<bool> quit_{false};
    int written_ = 0;
};

}  // namespace kit::host
