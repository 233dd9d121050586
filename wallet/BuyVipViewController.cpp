#include "wallet/BuyVipViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<BuyVipViewController>("BuyVipViewController");
}  // namespace

void BuyVipViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "开通VIP");
}
