/*
 * The state machine shared by the gesture kinds, and the tap recogniser built on it. Touch
 * handlers keep the list of followed touches, and a subclass judges them and calls setState.
 * Leaving Possible for Began or Ended passes the enabled flag, the delegate and the failure
 * requirements; an unmet requirement parks the change until dependencyChanged resumes it. A
 * recognised gesture fails its peers unless sharing is agreed, then reports to its targets.
 * Terminal states wake the dependents and post a return to Possible. Subclass overrides call the
 * base handler first, since they read the touch list it updates.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/ui/View.h"

namespace kit {

// The false flag marks an action without an owner; an empty weak pointer alone would look like an
// owner that has gone.
void GestureRecognizer::addAction(Action action) { targets_.push_back({{}, false, std::move(action)}); }

void GestureRecognizer::addTarget(const std::shared_ptr<Object>& target, Action action) {
    targets_.push_back({target, true, std::move(action)});
}

// A running gesture is cancelled, which its targets hear about; one still judging touches fails
// silently. An idle recogniser stays Possible.
void GestureRecognizer::setEnabled(bool on) {
    enabled_ = on;
    if (!on) {
        if (state_ == State::Began || state_ == State::Changed) setState(State::Cancelled);
        else if (state_ == State::Possible && !touches_.empty()) setState(State::Failed);
    }
}

// Linked both ways with weak pointers: this side checks the requirement, the other side wakes this
// one when it finishes. Requiring itself is ignored, as it would wait on its own failure.
void GestureRecognizer::requireToFail(const std::shared_ptr<GestureRecognizer>& other) {
    if (!other || other.get() == this) return;
    requiresFailureOf_.push_back(other);
    other->dependents_.push_back(weakSelf<GestureRecognizer>());
}

Point GestureRecognizer::locationInView(const View* v) const {
    Point p = lastLocation_;
    // Touches at (0, 0) and (10, 20) give (5, 10). Once the last finger is up the stored location
    // answers, so an Ended action can still ask where it happened.
    if (!touches_.empty()) {
        p = {0, 0};
        for (auto& t : touches_) {
            p.x += t->windowLocation.x;
            p.y += t->windowLocation.y;
        }
        p.x /= static_cast<double>(touches_.size());
        p.y /= static_cast<double>(touches_.size());
    }
    return v ? v->convertPointFrom(p, nullptr) : p;
}

void GestureRecognizer::touchesBegan(const Touches& touches, const Event&) {
    for (auto& t : touches) {
        if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
        lastLocation_ = t->windowLocation;
    }
}

void GestureRecognizer::touchesMoved(const Touches& touches, const Event&) {
    // The centroid reads positions through the tracked touches, so just the fallback location
    // needs updating.
    if (!touches.empty()) lastLocation_ = touches.back()->windowLocation;
}

void GestureRecognizer::touchesEnded(const Touches& touches, const Event&) {
    for (auto& t : touches) {
        lastLocation_ = t->windowLocation;
        touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
    }
}

void GestureRecognizer::touchesCancelled(const Touches& touches, const Event& e) {
    touchesEnded(touches, e);
    if (state_ == State::Began || state_ == State::Changed) setState(State::Cancelled);
    else if (state_ == State::Possible) setState(State::Failed);
}

// Writes the state directly: no target is called and no dependent is woken. A change still waiting
// on a requirement is dropped.
void GestureRecognizer::reset() {
    state_ = State::Possible;
    pending_ = false;
    touches_.clear();
}

bool GestureRecognizer::canRecognizeNow() {
    for (auto& w : requiresFailureOf_) {
        auto r = w.lock();
        if (!r) continue;
        if (r->state_ == State::Possible && !r->view()) continue;  // detached: never recognises
        // A requirement still undecided blocks, and so does one that ended or was cancelled;
        // Failed is what releases this recogniser.
        if (r->state_ != State::Failed) return false;
    }
    return true;
}

void GestureRecognizer::setState(State s) {
    // Repeating a state does nothing, except Changed, which reports each movement.
    if (s == state_ && s != State::Changed) return;
    auto keep = self<GestureRecognizer>();
    if ((s == State::Began || s == State::Ended) && state_ == State::Possible) {
        if (!enabled_) {
            state_ = State::Failed;
            dependencyChanged();
            return;
        }
        // A refusal is a failure like any other, so recognisers waiting on this one are told.
        if (auto d = delegate.lock(); d && !d->gestureRecognizerShouldBegin(*this)) {
            state_ = State::Failed;
            for (auto& w : dependents_)
                if (auto g = w.lock()) g->dependencyChanged();
            return;
        }
        for (auto& w : requiresFailureOf_) {
            auto r = w.lock();
            // The required recogniser has already recognised, so there is no failure left to wait
            // for in this sequence.
            if (r && r->isActive()) {
                state_ = State::Failed;
                for (auto& dw : dependents_)
                    if (auto g = dw.lock()) g->dependencyChanged();
                return;
            }
        }
        if (!canRecognizeNow()) {
            // The state stays Possible while parked; pendingState_ remembers whether Began or
            // Ended was wanted.
            pending_ = true;
            pendingState_ = s;
            return;
        }
    }
    pending_ = false;
    state_ = s;
    if (s == State::Began || s == State::Ended) {
        // Recognised: the others of the touch sequence fail, unless both agree to share.
        for (auto& w : peers_) {
            auto p = w.lock();
            if (!p || p.get() == this || p->state_ != State::Possible) continue;
            // Either delegate can agree to share; the peer's is asked when this one's has not
            // agreed.
            bool share = false;
            if (auto d = delegate.lock()) share = d->gestureRecognizerShouldRecognizeSimultaneously(*this, *p);
            if (!share)
                if (auto d = p->delegate.lock()) share = d->gestureRecognizerShouldRecognizeSimultaneously(*p, *this);
            // Sharing does not override a failure requirement: a single tap that requires the
            // double tap to fail must fail once the double tap recognises.
            bool waitsForMe = std::any_of(p->requiresFailureOf_.begin(), p->requiresFailureOf_.end(),
                                          [&](const std::weak_ptr<GestureRecognizer>& r) { return r.lock() == keep; });
            if (!share || waitsForMe) p->setState(State::Failed);
        }
    }
    // Failed is not reported, so targets hear nothing of a gesture that never began.
    if (s != State::Failed && s != State::Possible) report();
    if (isTerminal()) {
        for (auto& w : dependents_)
            if (auto g = w.lock()) g->dependencyChanged();
        // Back to Possible on a later turn (the window also resets at the end of a sequence).
        std::weak_ptr<GestureRecognizer> w = keep;
        RunLoop::main().post([w] {
            // Checked again when it runs: by then the recogniser may have been reset already or be
            // following new touches.
            if (auto g = w.lock(); g && g->isTerminal() && g->touches_.empty()) g->reset();
        });
    }
}

void GestureRecognizer::dependencyChanged() {
    if (!pending_) return;
    for (auto& w : requiresFailureOf_) {
        auto r = w.lock();
        if (r && r->isActive()) {
            pending_ = false;
            state_ = State::Failed;
            for (auto& dw : dependents_)
                if (auto g = dw.lock()) g->dependencyChanged();
            return;
        }
    }
    if (!canRecognizeNow()) return;
    pending_ = false;
    State s = pendingState_;
    // Requirements met: recognise now (the delegate was asked already).
    state_ = State::Possible;
    // The requirements were just checked; setting them aside lets setState go through without
    // parking again. They are put back because they hold for later sequences too.
    auto saved = std::move(requiresFailureOf_);
    requiresFailureOf_.clear();
    setState(s);
    requiresFailureOf_ = std::move(saved);
}

void GestureRecognizer::report() {
    auto keep = self<GestureRecognizer>();
    // Iterates over a copy, since an action may add or remove targets; `keep` holds the recogniser
    // alive if an action drops the last reference to it.
    auto targets = targets_;
    for (auto& t : targets) {
        if (t.hasTarget && t.target.expired()) continue;
        if (t.action) t.action(*this);
    }
}

void GestureRecognizer::setView(View* v) {
    if (!v) {
        view_.reset();
        return;
    }
    view_ = v->weakSelf<View>();
}

// ---- tap ---------------------------------------------------------------------------

std::shared_ptr<TapGestureRecognizer> TapGestureRecognizer::make(Action action, int taps) {
    auto g = std::make_shared<TapGestureRecognizer>();
    g->numberOfTapsRequired = taps;
    if (action) g->addAction(std::move(action));
    return g;
}

void TapGestureRecognizer::touchesBegan(const Touches& touches, const Event& e) {
    GestureRecognizer::touchesBegan(touches, e);
    // The next tap came in time, so the wait between taps is over.
    if (timeout_) {
        RunLoop::main().cancel(timeout_);
        timeout_ = 0;
    }
    if (static_cast<int>(trackedTouches().size()) > numberOfTouchesRequired) {
        setState(State::Failed);
        return;
    }
    // Taken on the first tap only; movement during later taps is measured from the same point.
    if (taps_ == 0 && !touches.empty()) start_ = touches.front()->windowLocation;
}

void TapGestureRecognizer::touchesMoved(const Touches& touches, const Event& e) {
    GestureRecognizer::touchesMoved(touches, e);
    for (auto& t : touches) {
        double dx = t->windowLocation.x - start_.x, dy = t->windowLocation.y - start_.y;
        // A move of 6 and 8 is exactly 10 and still passes; 6 and 9 is about 10.8 and fails.
        if (std::sqrt(dx * dx + dy * dy) > kMaxMovement) {
            if (state() == State::Possible) setState(State::Failed);
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const Touches& touches, const Event& e) {
    GestureRecognizer::touchesEnded(touches, e);
    // Counts when the last finger lifts, so a two-finger tap is one tap.
    if (state() != State::Possible || !trackedTouches().empty()) return;
    ++taps_;
    // For a double tap the first lift gives 1 of 2 and starts the timeout; the second recognises.
    if (taps_ >= numberOfTapsRequired) setState(State::Ended);
    else armTimeout();
}

void TapGestureRecognizer::armTimeout() {
    std::weak_ptr<TapGestureRecognizer> w = std::static_pointer_cast<TapGestureRecognizer>(self<GestureRecognizer>());
    timeout_ = RunLoop::main().schedule(Clock::now() + kMaxTapInterval, [w] {
        auto g = w.lock();
        if (!g) return;
        // The timer has fired, so its id is cleared before reset could cancel it.
        g->timeout_ = 0;
        if (g->state() == State::Possible) {
            // Failing first wakes the recognisers waiting for this one while the state still reads
            // Failed; the reset then clears the tap count at once.
            g->setState(State::Failed);
            g->reset();
        }
    });
}

void TapGestureRecognizer::reset() {
    // A timer left running would fail the next sequence.
    if (timeout_) {
        RunLoop::main().cancel(timeout_);
        timeout_ = 0;
    }
    taps_ = 0;
    GestureRecognizer::reset();
}

}  // namespace kit
