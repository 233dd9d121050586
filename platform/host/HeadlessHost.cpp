#include "platform/host/HeadlessHost.h"

#include <algorithm>
#include <chrono>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/Lifecycle.h"
#include "platform/ui/Animation.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Transition.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace kit::host {

namespace {

double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Lays out the visible windows and runs what that posts, until nothing is left.
void runAndLayOut(RunLoop& loop) {
    for (int round = 0; round < 100; ++round) {
        loop.runUntilIdle();
        bool laidOut = false;
        for (auto& w : Application::shared().windows()) {
            if (w->isHidden()) continue;
            w->layoutIfNeeded();
            laidOut = true;
        }
        if (!laidOut || loop.pendingTasks() == 0) return;
    }
}

}  // namespace

HeadlessHost::HeadlessHost() = default;

void HeadlessHost::quit() {
    quit_ = true;
    RunLoop::main().wakeUp();
}

bool HeadlessHost::settle(double limitSeconds, double quietSeconds) { return settleMainLoop(limitSeconds, quietSeconds); }

bool settleMainLoop(double limitSeconds, double quietSeconds, const std::function<bool(double maxWait)>& turn) {
    auto& loop = RunLoop::main();
    const double realEnd = steadyNow() + limitSeconds;
    const double clockEnd = Clock::now() + limitSeconds;
    for (;;) {
        runAndLayOut(loop);
        const bool animating =
            hasRunningAnimations() || Transition::inFlight() > 0 || ScrollView::anyMovingByItself();
        if (!animating && loop.isQuiescent(quietSeconds)) return true;
        if (quitRequested()) return false;
        const double realLeft = realEnd - steadyNow();
        const double clockLeft = clockEnd - Clock::now();
        if (realLeft <= 0 || clockLeft <= 0) return false;
        if (Clock::isVirtual() && loop.pendingTasks() == 0 && loop.activities() == 0) {
            // Only time stands between now and quiet: move the virtual clock on to the
            // next timer, or by a frame while animations run (they have no timers there).
            double step = std::max(0.0, loop.nextWorkFireTime() - Clock::now());
            if (animating) step = std::min(step, DisplayLink::kFrameInterval);
            loop.advance(std::min(step, clockLeft));
        } else {
            // Sleeps until something is ready: posted work, a socket, a due timer.
            double wait = std::min(realLeft, Clock::isVirtual() ? realLeft : clockLeft);
            if (!turn) loop.runOnce(wait);
            else if (!turn(wait)) return false;
        }
    }
}

bool HeadlessHost::snapshot(const std::string& path) {
    for (auto& w : Application::shared().windows())
        if (!w->isHidden()) w->layoutIfNeeded();
    bool ok = renderer_.snapshot(path);
    if (ok) ++written_;
    return ok;
}

int HeadlessHost::runWritingSnapshots(const std::string& path, double interval) {
    QuitSignals signals;  // Ctrl-C ends the loop below
    auto& loop = RunLoop::main();
    uint64_t drawn = 0;
    double last = -1e9;
    while (!quit_ && !quitRequested()) {
        runAndLayOut(loop);
        // A quit asked for by the work just run (its wake-up read with that work) ends the
        // loop before it sleeps.
        if (quit_ || quitRequested()) break;
        const double now = steadyNow();
        if (View::displayGeneration() != drawn) {
            if (now - last >= interval) {
                snapshot(path);
                drawn = View::displayGeneration();
                last = now;
                continue;
            }
            loop.runOnce(last + interval - now);  // the next snapshot is owed then
        } else {
            loop.runOnce(-1);
        }
    }
    return 0;
}

}  // namespace kit::host
