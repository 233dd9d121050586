#pragma once
// The user lists: one user per row in UserListTableViewCell, each row with one button.
//
// - FansAndFollowListViewController: a user's fans ("粉丝列表", type 1) or follows
//   ("关注列表", type 0); the follow button only on the signed-in user's own lists.
// - AllHotUserList ("红人列表") and AllSearchUserList ("搜索用户", by keyword): follow
//   buttons on every row; a page that arrives while the cursor is empty replaces the list.
// - BlackListViewController (social/BlackListViewController.h): "解除" takes a user off the
//   signed-in user's black list.
//
// Pages of 20 with "relative" "after" until a reply brings no cursor (absent, null, empty
// or "0"): then the footer shows no-more-data for good. One page is under way at a time.
// Every row action sends its own request, never answered from the response cache; its
// answer goes to the user it was made for, whatever happened to the list meanwhile, and
// the row's button stays disabled until then. A row tap opens the user's page.

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/HotUserBean.h"
#include "core/models/MyFollowBean.h"
#include "core/request/RequestBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TableView.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/QvEmptyView.h"
#include "shell/base/ServerDataDelegate.h"

class QvRequestReply;

// The row: a white card with the avatar (a circle with a thin border), the VIP mark, the
// nickname, the intro and the operation button at the right.
class UserListTableViewCell : public kit::TableViewCell {
public:
    static constexpr double kRowHeight = 63;
    std::string className() const override { return "UserListTableViewCell"; }

    std::shared_ptr<kit::View> bgView;
    std::shared_ptr<kit::ImageView> avatarView;
    std::shared_ptr<kit::ImageView> userVipIcon;
    std::shared_ptr<kit::Label> nickname;
    std::shared_ptr<kit::Label> detailText;
    std::shared_ptr<kit::Button> operationButton;

    // Card corners 8; the avatar's border "dadaed" with corners 20; the button's accent
    // border with corners 3.
    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    // The follow button by follow state: "1" reads "已关注" in white on the accent
    // colour, anything else "关注" in the accent colour on white.
    static void styleFollowButton(kit::Button& button, const std::optional<std::string>& followState);
};

