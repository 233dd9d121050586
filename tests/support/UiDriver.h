#pragma once
// The UI test driver: puts a controller in a key window of the logical screen and works
// it as a user would, through kit::UiAutomation (which the application's developer
// scripts use as well). Taps are real touches (down and up) through hit testing, so a
// hidden, covered, transparent or non-interactive view cannot be tapped. After each
// action the driver settles the UI: it runs the main loop until idle and lets UI
// transitions (push, pop, present, dismiss, popups) finish by advancing the virtual clock
// as far as the last of them (about 0.4 s).
//
//   kit::test::UiDriver ui(kit::NavigationController::make(screen));
//   ui.tapText("登录");
//   EXPECT_EQ(ui.toasts(), std::vector<std::string>{"用户名密码不能为空!"});

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Toast.h"
#include "platform/ui/UiAutomation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/TestEnv.h"

namespace kit::test {

class UiDriver {
public:
    // A key, visible window with `root` (when given) as its root controller.
    explicit UiDriver(const ViewControllerPtr& root = nullptr);
    ~UiDriver();
    UiDriver(const UiDriver&) = delete;
    UiDriver& operator=(const UiDriver&) = delete;

    const WindowPtr& window() const { return window_; }
    void setRoot(const ViewControllerPtr& root);
    ViewControllerPtr root() const { return window_->rootViewController(); }
    // The controller on screen: the top of the presented stack, through navigation
    // (top controller) and tab (selected) containers.
    ViewControllerPtr visibleController() const { return ui_.visibleController(); }
    // The automation working the window, for what the driver does not wrap.
    UiAutomation& automation() { return ui_; }

    // ---- the loop ----
    // Posted work and layout until nothing is ready.
    void runUntilIdle() { ui_.runUntilIdle(); }
    // runUntilIdle, then advances the clock until no UI transition is in flight.
    void settle() { ui_.settle(); }
    // Advances the virtual clock (timers fire in order), then runs until idle.
    void advance(double seconds);

    // ---- finding (the window's tree, overlays included; visible views first) ----
    ViewPtr byOutlet(const std::string& name) const { return ui_.byOutlet(name); }
    ViewPtr byTag(int tag) const { return ui_.byTag(tag); }
    // A view showing exactly `text`: a label, text field, text view, or a button by its
    // current title (the button rather than its title label).
    ViewPtr byText(const std::string& text) const { return ui_.byText(text); }
    template <class T>
    std::shared_ptr<T> first() const {
        for (auto& v : all([](const View& v) { return dynamic_cast<const T*>(&v) != nullptr; }))
            return std::dynamic_pointer_cast<T>(v);
        return nullptr;
    }
    template <class T>
    std::shared_ptr<T> outlet(const std::string& name) const { return std::dynamic_pointer_cast<T>(byOutlet(name)); }
    // Every view of the window matching `pred`, visible ones first, each group in tree order.
    std::vector<ViewPtr> all(const std::function<bool(const View&)>& pred) const { return ui_.all(pred); }

    // On screen: in the window, neither it nor an ancestor hidden or transparent, and some
    // part inside the window.
    bool isVisible(const ViewPtr& view) const { return ui_.isVisible(view); }
    // The text a view shows (see byText), empty for others.
    static std::string textOf(const View& view) { return UiAutomation::textOf(view); }
    // Texts of every visible label and button, in tree order.
    std::vector<std::string> visibleTexts() const { return ui_.visibleTexts(); }
    // What a person reads: texts of the visible views that nothing covers.
    std::vector<std::string> textsOnScreen() const { return ui_.textsOnScreen(); }

    // ---- acting ----
    // Taps the middle of the view's visible part. False (and nothing is touched) when the
    // view is not visible, or when the touch would land on another view (covered, or the
    // view does not take touches and no ancestor does).
    bool tap(const ViewPtr& view) { return ui_.tap(view); }
    // Taps the view showing `text`, a visible control first when several show it.
    bool tapText(const std::string& text) { return ui_.tapText(text); }
    bool tapOutlet(const std::string& name) { return ui_.tapOutlet(name); }
    bool tapTag(int tag) { return ui_.tapTag(tag); }
    // A tap at a window point.
    void tapAt(Point windowPoint) { ui_.tapAt(windowPoint); }
    // Touch down at `from`, `steps` moves to `to`, up at `to` (window coordinates).
    void drag(Point from, Point to, int steps = 5) { ui_.drag(from, to, steps); }
    // Taps the field (it becomes first responder) and types `text` one character at a
    // time. False when the field could not be tapped or did not take the keyboard.
    bool typeInto(const ViewPtr& field, const std::string& text) { return ui_.typeInto(field, text); }
    // Types into the first responder, one character at a time.
    void type(const std::string& text) { ui_.type(text); }
    void backspace(int times = 1) { ui_.backspace(times); }
    void pressReturn() { ui_.pressReturn(); }
    // A swipe back on the visible navigation controller.
    bool swipeBack() { return ui_.swipeBack(); }

    // ---- feedback ----
    AlertViewPtr alert() const { return ui_.alert(); }  // the top-most alert shown, or null
    // Taps button `index` of the top alert; false without an alert or such button.
    bool answerAlert(int index) { return ui_.answerAlert(index); }
    bool answerAlert(const std::string& buttonTitle) { return ui_.answerAlert(buttonTitle); }
    ActionSheetPtr sheet() const { return ui_.sheet(); }
    bool answerSheet(int index) { return ui_.answerSheet(index); }
    bool answerSheet(const std::string& buttonTitle) { return ui_.answerSheet(buttonTitle); }
    // Texts of the toasts on screen, oldest first.
    std::vector<std::string> toasts() const { return ui_.toasts(); }
    // The top-most HUD of `view` (of any view of the window when null) not hiding.
    ProgressHUDPtr hud(const ViewPtr& view = nullptr) const { return ui_.hud(view); }

private:
    WindowPtr window_;
    UiAutomation ui_;
};

// Base fixture for UI tests. The case's application context gives it a clean UI: the
// screen's size, animations on, no alerts, sheets, toasts or windows of a previous case.
class UiTest : public TestEnv {};

}  // namespace kit::test
