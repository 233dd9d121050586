#include "accounts/SettingViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"
#include "shell/base/RootSwitch.h"

namespace {
const bool registered = kit::ClassRegistry::add<SettingViewController>("SettingViewController");
}  // namespace

void SettingViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "我的", true);
}

void SettingViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(false);
}

void SettingViewController::disLoginSuccess() { RootSwitch::toLoginWay(); }
