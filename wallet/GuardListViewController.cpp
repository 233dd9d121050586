#include "wallet/GuardListViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

KIT_REGISTER_CLASS(GuardListViewController);

void GuardListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    placeholder::build(*this, "守护榜");
}

void GuardListViewController::initWithVideoAndUserId(const std::string& video, const std::string& user) {
    videoId = video;
    userId = user;
}
