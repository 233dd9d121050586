#include "wallet/BuyVipViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(BuyVipViewController);

void BuyVipViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "开通VIP");
}
