/*
 * Runs the base screen's load step first, then builds the page titled "黑名单".
 */
#include "social/BlackListViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(BlackListViewController);

void BlackListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "黑名单");
}
