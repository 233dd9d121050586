#include "capture/screens/New_CameraViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<New_CameraViewController>("New_CameraViewController");
}  // namespace

void New_CameraViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "拍摄");
}
