#include "accounts/EditMoodViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(EditMoodViewController);

void EditMoodViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "设置心情");
}
