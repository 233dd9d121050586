#include "accounts/UserCenterViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<UserCenterViewController>("UserCenterViewController");
}  // namespace

void UserCenterViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "用户主页");
}
