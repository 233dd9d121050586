/*
 * Turns raw touches into control events and runs the actions registered for them. touchesBegan
 * adopts one touch by its id, and the later phases ignore other touches until that one ends or is
 * cancelled. Subclasses take part through the tracking hooks, which run before the event of the
 * same phase is sent. Actions and hooks may drop the last outside reference to the control, so the
 * touch methods hold a strong one while they run.
 */
#include "platform/ui/Control.h"

#include <algorithm>

namespace kit {

void Control::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // Cleared directly rather than through setHighlighted, so both changes share one
    // stateDidChange call.
    if (!on) highlighted_ = false;
    stateDidChange();
}

void Control::setSelected(bool on) {
    if (selected_ == on) return;
    selected_ = on;
    stateDidChange();
}

void Control::setHighlighted(bool on) {
    if (highlighted_ == on) return;
    highlighted_ = on;
    stateDidChange();
}

ControlStates Control::state() const {
    // Flags combine: a highlighted, selected control gives 1 | 4 = 5, and Normal is simply no
    // bits.
    ControlStates s = ControlState::Normal;
    if (highlighted_) s |= ControlState::Highlighted;
    if (!enabled_) s |= ControlState::Disabled;
    if (selected_) s |= ControlState::Selected;
    return s;
}

void Control::addTarget(const std::shared_ptr<Object>& target, Action action, ControlEvents events) {
    if (!action || events == 0) return;
    // The raw pointer is kept only for comparison in removeTarget. hasTarget tells a target that
    // has died from one that was never given.
    actions_.push_back({target, target.get(), target != nullptr, std::move(action), events});
}

void Control::addAction(Action action, ControlEvents events) {
    if (!action || events == 0) return;
    actions_.push_back({{}, nullptr, false, std::move(action), events});
}

void Control::removeTarget(const Object* target, ControlEvents events) {
    // Only the given bits are cleared: an entry for TouchDown | TouchUpInside, removed for
    // TouchDown, still answers TouchUpInside. It is erased once no bits remain.
    for (auto& e : actions_)
        if (!target || e.targetKey == target) e.events &= ~events;
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](const Entry& e) { return e.events == 0; }),
                   actions_.end());
}

size_t Control::actionCount(ControlEvents events) const {
    return static_cast<size_t>(std::count_if(actions_.begin(), actions_.end(), [&](const Entry& e) {
        return (e.events & events) && !(e.hasTarget && e.target.expired());
    }));
}

void Control::sendActionsForControlEvents(ControlEvents events) {
    auto keep = self<Control>();
    auto list = actions_;  // actions may add or remove actions
    for (auto& e : list) {
        if (!(e.events & events)) continue;
        if (e.hasTarget && e.target.expired()) continue;
        e.action(*this);
    }
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(),
                                  [](const Entry& e) { return e.hasTarget && e.target.expired(); }),
                   actions_.end());
}

bool Control::insideWithSlop(Point p) const {
    // A negative inset enlarges the rectangle: a control spanning x 0 to 100 reaches from -70 to
    // 170.
    return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
}

void Control::touchesBegan(const Touches& touches, const Event& event) {
    if (!enabled_ || touches.empty() || tracking_) return;
    auto keep = self<Control>();
    const Touch& t = *touches.front();
    trackedTouch_ = t.id;
    tracking_ = beginTracking(t, event);
    touchInside_ = true;
    setHighlighted(true);
    sendActionsForControlEvents(t.tapCount > 1 ? (ControlEvent::TouchDown | ControlEvent::TouchDownRepeat)
                                               : ControlEvent::TouchDown);
    if (!tracking_) trackedTouch_ = t.id;  // still follow it for touch-up events
}

void Control::touchesMoved(const Touches& touches, const Event& event) {
    if (trackedTouch_ < 0) return;
    auto keep = self<Control>();
    for (auto& tp : touches) {
        if (tp->id != trackedTouch_) continue;
        bool inside = insideWithSlop(tp->locationIn(this));
        // The old value is needed to detect a crossing; Enter or Exit is then sent before the
        // regular Inside or Outside drag event.
        bool was = touchInside_;
        touchInside_ = inside;
        setHighlighted(inside);
        if (tracking_) tracking_ = continueTracking(*tp, event);
        if (was && !inside) sendActionsForControlEvents(ControlEvent::TouchDragExit);
        else if (!was && inside) sendActionsForControlEvents(ControlEvent::TouchDragEnter);
        sendActionsForControlEvents(inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside);
    }
}

void Control::touchesEnded(const Touches& touches, const Event& event) {
    if (trackedTouch_ < 0) return;
    auto keep = self<Control>();
    for (auto& tp : touches) {
        if (tp->id != trackedTouch_) continue;
        bool inside = insideWithSlop(tp->locationIn(this));
        // Reset before hooks and actions run, so a cancel raised from inside them finds no tracked
        // touch and returns.
        trackedTouch_ = -1;
        if (tracking_) endTracking(*tp, event);
        tracking_ = false;
        touchInside_ = inside;
        setHighlighted(false);
        // A control disabled during the touch still finishes tracking but sends no touch-up event.
        if (enabled_) sendActionsForControlEvents(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
        touchInside_ = false;
    }
}

void Control::touchesCancelled(const Touches& touches, const Event& event) {
    if (trackedTouch_ < 0) return;
    auto keep = self<Control>();
    trackedTouch_ = -1;
    if (tracking_) cancelTracking(event);
    tracking_ = false;
    touchInside_ = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEvent::TouchCancel);
}

}  // namespace kit
