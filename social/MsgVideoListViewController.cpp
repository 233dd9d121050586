#include "social/MsgVideoListViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<MsgVideoListViewController>("MsgVideoListViewController");
}  // namespace

void MsgVideoListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "视频消息");
}

void MsgVideoListViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}
