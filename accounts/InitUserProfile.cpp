#include "accounts/InitUserProfile.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(InitUserProfile);

void InitUserProfile::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "完善资料");
}
