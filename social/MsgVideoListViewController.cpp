#include "social/MsgVideoListViewController.h"

#include "platform/foundation/Object.h"
#include "shell/app/New_HomeViewController.h"
#include "shell/app/PlaceholderPage.h"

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
    New_HomeViewController::hiddenTabbarView(true);
}
