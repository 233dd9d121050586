#include "wallet/New_ListViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(New_ListViewController);

void New_ListViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    placeholder::build(*this, "排行榜", true);
}

void New_ListViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(false);
}
