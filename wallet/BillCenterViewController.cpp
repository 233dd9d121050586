#include "wallet/BillCenterViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(BillCenterViewController);

void BillCenterViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "帐单中心");
}
