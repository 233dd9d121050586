#include "capture/screens/PublishViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(PublishViewController);

void PublishViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "发布");
}
