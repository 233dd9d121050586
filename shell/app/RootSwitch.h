#pragma once
// Replaces the root of the application's key window after a sign-in, a registration or a
// sign-out: the signed-in home, or a navigation controller around the signed-out landing
// screen. Nothing of the old root survives: a controller it presents is dismissed
// (without animation) and released with it, its views leave the window, and the new
// root stands alone on the window (alerts on screen stay).

#include <memory>

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

class New_HomeViewController;

class RootSwitch {
public:
    // To a new signed-in home; returns it (null without a key window).
    static std::shared_ptr<New_HomeViewController> toHome();
    // To a new navigation controller around a new signed-out landing screen; returns the
    // navigation controller (null without a key window).
    static kit::ViewControllerPtr toLoginWay();

    // The new signed-in root and the new signed-out root, as start-up makes them too.
    static std::shared_ptr<New_HomeViewController> makeHome();
    static kit::ViewControllerPtr makeLoginWay();

    // Clears `window` of its root and everything on it, then sets `root`.
    static void replaceRoot(const kit::WindowPtr& window, const kit::ViewControllerPtr& root);
};
