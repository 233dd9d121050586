#include "accounts/SettingViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"
#include "shell/base/RootSwitch.h"

KIT_REGISTER_CLASS(SettingViewController);

void SettingViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    placeholder::build(*this, "我的", true);
}

void SettingViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(false);
}

void SettingViewController::disLoginSuccess() { RootSwitch::toLoginWay(); }
