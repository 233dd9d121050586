#pragma once
// Controls: views that track touches and send actions to targets for control events
// (touch-up-inside, value-changed, editing events ...). Targets are held weakly.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace kit {

namespace ControlEvent {
enum : unsigned {
    TouchDown = 1u << 0,
    TouchDownRepeat = 1u << 1,
    TouchDragInside = 1u << 2,
    TouchDragOutside = 1u << 3,
    TouchDragEnter = 1u << 4,
    TouchDragExit = 1u << 5,
    TouchUpInside = 1u << 6,
    TouchUpOutside = 1u << 7,
    TouchCancel = 1u << 8,
    ValueChanged = 1u << 12,
    EditingDidBegin = 1u << 16,
    EditingChanged = 1u << 17,
    EditingDidEnd = 1u << 18,
    EditingDidEndOnExit = 1u << 19,
    AllTouchEvents = 0xFFFu,
    AllEditingEvents = 0xF0000u,
    AllEvents = 0xFFFFFFFFu,
};
}
using ControlEvents = unsigned;

namespace ControlState {
enum : unsigned { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };
}
using ControlStates = unsigned;

enum class ContentHorizontalAlignment { Center, Left, Right, Fill };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class Control : public View {
public:
    using Action = std::function<void(Control& sender)>;

    std::string className() const override { return "Control"; }

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool on);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool on);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool on);
    ControlStates state() const;
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }
    ContentHorizontalAlignment contentHorizontalAlignment = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment contentVerticalAlignment = ContentVerticalAlignment::Center;

    // Runs `action` for `events` while `target` lives.
    void addTarget(const std::shared_ptr<Object>& target, Action action, ControlEvents events);
    // A member function of the target, with or without the sender.
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(), ControlEvents events) {
        std::weak_ptr<T> w = target;
        addTarget(std::static_pointer_cast<Object>(target), [w, method](Control&) {
            if (auto t = w.lock()) (t.get()->*method)();
        }, events);
    }
    template <class T, class S>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(S*), ControlEvents events) {
        std::weak_ptr<T> w = target;
        addTarget(std::static_pointer_cast<Object>(target), [w, method](Control& c) {
            if (auto t = w.lock()) (t.get()->*method)(dynamic_cast<S*>(&c));
        }, events);
    }
    template <class T, class S>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(const std::shared_ptr<S>&),
                   ControlEvents events) {
        std::weak_ptr<T> w = target;
        addTarget(std::static_pointer_cast<Object>(target), [w, method](Control& c) {
            if (auto t = w.lock()) (t.get()->*method)(c.self<S>());
        }, events);
    }
    // A closure with no target (capture weakly what it must not keep).
    void addAction(Action action, ControlEvents events);
    // Removes the actions of `target` (null: every action) for `events`.
    void removeTarget(const Object* target, ControlEvents events = ControlEvent::AllEvents);
    // Number of actions registered for any of `events` whose target still lives.
    size_t actionCount(ControlEvents events) const;

    // Runs the actions registered for any of `events`, in the order added.
    void sendActionsForControlEvents(ControlEvents events);

    // Tracking hooks (touch coordinates in this control).
    virtual bool beginTracking(const Touch& touch, const Event& event) { return true; }
    virtual bool continueTracking(const Touch& touch, const Event& event) { return true; }
    virtual void endTracking(const Touch& touch, const Event& event) {}
    virtual void cancelTracking(const Event& event) {}

    void touchesBegan(const Touches& touches, const Event& event) override;
    void touchesMoved(const Touches& touches, const Event& event) override;
    void touchesEnded(const Touches& touches, const Event& event) override;
    void touchesCancelled(const Touches& touches, const Event& event) override;

    // How far outside its bounds a tracked touch still counts as inside.
    static constexpr double kTouchSlop = 70;

protected:
    // State changed (enabled, selected, highlighted).
    virtual void stateDidChange() { setNeedsDisplay(); }
    bool insideWithSlop(Point p) const;

private:
    struct Entry {
        std::weak_ptr<Object> target;
        const Object* targetKey = nullptr;
        bool hasTarget = false;
        Action action;
        ControlEvents events = 0;
    };
    std::vector<Entry> actions_;
    bool enabled_ = true, selected_ = false, highlighted_ = false;
    bool tracking_ = false, touchInside_ = false;
    int trackedTouch_ = -1;
};

using ControlPtr = std::shared_ptr<Control>;

}  // namespace kit
