#pragma once
// The signed-in root: five tabs above a custom tab bar, each tab's screen inside its own
// navigation controller, made afresh at every switch. Tab 2 is the camera, presented
// modally over the home while the current tab stays. The home refreshes the signed-in
// user's profile when it loads.
//
// The class methods act on the newest home while it lives: any screen can hide and show
// the tab bar or switch tabs through them. The home keeps only weak references to
// itself and its bar, so after a sign-out (when the home has left the window and is
// released) they do nothing.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <memory>
#include <string>

#include "core/request/RequestBase.h"
#include "platform/ui/NavigationController.h"
#include "shell/app/New_RootViewController.h"

class UserInfoReq;

class New_HomeViewController : public New_RootViewController, public RequestDelegate {
public:
    // The classes of the tab screens, by tab index (index 2, the camera, is handled
    // before the list is read).
    static constexpr std::array<const char*, 5> kTabClassNames = {
        "New_SquareViewController", "New_ListViewController", "CameraViewController", "MessageMainViewController",
        "SettingViewController"};
    static constexpr double kTabbarAnimationDuration = 0.3;

    std::string className() const override { return "New_HomeViewController"; }

    // Tab bar, profile refresh, tab 0, then becomes the latest home.
    void viewDidLoad() override;
    // Index 2 presents a new camera in a new navigation controller (animated); any other
    // index replaces the tab on screen with a new screen of that tab's class in a new
    // navigation controller, and keeps the tab bar in front.
    void changeViewController(long index) override;

    // ---- class methods on the latest home ----
    // Selects the tab button at `index` and switches to that tab (also when it is the
    // tab on screen, which is then rebuilt).
    static void pushViewController(long index);
    // YES slides the tab bar down out of sight (0.3 s) and hides it; NO shows it and
    // slides it back. Nothing when the bar is already in that state.
    static void hiddenTabbarView(bool hidden);
    // The latest home and its tab bar while they live.
    static std::shared_ptr<New_HomeViewController> latestHome();
    static std::shared_ptr<New_TabbarView> latestTabbar();
    // Hooks that no screen uses.
    static void tabbarAnimation(bool) {}
    static void proHidden(bool) {}
    static void userProHidden(bool) {}
    static void tabToolBarBlack(bool) {}
    static void networkChangeLocation() {}

    // Called before the camera opens and at the end of viewDidLoad; nothing to do.
    void networkForIsExistOngoingWish() {}
    void networkForCheckVersionUpdate() {}
    // Opens the application's store page in the outside browser.
    void updateVersion();

    // ---- RequestDelegate ----
    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    void onReceiveCache(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type);

    // The navigation controller of the tab on screen.
    std::shared_ptr<kit::NavigationController> currentVc;
    bool isFirstLoad = false;
    std::shared_ptr<UserInfoReq> userInfoReq;

private:
    std::shared_ptr<New_HomeViewController> me();
};
