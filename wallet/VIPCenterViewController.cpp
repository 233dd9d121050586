#include "wallet/VIPCenterViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<VIPCenterViewController>("VIPCenterViewController");
}  // namespace

void VIPCenterViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "VIP中心");
}

void VIPCenterViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}
