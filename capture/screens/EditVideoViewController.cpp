#include "capture/screens/EditVideoViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(EditVideoViewController);

void EditVideoViewController::initWithDataWithIsAlbum(bool) {}

void EditVideoViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "编辑");
}
