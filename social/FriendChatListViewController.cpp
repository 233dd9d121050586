#include "social/FriendChatListViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<FriendChatListViewController>("FriendChatListViewController");
}  // namespace

void FriendChatListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "私信列表");
}

void FriendChatListViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}
