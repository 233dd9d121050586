// Messages: a signed-in user greets the author of a video, chats with a contact and goes
// back to the square; the contact (a user of the world) answers a few seconds later, the
// poller brings the answer, and the message tab and the application's icon carry the
// unread count, lower once the conversation is opened. The video notices list last.

#include "platform/ui/Application.h"
#include "platform/ui/BadgeView.h"
#include "app/New_HomeViewController.h"
#include "app/New_TabbarView.h"
#include "tests/journeys/JourneyFixture.h"

namespace journeys {
namespace {

class Messages : public Journey {
protected:
    std::string name() const override { return "messages"; }
    // The message tab's badge text ("" when none).
    static std::string tabBadge() {
        auto home = New_HomeViewController::latestHome();
        auto button = home && home->tabbar ? std::dynamic_pointer_cast<New_TabbarButton>(home->tabbar->attentionButton) : nullptr;
        auto badge = button && button->icon ? kit::BadgeView::existingBadge(button->icon) : nullptr;
        return badge ? badge->badgeText() : std::string();
    }
};

TEST_F(Messages, AGreetingAChatAnsweredBadgesAndVideoNotices) {
    const auto [phone, password] = demo();
    steps(guide() + signIn(phone, password) + R"(
tap-at 280 360; wait 2; settle
tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg
tap-at 30 529; wait 2; settle
wait-for-text 打招呼 5
tap 打招呼
wait-for-text 发送
tap-at 187 200; type 你好,很高兴认识你
snapshot 01-greeting.png
tap 发送; settle 5
wait-for-text 个人Quvela 5; settle
)");
    const std::string me = signedInUser();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE from_id = ? AND pm_type = 1 AND content = '你好,很高兴认识你'", me), 1);

    const std::string partner = text("SELECT id FROM users WHERE nickname = ?", "晚风君");
    ASSERT_FALSE(partner.empty());
    steps(R"(
back; settle
back; settle
tap-at 262 645; wait 2; settle
snapshot 02-message-centre.png
tap 好友; wait 1; settle
tap 好友列表; wait 2; settle
tap 晚风君; wait 2; settle
tap-outlet contentTf
type 你好呀,周末一起拍视频吗?
tap 发送; wait 2; settle
snapshot 03-chat-sent.png
tap-at 22 40; wait 1; settle
tap-at 22 40; wait 1; settle
tap-at 22 40; wait 1; settle
tap-at 37 645; wait 2; settle
wait 30; settle 2
wait 30; settle 2
wait 30; settle 2
)");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE from_id = ? AND to_id = '" + partner + "' AND pm_type <> 1", me), 1);
    ASSERT_GE(scalar("SELECT COUNT(*) FROM messages WHERE from_id = ? AND to_id = '" + me + "' AND delivered = 1", partner), 1)
        << "the contact answered and the answer was fetched";
    const std::string unread = tabBadge();
    ASSERT_NE(unread, "") << "the message tab counts the answer";
    EXPECT_GE(kit::Application::shared().applicationIconBadgeNumber, 1);

    steps(R"(
snapshot 04-square-with-badge.png
tap-at 262 645; wait 2; settle
tap 好友; wait 1; settle
snapshot 05-conversations-unread.png
tap 晚风君; wait 2; settle
snapshot 06-chat-answered.png
tap-at 22 40; wait 1; settle
tap-at 22 40; wait 1; settle
tap 视频; wait 2; settle
snapshot 07-video-notices.png
tap-at 22 40; wait 1; settle
snapshot 08-centre-read.png
)");
    // The conversation read: the count is lower by what it held (greetings and notices of
    // the world may still be waiting).
    const std::string left = tabBadge();
    EXPECT_LT(left.empty() ? 0 : std::stoi(left), std::stoi(unread)) << unread << " then " << left;
    expectCleanJournal();
}

}  // namespace
}  // namespace journeys
