/*
 * Runs the tabs as child controllers of one root: changeViewController builds a tab's screen, puts
 * its view in place of the previous one and detaches the old navigation controller. The static
 * functions reach the newest home and its bar through file-level weak pointers, which viewDidLoad
 * sets once tab 0 has been requested. Answers to the profile request come back through the
 * delegate calls and end in the user's stored profile or in a toast.
 */
#include "shell/app/New_HomeViewController.h"

#include <nlohmann/json.hpp>

#include "accounts/SettingViewController.h"
#include "capture/screens/New_CameraViewController.h"
#include "core/requests/UserInfoReq.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "feeds/New_SquareViewController.h"
#include "platform/foundation/Object.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Toast.h"
#include "social/MessageMainViewController.h"
#include "wallet/New_ListViewController.h"

using namespace kit;

namespace {

// The latest home and its tab bar (weak: they do not keep a home off the window alive).
std::weak_ptr<New_HomeViewController> g_home;
std::weak_ptr<New_TabbarView> g_tabbar;
// Whether the latest request to the bar was to slide it out; a request acts only when it
// differs, so that a second request during the slide does not move the bar again.
bool g_tabbarOut = false;

// The tab screens are made by class name. Registering them here as well keeps their
// classes in every program that links the home.
const bool tabScreensRegistered = ClassRegistry::add<New_SquareViewController>("New_SquareViewController") &&
                                  ClassRegistry::add<New_ListViewController>("New_ListViewController") &&
                                  ClassRegistry::add<MessageMainViewController>("MessageMainViewController") &&
                                  ClassRegistry::add<SettingViewController>("SettingViewController");

bool isOnScreen(const ViewController& vc) {
    return vc.appearance() == ViewController::Appearance::Appeared ||
           vc.appearance() == ViewController::Appearance::Appearing;
}

}  // namespace

std::shared_ptr<New_HomeViewController> New_HomeViewController::me() {
    return std::static_pointer_cast<New_HomeViewController>(self<ViewController>());
}

void New_HomeViewController::viewDidLoad() {
    New_RootViewController::viewDidLoad();
    // Makes changeViewController(0) below start with no previous tab to take down.
    isFirstLoad = true;

    if (!userInfoReq) {
        userInfoReq = std::make_shared<UserInfoReq>();
        userInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    }
    userInfoReq->getCurrentUserInfo();

    changeViewController(0);

    // Set after the call for tab 0: until here the static functions still reach an earlier home,
    // if one lives.
    g_tabbar = tabbar;
    g_home = me();
    // The flag outlives any one home. Left true by an earlier bar, it would make the first request
    // to hide this one return at once.
    g_tabbarOut = false;
    networkForCheckVersionUpdate();
}

void New_HomeViewController::changeViewController(long index) {
    (void)tabScreensRegistered;
    // Returns before currentVc is touched, so the tab under the camera is kept as it is.
    if (index == 2) {
        networkForIsExistOngoingWish();
        auto camera = std::make_shared<New_CameraViewController>();
        camera->init();
        presentViewController(NavigationController::make(camera), true);
        return;
    }
    if (index < 0 || index >= static_cast<long>(kTabClassNames.size())) return;
    auto screen = ClassRegistry::makeAs<ViewController>(kTabClassNames[index]);
    // Leaves before anything has changed, so the current tab stays when its replacement cannot be
    // made.
    if (!screen) return;
    screen->init();
    auto nav = NavigationController::make(screen);

    // Read once, so that the begin calls below are matched by their end calls even if the
    // appearance changes during the switch.
    const bool visible = isOnScreen(*this);
    auto previous = isFirstLoad ? nullptr : currentVc;
    addChildViewController(nav);
    nav->view()->setFrame(view()->bounds());
    nav->view()->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    // Both transitions begin before the views change hands; the old one ends once its view is
    // gone, the new one last.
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
            // Comes after the view has left its superview. The old screen is not used again: a
            // return to its tab builds a new one.
            previous->setView(nullptr);
        }
        currentVc = nav;
    }
    if (visible) nav->endAppearanceTransition();
    // The new tab's view was added last and would otherwise cover the bar.
    if (tabbar) view()->bringSubviewToFront(tabbar);
}

// The index is bounded by the number of buttons here and by the class names in
// changeViewController. A null entry in the array is allowed: no button is then selected, and the
// next call has none to deselect.
void New_HomeViewController::pushViewController(long index) {
    auto home = g_home.lock();
    if (!home || index < 0 || index >= static_cast<long>(home->tabbarButtonArray.size())) return;
    if (home->seletedButton) home->seletedButton->setSelected(false);
    auto& button = home->tabbarButtonArray[index];
    if (button) button->setSelected(true);
    home->seletedButton = button;
    home->changeViewController(index);
}

// Moves the bar by its height from where it stands, so moves out and in must alternate: a bar at y
// 600 with a height of 50 goes to 650 and back to 600, but two moves out would leave it at 700.
// g_tabbarOut guards against that during a slide out, when isHidden() is still false.
void New_HomeViewController::hiddenTabbarView(bool hidden) {
    auto bar = g_tabbar.lock();
    if (!bar) return;
    std::weak_ptr<New_TabbarView> weakBar = bar;
    const double distance = New_TabbarView::kHeight;
    if (hidden) {
        if (bar->isHidden() || g_tabbarOut) return;
        g_tabbarOut = true;
        ViewAnimation::animate(
            kTabbarAnimationDuration,
            [bar, distance] {
                Rect f = bar->frame();
                f.origin.y += distance;
                bar->setFrame(f);
            },
            [weakBar](bool) {
                // Skipped when the bar was asked back during the slide; hiding it then would undo
                // the newer request.
                if (auto b = weakBar.lock(); b && g_tabbarOut) b->setHidden(true);
            });
    } else {
        if (!bar->isHidden() && !g_tabbarOut) return;
        g_tabbarOut = false;
        // Shown before the slide, since a hidden view would move unseen.
        bar->setHidden(false);
        ViewAnimation::animate(
            kTabbarAnimationDuration,
            [bar, distance] {
                Rect f = bar->frame();
                f.origin.y -= distance;
                bar->setFrame(f);
            },
            [weakBar](bool) {
                if (auto b = weakBar.lock(); b && !g_tabbarOut) b->setHidden(false);
            });
    }
}

std::shared_ptr<New_HomeViewController> New_HomeViewController::latestHome() { return g_home.lock(); }
std::shared_ptr<New_TabbarView> New_HomeViewController::latestTabbar() { return g_tabbar.lock(); }

void New_HomeViewController::updateVersion() {
    std::string store = QvConfigPlist::text("appStoreUrl");
    if (!store.empty()) Application::shared().openURL(store);
}

void New_HomeViewController::onReceiveResponse(const nlohmann::json& data, const std::string& type) {
    dealWithServerData(data, type);
}

void New_HomeViewController::onReceiveCache(const nlohmann::json& data, const std::string& type) {
    dealWithServerData(data, type);
}

void New_HomeViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    if (auto v = viewIfLoaded()) ProgressHUD::hideHUDForView(v, true);
    if (type == UserInfoReq::getRequestType() && userInfoReq) {
        // A failed request leaves the stored profile alone and only shows its message, or the
        // default one.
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
    // Other error codes take the progress display away without a message.
    if (error.code == RequestErrorCodeOffline) {
        Toast::makeToast(v, "亲,网络异常,请检查配置");
    } else if (error.code == RequestErrorCodeFailed) {
        Toast::makeToast(v, "亲,网络异常,请重试");
    }
}
