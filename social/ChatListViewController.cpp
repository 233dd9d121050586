#include "social/ChatListViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(ChatListViewController);

void ChatListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "私信");
}

void ChatListViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

void ChatListViewController::initWithNickname(const std::string& name, const std::string& userId,
                                              const std::string& type) {
    nickname = name;
    targetUserId = userId;
    pmType = type;
}
