#pragma once
// Replaces the root of the application's key window after a sign-in, a registration or a
// sign-out: the signed-in home, or a navigation controller around the signed-out landing
// screen. Nothing of the old root survives: a controller it presents is dismissed
// (without animation) and released with it, its views leave the window, and the new
// root stands alone on the window (alerts on screen stay).
//
// Both roots are made by class name (kit::ClassRegistry): the screens that switch the
// root do not link the home, which the application library registers.

#include <memory>

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "shell/base/ClassNames.h"

class RootSwitch {
public:
    static constexpr const char* kHomeClassName = class_name::New_HomeViewController;
    static constexpr const char* kLoginWayClassName = class_name::LoginWay_ViewController;

    // To a new signed-in home; returns it (null without a key window or a registered
    // home).
    static kit::ViewControllerPtr toHome();
    // To a new navigation controller around a new signed-out landing screen; returns the
    // navigation controller (null without a key window or a registered landing screen).
    static kit::ViewControllerPtr toLoginWay();

    // The new signed-in root and the new signed-out root, as start-up makes them too.
    // From the first signed-in root on, a session the server ends is said over the screen
    // on display (ExpiredSignIn::listen).
    static kit::ViewControllerPtr makeHome();
    static kit::ViewControllerPtr makeLoginWay();

    // Clears `window` of its root and everything on it, then sets `root`.
    static void replaceRoot(const kit::WindowPtr& window, const kit::ViewControllerPtr& root);
};
