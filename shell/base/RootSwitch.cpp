#include "shell/base/RootSwitch.h"

#include <algorithm>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "shell/base/ExpiredSignIn.h"

using namespace kit;

namespace {

ViewControllerPtr makeScreen(const char* className) {
    auto screen = ClassRegistry::makeAs<ViewController>(className);
    if (screen) screen->init();
    return screen;
}

ViewControllerPtr switchTo(ViewControllerPtr root) {
    auto window = Window::keyWindow();
    if (!window || !root) return nullptr;
    RootSwitch::replaceRoot(window, root);
    return root;
}

}  // namespace

ViewControllerPtr RootSwitch::makeHome() {
    ExpiredSignIn::listen();  // a session that ends under the home is said over it
    return makeScreen(kHomeClassName);
}

ViewControllerPtr RootSwitch::makeLoginWay() {
    auto loginWay = makeScreen(kLoginWayClassName);
    return loginWay ? NavigationController::make(loginWay) : nullptr;
}

ViewControllerPtr RootSwitch::toHome() {
    if (!Window::keyWindow()) return nullptr;
    return switchTo(makeHome());
}

ViewControllerPtr RootSwitch::toLoginWay() {
    if (!Window::keyWindow()) return nullptr;
    return switchTo(makeLoginWay());
}

void RootSwitch::replaceRoot(const WindowPtr& window, const ViewControllerPtr& root) {
    if (!window) return;
    if (auto old = window->rootViewController()) {
        // What the old root presents goes first, at once, so that nothing of it (a camera,
        // a player, their timers) runs on.
        if (auto presented = old->presentedViewController()) {
            old->dismissViewControllerAnimated(false);
            if (auto v = presented->viewIfLoaded()) v->removeFromSuperview();
            presented->removeFromParentViewController();
        }
        old->removeFromParentViewController();
    }
    window->setRootViewController(nullptr);
    // Alerts lie on the window too; they are not part of the old root.
    auto alerts = AlertView::visibleAlerts();
    std::vector<ViewPtr> subviews = window->subviews();
    for (auto& v : subviews) {
        bool isAlert = std::any_of(alerts.begin(), alerts.end(), [&](const auto& a) { return a == v; });
        if (!isAlert) v->removeFromSuperview();
    }
    window->setRootViewController(root);
}
