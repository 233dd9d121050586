#include "capture/screens/New_CameraViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(New_CameraViewController);

void New_CameraViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "拍摄");
}
