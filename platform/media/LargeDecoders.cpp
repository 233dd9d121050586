#include "platform/media/LargeDecoders.h"

#include <malloc.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaLimits.h"

namespace kit::media {

namespace {
// What waits, of an application context: its waiting are dropped as it ends, and the bound
// set for its tests goes with it.
struct TurnsOfContext {
    uint64_t serial = 0;
    double bound = kTurnBoundSeconds;
    void contextWillEnd();
};
}  // namespace

namespace detail {

class LargeDecoderOwner {
public:
    static LargeDecoderOwner& shared() {
        static auto* owner = new LargeDecoderOwner;  // a turn may end as the process ends
        return *owner;
    }

    LargeDecoderTurn take() {
        uint64_t epoch;
        bool first;
        {
            std::lock_guard lock(mutex_);
            first = turns_++ == 0;
            epoch = epoch_;
        }
        if (first) willOpen();
        return LargeDecoderTurn(epoch);
    }

    void end(uint64_t epoch) {
        bool go;
        {
            std::lock_guard lock(mutex_);
            if (epoch != epoch_) return;  // given up on: nobody waits for it any more
            --turns_;
            go = turns_ == 0 && !waiting_.empty();
        }
        // What waits goes on the main thread, in its turn of the loop.
        if (go) dispatch::main().async([] { shared().pump(); });
    }

    void wait(std::function<void(LargeDecoderTurn)> then) {
        TurnsOfContext& context = AppContext::current().get<TurnsOfContext>();
        context.serial = AppContext::current().serial();
        uint64_t epoch = 0;
        bool now;
        std::deque<Waiter> dropped;
        {
            std::lock_guard lock(mutex_);
            dropOtherContexts(context.serial, dropped);
            now = turns_ == 0 && waiting_.empty();
            if (now) {
                ++turns_;
                epoch = epoch_;
            } else {
                waiting_.push_back({context.serial, ++nextId_, std::move(then)});
            }
        }
        if (!now) return pump();
        willOpen();
        then(LargeDecoderTurn(epoch));
    }

    // Main thread: the first waiting gets its turn once none is held, the next once that
    // one has ended, and so on; else the first waiting's bound runs.
    void pump() {
        for (;;) {
            AppContext* context = AppContext::inForce();
            Waiter first;
            uint64_t epoch = 0, waitingId = 0;
            std::deque<Waiter> dropped;
            {
                std::lock_guard lock(mutex_);
                dropOtherContexts(context ? context->serial() : 0, dropped);
                if (!waiting_.empty() && turns_ == 0) {
                    first = std::move(waiting_.front());
                    waiting_.pop_front();
                    ++turns_;
                    epoch = epoch_;
                } else if (!waiting_.empty()) {
                    waitingId = waiting_.front().id;
                }
            }
            if (!first.then) {
                if (waitingId) armBound(waitingId);
                else cancelBound();
                return;
            }
            cancelBound();
            willOpen();
            first.then(LargeDecoderTurn(epoch));
        }
    }

