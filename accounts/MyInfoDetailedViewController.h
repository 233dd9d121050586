#pragma once
// The page of one user: made with initWithUserId:, told with setIsMyInfo: whether it is
// the signed-in user's own page, then pushed. A missing id, or the signed-in user's id,
// makes it the own page whatever the flag says.
//
// Under the top bar (title the nickname) a photo wall, then a table: the header with
// popularity, rich value, fans and level, sex and age, star sign and last activity, and
// the rows "个人Quvela" (another user's videos), "守护榜单" (guards), and six profile rows.
// Another user's page has a bottom bar with follow and greet, and a report sheet on the
// right button; the own page's right button "编辑" opens the profile editor. Follow,
// greet and report ask a signed-out user to sign in through the popup; a sign-in there
// keeps the page and asks for the follow relation again.
//
// The follow button waits until the relation is known and while a follow is under way;
// only a relation of "1" counts as followed. A load that fails before the user's page came
// (no network, the server down) shows the empty view's state under the top bar instead of
// a header and rows without values; its retry asks again.

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/LoginViewController.h"
#include "accounts/EditUserProfile.h"
#include "accounts/MyInfoTableHeadView.h"
#include "core/request/RequestBase.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/TableView.h"
#include "shell/base/New_BaseViewController.h"
#include "shell/base/QvEmptyView.h"
#include "shell/base/ServerDataDelegate.h"

class LoginReq;
class QvRequestReply;
class UserHomeReq;
class UserInfoReq;

class MyInfoDetailedViewController : public New_BaseViewController,
                                     public ServerDataDelegate,
                                     public MyInfoTableHeadViewDelegate,
                                     public LoginViewControllerDelegate,
                                     public kit::TableViewDataSource,
                                     public kit::TableViewDelegate,
                                     public kit::CollectionViewDataSource,
                                     public kit::CollectionViewDelegate,
                                     public kit::ActionSheetDelegate,
                                     public QvEmptyViewDelegate {
public:
    std::string className() const override { return "MyInfoDetailedViewController"; }
    ~MyInfoDetailedViewController() override;

    void initWithUserId(const std::string& userId);
    void setIsMyInfo(bool value) { isMyInfo = value; }
    void setUserName(const std::optional<std::string>& value) { userName = value; }

    // initData, initNavigation, initUserInterface; the user is asked once.
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;
    // Places the wall, the table and the bottom bar by the constraints.
    void viewDidLayoutSubviews() override;

    std::string userId;
    std::optional<std::string> userName;
    bool isMyInfo = false;
    nlohmann::json dataDic = nlohmann::json::object();
    std::vector<std::vector<std::string>> titleArray;
    std::vector<std::string> userAvatarArray;
    // "1" following, "0" not; none until the user's page has loaded.
    std::optional<std::string> isFollower;
    std::optional<std::string> currentUserImage, currentUserVip;

    std::shared_ptr<UserHomeReq> userHomeReq;
    std::shared_ptr<QvRequestReply> followUserReq, reportReq;
    std::shared_ptr<LoginReq> loginReq;
    std::shared_ptr<UserInfoReq> userInfoReq;
    std::shared_ptr<LoginViewController> loginVc;
    std::shared_ptr<MyInfoTableHeadView> infoHeadView;
    std::shared_ptr<kit::ActionSheet> reportSheet;
    // In the table's place while a failed load left nothing to show (made at the first).
    QvEmptyViewPtr emptyView;

    // Outlets.
    std::shared_ptr<kit::CollectionView> phoneWallConllection;
    std::shared_ptr<kit::TableView> infoTable;
    std::shared_ptr<kit::View> attentionBackView;
    std::shared_ptr<kit::Button> attentionButton, chatButton;
    std::shared_ptr<kit::Constraint> phoneWallHeight, tableBottom;

    void loadUserHomeData();
    void updateUserInfo(const nlohmann::json& reply);
    void updateUserFollowState(const std::optional<std::string>& relation);
    // The header's counters from dataDic.
    void showCounters();
    // A follow answered: the shown user has one fan more (or fewer) when the relation
    // changed from `before`; the page loads its user only once.
    void followChanged(const std::string& before);
    void initPhotoBg(const std::optional<std::string>& photos);
    // The photo wall's height for one or two rows of photos, each row whole.
    double photoWallHeight(int rows) const;

    // Actions.
    void clickAttentionButton(kit::Button* sender) { followerAction(); }
    void followerAction();
    void clickChatButton(kit::Button* sender);
    void clickRightButton(kit::Button* sender) override;
    void clickMyInfoView(long index) override;
    void clickedButtonAtIndex(kit::ActionSheet& sheet, int index) override;
    // The report with the reason, as the sheet's button sends it.
    void sendReport(const std::string& reason);
    // The sign-in popup, made once.
    void showLoginPopup();

    // ---- the popup ----
    void authSuccess(const std::string& platform) override;

    // The empty view's retry: the user is asked again.
    void clickEmptyView() override;

    // ---- requests ----
    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    // ---- table ----
    int numberOfSectionsInTableView(kit::TableView& tableView) override { return int(titleArray.size()); }
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForHeaderInSection(kit::TableView& tableView, int section) override;

    // ---- photo wall ----
    int numberOfItemsInSection(kit::CollectionView& cv, int section) override { return int(userAvatarArray.size()); }
    kit::CollectionViewCellPtr cellForItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;
    void didSelectItemAtIndexPath(kit::CollectionView& cv, const kit::IndexPath& indexPath) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

private:
    std::shared_ptr<MyInfoDetailedViewController> me();
    void initData();
    void initNavigation();
    void initUserInterface();
    void refreshFollowButton();
    void toastError(int code);
    // The empty view's QvEmptyViewStatus (any other value keeps it), the table hidden while
    // it shows.
    void setEmptyViewStatus(int status);
    kit::NotificationCenter::Token signInObservation_;
    bool followUnderWay_ = false;
};