// What the four lists share: the table under the top bar, the empty view, the load-more
// footer, the pages, the rows and the row actions. `Bean` is MyFollowBean or HotUserBean.
template <class Bean>
class QvUserListScreen : public BaseViewController,
                         public kit::TableViewDataSource,
                         public kit::TableViewDelegate,
                         public ServerDataDelegate,
                         public QvEmptyViewDelegate,
                         public AsksAgainWhenSignedIn {
public:
    static constexpr int kStartTag = 100;

    void init() override { initWithNibName(className()); }
    // Top bar, table, empty view, footer, first page.
    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;

    std::vector<std::shared_ptr<Bean>> hotUsersArray;
    std::string nextCursor;
    std::string userId;
    int startTagValue = kStartTag;
    std::shared_ptr<QvEmptyView> emptyView;
    std::shared_ptr<kit::TableView> tableView;
    // The list request of the page under way (none between pages).
    std::shared_ptr<RequestBase> listReq;

    // Sends the page for nextCursor (nothing while one is under way or after the end).
    void sendReq();
    // The row action of the button (its tag is startTagValue + row).
    void followOperationButton(kit::Button* sender);
    // Whether the row's user has an action under way.
    bool isBusy(const std::shared_ptr<Bean>& user) const { return actions_.count(user.get()) > 0; }

    // ---- table ----
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;

    // ---- requests ----
    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

    // The empty view's retry: the footer starts, which asks for the next page.
    void clickEmptyView() override;
    // Signed in again after a page was refused (the black list): asked again, as by the
    // empty view's retry.
    void askAgainWhenSignedIn() override { clickEmptyView(); }

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    // The row action for the user: sends it and gives its request (null: nothing sent).
    virtual std::shared_ptr<QvRequestReply> startAction(const std::shared_ptr<Bean>& user);
    // An answer of the row action: applied to `user`.
    virtual void finishAction(const std::shared_ptr<Bean>& user, RequestBase& request, const nlohmann::json* data,
                              const RequestError* error);

protected:
    // The list shows the opener's user (the fans and follows lists); the others show the
    // signed-in user's.
    virtual bool keepsOpenerUserId() const { return false; }
    // ---- what each list says for itself ----
    virtual std::string listTitle() const = 0;
    // Sends a new list request for the page, with its cache settings, made by
    // pageRequest() (so that a stored reply or an offline failure answered within the send
    // finds it the list's own).
    virtual void sendPage() = 0;
    // A new list request of the screen's, held as listReq before it is sent.
    template <class Req>
    std::shared_ptr<Req> pageRequest() {
        auto req = std::make_shared<Req>();
        req->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
        listReq = req;
        return req;
    }
    // The first page replaces the list (hot and search users) instead of extending it.
    virtual bool firstPageReplaces() const { return false; }
    // A failed list reply is also shown as a toast.
    virtual bool toastsFailedList() const { return false; }
    // Whether rows have a button, and its look for the user.
    virtual bool showsButton() const { return true; }
    virtual void styleButton(kit::Button& button, const Bean& user) const {
        UserListTableViewCell::styleFollowButton(button, user.follow_state);
    }
    // The VIP mark: hidden for "0" (the fans and follows lists show it only for "1").
    virtual bool showsVip(const Bean& user) const { return user.is_vip != "0"; }
    // Row taps open the user's page.
    virtual bool opensUserPage() const { return true; }
    // What the list says when the server has nobody on it (nothing failed: no retry);
    // null: the empty view's "no data" with its retry.
    virtual const char* nobodyText() const { return nullptr; }

    std::shared_ptr<QvUserListScreen> me();
    // The empty view once the server's list is empty: nobodyText() where the list has it.
    void showNobody();
    // The row of the user (-1 when the list no longer holds it), and its visible button.
    int rowOf(const Bean* user) const;
    std::shared_ptr<kit::Button> buttonOf(const Bean* user) const;
    void endFooter();

    // The row actions under way, by user.
    std::map<const Bean*, std::shared_ptr<QvRequestReply>> actions_;
    std::map<const Bean*, kit::ProgressHUDPtr> huds_;
    bool ended_ = false;
};

class FansAndFollowListViewController : public QvUserListScreen<MyFollowBean> {
public:
    std::string className() const override { return "FansAndFollowListViewController"; }
    void setUserId(const std::string& id) { userId = id; }
    // 0: the users `userId` follows; any other value: the fans of `userId`.
    void setType(int value) { type = value; }
    int type = 0;

protected:
    std::string listTitle() const override { return type != 0 ? "粉丝列表" : "关注列表"; }
    bool keepsOpenerUserId() const override { return true; }
    void sendPage() override;
    // Only on the signed-in user's own lists.
    bool showsButton() const override;
    bool showsVip(const MyFollowBean& user) const override { return user.is_vip == "1"; }
};

class AllHotUserList : public QvUserListScreen<HotUserBean> {
public:
    std::string className() const override { return "AllHotUserList"; }

protected:
    std::string listTitle() const override { return "红人列表"; }
    void sendPage() override;
    bool firstPageReplaces() const override { return true; }
    bool toastsFailedList() const override { return true; }
};

class AllSearchUserList : public QvUserListScreen<HotUserBean> {
public:
    std::string className() const override { return "AllSearchUserList"; }
    // Set before the view loads.
    void setKeyword(const std::string& value) { keyword = value; }
    std::string keyword;

protected:
    std::string listTitle() const override { return "搜索用户"; }
    void sendPage() override;
    bool firstPageReplaces() const override { return true; }
    bool toastsFailedList() const override { return true; }
};
