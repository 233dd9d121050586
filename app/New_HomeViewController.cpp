#include "app/New_HomeViewController.h"

#include <nlohmann/json.hpp>

#include "accounts/LoginWay_ViewController.h"
#include "accounts/SettingViewController.h"
#include "capture/screens/New_CameraViewController.h"
#include "capture/upload/QVPUploadService.h"
#include "core/requests/UserInfoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "feeds/New_SquareViewController.h"
#include "feeds/ReviewVideoViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BadgeView.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Toast.h"
#include "shell/util/QvMessageUi.h"
#include "social/MessageMainViewController.h"
#include "social/QvMessageBadge.h"
#include "social/QvMessageService.h"
#include "social/QvVideoMessageService.h"
#include "app/FeedbackViewController.h"
#include "app/HomeViewController.h"
#include "app/New_SettingViewController.h"
#include "shell/base/RootSwitch.h"
#include "wallet/New_ListViewController.h"

using namespace kit;

namespace {

// The roots and the tab screens are made by class name. Registering them here as well
// keeps their classes in every program that links the home.
const bool screensRegistered = ClassRegistry::add<New_HomeViewController>(RootSwitch::kHomeClassName) &&
                               ClassRegistry::add<LoginWay_ViewController>(RootSwitch::kLoginWayClassName) &&
                               ClassRegistry::add<New_SquareViewController>(class_name::New_SquareViewController) &&
                               ClassRegistry::add<New_ListViewController>(class_name::New_ListViewController) &&
                               ClassRegistry::add<MessageMainViewController>(class_name::MessageMainViewController) &&
                               ClassRegistry::add<SettingViewController>(class_name::SettingViewController) &&
                               ClassRegistry::add<New_SettingViewController>(class_name::New_SettingViewController) &&
                               ClassRegistry::add<FeedbackViewController>("FeedbackViewController") &&
                               ClassRegistry::add<HomeViewController>("HomeViewController") &&
                               ClassRegistry::add<ReviewVideoViewController>(class_name::ReviewVideoViewController);

bool isOnScreen(const ViewController& vc) {
    return vc.appearance() == ViewController::Appearance::Appeared ||
           vc.appearance() == ViewController::Appearance::Appearing;
}

}  // namespace

std::shared_ptr<New_HomeViewController> New_HomeViewController::me() {
    return self<New_HomeViewController>();
}

void New_HomeViewController::viewDidLoad() {
    New_RootViewController::viewDidLoad();
    isFirstLoad = true;

    if (!userInfoReq) {
        userInfoReq = std::make_shared<UserInfoReq>();
        userInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    }
    userInfoReq->getCurrentUserInfo();

    changeViewController(0);

    tabbarOut_ = false;
    HomeTabs::registerHome(std::static_pointer_cast<HomeTabs>(me()));

    std::weak_ptr<New_HomeViewController> weak = me();
    NotificationCenter::defaultCenter().addObserver(me(), QvMessageBadgeDidChangeNotification, [weak](const Notification&) {
        if (auto home = weak.lock()) home->updateMessageBadge();
    });
    updateMessageBadge();
}

void New_HomeViewController::viewDidAppear(bool animated) {
    New_RootViewController::viewDidAppear(animated);
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) return;
    QvMessageService::start();
    QvVideoMessageService::start();
    // A sign-in lands here without a return to the foreground: the user's unfinished and
    // paused uploads (a sign-out stopped them) go on now. Later appearances (a screen
    // presented over the home and dismissed) leave a paused upload paused.
    const bool first = !appeared_;
    appeared_ = true;
    if (first && !madeAtLaunch_) QVPUploadService::launch();
}

void New_HomeViewController::updateMessageBadge() {
    auto button = tabbar ? std::dynamic_pointer_cast<New_TabbarButton>(tabbar->attentionButton) : nullptr;
    if (!button || !button->icon) return;
    const int64_t total = QvMessageBadge::unreadTotal(QvCurrentUserInfo::getQvUserId().value_or(""));
    auto badge = BadgeView::badgeFor(button->icon);
    badge->setBadgeText(total <= 0 ? std::string() : total > 99 ? std::string("99+") : std::to_string(total));
}

