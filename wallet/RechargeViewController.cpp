#include "wallet/RechargeViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<RechargeViewController>("RechargeViewController");
}  // namespace

void RechargeViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "充值");
}
