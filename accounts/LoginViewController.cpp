#include "accounts/LoginViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(LoginViewController);

void LoginViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "登录");
}