void New_HomeViewController::changeViewController(long index) {
    (void)screensRegistered;
    if (index == 2) {
        auto camera = std::make_shared<New_CameraViewController>();
        camera->init();
        presentViewController(NavigationController::make(camera), true);
        return;
    }
    if (index < 0 || index >= static_cast<long>(kTabClassNames.size())) return;
    auto screen = ClassRegistry::makeAs<ViewController>(kTabClassNames[index]);
    if (!screen) return;
    screen->init();
    auto nav = NavigationController::make(screen);

    const bool visible = isOnScreen(*this);
    auto previous = isFirstLoad ? nullptr : currentVc;
    addChildViewController(nav);
    nav->view()->setFrame(view()->bounds());
    nav->view()->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    if (visible) nav->beginAppearanceTransition(true, false);
    if (previous && visible) previous->beginAppearanceTransition(false, false);
    view()->addSubview(nav->view());
    nav->didMoveToParentViewController(this);

    if (isFirstLoad) {
        currentVc = nav;
        isFirstLoad = false;
    } else {
        if (previous) {
            if (auto v = previous->viewIfLoaded()) v->removeFromSuperview();
            if (visible) previous->endAppearanceTransition();
            previous->willMoveToParentViewController(nullptr);
            previous->removeFromParentViewController();
            previous->setView(nullptr);
        }
        currentVc = nav;
    }
    if (visible) nav->endAppearanceTransition();
    if (tabbar) view()->bringSubviewToFront(tabbar);
}

void New_HomeViewController::selectTab(long index) {
    if (index < 0 || index >= static_cast<long>(tabbarButtonArray.size())) return;
    if (seletedButton) seletedButton->setSelected(false);
    auto& button = tabbarButtonArray[index];
    if (button) button->setSelected(true);
    seletedButton = button;
    changeViewController(index);
}

void New_HomeViewController::setTabbarHidden(bool hidden) {
    auto bar = tabbar;
    if (!bar) return;
    std::weak_ptr<New_HomeViewController> weakHome = me();
    const double distance = New_TabbarView::kHeight;
    if (hidden) {
        if (bar->isHidden() || tabbarOut_) return;
        tabbarOut_ = true;
        ViewAnimation::animate(
            kTabbarAnimationDuration,
            [bar, distance] {
                Rect f = bar->frame();
                f.origin.y += distance;
                bar->setFrame(f);
            },
            [weakHome](bool) {
                if (auto home = weakHome.lock(); home && home->tabbarOut_ && home->tabbar) home->tabbar->setHidden(true);
            });
    } else {
        if (!bar->isHidden() && !tabbarOut_) return;
        tabbarOut_ = false;
        bar->setHidden(false);
        ViewAnimation::animate(
            kTabbarAnimationDuration,
            [bar, distance] {
                Rect f = bar->frame();
                f.origin.y -= distance;
                bar->setFrame(f);
            },
            [weakHome](bool) {
                if (auto home = weakHome.lock(); home && !home->tabbarOut_ && home->tabbar) home->tabbar->setHidden(false);
            });
    }
}

std::shared_ptr<New_HomeViewController> New_HomeViewController::latestHome() {
    return std::dynamic_pointer_cast<New_HomeViewController>(HomeTabs::current());
}

std::shared_ptr<New_TabbarView> New_HomeViewController::latestTabbar() {
    auto home = latestHome();
    return home ? home->tabbar : nullptr;
}

void New_HomeViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    if (auto v = viewIfLoaded()) ProgressHUD::hideHUDForView(v, true);
    if (type == UserInfoReq::getRequestType() && userInfoReq) {
        if (userInfoReq->isSucess) {
            CurrentUserProfileCopy(data);
        } else if (auto v = viewIfLoaded()) {
            Toast::makeToast(v, userInfoReq->failMessage.value_or(kRequestDefaultFailMessage));
        }
    }
}

void New_HomeViewController::onReceiveException(const RequestError& error, const std::string& type) {
    auto v = viewIfLoaded();
    if (!v) return;
    ProgressHUD::hideHUDForView(v, true);
    QvMessageUi::toastRequestError(v, error.code);
}
