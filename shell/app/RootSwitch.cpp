/*
 * Builds a fresh root controller and swaps it into the key window. toHome and toLoginWay both end
 * in replaceRoot, which works from the top down: first what the old root presents, then the old
 * root, then leftover views, and last the new root.
 */
#include "shell/app/RootSwitch.h"

#include <algorithm>
#include <vector>

#include "accounts/LoginWay_ViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "shell/app/New_HomeViewController.h"

using namespace kit;

std::shared_ptr<New_HomeViewController> RootSwitch::makeHome() {
    auto home = std::make_shared<New_HomeViewController>();
    home->init();
    return home;
}

ViewControllerPtr RootSwitch::makeLoginWay() {
    auto loginWay = std::make_shared<LoginWay_ViewController>();
    loginWay->init();
    return NavigationController::make(loginWay);
}

std::shared_ptr<New_HomeViewController> RootSwitch::toHome() {
    // Looked up first, so that without a key window no screen is built.
    auto window = Window::keyWindow();
    if (!window) return nullptr;
    auto home = makeHome();
    replaceRoot(window, home);
    return home;
}

ViewControllerPtr RootSwitch::toLoginWay() {
    auto window = Window::keyWindow();
    if (!window) return nullptr;
    auto root = makeLoginWay();
    replaceRoot(window, root);
    return root;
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
    // The null root makes the old one leave before the sweep below. The new root is set after the
    // sweep, or its view would be swept away too.
    window->setRootViewController(nullptr);
    // Alerts lie on the window too; they are not part of the old root.
    auto alerts = AlertView::visibleAlerts();
    // A copy, because removing a view changes the window's own list during the loop.
    std::vector<ViewPtr> subviews = window->subviews();
    for (auto& v : subviews) {
        bool isAlert = std::any_of(alerts.begin(), alerts.end(), [&](const auto& a) { return a == v; });
        if (!isAlert) v->removeFromSuperview();
    }
    window->setRootViewController(root);
}
