// The root switch: nothing of the old root survives, the new root stands alone, and the
// screens that sign in and out use it.

#include <algorithm>

#include "accounts/LoginWay_ViewController.h"
#include "accounts/SettingViewController.h"
#include "capture/screens/New_CameraViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Toast.h"
#include "shell/base/RootSwitch.h"
#include "tests/app/AppFixture.h"

namespace shelltest {
namespace {

using kit::test::UiDriver;
using Switch = AppTest;

TEST_F(Switch, WithAModalOnScreenNothingOfTheOldRootStaysAlive) {
    storeSignedInUser();
    launch();
    auto home = this->home();
    ASSERT_TRUE(home);
    home->tabbarButtonArray[2]->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);  // the camera
    settle();
    auto cameraNav = home->presentedViewController();
    ASSERT_TRUE(cameraNav);
    auto alert = kit::AlertView::make("温馨提示:", "还在", {}, "取消", {"确定"});
    alert->show();

    auto camera = std::dynamic_pointer_cast<kit::NavigationController>(cameraNav)->topViewController();
    ASSERT_TRUE(camera->isVisible());
    std::weak_ptr<kit::ViewController> weakHome = home, weakCameraNav = cameraNav, weakCamera = camera,
                                       weakTab = home->currentVc, weakTabScreen = home->currentVc->topViewController();
    std::weak_ptr<kit::View> weakCameraView = cameraNav->view();
    home.reset();
    cameraNav.reset();

    auto root = RootSwitch::toLoginWay();
    settle();
    ASSERT_TRUE(root);
    // The camera was dismissed, not only unlinked: it went through its disappearance, so
    // that whatever it runs stops.
    EXPECT_EQ(camera->appearance(), kit::ViewController::Appearance::Disappeared);
    EXPECT_FALSE(camera->presentingViewController());
    for (auto* w : {&weakHome, &weakCameraNav, &weakTab, &weakTabScreen}) EXPECT_TRUE(w->expired());
    camera.reset();
    EXPECT_TRUE(weakCamera.expired());
    EXPECT_TRUE(weakCameraView.expired());
    EXPECT_FALSE(delegate->rootVc.lock());
    EXPECT_FALSE(New_HomeViewController::latestHome());

    // The new root alone on the window, with the alert that was on screen.
    auto& subviews = delegate->window->subviews();
    ASSERT_EQ(subviews.size(), 2u);
    EXPECT_EQ(subviews[0], root->view());
    EXPECT_EQ(subviews[1], alert);
    auto nav = std::dynamic_pointer_cast<kit::NavigationController>(delegate->window->rootViewController());
    ASSERT_TRUE(nav);
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginWay_ViewController>(nav->topViewController()));
    EXPECT_TRUE(nav->topViewController()->isVisible());
}

TEST_F(Switch, SignInAndSignOutScreensSwitchTheRoot) {
    launch();
    kit::AlertView::dismissAll();
    auto landing = std::dynamic_pointer_cast<kit::NavigationController>(delegate->window->rootViewController());
    ASSERT_TRUE(landing);
    std::weak_ptr<kit::ViewController> weakLanding = landing;
    std::dynamic_pointer_cast<LoginWay_ViewController>(landing->topViewController())->loginSuccess();
    landing.reset();
    settle();
    auto home = this->home();
    ASSERT_TRUE(home);
    EXPECT_TRUE(weakLanding.expired());
    EXPECT_EQ(New_HomeViewController::latestHome(), home);
    // Only the new root's view is in the window (with the toasts shown over it).
    const auto& inWindow = delegate->window->subviews();
    EXPECT_EQ(std::count_if(inWindow.begin(), inWindow.end(),
                            [](const kit::ViewPtr& v) { return !std::dynamic_pointer_cast<kit::Toast>(v); }),
              1);

    // Sign-out from the mine tab.
    New_HomeViewController::pushViewController(4);
    settle();
    auto mine = std::dynamic_pointer_cast<SettingViewController>(home->currentVc->topViewController());
    ASSERT_TRUE(mine);
    std::weak_ptr<kit::ViewController> weakHome = home;
    home.reset();
    mine->disLoginSuccess();
    mine.reset();
    settle();
    EXPECT_TRUE(weakHome.expired());
    EXPECT_FALSE(this->home());
    EXPECT_FALSE(New_HomeViewController::latestHome());
}

TEST_F(Switch, WithoutAKeyWindowNothingHappens) {
    EXPECT_FALSE(RootSwitch::toHome());
    EXPECT_FALSE(RootSwitch::toLoginWay());
}

}  // namespace
}  // namespace shelltest
