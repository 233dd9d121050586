#pragma once
// The on-screen keyboard stand-in and the keyboard-avoidance component.
//
// Keyboard: comes up when a text input becomes first responder and goes down when none
// is left, posting the platform's keyboard notifications on the default centre
// (will-show and will-change-frame at once, did-show when its 0.25 s animation is over;
// will-hide, then did-hide) with their user info: the begin and end frames in screen
// points {"x","y","width","height"}, the animation duration and curve (7).
//
// No keyboard is drawn on this platform: people type on the machine's keyboard, in the
// window host as in a headless run. The keyboard's frame is therefore 0 points high at the
// foot of the screen, shown or not, and a screen that keeps clear of it moves nothing.
// Tests of that keeping clear switch on a phone's keyboard (setPhoneKeyboard): 258
// points high, 216 for the number pads, taking the foot of the screen while shown (it is
// not drawn either).
//
// KeyboardManager: the application-wide switch of the avoidance component, the classes
// of screens it is switched off in, the automatic toolbar flag and resign-on-touch-
// outside (a tap outside the field ends editing). It moves no view by itself; a screen
// that wants its view kept clear of the keyboard attaches a KeyboardAvoider to it.
//
// KeyboardReturnKeyHandler: a screen's return-key handler. It takes the screen's text
// fields in order of position (or of subviews), gives each the return key "next" and
// the last one lastTextFieldReturnKeyType ("done"), and makes the return key move to the
// next field or, on the last, end editing. The fields' own delegates keep hearing every
// call.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"

namespace kit {

class TapGestureRecognizer;
struct ContextAccess;

class Keyboard {
public:
    static constexpr double kAnimationDuration = 0.25;
    static constexpr int kAnimationCurve = 7;

    // The keyboard of the application context (kit::AppContext).
    static Keyboard& shared();

    // The keyboard follows the first-responder changes from the start of the process;
    // kept for callers that install it explicitly.
    void install();
    bool isVisible() const { return visible_; }
    // Screen coordinates of the keyboard while visible (below the screen otherwise): 0
    // high at the foot of the screen unless a phone's keyboard is on.
    Rect frame() const;
    // Height of a phone's keyboard for a kind of input (number pads are lower).
    static double heightFor(KeyboardType type);
    // Tests: the keyboard takes the foot of the screen as a phone's does (off in each new
    // application context). Changed while shown, it takes effect when it next shows.
    void setPhoneKeyboard(bool on) { phone_ = on; }
    bool isPhoneKeyboard() const { return phone_; }

    // Shows or hides as the first responder asks (posted notifications as above).
    void update();
    // Tests: down at once without notifications.
    void reset();

private:
    friend struct ContextAccess;
    Keyboard() = default;
    void show(KeyboardType type);
    void hide();
    void post(const char* name, const Rect& begin, const Rect& end);
    bool installed_ = false;
    bool visible_ = false;
    bool phone_ = false;
    double height_ = 0;
    bool hidePending_ = false;
};

class KeyboardManager {
public:
    // The application context's (kit::AppContext).
    static KeyboardManager& shared();

    bool enable = true;
    bool shouldResignOnTouchOutside = false;
    bool shouldToolbarUsesTextFieldTintColor = false;
    // The automatic toolbar (previous, next, done) above the keyboard.
    bool enableAutoToolbar = true;
    // Points kept between a field and the keyboard by a KeyboardAvoider.
    double keyboardDistanceFromTextField = 10;

    void disableInViewControllerClass(const std::string& className);
    void enableInViewControllerClass(const std::string& className);
    // Enabled, and not switched off for the controller's class.
    bool isEnabledFor(const ViewController* controller) const;
    // Enabled for the screen that shows the first responder.
    bool isEnabledForFirstResponder() const;
    // The toolbar shows while editing in a screen where the component is on.
    bool isToolbarShown() const;
    // Ends editing in the key window.
    void resignFirstResponder();

    // Tests: back to the defaults.
    void reset();

    // ---- for the keyboard ----
    void keyboardWillShow();
    void keyboardWillHide();

private:
    friend struct ContextAccess;
    KeyboardManager() = default;
    std::set<std::string> disabled_;
    std::shared_ptr<TapGestureRecognizer> outsideTap_;
    std::weak_ptr<View> tapHost_;
};

// Keeps `view` clear of the keyboard: when the keyboard will show over the first
// responder inside `view`, the view moves up (its transform) by the overlap, in an
// animation with the keyboard's duration and curve; when it will hide, it moves back.
// It does nothing while the manager is off for the view's screen. The avoider works
// while it lives (keep it in the screen).
class KeyboardAvoider : public Object {
public:
    std::string className() const override { return "KeyboardAvoider"; }
    static std::shared_ptr<KeyboardAvoider> attach(const ViewPtr& view);
    ~KeyboardAvoider() override;
    // How far the view is moved up now.
    double shift() const { return shift_; }

private:
    void onShow(const Rect& keyboardEnd, double duration, int curve);
    void onHide(double duration, int curve);
    void move(double shift, double duration, int curve);
    std::weak_ptr<View> view_;
    double shift_ = 0;
};

enum class ToolbarManageBehaviour { BySubviews = 0, ByTag = 1, ByPosition = 2 };

class KeyboardReturnKeyHandler : public Object, public TextFieldDelegate {
public:
    std::string className() const override { return "KeyboardReturnKeyHandler"; }
    // Takes the text fields of the controller's view (loading it when needed).
    static std::shared_ptr<KeyboardReturnKeyHandler> make(const ViewControllerPtr& controller,
                                                          ReturnKeyType last = ReturnKeyType::Done,
                                                          ToolbarManageBehaviour order = ToolbarManageBehaviour::ByPosition);
    ~KeyboardReturnKeyHandler() override;

    ReturnKeyType lastTextFieldReturnKeyType() const { return last_; }
    void setLastTextFieldReturnKeyType(ReturnKeyType type);
    ToolbarManageBehaviour toolbarManageBehaviour() const { return order_; }
    void setToolbarManageBehaviour(ToolbarManageBehaviour order);
    // Hears what the fields' delegates hear, for fields that had none.
    std::weak_ptr<TextFieldDelegate> delegate;

    // Takes the fields again (after the screen added or removed some).
    void updateFields();
    // The fields in their order.
    std::vector<TextFieldPtr> fields() const;

    bool textFieldShouldBeginEditing(TextField& field) override;
    void textFieldDidBeginEditing(TextField& field) override;
    bool textFieldShouldEndEditing(TextField& field) override;
    void textFieldDidEndEditing(TextField& field) override;
    bool shouldChangeCharactersInRange(TextField& field, TextRange range, const std::string& replacement) override;
    bool textFieldShouldClear(TextField& field) override;
    bool textFieldShouldReturn(TextField& field) override;

private:
    struct Entry {
        std::weak_ptr<TextField> field;
        std::weak_ptr<TextFieldDelegate> original;
        ReturnKeyType originalReturnKey = ReturnKeyType::Default;
    };
    std::shared_ptr<TextFieldDelegate> forwardTarget(const TextField& field) const;
    void restore();

    std::weak_ptr<ViewController> controller_;
    ReturnKeyType last_ = ReturnKeyType::Done;
    ToolbarManageBehaviour order_ = ToolbarManageBehaviour::ByPosition;
    std::vector<Entry> entries_;
};

}  // namespace kit
