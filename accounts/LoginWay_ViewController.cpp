#include "accounts/LoginWay_ViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"
#include "shell/base/RootSwitch.h"

KIT_REGISTER_CLASS(LoginWay_ViewController);

void LoginWay_ViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "欢迎来到Quvela", true);
}

void LoginWay_ViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(false);
}

void LoginWay_ViewController::loginSuccess() { RootSwitch::toHome(); }
