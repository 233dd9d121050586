#include "accounts/EditMoodViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<EditMoodViewController>("EditMoodViewController");
}  // namespace

void EditMoodViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "设置心情");
}
