#include "accounts/MyInfoDetailedViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(MyInfoDetailedViewController);

void MyInfoDetailedViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "个人主页");
}

void MyInfoDetailedViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}

void MyInfoDetailedViewController::initWithUserId(const std::string& id) {
    initWithNibName("MyInfoDetailedViewController");
    userId = id;
}
