#include "social/MsgVideoListViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(MsgVideoListViewController);

void MsgVideoListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "视频消息");
}

void MsgVideoListViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}
