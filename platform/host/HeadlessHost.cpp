#include "platform/host/HeadlessHost.h"

#include <algorithm>
#include <functional>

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

bool HeadlessHost::settle(double limitSeconds, double quietSeconds) {
    ClockWait clock;
    clock.alive = [] { return !quitRequested(); };
    return bool(settleMainLoop(limitSeconds, quietSeconds, clock));
}

ClockWait::Result settleMainLoop(double limitSeconds, double quietSeconds, const ClockWait& clock) {
    auto& loop = RunLoop::main();
    bool animating = false;
    ClockWait settling = clock;
    settling.drain = [&loop] { runAndLayOut(loop); };
    // Only time stands between now and quiet: on to the next timer, or by a frame while
    // animations run (they have no timers there).
    settling.step = [&] {
        double step = std::max(0.0, loop.nextWorkFireTime() - Clock::now());
        return animating ? std::min(step, DisplayLink::kFrameInterval) : step;
    };
    return settling.run(limitSeconds, [&] {
        animating = hasRunningAnimations() || Transition::inFlight() > 0 || ScrollView::anyMovingByItself();
        return !animating && loop.isQuiescent(quietSeconds);
    });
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
        const double now = Clock::realNow();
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
