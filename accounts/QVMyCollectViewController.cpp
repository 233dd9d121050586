#include "accounts/QVMyCollectViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(QVMyCollectViewController);

void QVMyCollectViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "我的收藏");
}

void QVMyCollectViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}
