#include "accounts/New_LoginViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"
#include "shell/base/RootSwitch.h"

KIT_REGISTER_CLASS(New_LoginViewController);

void New_LoginViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "登录");
}

void New_LoginViewController::loginSuccess() { RootSwitch::toHome(); }
