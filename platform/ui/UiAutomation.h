#pragma once
// Working a window's screens as a user would, without a person: the UI test driver
// (tests/support/UiDriver) and the developer scripts of the application binary
// (platform/host/ScriptRunner) both go through this one class.
//
// The automation is a finger and an eye: it finds, reads and taps only what a person
// could see. A view counts as on screen when its window is shown (one the hosts draw and
// present), neither it nor an ancestor is hidden or transparent, some part of it lies
// inside the window and every clipping ancestor, and no window drawn above it takes that
// place. Taps are real touches (down and up) that go, as a finger's, to the top-most
// window at the point and through its hit testing, so a covered or non-interactive view
// cannot be tapped; whyNotTappable() says why a view cannot be. After each action the
// automation settles the UI: it runs the main loop until idle and lets UI transitions
// (push, pop, present, dismiss, popups) finish by letting time pass as far as the last of
// them. How time passes is the caller's: the virtual clock advanced in tests, the real
// loop run headless, or the window host stepped so that a person sees the frames.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace kit {

class UiAutomation {
public:
    // Runs the main loop for `seconds` of kit::Clock time, timers firing on the way.
    using PassTime = std::function<void(double seconds)>;

    // `window` is the one worked while no other shown window lies above it (the key
    // window when null); see window().
    explicit UiAutomation(WindowPtr window = nullptr);

    // The window worked (its controllers are the visible ones, its tree is laid out): the
    // top-most shown window that has a root controller; else the given one, else the key
    // window (may be null).
    WindowPtr window() const;
    void setWindow(WindowPtr window) { window_ = std::move(window); }
    // By default RunLoop::main().advance(seconds).
    void setPassTime(PassTime passTime) { passTime_ = std::move(passTime); }

    // The controller on screen: the top of the presented stack, through navigation
    // (top controller) and tab (selected) containers.
    ViewControllerPtr visibleController() const;

    // ---- the loop ----
    // Posted work and layout until nothing is ready.
    void runUntilIdle();
    // runUntilIdle, then lets time pass until no UI transition is in flight.
    void settle();
    // Lets `seconds` pass as set by setPassTime.
    void passTime(double seconds);

    // ---- finding (every window's tree, overlays included; views on screen first) ----
    ViewPtr byOutlet(const std::string& name) const;
    ViewPtr byTag(int tag) const;
    // A view showing exactly `text`: a label, text field, text view, or a button by its
    // current title (the button rather than its title label).
    ViewPtr byText(const std::string& text) const;
    // Every view of the application's windows matching `pred`, those on screen first, each
    // group in drawing order.
    std::vector<ViewPtr> all(const std::function<bool(const View&)>& pred) const;

    // On screen (see above).
    bool isVisible(const ViewPtr& view) const;
    // Why `view` is not on screen ("in a window that is not shown", "hidden", "clipped by
    // ...", "off screen", "under another window ..."), or "" when it is.
    std::string whyNotVisible(const ViewPtr& view) const;
    // The part of the view inside its window and its clipping ancestors (window points).
    Rect visibleRect(const ViewPtr& view) const;
    // The text a view shows (see byText), empty for others.
    static std::string textOf(const View& view);
    // On screen and not covered: a touch in the middle of its visible part would land on
    // it, inside it, or on an ancestor that takes touches for it.
    bool isUncovered(const ViewPtr& view) const;
    // Why a tap in the middle of `view` would not reach it (whyNotVisible, "covered by
    // ...", "takes no touches"), or "" when it would.
    std::string whyNotTappable(const ViewPtr& view) const;
    // On screen and drawn over whatever a touch in its middle would reach (or uncovered):
    // what a person can read, although a touch there would go to a view beneath.
    bool isReadable(const ViewPtr& view) const;
    // Texts of every label and button on screen, in drawing order.
    std::vector<std::string> visibleTexts() const;
    // What a person reads on screen: texts of the readable labels, buttons, text fields
    // and text views, in drawing order.
    std::vector<std::string> textsOnScreen() const;
    // A short description of a view for messages: its class, outlet and text.
    static std::string describe(const View& view);

    // ---- acting ----
    // Taps the middle of the view's visible part. False (and nothing is touched) when the
    // view is not visible, or when the touch would land on another view (covered, or the
    // view does not take touches and no ancestor does).
    bool tap(const ViewPtr& view);
    // Taps the view showing `text`, a visible control first when several show it.
    bool tapText(const std::string& text);
    bool tapOutlet(const std::string& name) { return tap(byOutlet(name)); }
    bool tapTag(int tag) { return tap(byTag(tag)); }
    // A tap at a screen point, as a finger's: it goes to the top-most window there.
    void tapAt(Point screenPoint);
    // Touch down at `from`, `steps` moves to `to` spread over `seconds` (all at once for
    // 0), up at `to` (screen points; the touch stays with the window it began in).
    void drag(Point from, Point to, int steps = 5, double seconds = 0);
    // A turn of the mouse wheel at a screen point, `dy` notches up (negative: down) or `dx`
    // sideways, as the window host hands it on: to the top-most window there
    // (Window::wheel). True when a view took it.
    bool wheel(Point screenPoint, double dx, double dy);
    // Taps the field (it becomes first responder) and types `text` one character at a
    // time. False when the field could not be tapped or did not take the keyboard.
    bool typeInto(const ViewPtr& field, const std::string& text);
    // Types into the first responder, one character at a time ("\n" presses return).
    // False when there is no first responder that takes text.
    bool type(const std::string& text);
    // False when there is no first responder that takes text.
    bool backspace(int times = 1);
    bool pressReturn();
    // A swipe back on the visible navigation controller; true when it popped.
    bool swipeBack();

    // ---- feedback ----
    AlertViewPtr alert() const;  // the top-most alert on screen, or null
    // Taps button `index` of the top alert; false without an alert or such button, or
    // when the button cannot be tapped.
    bool answerAlert(int index);
    bool answerAlert(const std::string& buttonTitle);
    ActionSheetPtr sheet() const;
    bool answerSheet(int index);
    bool answerSheet(const std::string& buttonTitle);
    // Texts of the toasts a person can read (on screen, nothing drawn over them), oldest
    // first.
    std::vector<std::string> toasts() const;
    // The top-most HUD of `view` (of any view on screen when null) not hiding.
    ProgressHUDPtr hud(const ViewPtr& view = nullptr) const;

    // ---- looking at the screen ----
    // The layout check (LayoutCheck.h) of the application's shown windows, laid out and
    // drawn as the renderer draws them; `screen` is the frame the renderer drew (null: the
    // colours and the status bar are not looked at).
    std::vector<LayoutFinding> checkLayout(const DrawnScreen* screen = nullptr) const;

private:
    std::vector<std::string> texts(bool inputs, bool uncovered) const;
    // The window on top at the middle of the view's visible part, and that point.
    WindowPtr windowOver(const ViewPtr& view, Point* screenPoint = nullptr) const;
    template <class Popup>
    bool answerPopup(const std::shared_ptr<Popup>& popup, int index);

    WindowPtr window_;
    PassTime passTime_;
    int nextTouchId_ = 1;
};

}  // namespace kit
