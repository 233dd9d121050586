#include "accounts/New_RegisterViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"
#include "shell/base/RootSwitch.h"

KIT_REGISTER_CLASS(New_RegisterViewController);

void New_RegisterViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "注册");
}

void New_RegisterViewController::loginSuccess() { RootSwitch::toHome(); }
