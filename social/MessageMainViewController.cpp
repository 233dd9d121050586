#include "social/MessageMainViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(MessageMainViewController);

void MessageMainViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    placeholder::build(*this, "消息中心", true);
}

void MessageMainViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(false);
}
