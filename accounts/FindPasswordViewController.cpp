#include "accounts/FindPasswordViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(FindPasswordViewController);

void FindPasswordViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "找回密码");
}
