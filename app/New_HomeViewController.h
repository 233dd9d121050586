#pragma once
// The signed-in root: five tabs above a custom tab bar, each tab's screen inside its own
// navigation controller, made afresh at every switch. Tab 2 is the camera, presented
// modally over the home while the current tab stays. The home refreshes the signed-in
// user's profile when it loads.
//
// While it is on screen the two message pollers run (they stop by themselves when the
// user signs out), and the message tab carries the unread total as a badge, updated on
// every change of the message counts.
//
// The home registers itself as the screens' HomeTabs when it loads, so any screen can
// hide and show the tab bar or switch tabs without knowing the home. It keeps only a
// weak reference to itself there, so after a sign-out (when the home has left the
// window and is released) those requests do nothing.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <memory>
#include <string>

#include "core/request/RequestBase.h"
#include "platform/ui/NavigationController.h"
#include "app/MenuView.h"
#include "app/New_RootViewController.h"
#include "shell/base/ClassNames.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/ServerDataDelegate.h"

class HotHeadAdvReq;
class QvRequestReply;
class UserInfoReq;

class New_HomeViewController : public New_RootViewController, public ServerDataDelegate, public HomeTabs {
public:
    // The classes of the tab screens, by tab index (index 2, the camera, is handled
    // before the list is read).
    static constexpr std::array<const char*, 5> kTabClassNames = {
        class_name::New_SquareViewController, class_name::New_ListViewController, class_name::CameraViewController,
        class_name::MessageMainViewController, class_name::SettingViewController};
    static constexpr double kTabbarAnimationDuration = 0.3;

    std::string className() const override { return "New_HomeViewController"; }

    // Tab bar, profile refresh, tab 0, then becomes the latest home.
    void viewDidLoad() override;
    // Starts the message pollers (nothing when they run already); the first time, on a
    // home made by a sign-in, also takes up the user's unfinished and paused uploads.
    void viewDidAppear(bool animated) override;
    // The home the launch makes leaves the uploads to the launch (only those an ended
    // process cut off carry on there; a paused one waits for the user).
    void setMadeAtLaunch(bool atLaunch) { madeAtLaunch_ = atLaunch; }
    // The message tab's badge: the signed-in user's unread total (none for 0).
    void updateMessageBadge();
    // Index 2 presents a new camera in a new navigation controller (animated); any other
    // index replaces the tab on screen with a new screen of that tab's class in a new
    // navigation controller, and keeps the tab bar in front.
    void changeViewController(long index) override;

    // ---- HomeTabs ----
    // Selects the tab button at `index` and switches to that tab (also when it is the
    // tab on screen, which is then rebuilt).
    void selectTab(long index) override;
    // YES slides the tab bar down out of sight (0.3 s) and hides it; NO shows it and
    // slides it back. Nothing when the bar is already in that state.
    void setTabbarHidden(bool hidden) override;
    std::shared_ptr<kit::NavigationController> currentTab() const override { return currentVc; }
    // The tab on screen says whether the status bar shows.
    kit::ViewControllerPtr childViewControllerForStatusBarHidden() const override { return currentVc; }

    // ---- class methods on the latest home (the HomeTabs the screens use) ----
    static void pushViewController(long index) { HomeTabs::pushViewController(index); }
    static void hiddenTabbarView(bool hidden) { HomeTabs::hiddenTabbarView(hidden); }
    // The latest home and its tab bar while they live.
    static std::shared_ptr<New_HomeViewController> latestHome();
    static std::shared_ptr<New_TabbarView> latestTabbar();

    // ---- RequestDelegate ----
    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    // ---- the side menu (no live road builds or opens it) ----
    // Builds the menu with the rows the configuration's switches allow, just off the
    // left edge of the home's view.
    void initLeftMenuView();
    // Opens or closes the menu of the latest home.
    static void showSidebar();
    // Open: closes. Closed: asks for the advert, slides the menu, the tab and the tab
    // bar right, shows the shade and counts the opening.
    void changeMenuOpenAndCloseStatus();
    void closeMenu();
    // The menu's adverts (place "2", cache-first for 300 s) into advArray.
    void getLeftAd();
    // A tapped row: posts "menuClick" with the row's type, then switches tab or presents
    // the row's screen in a new navigation controller.
    void menuRowClicked(const std::string& type);
    MenuDrawer menuDrawer;
    std::shared_ptr<HotHeadAdvReq> hotHeadAdvReq;
    std::optional<std::vector<std::shared_ptr<AdvBean>>> advArray;

    // The navigation controller of the tab on screen.
    std::shared_ptr<kit::NavigationController> currentVc;
    bool isFirstLoad = false;
    std::shared_ptr<UserInfoReq> userInfoReq;

private:
    std::shared_ptr<New_HomeViewController> me();
    bool madeAtLaunch_ = false;
    bool appeared_ = false;
    std::shared_ptr<QvRequestReply> advertReply_;
    // Whether the latest request to the bar was to slide it out; a request acts only
    // when it differs, so that a second request during the slide does not move the bar
    // again.
    bool tabbarOut_ = false;
};
