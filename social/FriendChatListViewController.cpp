#include "social/FriendChatListViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(FriendChatListViewController);

void FriendChatListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "私信列表");
}

void FriendChatListViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}
