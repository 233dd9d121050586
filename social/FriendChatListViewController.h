#pragma once
// The conversations of one group, read from the local message store: the friends'
// chats or the greetings. One row per partner with the partner's name and avatar from
// the chat-partner store, the latest message, its time and the unread count. A row opens
// the chat; a swipe deletes the conversation on the device or, among greetings, puts
// the sender on the black list. At each appearance the group's unread total goes into
// its badge key and the icon badge is set from the keys. Without conversations the
// screen shows its empty view, whose retry reads the store again.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/request/RequestBase.h"
#include "core/store/DBMessage.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SwipeableTableViewCell.h"
#include "platform/ui/TableView.h"
#include "shell/base/BaseViewController.h"
#include "shell/base/QvEmptyView.h"

class BlackAction;
class QvRequestReply;

// The group of FriendChatListViewController::initWithGroupType:; any value other than
// 1 behaves as the greetings.
enum ConversationGroup : int32_t {
    ConversationGroupFriends = 1,
    ConversationGroupGreetings = 2,
};

class FriendChatListTableViewCell : public kit::SwipeableTableViewCell {
public:
    std::string className() const override { return "FriendChatListTableViewCell"; }
    std::shared_ptr<kit::ImageView> logoIv;
    std::shared_ptr<kit::View> logoView;  // carries the unread badge
    std::shared_ptr<kit::ImageView> vipIv;
    std::shared_ptr<kit::Label> nameLabel;
    std::shared_ptr<kit::Label> descLabel;
    std::shared_ptr<kit::Label> timeLabel;
    std::shared_ptr<kit::View> bgView;

    // The unread badge (none for 0).
    void setUnreadCount(int64_t count);
    // The card's corners 8, the avatar's 20, both clipped.
    void awakeFromNib() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
};

class FriendChatListViewController : public BaseViewController,
                                     public kit::TableViewDataSource,
                                     public kit::TableViewDelegate,
                                     public kit::SwipeableTableViewCellDelegate,
                                     public kit::AlertViewDelegate,
                                     public QvEmptyViewDelegate {
public:
    static constexpr int kDeleteAllTag = 3333;
    static constexpr int kRowTag = 6000;
    static constexpr int kBlackTag = 16000;

    std::string className() const override { return "FriendChatListViewController"; }

    void initWithGroupType(int32_t groupType);

    // Top bar and the group's conversations (read once).
    void viewDidLoad() override;
    // Hides the tab bar; then, on the next turn, recount().
    void viewWillAppear(bool animated) override;
    // Each row's unread count and partner; the group's badge key and the icon badge;
    // the table reloaded, and while there is no row the plain word that there is no
    // conversation (nothing failed: no retry).
    void recount();
    // What the list says while it has no conversation, by group.
    static constexpr const char* kNoFriendConversations = "暂时没有好友消息";
    static constexpr const char* kNoGreetingConversations = "暂时没有打招呼消息";
    // The empty view's retry: the group's conversations read again.
    void clickEmptyView() override;

    // The friends group's right button: the contact list.
    void skipAllFriendList();
    // The greetings group's right button: asks to ignore every greeting.
    void deleteHiList();

    bool isFriends() const { return mGroupType == ConversationGroupFriends; }
    // The store's type code of the group: chat messages, or greetings.
    int32_t typeCode() const;

    // ---- table ----
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    // ---- swipe buttons ----
    void didTriggerRightUtilityButtonWithIndex(kit::SwipeableTableViewCell& cell, int index) override;
    bool shouldHideUtilityButtonsOnSwipe(kit::SwipeableTableViewCell& cell) override { return true; }
    bool canSwipeToState(kit::SwipeableTableViewCell& cell, kit::SwipeCellState state) override;
    // ---- confirmations ----
    void clickedButtonAtIndex(kit::AlertView& alert, int index) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    int32_t mGroupType = ConversationGroupGreetings;
    std::vector<std::shared_ptr<DBMessage>> messageArray;
    std::shared_ptr<BlackAction> blackActionReq;  // the latest black-list request
    int64_t currentBlackIndex = -1;
    std::shared_ptr<kit::TableView> chatListTableView;
    QvEmptyViewPtr emptyView;

private:
    // The empty view with the group's word while there is no row, else hidden.
    void showWhetherEmpty();
    // The group's conversations from the store, then recount().
    void reloadConversations();
    std::shared_ptr<FriendChatListViewController> me();
    void confirm(const std::string& message, int tag);
    // Puts the partner on the black list; the answer acts on that partner's row.
    void blackList(const std::string& partnerId);
    void blackListAnswered(const std::string& partnerId, const RequestBase& request, const RequestError* error);
    void removePartner(const std::string& partnerId);
    std::vector<std::shared_ptr<QvRequestReply>> pending_;
};
