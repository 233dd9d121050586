#include "social/MessageMainViewController.h"

#include "platform/foundation/Object.h"
#include "shell/app/New_HomeViewController.h"
#include "shell/app/PlaceholderPage.h"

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
    New_HomeViewController::hiddenTabbarView(false);
}
