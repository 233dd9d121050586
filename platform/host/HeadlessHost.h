#pragma once
// The headless host: runs the main loop without a window and renders the application's
// screen to PNG files.

#include <atomic>
#include <string>

#include "platform/render/Renderer.h"

namespace kit::host {

class HeadlessHost {
public:
    HeadlessHost();

    // Runs the main loop (on the virtual clock: advances it) until nothing is ready to
    // run and the display has not changed for `quietSeconds`, or until `limitSeconds`
    // passed. True when it settled.
    bool settle(double limitSeconds, double quietSeconds = 0.5);
    // Renders the application now and writes `path`.
    bool snapshot(const std::string& path);
    // Runs until quit() (or SIGINT / SIGTERM), rewriting `path` whenever the display
    // changed, at most every `interval` seconds. Returns 0.
    int runWritingSnapshots(const std::string& path, double interval = 0.5);
    void quit() { quit_ = true; }

    render::Renderer& renderer() { return renderer_; }
    int snapshotsWritten() const { return written_; }

private:
    render::Renderer renderer_;
    std::atomic<bool> quit_{false};
    int written_ = 0;
};

}  // namespace kit::host
