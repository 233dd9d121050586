#include "wallet/RechargeViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(RechargeViewController);

void RechargeViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "充值");
}
