#include "capture/screens/CameraViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(CameraViewController);

void CameraViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "拍摄");
}
