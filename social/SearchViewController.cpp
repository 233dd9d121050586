#include "social/SearchViewController.h"

#include "platform/foundation/Object.h"
#include "shell/app/New_HomeViewController.h"
#include "shell/app/PlaceholderPage.h"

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
    New_HomeViewController::hiddenTabbarView(true);
}
