#pragma once
// The headless host: runs the main loop without a window and renders the application's
// screen to PNG files.

#include <atomic>
#include <string>

#include "platform/foundation/ClockWait.h"
#include "platform/render/Renderer.h"

namespace kit::host {

// Runs the main loop until the application is quiescent, or until `limitSeconds` of
// kit::Clock passed with nothing under way, or the real-time bound passed with work still
// under way (the rule of every wait: platform/foundation/ClockWait.h). Quiescent: no
// posted work, no activity (a call or a decode in flight), no running animation or
// transition, and no timer due within `quietSeconds`. Frame work does not count:
// display-link ticks and the pictures of a playing video never keep it from settling. On
// the virtual clock it advances the clock to the timers it waits for (a frame at a time
// while animations run); what is in flight (sockets, workers) it waits for in real time,
// the clock standing still. `clock` is the host's way of letting time pass (a window host
// steps its window); empty parts are the main loop's own. Done when it settled.
ClockWait::Result settleMainLoop(double limitSeconds, double quietSeconds = 0.5, const ClockWait& clock = {});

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
