#include "accounts/QVMyCollectViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<QVMyCollectViewController>("QVMyCollectViewController");
}  // namespace

void QVMyCollectViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "我的收藏");
}

void QVMyCollectViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}
