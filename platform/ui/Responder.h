#pragma once
// Responders: views and view controllers. Touches travel up the responder chain (view,
// its controller when it is the controller's root view, superview ... window); one
// responder at a time is the first responder (the text input that has the keyboard).

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/ui/Geometry.h"

namespace kit {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

struct Touch {
    int id = 0;
    TouchPhase phase = TouchPhase::Began;
    Point windowLocation;
    Point previousWindowLocation;
    int tapCount = 1;
    double timestamp = 0;
    std::weak_ptr<View> view;      // the view hit when the touch began
    std::weak_ptr<Window> window;

    // The location in `view`'s coordinates (window coordinates when null).
    Point locationIn(const View* view) const;
    Point previousLocationIn(const View* view) const;
};

using TouchPtr = std::shared_ptr<Touch>;
using Touches = std::vector<TouchPtr>;

struct Event {
    double timestamp = 0;
    Touches allTouches;
};

class Responder : public Object {
public:
    std::string className() const override { return "Responder"; }

    virtual Responder* nextResponder() const { return nullptr; }

    // The default forwards to the next responder.
    virtual void touchesBegan(const Touches& touches, const Event& event);
    virtual void touchesMoved(const Touches& touches, const Event& event);
    virtual void touchesEnded(const Touches& touches, const Event& event);
    virtual void touchesCancelled(const Touches& touches, const Event& event);

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Makes this the first responder (resigning the current one first); false when it
    // cannot become one or the current one refuses to resign.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // Resigns even when canResignFirstResponder() says no (endEditing with force).
    void forceResignFirstResponder();

    static std::shared_ptr<Responder> currentFirstResponder();
    // Called after the first responder changed (the keyboard stand-in listens).
    static void setFirstResponderChangeHook(std::function<void()> hook);

    // ---- nib loading ----
    // Binds the outlet `name` to `object`; false when this class has no such outlet.
    // Override with kit::bindOutlet for each outlet, then call the base.
    virtual bool setOutlet(std::string_view name, const std::shared_ptr<Object>& object) { return false; }
    // The action method called `name` (e.g. "clickLeftButton:"), or an empty function.
    virtual std::function<void(Object& sender)> actionNamed(std::string_view name) { return {}; }
    // Called on every view of a nib (and the owner's outlets) after the nib was built and
    // its outlets bound.
    virtual void awakeFromNib() {}

protected:
    // Hooks around the change, for text inputs.
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
};

}  // namespace kit
