#include "accounts/UserCenterViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(UserCenterViewController);

void UserCenterViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "用户主页");
}
