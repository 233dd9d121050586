/*
 * Keeps the application's windows, derives the status bar's look from the key window's
 * controllers, and routes addresses to whoever can open them. add and windows both make sure a
 * hidden first window heads the list; shownWindows filters and sorts that list from back to front,
 * and windowAt searches it from the front. Web addresses go to the desktop's opener, the bundle's
 * own schemes to the incoming handler on a later turn of the main loop, and other schemes to the
 * scheme opener. urlMutex_ guards the record of opened addresses and both handlers, which are
 * copied under it and called after it is released.
 */
#include "platform/ui/Application.h"

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Url.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

extern char** environ;

namespace kit {

namespace {

bool isWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// Starts the desktop's opener for `url` without a shell. Its end is collected on the main
// loop, which watches a descriptor of the process (no thread waits for it).
void spawnBrowser(const std::string& url) {
    // argv takes non-const pointers, so the program name sits in a string with a writable buffer.
    std::string prog = "xdg-open";
    char* argv[] = {prog.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
    // A process descriptor becomes readable when the process ends, so the waitpid in the callback
    // finds it finished and does not block the loop.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        ::waitpid(pid, nullptr, WNOHANG);
        return;
    }
    // The id is known only after watch returns, yet the callback needs it to unwatch itself. Both
    // share this heap slot, which is filled in by the assignment; capturing a plain value would
    // keep the initial 0.
    auto watch = std::make_shared<RunLoop::WatchId>(0);
    *watch = RunLoop::main().watch(fd, RunLoop::kReadable, [fd, pid, watch](unsigned) {
        ::waitpid(pid, nullptr, 0);
        RunLoop::main().unwatch(*watch);
        ::close(fd);
    });
}

// The hidden first window, made before any other.
WindowPtr makeFirstWindow() {
    auto first = std::make_shared<Window>();
    first->initWithFrame(Screen::bounds());
    first->windowLevel = Application::kOutsideWindowLevel;
    return first;
}

}  // namespace

Application& Application::shared() { return AppContext::current().get<Application>(); }

// The windows go before the notification centre that their views observe through.
Application::Application() { NotificationCenter::defaultCenter(); }

// The first window goes in before w, so adding A to an empty application gives first, A. Setting
// first_ here also stops windows from inserting a second one.
void Application::add(const WindowPtr& w) {
    if (!first_) {
        first_ = makeFirstWindow();
        windows_.push_back(first_);
    }
    windows_.push_back(w);
}

// Returns a copy, so a caller can walk it while windows are added.
std::vector<WindowPtr> Application::windows() {
    if (!first_) {
        first_ = makeFirstWindow();
        windows_.insert(windows_.begin(), first_);
    }
    return windows_;
}

std::vector<WindowPtr> Application::shownWindows() {
    std::vector<WindowPtr> shown;
    for (auto& w : windows())
        if (!w->isHidden()) shown.push_back(w);
    // The sort must be stable: windows of equal level keep their list order, the later one in
    // front. A at level 1, then B and C at level 0, become B, C, A, and windowAt tries A, C, B.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const WindowPtr& a, const WindowPtr& b) { return a->windowLevel < b->windowLevel; });
    return shown;
}

WindowPtr Application::windowAt(Point p) {
    auto shown = shownWindows();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        Rect f = (*it)->frame();
        // The point is moved into the window's own coordinates: (30, 50) with a frame at (10, 20)
        // becomes (20, 30). A window that finds no view there lets the search go on to the one
        // behind.
        if ((*it)->viewAt({p.x - f.x(), p.y - f.y()})) return *it;
    }
    return nullptr;
}

void Application::updateStatusBarAppearance() {
    auto w = keyWindow();
    // Without a key window or root controller the last values stay in force.
    if (!w || !w->rootViewController()) return;
    ViewControllerPtr vc = w->rootViewController()->statusBarController();
    statusBarHidden = vc->prefersStatusBarHidden();
    statusBarStyle = vc->preferredStatusBarStyle();
    lastStatusBarAnimation = vc->preferredStatusBarUpdateAnimation();
}

void Application::showStatusBarLeaving(const ViewController& leaving, StatusBarAnimation animation) {
    auto w = keyWindow();
    auto top = w && w->rootViewController() ? w->rootViewController()->statusBarController() : nullptr;
    // The leaving controller may still be the one that decides, so its own wish to hide the bar is
    // ignored; only another controller's wish keeps it hidden.
    if (top && top.get() != &leaving && top->prefersStatusBarHidden()) return;
    setStatusBarHidden(false, animation);
}

// ---- opening addresses ----------------------------------------------------------------

