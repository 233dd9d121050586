#include "accounts/FindPasswordViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<FindPasswordViewController>("FindPasswordViewController");
}  // namespace

void FindPasswordViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "找回密码");
}
