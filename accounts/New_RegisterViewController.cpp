#include "accounts/New_RegisterViewController.h"

#include "platform/foundation/Object.h"
#include "shell/app/PlaceholderPage.h"
#include "shell/app/RootSwitch.h"

namespace {
const bool registered = kit::ClassRegistry::add<New_RegisterViewController>("New_RegisterViewController");
}  // namespace

void New_RegisterViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "注册");
}

void New_RegisterViewController::loginSuccess() { RootSwitch::toHome(); }