std::string Application::schemeOf(const std::string& url) {
    auto address = Url::parse(url);
    return address ? address->scheme : std::string();
}

std::vector<std::string> Application::ownURLSchemes() const {
    std::vector<std::string> out;
    Json types = Bundle::main().objectForInfoDictionaryKey("CFBundleURLTypes");
    if (!types.is_array()) return out;
    for (const auto& t : types) {
        if (!t.is_object() || !t.contains("CFBundleURLSchemes") || !t["CFBundleURLSchemes"].is_array()) continue;
        for (const auto& s : t["CFBundleURLSchemes"]) {
            if (!s.is_string()) continue;
            std::string v = s.get<std::string>();
            // The cast matters because tolower is undefined for negative char values.
            std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (!v.empty()) out.push_back(v);
        }
    }
    return out;
}

// Tests web schemes first, then the bundle's own, then the opener, in the same order as openURL. A
// web address counts as openable even while opensWebAddresses is off.
bool Application::canOpenURL(const std::string& url) const {
    std::string scheme = schemeOf(url);
    if (scheme.empty()) return false;
    if (isWebScheme(scheme)) return isWebAddress(url);
    auto own = ownURLSchemes();
    if (std::find(own.begin(), own.end(), scheme) != own.end()) {
        std::lock_guard<std::mutex> lock(urlMutex_);
        return static_cast<bool>(incoming_);
    }
    SchemeOpener opener;
    {
        std::lock_guard<std::mutex> lock(urlMutex_);
        opener = schemeOpener_;
    }
    // The opener gets false here and true from openURL, so it can tell a question from a real
    // opening.
    return opener && opener(url, false);
}

bool Application::openURL(const std::string& url) {
    bool allowWeb = opensWebAddresses;
    SchemeOpener opener;
    {
        std::lock_guard<std::mutex> lock(urlMutex_);
        // Recorded before any check, so openedURLs also lists addresses that are refused below.
        opened_.push_back(url);
        opener = schemeOpener_;
    }
    std::string scheme = schemeOf(url);
    if (scheme.empty()) return false;
    if (isWebScheme(scheme)) {
        if (!isWebAddress(url)) return false;  // handed to another program: a host, no blanks
        // The result is true whether or not a browser is started.
        if (allowWeb) spawnBrowser(url);
        return true;
    }
    auto own = ownURLSchemes();
    if (std::find(own.begin(), own.end(), scheme) != own.end()) {
        {
            // Only the handler's presence is checked now; deliverIncomingURL fetches it again when
            // the posted call runs. True therefore means queued, not handled.
            std::lock_guard<std::mutex> lock(urlMutex_);
            if (!incoming_) return false;
        }
        // As from another application: the delegate hears it on a later turn.
        RunLoop::main().post([url] { Application::shared().deliverIncomingURL(url); });
        return true;
    }
    return opener && opener(url, true);
}

std::vector<std::string> Application::openedURLs() const {
    std::lock_guard<std::mutex> lock(urlMutex_);
    return opened_;
}

void Application::setIncomingURLHandler(URLHandler handler) {
    std::lock_guard<std::mutex> lock(urlMutex_);
    incoming_ = std::move(handler);
}

bool Application::deliverIncomingURL(const std::string& url) {
    URLHandler handler;
    {
        std::lock_guard<std::mutex> lock(urlMutex_);
        // Calling a copy outside the lock lets the handler call openURL or setIncomingURLHandler,
        // which take the same non-recursive mutex.
        handler = incoming_;
    }
    return handler ? handler(url) : false;
}

void Application::setSchemeOpener(SchemeOpener opener) {
    std::lock_guard<std::mutex> lock(urlMutex_);
    schemeOpener_ = std::move(opener);
}

void Application::reset() {
    windows_.clear();
    key_.reset();
    // Dropped together with the list, so the next add or windows call makes a fresh first window.
    first_.reset();
    statusBarHidden = false;
    statusBarStyle = StatusBarStyle::Default;
    lastStatusBarAnimation = StatusBarAnimation::None;
    applicationIconBadgeNumber = 0;
    idleTimerDisabled = false;
    applicationState = ApplicationState::Inactive;
    opensWebAddresses = false;
    ignoring_ = 0;
    delegate_.reset();
    {
        std::lock_guard<std::mutex> lock(urlMutex_);
        opened_.clear();
        // A delivery still queued from openURL finds no handler after this and does nothing.
        incoming_ = nullptr;
        schemeOpener_ = nullptr;
    }
    if (auto fr = Responder::currentFirstResponder()) fr->forceResignFirstResponder();
}

}  // namespace kit
