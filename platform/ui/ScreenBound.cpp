#include "platform/ui/ScreenBound.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace kit {

namespace {

// A word that waits until it can be seen, or an alert shown for a screen (which steps out
// of sight while the screen is covered).
struct Word {
    bool forScreen = false;                // said for `screen`, else for the application
    std::weak_ptr<ViewController> screen;  // while it is for a screen
    std::function<void(const ViewPtr&)> say;
    std::shared_ptr<AlertView> alert;
    enum { Waiting, Shown, Aside } state = Waiting;
};

// The words of the application context. Made with the first screen that appears, so
// that it hears the application resign being active from the start.
struct Words {
    std::vector<std::shared_ptr<Word>> list;
    bool away = false;  // resigned being active, not active again yet
    bool checkPosted = false;
    NotificationCenter::Token resigned, active;
    Words() {
        auto& center = NotificationCenter::defaultCenter();
        resigned = center.addObserverForName(UIApplicationWillResignActiveNotification, nullptr,
                                             [](const Notification&) { words().away = true; });
        active = center.addObserverForName(UIApplicationDidBecomeActiveNotification, nullptr, [](const Notification&) {
            words().away = false;
            check();
        });
    }
    static Words& words() { return AppContext::current().get<Words>(); }
    static void check();
    static void checkSoon();
};

// The screen that shows `view`: the nearest controller whose view holds it.
std::shared_ptr<ViewController> screenOf(const ViewPtr& view) {
    for (auto v = view; v; v = v->superview())
        if (auto screen = v->viewController()) return screen;
    return nullptr;
}

// The screen on top of `window`: the top of what is presented there, followed down through
// the stacks and tabs.
std::shared_ptr<ViewController> topOf(const Window& window) {
    auto root = window.rootViewController();
    return root ? root->statusBarController() : nullptr;
}

bool isAncestor(const ViewController& parent, ViewController* child) {
    for (auto c = child ? child->parentViewController() : nullptr; c; c = c->parentViewController())
        if (c.get() == &parent) return true;
    return false;
}

// `screen` is on the stage of a window: in its stack of screens, among its tabs or presented
// over it, whether shown or covered (a screen covered by a presentation over the full
// screen is out of its window until that goes), not closed.
bool onStage(const ViewController& screen) {
    auto root = screen.rootAncestor();
    for (int guard = 0; root && guard < 100; ++guard) {
        for (const auto& window : Application::shared().windows())
            if (window->rootViewController() == root) return true;
        auto presenting = root->presentingViewController();
        root = presenting ? presenting->rootAncestor() : nullptr;
    }
    return false;
}

// `screen` is shown whole: in a shown window, not on its way out, and the screen on top of
// that window (or one of its parents or children: nothing pushed or presented over it, its
// tab chosen), which has appeared (no transition under way).
bool onTop(ViewController& screen) {
    auto view = screen.viewIfLoaded();
    auto window = view ? view->window() : nullptr;
    if (!window || window->isHidden() || screen.isLeaving() ||
        screen.appearance() == ViewController::Appearance::Disappearing)
        return false;
    auto top = topOf(*window);
    return top && top->appearance() == ViewController::Appearance::Appeared && !top->isLeaving() &&
           (top.get() == &screen || isAncestor(screen, top.get()) || isAncestor(*top, &screen));
}

// The screen a word for the application is said over: the top of the key window, once
// it has appeared (null while it has not, or when the window has no screen: a view of its
// own).
std::shared_ptr<ViewController> applicationTop(bool& ready) {
    ready = true;
    auto window = Window::keyWindow();
    auto top = window ? topOf(*window) : nullptr;
    if (top && (top->isLeaving() || top->appearance() != ViewController::Appearance::Appeared)) ready = false;
    return top;
}

void Words::checkSoon() {
    auto& w = words();
    if (w.checkPosted) return;
    w.checkPosted = true;
    RunLoop::main().post([] {
        if (!AppContext::exists()) return;
        words().checkPosted = false;
        check();
    });
}

void Words::check() {
    auto& w = words();
    // What to do, decided first: saying a word may say another.
    std::vector<std::pair<std::shared_ptr<Word>, ViewPtr>> say;
    std::vector<std::shared_ptr<Word>> aside, back;
    std::erase_if(w.list, [&](const std::shared_ptr<Word>& word) {
        if (word->alert && word->state != Word::Waiting && !word->alert->isVisible()) return true;  // answered
        auto screen = word->forScreen ? word->screen.lock() : nullptr;
        if (screen && !onStage(*screen)) screen = nullptr;
        if (word->forScreen && !screen) word->forScreen = false;  // gone: the screen the user comes back to
        bool seen = !w.away;
        ViewPtr over;
        if (screen) {
            seen = seen && onTop(*screen);
            over = screen->viewIfLoaded();
        } else {
            bool ready = true;
            auto top = applicationTop(ready);
            seen = seen && ready;
            over = top ? top->view() : Window::keyWindow();
        }
        switch (word->state) {
            case Word::Waiting:
                if (!seen) return false;
                say.emplace_back(word, over);
                return !word->alert || !word->forScreen;  // an alert for a screen stays with it
            case Word::Shown:
                if (!word->forScreen) return true;
                if (screen && !seen && !w.away) aside.push_back(word);
                return false;
            case Word::Aside:
                if (seen) back.push_back(word);
                return false;
        }
        return false;
    });
    for (auto& word : aside) {
        word->state = Word::Aside;
        word->alert->removeFromSuperview();
    }
    for (auto& word : back) {
        auto window = Window::keyWindow();
        if (!window) continue;
        word->state = Word::Shown;
        word->alert->setFrame(window->bounds());
        window->addOverlay(word->alert);
    }
    for (auto& [word, over] : say) {
        word->state = Word::Shown;
        if (word->alert) {
            word->alert->show();
        } else if (word->say) {
            word->say(over);
        }
    }
}

void add(const ViewPtr& view, std::shared_ptr<Word> word) {
    auto screen = view ? screenOf(view) : nullptr;
    if (screen && !onStage(*screen)) screen = nullptr;
    word->forScreen = screen != nullptr;
    word->screen = screen;
    Words::words().list.push_back(std::move(word));
    Words::check();
}

}  // namespace

