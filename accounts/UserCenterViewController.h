#pragma once
// The user home page of the older shell: the user's photos as a backdrop, avatar,
// nickname, intro and VIP mark, three counters (follows, fans, gift coins), a follow
// button (another user) or an edit button (the signed-in user), greeting and report, a
// strip of three recommended users, and the user's videos on two pages (by time and by
// heat) under a sort bar. Made with initWithUserId:; made by class name it shows the
// signed-in user.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "accounts/HotSortView.h"
#include "accounts/LoginViewController.h"
#include "accounts/TimeSortView.h"
#include "core/models/HotUserBean.h"
#include "core/request/RequestBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageBannerView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/Openers.h"
#include "shell/base/ServerDataDelegate.h"
#include "shell/widgets/MoreFollowerView.h"

class UserHomeReq;
class FollowUserReq;
class RecommentHotUser;
class ReportReq;
class LoginReq;
class UserInfoReq;

class UserCenterViewController : public BaseViewController,
                                 public ServerDataDelegate,
                                 public UserCenterVideoDelegate,
                                 public MoreFollowerDelegate,
                                 public LoginViewControllerDelegate,
                                 public VideoDetailDelegate,
                                 public kit::ScrollViewDelegate {
public:
    static constexpr int kFollowerButtonTag = 1000;
    static constexpr const char* kReportTitle = "请选择举报类型";

    std::string className() const override { return "UserCenterViewController"; }
    void init() override { initWithNibName("UserCenterViewController"); }
    void initWithUserId(const std::string& userId);
    void viewDidLoad() override;
    // The user-home request, the upload notification, the swipe-back gesture.
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ---- actions ----
    void backPage();
    void reportToServer();
    // The reason at `index` (0 to 4) is reported; other indexes do nothing.
    void reportReason(int index);
    void greetAction();
    void followerAction();
    void sendMoreFollowerReq();
    void goToEditProfile();
    // 1 the list by time, anything else by heat.
    void changeTab(int tag);
    void changeSortButtonStyle(int page);
    void pullDownVideoList();
    void redirectFansPage();
    void redirectFollowPage();
    void redirectGuardPage();
    // The sign-in popup, made once (`redBackground` when first made by the strip).
    void showLoginPopup(bool redBackground);
    void updateRigthButton(const std::string& relation);
    void updateFollowerButton(const std::string& state);

    // ---- reports ----
    void clickCellWithVideoId(const std::string& videoId, const std::string& from) override;
    void scrollSortList(float offsetY, kit::ScrollView& scrollView) override;
    void followerUserForIndex(long tag, long index) override;
    void clickFollowBg() override;
    void redirectUserCenter(long index) override;
    void authSuccess(const std::string& platform) override;
    void deleteVideo(const std::string& videoId) override;
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;

    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

    // ---- state ----
    std::string userId;
    bool isCurrentUser = false;
    std::shared_ptr<UserHomeReq> userHomeReq;
    std::shared_ptr<FollowUserReq> followUserReq;
    std::shared_ptr<RecommentHotUser> recommentHotUser;
    std::shared_ptr<ReportReq> reportReq;
    std::shared_ptr<LoginReq> loginReq;
    std::shared_ptr<UserInfoReq> userInfoReq;
    std::shared_ptr<TimeSortView> timeSortView;
    std::shared_ptr<HotSortView> hotSortView;
    std::shared_ptr<MoreFollowerView> moreFollowerView;
    std::vector<std::shared_ptr<HotUserBean>> hotFollowerDataList;
    std::string isFollower = "0";
    std::string isMoreFollwerButton = "0";
    long currentFollowTag = 0;
    std::string currentUserImage, currentUserVip;
    std::shared_ptr<LoginViewController> loginVc;
    std::shared_ptr<kit::View> topView;
    float sortWrapY = -1;
    std::shared_ptr<kit::ImageBannerView> loop;

    // Outlets.
    std::weak_ptr<kit::View> userPhotoBgView;
    std::weak_ptr<kit::ScrollView> scrollView;
    std::weak_ptr<kit::Button> timeSortBtn, hotSortBtn;
    std::weak_ptr<kit::View> sortWrap;
    std::shared_ptr<kit::Constraint> sortLine, scrollUpView;
    std::weak_ptr<kit::Label> userName;
    std::weak_ptr<kit::View> userAvatarWrap;
    std::weak_ptr<kit::ImageView> userAvatar;
    std::weak_ptr<kit::Label> intro;
    std::weak_ptr<kit::ImageView> vipIcon;
    std::weak_ptr<kit::Label> followNum, fansNum, giftNum;
    std::weak_ptr<kit::Button> rightButton;
    std::weak_ptr<kit::View> toolsViewWrap, toolsView;
    std::weak_ptr<kit::View> followerWrap;
    std::weak_ptr<kit::Button> followerBtn;
    std::weak_ptr<kit::Button> moreFollower;
    std::weak_ptr<kit::Button> fansEventButton;
    std::weak_ptr<kit::Label> followEventLabel, giftClickLabel;

private:
    std::shared_ptr<UserCenterViewController> me();
    void toast(const std::string& text);
    void showHud(const std::string& text);
    void onUserHome(const nlohmann::json& data);
    void onFollow(const nlohmann::json& data);
    void pushUserList(int type);
    kit::ObjectPtr uploadObserver_;
};
