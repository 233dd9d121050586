#pragma once
// The signed-out landing screen, root of the signed-out navigation controller made by
// start-up and by the sign-out root switch. Anybody may browse a two-column grid of hot
// videos here and open one; the bottom bar offers the phone or e-mail sign-in (pushed)
// and three outside accounts (Weibo, WeChat, QQ) signed in through the social-share SDK
// and then at the server. A successful sign-in replaces the root by the signed-in home.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/AdvBean.h"
#include "core/models/VideoBean.h"
#include "accounts/SignInSupport.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Constraint.h"
#include "shell/base/New_BaseViewController.h"
#include "shell/base/QvEmptyView.h"
#include "shell/base/ServerDataDelegate.h"

class HotListReq;
class HotHeadAdvReq;
class LoginReq;
class UserInfoReq;

class LoginWay_ViewController : public New_BaseViewController,
                                public ServerDataDelegate,
                                public QvEmptyViewDelegate,
                                public kit::CollectionViewDataSource,
                                public kit::CollectionViewDelegate {
public:
    // The tags of the four sign-in buttons.
    enum : int { kPhoneTag = 100, kWeiboTag = 101, kWeChatTag = 102, kQQTag = 103 };

    std::string className() const override { return "LoginWay_ViewController"; }
    void loadView() override;
    // initData, initNavigation, initUserInterface.
    void viewDidLoad() override;
    // Shows the home's tab bar; with a user signed in meanwhile (in a popup on a page
    // opened from here) the signed-in home replaces this root.
    void viewWillAppear(bool animated) override;

    // The four buttons, told apart by their tags.
    void clickLoginButton(kit::Button* sender);
    // Pushes the phone or e-mail sign-in.
    void login();
    // The outside sign-in of a LoginPlatformTag (1001 WeChat, 1002 Weibo, 1003 QQ).
    void loginThirdPlatform(long platformTag);
    // Signs the outside account the SDK holds in at the server as `thirdType`.
    void authSuccessSign(const std::string& thirdType);
    void loadVideoList();
    // The empty view's refresh: an ordinary list again, from the first page.
    void refrechView();
    void endRefresh();
    // The profile request, then loginSuccess without waiting for its answer.
    void getUserInfo();
    // After a successful sign-in: the signed-in root replaces this one.
    void loginSuccess();

    // Answers and cache hits alike come to dealWithServerData.
    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;
    // QvEmptyViewDelegate
    void clickEmptyView() override { refrechView(); }

    // The grid.
    int numberOfItemsInSection(kit::CollectionView& cv, int section) override;
    kit::CollectionViewCellPtr cellForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    std::optional<kit::Size> sizeForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

    // Outlets.
    std::shared_ptr<kit::CollectionView> showVideoCollection;
    std::shared_ptr<kit::Button> loginButton;
    std::shared_ptr<kit::Button> loginWBButoon;
    std::shared_ptr<kit::Button> loginWXButton;
    std::shared_ptr<kit::Button> loginQQButton;
    std::shared_ptr<kit::Constraint> loginButtonWidth;

    // State.
    std::vector<std::shared_ptr<VideoBean>> videoArray;
    std::vector<std::shared_ptr<AdvBean>> advArray;
    std::optional<std::string> nextCursor;
    std::string randomCursor;
    bool isFirstLoadHostList = true;
    bool isRandomHotList = false;
    std::string listType;
    std::shared_ptr<HotListReq> hotListReq;
    std::shared_ptr<HotHeadAdvReq> hotHeadAdvReq;
    std::shared_ptr<LoginReq> loginReq;
    std::shared_ptr<UserInfoReq> userInfoReq;
    std::shared_ptr<QvEmptyView> emptyView;

    // The key of the time of the last list request (whole seconds), shared with the square.
    static constexpr const char* kLastRequestTimeKey = "hot_lastreqtime";

private:
    void initData();
    void initNavigation();
    void initUserInterface();
    void pullDown();
    void dealWithHotList(const nlohmann::json& data);
    void dealWithLogin(const nlohmann::json& data);
    void hideHUD();
    std::shared_ptr<LoginWay_ViewController> me();
    bool hasAppeared_ = false;
};
