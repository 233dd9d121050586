/*
 * Shares the bookkeeping of signing in and out between screens. A sign-in reply is stored first
 * and listeners are told last, so whatever they do on the notification already meets the new user
 * and the rebuilt headers. Signing out runs a stop function registered earlier and held here; when
 * none was registered, that step is skipped.
 */
#include "shell/base/SignInSteps.h"

#include <nlohmann/json.hpp>

#include "core/request/RequestService.h"
#include "core/store/CacheService.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/sdk/SocialShare.h"
#include "platform/ui/Application.h"

using namespace kit;

namespace {

// A local static is built on first use, so a registration made while other files' statics are
// still initialising finds it ready.
std::function<void()>& videoMessageStop() {
    static std::function<void()> stop;
    return stop;
}

}  // namespace

void SignInSteps::storeSignedInUser(const nlohmann::json& reply, const ObjectPtr& poster) {
    CurrentUserLoginCopy(reply);
    RequestService::reInitHeader();
    NotificationCenter::defaultCenter().post(kLoginSuccessNotification, poster);
}

bool SignInSteps::sendOutsideLogin(LoginReq& request, const std::string& thirdType) {
    // The cast also gives null for a user of another type, which then counts as no account.
    auto outside = std::dynamic_pointer_cast<QvCurrentUserInfo>(sdk::ThirdPartyLoginHelper::currentUser());
    if (!outside) return false;
    std::optional<nlohmann::json> sex;
    if (outside->sex) sex = *outside->sex;
    request.loginToServer(thirdType, outside->thirdUid, outside->token, std::nullopt, std::nullopt, std::nullopt,
                          outside->nickname, sex, outside->avatar, outside->aboutMe);
    sdk::ThirdPartyLoginHelper::logout(outside);
    return true;
}

void SignInSteps::signOut(const std::shared_ptr<NavigationController>& nav) {
    CacheService::sharedInstance()->clearCache();
    QvCurrentUserInfo::sharedInstance().logout();
    if (nav) nav->popToRootViewControllerAnimated(true);
    if (const auto& stop = videoMessageStop()) stop();
    Application::shared().applicationIconBadgeNumber = 0;
}

bool SignInSteps::setVideoMessageStop(std::function<void()> stop) {
    videoMessageStop() = std::move(stop);
    return true;
}
