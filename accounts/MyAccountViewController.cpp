#include "accounts/MyAccountViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"
#include "shell/base/RootSwitch.h"

namespace {
const bool registered = kit::ClassRegistry::add<MyAccountViewController>("MyAccountViewController");
}  // namespace

void MyAccountViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "我的帐号");
}

void MyAccountViewController::disLoginSuccess() { RootSwitch::toLoginWay(); }
