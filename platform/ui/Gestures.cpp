/*
 * Long press, pan, swipe and pinch recognisers, each turning tracked touches into state changes of
 * the base class. The handlers measure in window coordinates, and the pan converts to a view's
 * coordinates when its translation or velocity is asked for. Each handler calls the base version
 * to update the touch list; values that depend on the list before the change are read ahead of
 * that call. A gesture that misses its conditions sets Failed, which lets recognisers waiting on
 * it proceed.
 */
#include "platform/ui/Gestures.h"

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/ui/View.h"

namespace kit {

namespace {
double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A vector in window coordinates expressed in `view`'s coordinates.
Point vectorIn(const View* view, Point v) {
    if (!view) return v;
    // Converting both ends and subtracting cancels the view's position and keeps its scale and
    // rotation. In a view drawn at twice its size, a window vector of (10, 0) becomes (5, 0).
    Point a = view->convertPointFrom({0, 0}, nullptr);
    Point b = view->convertPointFrom(v, nullptr);
    return {b.x - a.x, b.y - a.y};
}

// The inverse of vectorIn: a vector in the view's coordinates expressed in the window's.
Point vectorFrom(const View* view, Point v) {
    if (!view) return v;
    Point a = view->convertPointTo({0, 0}, nullptr);
    Point b = view->convertPointTo(v, nullptr);
    return {b.x - a.x, b.y - a.y};
}
}  // namespace

// ---- long press ------------------------------------------------------------------------

std::shared_ptr<LongPressGestureRecognizer> LongPressGestureRecognizer::make(Action action) {
    auto g = std::make_shared<LongPressGestureRecognizer>();
    if (action) g->addAction(std::move(action));
    return g;
}

void LongPressGestureRecognizer::touchesBegan(const Touches& touches, const Event& e) {
    GestureRecognizer::touchesBegan(touches, e);
    int n = int(trackedTouches().size());
    if (state() != State::Possible) return;
    // An extra finger fails the press only before it has begun; the state check above lets a
    // running one go on.
    if (n > numberOfTouchesRequired) {
        cancelTimer();
        setState(State::Failed);
        return;
    }
    if (n == 1) start_ = locationInView(nullptr);
    // The press time counts from the moment the required number of fingers is down, and the timer
    // check keeps a second timer from starting.
    if (n == numberOfTouchesRequired && !timer_) {
        std::weak_ptr<LongPressGestureRecognizer> weak =
            std::static_pointer_cast<LongPressGestureRecognizer>(self<GestureRecognizer>());
        // The timer holds the recogniser weakly, so a pending press does not keep it alive.
        timer_ = RunLoop::main().schedule(Clock::now() + minimumPressDuration, [weak] {
            auto g = weak.lock();
            if (!g) return;
            g->timer_ = 0;
            // The press begins from the timer, without any touch event, so the state and the
            // fingers are checked again here.
            if (g->state() == State::Possible && !g->trackedTouches().empty()) g->setState(State::Began);
        });
    }
}

void LongPressGestureRecognizer::touchesMoved(const Touches& touches, const Event& e) {
    GestureRecognizer::touchesMoved(touches, e);
    if (state() == State::Possible) {
        // Drifting too far matters only before the press begins; afterwards each move is reported
        // as Changed, however far it goes.
        if (dist(locationInView(nullptr), start_) > allowableMovement) {
            cancelTimer();
            setState(State::Failed);
        }
    } else if (state() == State::Began || state() == State::Changed) {
        setState(State::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const Touches& touches, const Event& e) {
    GestureRecognizer::touchesEnded(touches, e);
    // The press lasts until the last finger lifts.
    if (!trackedTouches().empty()) return;
    cancelTimer();
    // Lifting before the time is up fails the press, which frees a tap that was waiting for it.
    if (state() == State::Began || state() == State::Changed) setState(State::Ended);
    else if (state() == State::Possible) setState(State::Failed);
}

void LongPressGestureRecognizer::cancelTimer() {
    if (timer_) {
        RunLoop::main().cancel(timer_);
        timer_ = 0;
    }
}

void LongPressGestureRecognizer::reset() {
    // Without this the old timer could begin a press in the next sequence.
    cancelTimer();
    GestureRecognizer::reset();
}

// ---- pan ---------------------------------------------------------------------------------

std::shared_ptr<PanGestureRecognizer> PanGestureRecognizer::make(Action action) {
    auto g = std::make_shared<PanGestureRecognizer>();
    if (action) g->addAction(std::move(action));
    return g;
}

Point PanGestureRecognizer::centroid() const {
    const auto& ts = trackedTouches();
    // With no finger left the last position stands, so the translation can still be read when the
    // pan ends.
    if (ts.empty()) return current_;
    Point c;
    for (auto& t : ts) {
        c.x += t->windowLocation.x;
        c.y += t->windowLocation.y;
    }
    return {c.x / double(ts.size()), c.y / double(ts.size())};
}

void PanGestureRecognizer::rebase(Point before) {
    // A finger came or went: keep the translation where it was.
    Point after = centroid();
    // Start and current position shift by the same amount. A finger gone from 0 to 10 has
    // translation 10; a second one landing at 30 moves the centroid to 20, start becomes 10, and
    // the translation is still 10.
    start_ = start_ + (after - before);
    current_ = after;
}

void PanGestureRecognizer::sample(double time) {
    // Samples older than 0.1 s are dropped while more than two remain, so the velocity reflects
    // the latest movement. With times 0, 0.05 and 0.12 the first one goes.
    samples_.emplace_back(time, current_);
    while (samples_.size() > 2 && time - samples_.front().first > 0.1) samples_.pop_front();
}

Point PanGestureRecognizer::translationInView(const View* view) const {
    return vectorIn(view, current_ - start_);
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    // Moves the start point rather than the finger, so later translations continue from the given
    // value. Setting zero after each report yields increments.
    start_ = current_ - vectorFrom(view, translation);
}

// The mean velocity over the kept samples: 40 points in 0.08 s is 500 points per second. Fewer
// than two samples, or samples without elapsed time, give zero.
Point PanGestureRecognizer::velocityInView(const View* view) const {
    if (samples_.size() < 2) return {};
    auto& a = samples_.front();
    auto& b = samples_.back();
    double dt = b.first - a.first;
    if (dt <= 0) return {};
    return vectorIn(view, {(b.second.x - a.second.x) / dt, (b.second.y - a.second.y) / dt});
}

void PanGestureRecognizer::touchesBegan(const Touches& touches, const Event& e) {
    bool first = trackedTouches().empty();
    // Read before the base adds the new touch, since rebase needs the centroid from before the
    // change.
    Point before = centroid();
    GestureRecognizer::touchesBegan(touches, e);
    if (first) {
        current_ = start_ = centroid();
        samples_.clear();
    } else {
        rebase(before);
    }
    sample(e.timestamp);
    // Too many fingers fail a pan that has not begun; a running one carries on with the new
    // centroid.
    if (int(trackedTouches().size()) > maximumNumberOfTouches && state() == State::Possible) setState(State::Failed);
}

void PanGestureRecognizer::touchesMoved(const Touches& touches, const Event& e) {
    GestureRecognizer::touchesMoved(touches, e);
    current_ = centroid();
    sample(e.timestamp);
    if (state() == State::Possible) {
        int n = int(trackedTouches().size());
        // With too few or too many fingers the pan waits instead of failing, so it can still begin
        // when the count fits.
        if (n < minimumNumberOfTouches || n > maximumNumberOfTouches) return;
        // The start point stays where it was, so the first reported translation includes the
        // distance needed to begin.
        if (dist(current_, start_) > kHysteresis) setState(State::Began);
    } else if (state() == State::Began || state() == State::Changed) {
        setState(State::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const Touches& touches, const Event& e) {
    Point before = centroid();
    for (auto& t : touches) {
        // The lifting finger's last position counts for the velocity.
        if (trackedTouches().size() == 1) current_ = t->windowLocation;
    }
    GestureRecognizer::touchesEnded(touches, e);
    // Taken before the state changes below, so the velocity read by an Ended action includes the
    // lift.
    sample(e.timestamp);
    if (!trackedTouches().empty()) {
        rebase(before);
        return;
    }
    if (state() == State::Began || state() == State::Changed) setState(State::Ended);
    else if (state() == State::Possible) setState(State::Failed);
}

void PanGestureRecognizer::reset() {
    samples_.clear();
    GestureRecognizer::reset();
}

// ---- swipe -------------------------------------------------------------------------------

std::shared_ptr<SwipeGestureRecognizer> SwipeGestureRecognizer::make(Action action, unsigned direction) {
    auto g = std::make_shared<SwipeGestureRecognizer>();
    g->direction = direction;
    if (action) g->addAction(std::move(action));
    return g;
}

void SwipeGestureRecognizer::touchesBegan(const Touches& touches, const Event& e) {
    bool first = trackedTouches().empty();
    GestureRecognizer::touchesBegan(touches, e);
    if (first) {
        start_ = locationInView(nullptr);
        startTime_ = e.timestamp;
        // Cleared at the first touch of a sequence and not in reset, so the recognised direction
        // stays readable after the gesture is over.
        recognized_ = 0;
    }
    if (int(trackedTouches().size()) > numberOfTouchesRequired && state() == State::Possible) setState(State::Failed);
}

bool SwipeGestureRecognizer::check(Point at, double time, bool final) {
    if (state() != State::Possible) return false;
    double dx = at.x - start_.x, dy = at.y - start_.y;
    double ax = std::fabs(dx), ay = std::fabs(dy);
    unsigned dir = 0;
    // The main axis must cover the minimum distance and the other at most half as much. For dx 80
    // and dy 30 the limit is 40, so it counts as horizontal; with dy 50 neither axis qualifies.
    if (ax >= kMinimumDistance && ay <= ax * 0.5) dir = dx > 0 ? SwipeDirection::Right : SwipeDirection::Left;
    else if (ay >= kMinimumDistance && ax <= ay * 0.5) dir = dy > 0 ? SwipeDirection::Down : SwipeDirection::Up;
    // Tested before the direction is used: a movement that took too long fails even if it went far
    // enough.
    if (time - startTime_ > kMaximumDuration) {
        setState(State::Failed);
        return false;
    }
    if (dir) {
        // `direction` is a mask, so one recogniser can accept several directions. On the final
        // check the lifted finger is no longer tracked and is added back to the count.
        if ((direction & dir) && int(trackedTouches().size() + (final ? 1 : 0)) >= numberOfTouchesRequired) {
            recognized_ = dir;
            setState(State::Ended);
            return true;
        }
        // A clear swipe in a direction not asked for fails at once, without waiting for the lift.
        setState(State::Failed);
        return false;
    }
    if (final) setState(State::Failed);
    return false;
}

void SwipeGestureRecognizer::touchesMoved(const Touches& touches, const Event& e) {
    GestureRecognizer::touchesMoved(touches, e);
    check(locationInView(nullptr), e.timestamp, false);
}

void SwipeGestureRecognizer::touchesEnded(const Touches& touches, const Event& e) {
    // The position and the count are read before the base drops the lifting touches. The final
    // check runs when no other finger remains down.
    Point at = locationInView(nullptr);
    bool last = trackedTouches().size() <= touches.size();
    if (!touches.empty() && trackedTouches().size() == 1) at = touches.front()->windowLocation;
    GestureRecognizer::touchesEnded(touches, e);
    if (last) check(at, e.timestamp, true);
}

void SwipeGestureRecognizer::reset() {
    GestureRecognizer::reset();
}

// ---- pinch -------------------------------------------------------------------------------

std::shared_ptr<PinchGestureRecognizer> PinchGestureRecognizer::make(Action action) {
    auto g = std::make_shared<PinchGestureRecognizer>();
    if (action) g->addAction(std::move(action));
    return g;
}

double PinchGestureRecognizer::distance() const {
    const auto& ts = trackedTouches();
    // Zero stands for no distance yet; a third finger is ignored, as the first two tracked touches
    // are measured.
    if (ts.size() < 2) return 0;
    return dist(ts[0]->windowLocation, ts[1]->windowLocation);
}

// Restarts the measurement from the present finger distance. Fingers starting 100 apart and now
// 200 give scale 2; after setScale(1), spreading them to 300 gives 1 * 300 / 200 = 1.5.
void PinchGestureRecognizer::setScale(double s) {
    base_ = s;
    scale_ = s;
    double d = distance();
    if (d > 0) startDistance_ = d;
}

void PinchGestureRecognizer::touchesBegan(const Touches& touches, const Event& e) {
    GestureRecognizer::touchesBegan(touches, e);
    // The measurement starts when the second finger lands, and again if a finger lifts and returns
    // before the pinch has begun.
    if (trackedTouches().size() == 2 && state() == State::Possible) {
        startDistance_ = distance();
        base_ = scale_ = 1;
        velocity_ = 0;
        lastTime_ = e.timestamp;
    }
}

void PinchGestureRecognizer::touchesMoved(const Touches& touches, const Event& e) {
    GestureRecognizer::touchesMoved(touches, e);
    // Two fingers that landed on the same point have no start distance to divide by.
    if (trackedTouches().size() < 2 || startDistance_ <= 0) return;
    double d = distance();
    double next = base_ * d / startDistance_;
    double dt = e.timestamp - lastTime_;
    // Scale change per second; an event with the same timestamp keeps the previous value.
    if (dt > 0) velocity_ = (next - scale_) / dt;
    lastTime_ = e.timestamp;
    if (state() == State::Possible) {
        // Small changes of distance leave the scale alone. Once past the threshold the scale takes
        // in the whole change since the start.
        if (std::fabs(d - startDistance_) <= kHysteresis) return;
        scale_ = next;
        setState(State::Began);
    } else if (state() == State::Began || state() == State::Changed) {
        scale_ = next;
        setState(State::Changed);
    }
}

void PinchGestureRecognizer::touchesEnded(const Touches& touches, const Event& e) {
    GestureRecognizer::touchesEnded(touches, e);
    if (state() == State::Began || state() == State::Changed) {
        // A pinch ends as soon as one of two fingers lifts, while one that has not begun fails
        // only when none is left.
        if (trackedTouches().size() < 2) setState(State::Ended);
    } else if (state() == State::Possible && trackedTouches().empty()) {
        setState(State::Failed);
    }
}

void PinchGestureRecognizer::reset() {
    // A start distance of zero makes touchesMoved ignore movement until two fingers are down
    // again.
    startDistance_ = 0;
    base_ = scale_ = 1;
    velocity_ = 0;
    GestureRecognizer::reset();
}

}  // namespace kit
