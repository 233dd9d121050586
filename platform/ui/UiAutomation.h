#pragma once
// Working a window's screens as a user would, without a person: the UI test driver
// (tests/support/UiDriver) and the developer scripts of the application binary
// (platform/host/ScriptRunner) both go through this one class.
//
// Taps are real touches (down and up) through hit testing, so a hidden, covered,
// transparent or non-interactive view cannot be tapped. After each action the automation
// settles the UI: it runs the main loop until idle and lets UI transitions (push, pop,
// present, dismiss, popups) finish by letting time pass as far as the last of them. How
// time passes is the caller's: the virtual clock advanced in tests, the real loop run
// headless, or the window host stepped so that a person sees the frames.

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

    // Works `window` (the key window when null, looked up at each use).
    explicit UiAutomation(WindowPtr window = nullptr);

    // The window worked: the given one, else the application's key window (may be null).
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

    // ---- finding (the window's tree, overlays included; visible views first) ----
    ViewPtr byOutlet(const std::string& name) const;
    ViewPtr byTag(int tag) const;
    // A view showing exactly `text`: a label, text field, text view, or a button by its
    // current title (the button rather than its title label).
    ViewPtr byText(const std::string& text) const;
    // Every view of the window matching `pred`, visible ones first, each group in tree order.
    std::vector<ViewPtr> all(const std::function<bool(const View&)>& pred) const;

    // On screen: in the window, neither it nor an ancestor hidden or transparent, and some
    // part inside the window.
    bool isVisible(const ViewPtr& view) const;
    // The part of the view inside the window and its clipping ancestors (window points).
    Rect visibleRect(const ViewPtr& view) const;
    // The text a view shows (see byText), empty for others.
    static std::string textOf(const View& view);
    // Visible and not covered: a touch in the middle of its visible part would land on
    // it, inside it, or on an ancestor that takes touches for it.
    bool isUncovered(const ViewPtr& view) const;
    // Visible and drawn over whatever a touch in its middle would reach (or uncovered):
    // what a person can read, although a touch there would go to a view beneath.
    bool isReadable(const ViewPtr& view) const;
    // Texts of every visible label and button, in tree order.
    std::vector<std::string> visibleTexts() const;
    // What a person reads on screen: texts of the uncovered labels, buttons, text fields
    // and text views, in tree order.
    std::vector<std::string> textsOnScreen() const;

    // ---- acting ----
    // Taps the middle of the view's visible part. False (and nothing is touched) when the
    // view is not visible, or when the touch would land on another view (covered, or the
    // view does not take touches and no ancestor does).
    bool tap(const ViewPtr& view);
    // Taps the view showing `text`, a visible control first when several show it.
    bool tapText(const std::string& text);
    bool tapOutlet(const std::string& name) { return tap(byOutlet(name)); }
    bool tapTag(int tag) { return tap(byTag(tag)); }
    // A tap at a window point.
    void tapAt(Point windowPoint);
    // Touch down at `from`, `steps` moves to `to` spread over `seconds` (all at once for
    // 0), up at `to` (window coordinates).
    void drag(Point from, Point to, int steps = 5, double seconds = 0);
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
    AlertViewPtr alert() const;  // the top-most alert shown, or null
    // Taps button `index` of the top alert; false without an alert or such button.
    bool answerAlert(int index);
    bool answerAlert(const std::string& buttonTitle);
    ActionSheetPtr sheet() const;
    bool answerSheet(int index);
    bool answerSheet(const std::string& buttonTitle);
    // Texts of the toasts on screen, oldest first.
    std::vector<std::string> toasts() const;
    // The top-most HUD of `view` (of any view of the window when null) not hiding.
    ProgressHUDPtr hud(const ViewPtr& view = nullptr) const;

    // ---- looking at the screen ----
    // The layout check (LayoutCheck.h) of the application's visible windows, laid out and
    // drawn as the renderer draws them; `screen` is the frame the renderer drew (null: the
    // colours and the status bar are not looked at).
    std::vector<LayoutFinding> checkLayout(const DrawnScreen* screen = nullptr) const;

private:
    std::vector<std::string> texts(bool inputs, bool uncovered) const;
    template <class Popup>
    bool answerPopup(const std::shared_ptr<Popup>& popup, int index);

    WindowPtr window_;
    PassTime passTime_;
    int nextTouchId_ = 1;
};

}  // namespace kit
