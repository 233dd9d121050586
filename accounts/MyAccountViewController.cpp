#include "accounts/MyAccountViewController.h"

#include "platform/foundation/Object.h"
#include "shell/app/PlaceholderPage.h"
#include "shell/app/RootSwitch.h"

namespace {
const bool registered = kit::ClassRegistry::add<MyAccountViewController>("MyAccountViewController");
}  // namespace

void MyAccountViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "我的帐号");
}

void MyAccountViewController::disLoginSuccess() { RootSwitch::toLoginWay(); }
