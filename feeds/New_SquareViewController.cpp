#include "feeds/New_SquareViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(New_SquareViewController);

void New_SquareViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    placeholder::build(*this, "热门广场", true);
}

void New_SquareViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(false);
}
