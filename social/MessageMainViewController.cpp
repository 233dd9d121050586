#include "social/MessageMainViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<MessageMainViewController>("MessageMainViewController");
}  // namespace

void MessageMainViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "消息中心", true);
}

void MessageMainViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(false);
}
