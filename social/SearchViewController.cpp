#include "social/SearchViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<SearchViewController>("SearchViewController");
}  // namespace

void SearchViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "搜索");
}

void SearchViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}