namespace screen_bound {

void whenInSight(const ViewPtr& view, std::function<void(const ViewPtr& over)> say) {
    if (!say) return;
    auto word = std::make_shared<Word>();
    word->say = std::move(say);
    add(view, std::move(word));
}

void showAlert(const std::shared_ptr<AlertView>& alert, const ViewPtr& view) {
    if (!alert || alert->isVisible()) return;
    auto word = std::make_shared<Word>();
    word->alert = alert;
    add(view, std::move(word));
}

bool inSight(const View& view) {
    std::shared_ptr<Window> window;
    for (const View* v = &view; v; v = v->superview().get()) {
        if (v->isHidden() || v->alpha() <= 0.01) return false;
        if (auto screen = v->viewController()) {
            const auto appearance = screen->appearance();
            if (appearance == ViewController::Appearance::Disappearing ||
                appearance == ViewController::Appearance::Disappeared)
                return false;
            // Under a controller presented over its top-most parent (the presented tree is
            // another one).
            auto root = screen->rootAncestor();
            if (auto top = root->statusBarController(); top && top->rootAncestor() != root) return false;
        }
        if (!v->superview()) return dynamic_cast<const Window*>(v) != nullptr;
    }
    return false;
}

void disappearing(const ViewController& screen) {
    detail::toastsDisappearing(screen);
    auto& w = Words::words();
    if (w.list.empty()) return;
    // Its words go to the screen the user comes back to when it closes; shown, they step
    // out of sight while it is covered.
    if (screen.isLeaving())
        for (auto& word : w.list)
            if (word->forScreen && word->screen.lock().get() == &screen) word->forScreen = false;
    Words::check();
    Words::checkSoon();  // a presentation over the full screen leaves no appearance under it
}

void appeared(const ViewController& screen) {
    detail::toastsAppeared(screen);
    Words::words();  // from the first screen on, the application's being away is heard
    Words::check();
}

void presentedOver(const ViewController& host) {
    detail::toastsPresentedOver(host);
    if (!Words::words().list.empty()) Words::check();
}

void userTouched() { detail::toastsUserTouched(); }

}  // namespace screen_bound
}  // namespace kit
