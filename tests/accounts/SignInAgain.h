#pragma once
// Signing in again where an expired sign-in led: the sign-in popup laid over the screen,
// its password panel filled in and sent as a user does.

#include <memory>
#include <string>

#include "accounts/AccountLoginView.h"
#include "accounts/LoginViewController.h"
#include "tests/support/UiDriver.h"

namespace accountstest {

// The sign-in popup on screen, null when none shows.
inline std::shared_ptr<LoginViewController> signInPopupShown(const kit::test::UiDriver& ui) {
    auto isPopup = [](const kit::View& v) {
        return std::dynamic_pointer_cast<LoginViewController>(v.viewController()) != nullptr;
    };
    for (auto& v : ui.all(isPopup))
        if (ui.isVisible(v)) return std::dynamic_pointer_cast<LoginViewController>(v->viewController());
    return nullptr;
}

// Taps "账号登录" on that popup, fills the panel in and taps its sign-in button. False
// when there is no popup or a step could not be taken.
inline bool signInThroughPopup(kit::test::UiDriver& ui, const std::string& phone, const std::string& password) {
    ui.settle();
    auto popup = signInPopupShown(ui);
    if (!popup || !ui.tapText("账号登录")) return false;
    ui.settle();
    auto panel = popup->accountLoginView;
    if (!panel || !panel->phoneUtf || !panel->passwordUtf) return false;
    panel->phoneUtf->setText(phone);
    panel->passwordUtf->setText(password);
    return ui.tap(panel->loginBt);
}

}  // namespace accountstest
