#pragma once
// The private chat with one partner, read from the local message store: the newest 100
// messages, oldest at the top, with older pages pulled in when the list is scrolled to
// its top. The user's messages go out through QvMessageSend (stored first, each row then
// marked sent or failed by its own answer); the partner's arrive through the
// private-message poller, on whose notification the list reloads; while the chat is on
// screen the poller asks every 10 s, and once more right after each send. The top bar's right
// button offers clearing the conversation on the device and ending the friendship.
//
// Opened with initWithNickname:targetUserId:pmType: and pushed. The keyboard-avoidance
// component is off in this screen, which keeps its input bar clear of the keyboard.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/request/RequestBase.h"
#include "core/store/DBMessage.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "shell/base/BaseViewController.h"

class FollowUserReq;
class QvMessageSend;

// The bubble of one message: avatar, bubble with the text, time and (own messages) the
// send state. Both cells lay themselves out from their text.
class ChatBubbleCell : public kit::TableViewCell {
public:
    std::string className() const override { return "ChatBubbleCell"; }

    std::shared_ptr<kit::ImageView> logoIv;
    std::shared_ptr<kit::Button> contentBgBt;
    std::shared_ptr<kit::Label> contentLabel;
    std::shared_ptr<kit::Label> timeLabel;
    std::shared_ptr<kit::ImageView> vipIv;
    std::shared_ptr<kit::Label> stateLabel;  // own messages: "发送中" or "发送失败"

    // The message's text, time and send state.
    void setMessage(const DBMessage& message);
    // Bubble 8, avatar 20 with a white border of 1, both clipped.
    void awakeFromNib() override;
    void layoutSubviews() override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    // The row height of a message text: 69, more for a text taller than 31 points (own
    // messages) or 52 points (the partner's), measured in the 13-point system font
    // within the screen's width less 120.
    static double heightForText(const std::string& text, bool own);
    static kit::Font textFont() { return kit::Font::system(13); }

protected:
    virtual bool isOwn() const = 0;
};

// The user's own messages, at the right.
class ChatListRightTableViewCell : public ChatBubbleCell {
public:
    std::string className() const override { return "ChatListRightTableViewCell"; }

protected:
    bool isOwn() const override { return true; }
};

// The partner's messages, at the left; the avatar opens the partner's page.
class ChatListLeftTableViewCell : public ChatBubbleCell {
public:
    std::string className() const override { return "ChatListLeftTableViewCell"; }
    void awakeFromNib() override;

protected:
    bool isOwn() const override { return false; }
};

class ChatListViewController : public BaseViewController,
                               public kit::TableViewDataSource,
                               public kit::TableViewDelegate,
                               public kit::ActionSheetDelegate,
                               public RequestDelegate {
public:
    static constexpr int64_t kPageSize = 100;

    std::string className() const override { return "ChatListViewController"; }

    // Loads the nib, keeps the values and looks the partner up in the chat-partner store:
    // its avatar, and its name when no nickname is given. The title is the nickname.
    void initWithNickname(const std::optional<std::string>& nickname, const std::string& targetUserId,
                          int32_t pmType);
    // The partner's avatar as the opener knows it (a contact's), shown while the
    // chat-partner store has none for the partner.
    void setKnownAvatar(const std::optional<std::string>& avatar);

    void viewDidLoad() override;
    // Hides the tab bar of the signed-in home.
    void viewWillAppear(bool animated) override;
    // While on screen the private-message poller asks at its fastest rate.
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Places the input bar above the keyboard (bottomConstraint) and the table above it.
    void viewDidLayoutSubviews() override;

    // Reloads the rows from nextCursor to the newest (the newest 100 at first) and
    // scrolls to the bottom.
    void loadOldMessageList();
    // Puts the page before nextCursor above the rows on screen.
    void loadEarlierMessages();
    void clickSendMessageBt(kit::Button* sender);
    void popOperateActionSheet();
    void redirectUserCenter();
    void scrollToBottom(bool animated);

    // ---- table ----
    int numberOfRowsInSection(kit::TableView& tableView, int section) override;
    kit::TableViewCellPtr cellForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(kit::TableView& tableView, const kit::IndexPath& indexPath) override;
    void scrollViewDidScroll(kit::ScrollView& scrollView) override;

    // ---- action sheet ----
    void clickedButtonAtIndex(kit::ActionSheet& sheet, int index) override;

    // ---- the unfollow request ----
    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    std::string targetNickname;
    std::string targetUserId;
    std::optional<std::string> targetUserAvatar;
    int32_t pmType = 10;
    // The offset in the conversation of the oldest row on screen.
    int64_t nextCursor = 0;
    // The row id of the message sent last.
    int64_t currentMsgId = 0;
    std::vector<std::shared_ptr<DBMessage>> messageArray;
    std::shared_ptr<FollowUserReq> followUserReq;
    kit::ActionSheetPtr actionSheet;

    // Outlets of the nib.
    std::shared_ptr<kit::TableView> messageTableView;
    std::shared_ptr<kit::View> inputBar;
    std::shared_ptr<kit::TextField> contentTf;
    std::shared_ptr<kit::Button> sendBt;
    std::shared_ptr<kit::Constraint> bottomConstraint;

private:
    std::shared_ptr<ChatListViewController> me();
    // A send's answer: the row's new state on screen, the failure as a toast.
    void sendFinished(const QvMessageSend& send);
    void deleteConversation();
    // The partner's avatar (and, without a nickname, name) from the chat-partner store,
    // else the known avatar; the rows and title follow when `show`.
    void lookUpPartner(bool show);
    void keyboardWillChange(const nlohmann::json& info, bool showing);
    void showRequestError(int code);
    bool loadingEarlier_ = false;
    bool nicknameGiven_ = false;
    std::shared_ptr<void> fastPolling_;
    std::optional<std::string> knownAvatar_;
};
