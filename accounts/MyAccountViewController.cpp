#include "accounts/MyAccountViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"
#include "shell/base/RootSwitch.h"

KIT_REGISTER_CLASS(MyAccountViewController);

void MyAccountViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "我的帐号");
}

void MyAccountViewController::disLoginSuccess() { RootSwitch::toLoginWay(); }
