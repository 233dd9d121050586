#include "accounts/InitUserProfile.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<InitUserProfile>("InitUserProfile");
}  // namespace

void InitUserProfile::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "完善资料");
}
