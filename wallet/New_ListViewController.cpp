#include "wallet/New_ListViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<New_ListViewController>("New_ListViewController");
}  // namespace

void New_ListViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "排行榜", true);
}

void New_ListViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(false);
}
