#include "accounts/New_RegisterViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"
#include "shell/base/RootSwitch.h"

namespace {
const bool registered = kit::ClassRegistry::add<New_RegisterViewController>("New_RegisterViewController");
}  // namespace

void New_RegisterViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "注册");
}

void New_RegisterViewController::loginSuccess() { RootSwitch::toHome(); }
