// The script step "stretches": how long the main thread was held at a stretch, as a user
// meets it (a tap or a frame waits for the loop to turn). A probe thread posts a stamped
// task to the main loop every millisecond, one at a time, and the wait of each for its turn
// is a stretch of the main thread's work; nested loops (a script's waits) serve the stamps
// as the outer one does. The first step starts the probe; every step prints the longest
// stretch since the step before and how many passed 50 ms, and counts anew. A stretch the
// application noted meanwhile (noteStretch: a screen's first frame) is printed by its name:
// the wait of the first stamp to run after the note (posted before the stretch under way
// ended, it waited for the rest of it).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/host/ScriptRunner.h"

namespace kit::host {

namespace {

constexpr double kPeriod = 0.001;       // seconds between stamps
constexpr double kLongStretch = 0.050;  // what a user feels as a held screen

class StretchProbe {
public:
    ~StretchProbe() { stop(); }
    void contextWillEnd() { stop(); }

    // The stretches since the last call (the first starts the probe).
    std::string take() {
        std::lock_guard lock(state_->mutex);
        if (!probe_.joinable()) {
            probe_ = Thread("kit.stretches", [state = state_] { run(state); });
            state_->since = Clock::realNow();
            return "main-thread stretches: the probe runs";
        }
        char line[160];
        std::snprintf(line, sizeof line, "main-thread stretches in %.1f s: the longest %.1f ms, %d over 50 ms (%ld stamps)",
                      Clock::realNow() - state_->since, state_->longest * 1000, state_->over, state_->stamps);
        std::string out = line;
        if (!state_->noted.empty()) {
            std::snprintf(line, sizeof line, " %.1f ms", state_->notedWait * 1000);
            out += "; " + state_->noted + (state_->notedWait >= 0 ? line : " not ended");
        }
        state_->longest = 0;
        state_->over = 0;
        state_->stamps = 0;
        state_->noted.clear();
        state_->since = Clock::realNow();
        return out;
    }

    // The stretch under way now, reported by the next take() as `what` (the first note
    // since the last take counts). Main thread.
    void note(std::string what) {
        std::lock_guard lock(state_->mutex);
        if (!probe_.joinable() || !state_->noted.empty()) return;
        state_->noted = std::move(what);
        state_->notedWait = -1;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        bool stopping = false;
        bool outstanding = false;  // a stamp waits for its turn
        double posted = 0;
        double since = 0;
        double longest = 0;
        int over = 0;
        long stamps = 0;
        std::string noted;      // the name of a stretch noted since the last take
        double notedWait = -1;  // its length, once a stamp ran after the note
    };

    static void run(const std::shared_ptr<State>& state) {
        std::unique_lock lock(state->mutex);
        while (!state->stopping) {
            if (!state->outstanding) {
                state->outstanding = true;
                state->posted = Clock::realNow();
                RunLoop::main().post(
                    [state] {
                        std::lock_guard inner(state->mutex);
                        const double waited = Clock::realNow() - state->posted;
                        state->outstanding = false;
                        ++state->stamps;
                        state->longest = std::max(state->longest, waited);
                        if (waited > kLongStretch) ++state->over;
                        if (!state->noted.empty() && state->notedWait < 0) state->notedWait = waited;
                    },
                    RunLoop::Kind::Frame);
            }
            state->wake.wait_for(lock, std::chrono::duration<double>(kPeriod), [&] { return state->stopping; });
        }
    }

    void stop() {
        {
            std::lock_guard lock(state_->mutex);
            state_->stopping = true;
        }
        state_->wake.notify_all();
        probe_.join();
        // A stamp still posted finds the state: the main loop drops it with the context.
    }

    // Shared with the posted stamps, which the main loop may run after the probe ended.
    std::shared_ptr<State> state_ = std::make_shared<State>();
    Thread probe_;
};

const bool stretchesStepRegistered = [] {
    registerScriptStep({"stretches", "stretches",
                        "print the main thread's longest stretch of work since the last (the first starts the probe)",
                        0, 0, [](const std::vector<std::string>&) {
                            std::printf("%s\n", AppContext::current().get<StretchProbe>().take().c_str());
                            std::fflush(stdout);
                            return std::string();
                        }});
    return true;
}();

}  // namespace

void noteStretch(std::string what) {
    AppContext* context = AppContext::inForce();
    if (auto* probe = context ? context->find<StretchProbe>() : nullptr) probe->note(std::move(what));
}

}  // namespace kit::host
