#pragma once
// The application object: the state of the running application that screens reach
// through Application::shared() (a service of the application context): the window list (a hidden first window, then the windows the
// application makes), the key window, the status bar, the icon badge, the idle timer,
// the life-cycle state, opening addresses and the application delegate.
//
// platform/host drives it: Application::run (defined there, in kit_host) makes the
// delegate from its class name, launches it and runs the main loop in a window or
// headless; the hosts move the life-cycle state and hand incoming addresses and remote
// notifications to the delegate.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/ui/Geometry.h"

namespace kit {

class ViewController;
class Window;
struct ContextAccess;
using WindowPtr = std::shared_ptr<Window>;

enum class StatusBarStyle { Default = 0, LightContent = 1 };
enum class StatusBarAnimation { None = 0, Fade = 1, Slide = 2 };
enum class ApplicationState { Active = 0, Inactive = 1, Background = 2 };

class Application {
public:
    static Application& shared();

    // Runs the application: reads the command line, makes the delegate of class
    // `delegateClassName` through the class registry, launches it and runs the main
    // loop until the window closes (or, headless, until the snapshot is written).
    // Returns the process's exit status. `--version` prints `versionLine` (else the
    // program's name and the bundle's version) and runs nothing. Defined by
    // platform/host (kit_host).
    static int run(int argc, char** argv, const std::string& delegateClassName,
                   const std::string& versionLine = "");

    // Every live window, in creation order. The first one is a hidden window that exists
    // from the start (outside SDKs draw into it; see kOutsideWindowLevel); the
    // application's own windows follow.
    std::vector<WindowPtr> windows();
    WindowPtr keyWindow() const { return key_.lock(); }
    // The windows on screen (not hidden) in the order they are drawn: by level, windows of
    // one level in creation order. What the hosts draw and present, and what the UI
    // automation looks at.
    std::vector<WindowPtr> shownWindows();
    // The window that takes a touch at `screenPoint`: the top-most shown one whose tree
    // takes it; null when none does.
    WindowPtr windowAt(Point screenPoint);
    // The level of the first window: an outside SDK's page drawn there while the window is
    // shown lies over the application's own windows (level 0).
    static constexpr double kOutsideWindowLevel = 1;

    bool statusBarHidden = false;
    StatusBarStyle statusBarStyle = StatusBarStyle::Default;
    StatusBarAnimation lastStatusBarAnimation = StatusBarAnimation::None;
    void setStatusBarHidden(bool hidden, StatusBarAnimation animation) {
        statusBarHidden = hidden;
        lastStatusBarAnimation = animation;
    }
    // Reads the status-bar wishes of the key window's top screen (see
    // ViewController::statusBarController).
    void updateStatusBarAppearance();
    // A screen on its way out gives the status bar back, unless the screen now on top
    // (another one) hides it.
    void showStatusBarLeaving(const ViewController& leaving, StatusBarAnimation animation);

    int applicationIconBadgeNumber = 0;
    // While true the display is kept from blanking (the window host turns the screen
    // saver off).
    bool idleTimerDisabled = false;
    // Counted while > 0: touches are ignored (during some transitions).
    void beginIgnoringInteractionEvents() { ++ignoring_; }
    void endIgnoringInteractionEvents() { if (ignoring_ > 0) --ignoring_; }
    bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }

    // Active while the window has the focus, inactive while it has not (and during
    // launch), background while it is minimised or the host runs headless and idle.
    ApplicationState applicationState = ApplicationState::Inactive;

    // ---- the delegate -----------------------------------------------------------------
    // The application delegate made by run() (held for the life of the process).
    const std::shared_ptr<Object>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<Object> delegate) { delegate_ = std::move(delegate); }
    template <class T>
    std::shared_ptr<T> delegateAs() const {
        return std::dynamic_pointer_cast<T>(delegate_);
    }

    // ---- opening addresses ------------------------------------------------------------
    // Every address goes into the record of opened addresses. http and https addresses
    // count as opened; they reach the desktop's browser (xdg-open) only while
    // opensWebAddresses is on. The application's own schemes come back to it through
    // the incoming-URL handler on a later turn of the main loop; other schemes go to the
    // installed scheme opener (the outside-app stand-ins). False when nothing takes it.
    bool openURL(const std::string& url);
    // Whether openURL would find a taker (no record, nothing opened).
    bool canOpenURL(const std::string& url) const;
    // The record, oldest first.
    std::vector<std::string> openedURLs() const;
    // The setting that lets web addresses out to the desktop's browser (off by default).
    bool opensWebAddresses = false;

    // The application's own URL schemes (Info.plist "CFBundleURLTypes"), lower case.
    std::vector<std::string> ownURLSchemes() const;
    // Receives addresses of the application's own schemes (the host hands them to the
    // delegate). Returns what the delegate answered.
    using URLHandler = std::function<bool(const std::string& url)>;
    void setIncomingURLHandler(URLHandler handler);
    // Hands an address to the incoming-URL handler now; false when none is installed.
    bool deliverIncomingURL(const std::string& url);
    // Answers for other schemes: `open` false asks only whether it could.
    using SchemeOpener = std::function<bool(const std::string& url, bool open)>;
    void setSchemeOpener(SchemeOpener opener);

    // The scheme of an address, lower case ("" when it has none or does not parse).
    static std::string schemeOf(const std::string& url);

    // Tests: forgets windows, the key window, the first responder, the status bar, the
    // badge, the delegate, the handlers and the record.
    void reset();

private:
    friend class Window;
    friend struct ContextAccess;
    Application();
    void add(const WindowPtr& w);
    std::vector<WindowPtr> windows_;  // visible or made windows are kept until reset
    std::weak_ptr<Window> key_;
    WindowPtr first_;
    int ignoring_ = 0;
    std::shared_ptr<Object> delegate_;
    mutable std::mutex urlMutex_;
    std::vector<std::string> opened_;
    URLHandler incoming_;
    SchemeOpener schemeOpener_;
};

}  // namespace kit
