#include "accounts/New_LoginViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"
#include "shell/base/RootSwitch.h"

namespace {
const bool registered = kit::ClassRegistry::add<New_LoginViewController>("New_LoginViewController");
}  // namespace

void New_LoginViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "登录");
}

void New_LoginViewController::loginSuccess() { RootSwitch::toHome(); }
