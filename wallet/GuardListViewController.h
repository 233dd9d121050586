#pragma once
// Who spent coins on whom: the guards of a video or a user (GuardListViewController,
// "守护列表") and the users who sent gifts to one user (SendGiftListViewController, "礼物
//排行"). Both page through "%@/top_defender" with an opaque cursor (pull down: again from
// the start; at the end: the next page), show each user with the coins spent, a rank
// number and a follow button, and open the user's page from a row. A follow answer
// flips the row it was made for, also when it comes after a later tap.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/models/Guard.h"
#include "core/models/SendGiftUser.h"
#include "core/request/RequestBase.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/QvEmptyView.h"
#include "shell/base/ServerDataDelegate.h"

class FollowUserReq;
class GetGuardListReq;
class QvRequestReply;
class SendGiftUserListReq;

class GuardTableViewCellDelegate {
public:
    virtual ~GuardTableViewCellDelegate() = default;
    virtual void clickFocusBt(int row) = 0;
};
using SendGiftUserCellDelegate = GuardTableViewCellDelegate;

// A row: rank number, avatar with its VIP mark, nickname, coins spent, follow button.
class GuardTableViewCell : public kit::TableViewCell {
public:
    static constexpr double kHeight = 63;
    std::string className() const override { return "GuardTableViewCell"; }
    std::shared_ptr<kit::Label> numberLabel, nicknameLabel, coinsLabel;
    std::shared_ptr<kit::ImageView> logoIv, vipIv;
    std::shared_ptr<kit::Button> focusBt;
    std::shared_ptr<kit::View> bgView;
    std::weak_ptr<GuardTableViewCellDelegate> delegate;

    // Avatar radius 20 with a border in "dadaed", follow button and card borders; a
    // touch-up on the follow button tells the delegate the cell's tag.
    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    // Rank number (rows 0-2 accent, 3-9 grey, none from 10), follow state and the rest;
    // the signed-in user's own row has no follow button.
    void show(int row, const std::optional<std::string>& avatar, const std::optional<std::string>& nickname,
              const std::optional<std::string>& coins, bool vip, bool followed, bool own = false);
};

class SendGiftUserCell : public GuardTableViewCell {
public:
    std::string className() const override { return "SendGiftUserCell"; }
};

// The screen logic the two lists share, over their bean type (Guard or SendGiftUser).
template <class Bean>
class GiftUserListScreen : public BaseViewController,
                           public kit::TableViewDataSource,
                           public kit::TableViewDelegate,
                           public QvEmptyViewDelegate,
                           public GuardTableViewCellDelegate,
                           public ServerDataDelegate {
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::string nextCursor;
    QvEmptyViewPtr emptyView;
    std::shared_ptr<FollowUserReq> followUserReq;  // the latest follow request

    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void clickEmptyView() override;
    void clickFocusBt(int row) override;

    void onReceiveException(const RequestError& error, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type) override;

protected:
    // What differs between the two lists.
    virtual std::shared_ptr<kit::TableView> listTable() const = 0;
    virtual std::string screenTitle() const = 0;
    virtual std::string cellNib() const = 0;
    virtual std::pair<const char*, const char*> openingEvent() const = 0;
    virtual std::string listType() const = 0;
    virtual RequestBase* listRequest() const = 0;
    virtual void makeListRequest() = 0;
    // Sends the page after nextCursor; false when nothing was sent.
    virtual bool sendPage() = 0;
    // The rows' beans, and the bean of the latest follow tap (guard, giftUser).
    virtual std::vector<std::shared_ptr<Bean>>& items() = 0;
    virtual std::shared_ptr<Bean>& tapped() = 0;

private:
    std::shared_ptr<GiftUserListScreen> me();
    size_t count() { return items().size(); }
    void applyPage(const nlohmann::json& data);
    void reloadTable();
    std::vector<std::shared_ptr<QvRequestReply>> follows_;
};

class GuardListViewController : public GiftUserListScreen<Guard> {
public:
    std::string className() const override { return "GuardListViewController"; }
    void init() override { initWithNibName("GuardListViewController"); }

    // Sets the video ("" for a user's guards) and the user whose guards are shown.
    void initWithVideoAndUserId(const std::string& videoId, const std::string& userId);
    std::string vId;
    std::string userId;
    std::string videoId;  // the same as vId (kept for callers that read it under this name)
    std::vector<std::shared_ptr<Guard>> guardsArray;
    std::shared_ptr<Guard> guard;  // the row item of the latest follow tap
    std::shared_ptr<GetGuardListReq> getGuardListReq;
    std::shared_ptr<kit::TableView> guardTableView;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

protected:
    std::shared_ptr<kit::TableView> listTable() const override { return guardTableView; }
    std::string screenTitle() const override { return "守护列表"; }
    std::string cellNib() const override { return "GuardTableViewCell"; }
    std::pair<const char*, const char*> openingEvent() const override {
        return {"quvela_guard_click_count", "Quvela_守护点击次数"};
    }
    std::string listType() const override;
    RequestBase* listRequest() const override;
    void makeListRequest() override;
    bool sendPage() override;
    std::vector<std::shared_ptr<Guard>>& items() override { return guardsArray; }
    std::shared_ptr<Guard>& tapped() override { return guard; }
};

class SendGiftListViewController : public GiftUserListScreen<SendGiftUser> {
public:
    std::string className() const override { return "SendGiftListViewController"; }
    // Loads the nib "SendGiftListViewController" and keeps the user id.
    void initWithVideoAndUserId(const std::string& userId);
    std::string userId;
    std::vector<std::shared_ptr<SendGiftUser>> giftsArray;
    std::shared_ptr<SendGiftUser> giftUser;  // the row item of the latest follow tap
    std::shared_ptr<SendGiftUserListReq> sendGiftUserListReq;
    std::shared_ptr<kit::TableView> giftsTableView;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

protected:
    std::shared_ptr<kit::TableView> listTable() const override { return giftsTableView; }
    std::string screenTitle() const override { return "礼物排行"; }
    std::string cellNib() const override { return "SendGiftUserCell"; }
    std::pair<const char*, const char*> openingEvent() const override {
        return {"quvela_sendgiftlist_click_count", "Quvela_个人空间礼物点击次数"};
    }
    std::string listType() const override;
    RequestBase* listRequest() const override;
    void makeListRequest() override;
    bool sendPage() override;
    std::vector<std::shared_ptr<SendGiftUser>>& items() override { return giftsArray; }
    std::shared_ptr<SendGiftUser>& tapped() override { return giftUser; }
};

extern template class GiftUserListScreen<Guard>;
extern template class GiftUserListScreen<SendGiftUser>;
