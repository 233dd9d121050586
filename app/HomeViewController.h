#pragma once
// The older signed-in home: one screen inside a navigation controller that pages
// sideways between the following, hot and nearby grids, carries the side menu with its
// own row handler (pushing on its navigation controller), shows the unread total as a
// badge, and while a user is signed in starts both message pollers and the upload
// queue. Signed out it stays on the hot grid and offers the sign-in popup instead of the
// menu. No live road creates it (made by class name with its nib).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/LoginViewController.h"
#include "core/request/RequestBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "app/MenuView.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/LoginLayerHost.h"
#include "shell/base/ServerDataDelegate.h"

class LoginReq;
class QvRequestReply;
class UserInfoReq;

class HomeViewController : public BaseViewController,
                           public kit::ScrollViewDelegate,
                           public LoginViewControllerDelegate,
                           public ServerDataDelegate,
                           public LoginLayerHost {
public:
    static constexpr double kTitleBarHeight = 60;

    std::string className() const override { return "HomeViewController"; }
    void init() override { initWithNibName("HomeViewController"); }
    ~HomeViewController() override;

    void viewDidLoad() override;
    // Signed-in state read again; the platform's bar hidden; the page view begins.
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;

    // ---- actions ----
    void changMenuStatus(kit::Button* sender);
    void clickCameraBt(kit::Button* sender);
    // The sign-in popup (slides in from the bottom), when it exists.
    void showLoginLayer() override;
    void changeViewByLoginStatus() override;
    void initCurrentUserInfo();
    void getUserInfo();
    void accountLoginSuccess();

    // ---- pages ----
    void initVcData();
    // Page 0 following, 1 hot, 2 nearby; a page above 2 or the page shown does nothing.
    void setCurrentPage(long page);
    void setCurrentPage(long page, bool animated);
    void callBackChangedPage();
    long getCurrentPageIndex() const { return currentPage; }
    kit::ViewControllerPtr getPageViewControllerAtIndex(long index) const;

    // ---- badge ----
    // The unread total of the signed-in user (messages, greetings, system messages and
    // the stored video-message count).
    static int64_t getMessageCount();
    // Computes the total off the main thread and shows it on the menu and the badge.
    void sendMessageCount();
    // The icon badge becomes the total too.
    void getVideoMessage();
    void showMessageCount(int64_t total);

    // ---- side menu ----
    void initLeftMenuView();
    void changeMenuOpenAndCloseStatus();
    void closeMenu();
    void getLeftAd();
    void menuRowClicked(const std::string& type);

    // ---- LoginViewControllerDelegate ----
    void authSuccess(const std::string& platform) override;
    void registerSuccess() override;
    void findPasswordVC() override;

    // ---- RequestDelegate ----
    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object& sender)> actionNamed(std::string_view name) override;

    std::weak_ptr<kit::ScrollView> paggingScrollView;
    std::vector<kit::ViewControllerPtr> viewControllers;
    std::vector<std::string> titlesArray;
    long currentPage = -1;
    long lastPage = -1;
    std::weak_ptr<kit::PageControl> pageControl;
    std::weak_ptr<kit::View> headTitleView;
    std::weak_ptr<kit::Label> titleUl;
    std::weak_ptr<kit::ImageView> titleIv;
    std::weak_ptr<kit::Button> leftMenuBt;
    std::weak_ptr<kit::Button> cameraBt;
    std::weak_ptr<kit::Label> messageNumberView;
    std::weak_ptr<kit::View> contentView;

    MenuDrawer menuDrawer;
    std::optional<std::vector<std::shared_ptr<AdvBean>>> advArray;
    std::shared_ptr<LoginViewController> loginVc;
    std::shared_ptr<LoginReq> loginReq;
    std::shared_ptr<UserInfoReq> userInfoReq;
    bool isLogined = false;
    std::function<void(long page, const std::string& title)> didChangedPageCompleted;
    bool keyboardRaised = false;

private:
    std::shared_ptr<HomeViewController> me();
    std::shared_ptr<QvRequestReply> advertReply_;
};
