// Watching: a world user with coins signs in on a fresh install and goes through the
// square's three lists and its pages, opens a video, writes a comment and deletes it,
// likes the video, sends a gift, follows the author and opens the author's page from the
// avatar; the server's world must then hold
// exactly that: the balance lower by the gift's price, the like, the follow (the user
// among the author's fans), the gift's record, and no comment left.

#include "accounts/MyInfoDetailedViewController.h"
#include "feeds/VideoDetailViewController.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/UiAutomation.h"
#include "tests/journeys/JourneyFixture.h"

namespace journeys {
namespace {

class Watching : public Journey {
protected:
    std::string name() const override { return "watching"; }
};

TEST_F(Watching, ListsAVideoACommentALikeAGiftAndAFollow) {
    const auto [phone, password] = demo();
    steps(guide() + signIn(phone, password) + R"(
snapshot 01-hot.png
swipe 187 600 187 100 0.3; swipe 187 600 187 100 0.3; swipe 187 600 187 100 0.3
swipe 187 600 187 100 0.3; wait 3; settle
snapshot 02-hot-paged.png
tap 最新; wait 2; settle
snapshot 03-latest.png
tap 关注; wait 2; settle
snapshot 04-following.png
tap 热门; wait 2; settle
)");
    const std::string me = signedInUser();
    ASSERT_FALSE(me.empty());
    EXPECT_GE(served("/top_video"), 2u) << "the hot list's first page and the next";
    EXPECT_GE(served("/rank"), 1u) << "the latest list";

    // A video of the square.
    steps("tap-at 280 360; wait 2; settle\n");
    auto page = std::dynamic_pointer_cast<VideoDetailViewController>(kit::UiAutomation().visibleController());
    ASSERT_TRUE(page);
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->videoBean);
    const std::string video = page->videoId;
    const std::string author = page->videoBean->user_id.value_or("");
    ASSERT_NE(author, me) << "a video of somebody else";
    page.reset();
    const int64_t coins = scalar("SELECT coins FROM users WHERE id = ?", me);
    const int64_t price = scalar("SELECT value FROM gifts WHERE descript = '鲜花'");
    ASSERT_GT(price, 0);
    ASSERT_GE(coins, price);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM follows WHERE from_id = ? AND to_id = '" + author + "'", me), 0);

    steps(R"(
tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg; tap-outlet guideBg
wait 2
snapshot 05-playing.png
tap-outlet contentTf
type 这个视频真好看
tap 发送; wait 2; settle
)");
    // The comment heads the list, in view: its row's button opens its sheet.
    page = std::dynamic_pointer_cast<VideoDetailViewController>(kit::UiAutomation().visibleController());
    ASSERT_TRUE(page);
    ASSERT_FALSE(page->commentsArray.empty());
    EXPECT_EQ(page->commentsArray.front()->comment_content.value_or(""), "这个视频真好看");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM comments WHERE user_id = ? AND video_id = '" + video + "'", me), 1);
    page.reset();
    steps(R"(
expect-text 这个视频真好看
snapshot 06-commented.png
tap-tag 100; settle
sheet 删除; wait 2; settle
snapshot 07-comment-deleted.png
tap-at 187 120; tap-at 187 120; wait 1
snapshot 08-liked.png
wait 3
tap-outlet giftBt; wait 2; settle
snapshot 09-gift-panel.png
tap 鲜花; wait 1
snapshot 10-gift-sent.png
tap-tag 5001; wait 3
swipe 187 540 187 660 0.3; wait 1; settle
tap-outlet focusBt
wait-for-text 已关注 5
snapshot 11-followed.png
tap-outlet logoBt; wait 2; settle
snapshot 12-author.png
)");
    // The avatar opened the author's page.
    auto authorPage = std::dynamic_pointer_cast<MyInfoDetailedViewController>(kit::UiAutomation().visibleController());
    ASSERT_TRUE(authorPage);
    EXPECT_EQ(authorPage->userId, author);
    authorPage.reset();
    EXPECT_EQ(scalar("SELECT coins FROM users WHERE id = ?", me), coins - price);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM likes WHERE user_id = ? AND video_id = '" + video + "'", me), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM follows WHERE from_id = ? AND to_id = '" + author + "'", me), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM comments WHERE user_id = ? AND video_id = '" + video + "'", me), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM gift_records WHERE from_id = ? AND video_id = '" + video + "'", me), 1);
    expectCleanJournal();
}

}  // namespace
}  // namespace journeys
