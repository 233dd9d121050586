#include "platform/host/HeadlessHost.h"

#include <csignal>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace kit::host {

namespace {

std::atomic<bool> g_signalled{false};

extern "C" void onStopSignal(int) { g_signalled = true; }

void layoutWindows() {
    for (auto& w : Application::shared().windows())
        if (!w->isHidden()) w->layoutIfNeeded();
}

}  // namespace

HeadlessHost::HeadlessHost() = default;

bool HeadlessHost::settle(double limitSeconds, double quietSeconds) {
    const double step = 0.05;
    auto& loop = RunLoop::main();
    loop.runUntilIdle();
    layoutWindows();
    uint64_t generation = View::displayGeneration();
    double waited = 0, quiet = 0;
    while (waited < limitSeconds) {
        loop.advance(step);
        loop.runUntilIdle();
        layoutWindows();
        waited += step;
        uint64_t now = View::displayGeneration();
        if (now == generation && loop.pendingTasks() == 0) {
            quiet += step;
            if (quiet >= quietSeconds) return true;
        } else {
            quiet = 0;
            generation = now;
        }
    }
    return false;
}

bool HeadlessHost::snapshot(const std::string& path) {
    layoutWindows();
    bool ok = renderer_.snapshot(path);
    if (ok) ++written_;
    return ok;
}

int HeadlessHost::runWritingSnapshots(const std::string& path, double interval) {
    g_signalled = false;
    auto oldInt = std::signal(SIGINT, onStopSignal);
    auto oldTerm = std::signal(SIGTERM, onStopSignal);
    auto& loop = RunLoop::main();
    uint64_t drawn = 0;
    double last = -1e9;
    while (!quit_ && !g_signalled) {
        loop.advance(0.05);
        loop.runUntilIdle();
        layoutWindows();
        uint64_t generation = View::displayGeneration();
        double now = Clock::monotonic();
        if (generation != drawn && now - last >= interval) {
            snapshot(path);
            drawn = View::displayGeneration();
            last = now;
        }
    }
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);
    return 0;
}

}  // namespace kit::host
