// The road of the messages end to end: the demo account signed in on the real signed-in
// home against an in-process stand-in server on the virtual clock. An unread count
// arrives on the message tab, the user opens the greetings, chats with a world user who
// answers, and reads the video notices. Each step writes a snapshot into the build
// folder (snapshots/social/walk-*.png).

#include <filesystem>
#include <memory>
#include <string>

#include "core/requests/LoginReq.h"
#include "platform/ui/BadgeView.h"
#include "platform/ui/NavigationController.h"
#include "app/New_HomeViewController.h"
#include "app/New_TabbarView.h"
#include "shell/base/RootSwitch.h"
#include "social/ChatListViewController.h"
#include "social/FriendChatListViewController.h"
#include "social/MessageMainViewController.h"
#include "social/MsgVideoListViewController.h"
#include "tests/social/SocialFixture.h"

namespace socialtest {
namespace {

using kit::test::UiDriver;

class MessagesWalk : public StandinWalkTest {
protected:
    static std::string tabBadge(New_HomeViewController& home) {
        auto button = std::dynamic_pointer_cast<New_TabbarButton>(home.tabbar->attentionButton);
        auto badge = button ? kit::BadgeView::existingBadge(button->icon) : nullptr;
        return badge ? badge->badgeText() : std::string();
    }
};

TEST_F(MessagesWalk, AnUnreadCountArrivesTheUserChatsWithAWorldUserAndReadsVideoNotices) {
    signInDemo();
    const std::string me = QvCurrentUserInfo::getQvUserId().value_or("");
    ASSERT_FALSE(me.empty());
    auto home = std::dynamic_pointer_cast<New_HomeViewController>(RootSwitch::makeHome());
    ASSERT_TRUE(home);
    UiDriver ui(home);

    // The video poller asks at once; the message poller one minute later, when the
    // system account's welcome and two world users' greetings have come in.
    ASSERT_TRUE(until([] { return QvMessageBadge::count(QvMessageBadge::kVideoBadgeKey) > 0; }));
    const int64_t videoCount = QvMessageBadge::count(QvMessageBadge::kVideoBadgeKey);
    ui.advance(QvMessageService::kInterval);
    ASSERT_TRUE(until([] { return storedRows().size() >= 3; }));
    ui.runUntilIdle();
    EXPECT_EQ(key(QvMessageBadge::kHiBadgeKey), "2");
    EXPECT_EQ(key(QvMessageBadge::kChatBadgeKey), "1");
    EXPECT_EQ(iconBadge(), 3);
    EXPECT_EQ(tabBadge(*home), std::to_string(std::min<int64_t>(99, 3 + videoCount)).append(3 + videoCount > 99 ? "+" : ""));
    look(ui, "walk-1-home-with-unread-count");

    // The message centre.
    ASSERT_TRUE(ui.tapTag(103));
    auto centre = visible<MessageMainViewController>(*home);
    ASSERT_TRUE(centre);
    ui.runUntilIdle();
    EXPECT_EQ(centre->friendMessageCount, 0);
    EXPECT_EQ(centre->newsMessageCount, 2);
    EXPECT_EQ(centre->sysMessageCount, 1);
    EXPECT_EQ(centre->videoMessageCount, videoCount);
    look(ui, "walk-2-message-centre");

    // The greetings, with the partners' names and avatars from their profiles.
    ASSERT_TRUE(ui.tapText("打招呼"));
    auto greetings = visible<FriendChatListViewController>(*home);
    ASSERT_TRUE(greetings);
    ASSERT_EQ(greetings->messageArray.size(), 2u);
    ASSERT_TRUE(until([&] {
        greetings->recount();
        return greetings->messageArray[0]->targetChatUser && greetings->messageArray[1]->targetChatUser;
    }));
    const std::string partner = greetings->messageArray[0]->targetUserId.value_or("");
    const std::string partnerName = greetings->messageArray[0]->targetChatUser->targetUserName.value_or("");
    EXPECT_FALSE(ui.byText("保密"));
    look(ui, "walk-3-greetings");

    // The chat with the first of them: a message out, the answer a few seconds later.
    greetings->chatListTableView->userSelectRow({0, 0});
    ui.settle();
    auto chat = visible<ChatListViewController>(*home);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->targetNickname, partnerName);
    ASSERT_TRUE(ui.typeInto(chat->contentTf, "你好呀,很高兴认识你"));
    ASSERT_TRUE(ui.tap(chat->sendBt));
    ASSERT_TRUE(until([&] { return chat->messageArray.back()->sendState == MessageSendStateSent; }));
    ui.runUntilIdle();
    look(ui, "walk-4-chat-sent");
    ui.advance(QvMessageService::kInterval);
    ASSERT_TRUE(until([&] {
        return chat->messageArray.back()->sendOrReceive == "r" && chat->messageArray.back()->targetUserId == partner;
    }));
    EXPECT_EQ(chat->messageArray.size(), 3u);  // the greeting, the message, the answer
    look(ui, "walk-5-chat-answered");

    // Back in the centre: a chat opened from the greetings marks only greetings read, so
    // the answer counts among the friends' messages until their conversation is opened.
    ASSERT_TRUE(ui.tap(chat->headView()->backBt.lock()));
    ASSERT_TRUE(ui.tap(greetings->headView()->backBt.lock()));
    ui.runUntilIdle();
    EXPECT_EQ(centre->friendMessageCount, 1);
    ASSERT_TRUE(ui.tapText("好友"));
    auto friends = visible<FriendChatListViewController>(*home);
    ASSERT_TRUE(friends);
    ui.runUntilIdle();
    ASSERT_EQ(friends->messageArray.size(), 1u);
    EXPECT_EQ(friends->messageArray[0]->targetUserId, partner);
    EXPECT_EQ(friends->messageArray[0]->unReadCount, 1);
    EXPECT_EQ(key(QvMessageBadge::kChatBadgeKey), "1");
    look(ui, "walk-6-friends");
    friends->chatListTableView->userSelectRow({0, 0});
    ui.settle();
    ASSERT_TRUE(visible<ChatListViewController>(*home));
    ASSERT_TRUE(ui.tap(visible<ChatListViewController>(*home)->headView()->backBt.lock()));
    ui.runUntilIdle();
    EXPECT_EQ(friends->messageArray[0]->unReadCount, 0);
    EXPECT_EQ(key(QvMessageBadge::kChatBadgeKey), "0");
    ASSERT_TRUE(ui.tap(friends->headView()->backBt.lock()));
    ui.runUntilIdle();
    EXPECT_EQ(centre->friendMessageCount, 0);
    look(ui, "walk-7-message-centre-read");

    // The video notices: the count goes back to 0.
    ASSERT_TRUE(ui.tapText("视频"));
    auto videos = visible<MsgVideoListViewController>(*home);
    ASSERT_TRUE(videos);
    ASSERT_TRUE(until([&] { return videos->videoArray && !videos->videoArray->empty(); }));
    EXPECT_EQ(key(QvMessageBadge::kVideoBadgeKey), "0");
    look(ui, "walk-8-video-notices");
}

}  // namespace
}  // namespace socialtest
