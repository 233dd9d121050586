#include "wallet/BillCenterViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<BillCenterViewController>("BillCenterViewController");
}  // namespace

void BillCenterViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "帐单中心");
}
