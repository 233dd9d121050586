#include "capture/screens/EditVideoCoverViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(EditVideoCoverViewController);

void EditVideoCoverViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "选择封面");
}
