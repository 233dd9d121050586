#include "wallet/GuardListViewController.h"

#include "platform/foundation/Object.h"
#include "shell/base/PlaceholderPage.h"

namespace {
const bool registered = kit::ClassRegistry::add<GuardListViewController>("GuardListViewController");
}  // namespace

void GuardListViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    (void)registered;
    placeholder::build(*this, "守护榜");
}

void GuardListViewController::initWithVideoAndUserId(const std::string& video, const std::string& user) {
    videoId = video;
    userId = user;
}
