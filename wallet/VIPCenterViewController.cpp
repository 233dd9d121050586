#include "wallet/VIPCenterViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(VIPCenterViewController);

void VIPCenterViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "VIP中心");
}

void VIPCenterViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}
