#include "social/SearchViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(SearchViewController);

void SearchViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "搜索");
}

void SearchViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}
