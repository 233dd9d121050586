#include "wallet/RankViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(RankViewController);

void RankViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "排行榜单");
}