    void dropWaitingOf(uint64_t serial) {
        std::deque<Waiter> dropped;  // destroyed unlocked: they may hold turns or screens
        {
            std::lock_guard lock(mutex_);
            for (auto it = waiting_.begin(); it != waiting_.end();) {
                if (it->serial == serial) {
                    dropped.push_back(std::move(*it));
                    it = waiting_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // The context's loop drops its timers as it ends.
        bound_ = 0;
        boundFor_ = 0;
    }

    void countDecoder(int change) {
        std::lock_guard lock(mutex_);
        open_ += change;
        peak_ = std::max(peak_, open_);
    }
    LargeDecoderCount decoders() {
        std::lock_guard lock(mutex_);
        return {open_, peak_};
    }
    void resetPeak() {
        std::lock_guard lock(mutex_);
        peak_ = open_;
    }
    int turnsHeld() {
        std::lock_guard lock(mutex_);
        return turns_;
    }
    int turnsWaiting() {
        std::lock_guard lock(mutex_);
        return int(waiting_.size());
    }

private:
    struct Waiter {
        uint64_t serial = 0;  // of the context that asked
        uint64_t id = 0;
        std::function<void(LargeDecoderTurn)> then;
    };

    // A turn is taken while none was held: the caches give back what is not on screen (on
    // the main thread, before what has the turn opens when it is taken there), and what
    // they let go goes back to the system off the main thread (the C library keeps freed
    // memory for later use).
    static void willOpen() {
        auto tell = [] {
            AppContext* context = AppContext::inForce();
            if (!context || context->isEnding()) return;
            NotificationCenter::defaultCenter().post(kLargeDecoderWillOpenNotification);
            dispatch::global().async([] { malloc_trim(0); });
        };
        if (dispatch::isMainThread()) tell();
        else dispatch::main().async(tell);
    }

    // What waits of a context no longer in force goes into `dropped`, which the caller
    // destroys once it no longer holds mutex_ (the caller holds it now).
    void dropOtherContexts(uint64_t serial, std::deque<Waiter>& dropped) {
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (it->serial != serial) {
                dropped.push_back(std::move(*it));
                it = waiting_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Main thread: the first waiting (`id`) waits so long for the turns held now.
    void armBound(uint64_t id) {
        if (boundFor_ == id && bound_) return;
        cancelBound();
        boundFor_ = id;
        const double seconds = AppContext::current().get<TurnsOfContext>().bound;
        bound_ = RunLoop::main().scheduleRealTime(seconds, [this, id, seconds] { boundPassed(id, seconds); });
    }
    void cancelBound() {
        if (bound_) RunLoop::main().cancel(bound_);
        bound_ = 0;
        boundFor_ = 0;
    }
    void boundPassed(uint64_t id, double seconds) {
        bound_ = 0;
        boundFor_ = 0;
        int given = 0;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.empty() || waiting_.front().id != id) return;
            // The turns held now are waited for by nobody from now on; they end unseen.
            given = turns_;
            turns_ = 0;
            ++epoch_;
        }
        log::format("media: %d large video decoder turn(s) held after %.0f s of waiting: what waits opens beside them",
                    given, seconds);
        pump();
    }

    std::mutex mutex_;
    int turns_ = 0;
    uint64_t epoch_ = 1;
    std::deque<Waiter> waiting_;
    uint64_t nextId_ = 0;
    int open_ = 0, peak_ = 0;
    // Main thread.
    RunLoop::TimerId bound_ = 0;
    uint64_t boundFor_ = 0;  // the waiting whose bound it is
};

void countLargeDecoder(int change) { LargeDecoderOwner::shared().countDecoder(change); }

bool mayOpenLargeDecoder(const Asset& asset) {
    switch (asset.status()) {
        case Asset::Status::Loaded: break;
        case Asset::Status::Failed: return false;  // nothing opens
        default: return true;                      // not known yet
    }
    for (const auto& track : asset.tracksWithMediaType(MediaType::Video))
        if (isLargeVideo(int(track.naturalSize.width), int(track.naturalSize.height))) return true;
    return false;
}

}  // namespace detail

namespace {
void TurnsOfContext::contextWillEnd() {
    if (serial) detail::LargeDecoderOwner::shared().dropWaitingOf(serial);
}
}  // namespace

LargeDecoderTurn::LargeDecoderTurn(LargeDecoderTurn&& other) noexcept
    : held_(std::exchange(other.held_, false)), epoch_(other.epoch_) {}

LargeDecoderTurn& LargeDecoderTurn::operator=(LargeDecoderTurn&& other) noexcept {
    if (this != &other) {
        end();
        held_ = std::exchange(other.held_, false);
        epoch_ = other.epoch_;
    }
    return *this;
}

LargeDecoderTurn::~LargeDecoderTurn() { end(); }

void LargeDecoderTurn::end() {
    if (!std::exchange(held_, false)) return;
    detail::LargeDecoderOwner::shared().end(epoch_);
}

void LargeDecoderTurn::wait(std::function<void(LargeDecoderTurn)> then) {
    detail::LargeDecoderOwner::shared().wait(std::move(then));
}

LargeDecoderTurn LargeDecoderTurn::atOnce() { return detail::LargeDecoderOwner::shared().take(); }

LargeDecoderCount largeVideoDecoders() { return detail::LargeDecoderOwner::shared().decoders(); }
int largeDecoderTurnsHeld() { return detail::LargeDecoderOwner::shared().turnsHeld(); }
int largeDecoderTurnsWaiting() { return detail::LargeDecoderOwner::shared().turnsWaiting(); }
void resetLargeVideoDecoderPeakForTesting() { detail::LargeDecoderOwner::shared().resetPeak(); }

void setTurnBoundForTesting(double seconds) {
    AppContext::current().get<TurnsOfContext>().bound = seconds > 0 ? seconds : kTurnBoundSeconds;
}

}  // namespace kit::media
