// The video page's rules against the fixture server: what it asks when it opens, the
// labels of the detail answer, paging the comments (one page at a time, no more after
// the last), writing, replying and deleting comments (held by the comment, not the row),
// the 120-character field, the sheets by ownership, likes, following, sharing, the
// sign-in popup for a signed-out viewer, and playback on the virtual clock (ready plays
// only on screen, the end rewinds and pauses, a trip to the background stays paused).
// The page's arithmetic (totals, buffer, player area, guard strip) is checked apart.

#include "feeds/VideoDetailViewController.h"

#include <set>

#include "accounts/BindPhoneViewController.h"
#include "accounts/EditUserProfile.h"
#include "accounts/LoginViewController.h"
#include "accounts/MyInfoDetailedViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MediaAccess.h"
#include "platform/media/MediaLibraries.h"
#include "platform/media/audio/AudioBus.h"
#include "platform/media/audio/AudioSink.h"
#include "platform/render/LayoutPicture.h"
#include "platform/sdk/Analytics.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/sdk/SocialShare.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "tests/feeds/FeedsFixture.h"
#include "tests/support/HeldReply.h"
#include "tests/support/LayoutShot.h"
#include "tests/support/ScreenPlaces.h"
#include "tests/support/TestImages.h"

namespace feedstest {
namespace {

using kit::test::UiDriver;
// The user id these tests expect on requests made by the signed-in viewer. Putting it into a
// canned answer as the author of the video or of a comment makes that item the viewer's own, which
// changes the sheets and hides the follow button.
constexpr const char* kMe = "5a1b2c3d4e5f60718293a4b5";

// ---- the page's arithmetic -------------------------------------------------------------

TEST(VideoDetailRules, ReceivedTotals) {
    // Totals stay plain digits up to 9999. From 10000 on they are counted in units of ten thousand
    // with one decimal: 12345 is 1.2345 units and reads 1.2万, and 10000 keeps its zero as 1.0万.
    for (auto [total, text] : std::vector<std::pair<int, std::string>>{
             {0, "0"}, {9999, "9999"}, {10000, "1.0万"}, {12345, "1.2万"}, {15000, "1.5万"}})
        EXPECT_EQ(video_detail::receivedTotalText(total), text) << total;
}

TEST(VideoDetailRules, BufferBarIsFullWhenLessThanNineThousandthsAreMissing) {
    // At 9.92 of 10 seconds the missing share is 0.008, under the 0.009 limit, so the bar is drawn
    // full. At 9.9 it is 0.01 and the true ratio 0.99 comes back. A duration of 0, as before the
    // length is known, must give 0 and not a division by zero.
    EXPECT_EQ(video_detail::bufferProgress(9.92, 10), 1.0);
    EXPECT_NEAR(video_detail::bufferProgress(9.9, 10), 0.99, 1e-9);
    EXPECT_EQ(video_detail::bufferProgress(3, 0), 0);
}

// The room for the player is the page height less the bar and the content's bottom, held between
// 212 and the full height: 667 - 50 - 163 = 454. With a content bottom of 100 the room would be
// 517, so the full 500 is used; with 600 only 17 would be left, so 212 is.
TEST(VideoDetailRules, ThePlayerLeavesTheListRoomForItsHead) {
    // full, page, bar, content bottom: the area.
    EXPECT_EQ(video_detail::playerAreaShowing(500, 667, 50, 163), 454);  // a header and a row
    EXPECT_EQ(video_detail::playerAreaShowing(500, 667, 50, 100), 500);  // fits under the full area
    EXPECT_EQ(video_detail::playerAreaShowing(500, 667, 50, 600), 212);  // never at its floor or below
}

// The new height is the full height less the list's offset, 500 - 100 = 400, with exceptions at
// both ends. An offset of 5 is within the ten points that count as unscrolled, so the full height
// comes back even when the current height is 420. An empty result means that no new height is
// given.
TEST(VideoDetailRules, PlayerAreaShrinksWithTheCommentsAndSnaps) {
    const double full = 500;
    struct Case {
        double offset, tableHeight, content, current;
        std::optional<double> height;
    };
    // The limit lies between offsets 288 and 289: 500 - 288 = 212 is still a height, 500 - 289 =
    // 211 is not. At offset 900 the table's 117 points reach 1017, past the content's 1000, and
    // content of 80 does not fill the table; neither of these gives a height.
    for (const Case& c : std::vector<Case>{
             {100, 117, 1000, 500, 400},          // shrinks with the offset
             {5, 117, 1000, 500, 500},            // within 10 points: full (as it is)
             {5, 117, 1000, 420, 500},             // snaps back to full
             {289, 117, 1000, 500, std::nullopt},  // 211 or below: never
             {288, 117, 1000, 500, 212},
             {900, 117, 1000, 500, std::nullopt},  // at the end of the list
             {0, 117, 80, 500, std::nullopt},      // fewer comments than fill the table
         }) {
        EXPECT_EQ(video_detail::playerAreaHeight(full, c.offset, c.tableHeight, 0, c.content, c.current), c.height)
            << c.offset << " " << c.current;
    }
}

// Builds a guard with just the two fields that ranking needs. The spend is stored as text, as the
// model keeps it, so code that ranks guards has to convert it to a number first.
std::shared_ptr<Guard> guard(const std::string& uid, int spend) {
    auto g = std::make_shared<Guard>();
    g->uid = uid;
    g->s_spend = std::to_string(spend);
    return g;
}

// placeSender ranks the sender by the new total in descending order. With 400 the sender goes
// between 500 and 300, and the guard with 100 drops off because the strip keeps three. With 50, or
// with 100 against an equal 100, the sender would come fourth and the list stays as it was.
TEST(VideoDetailRules, TheSenderTakesItsPlaceAmongTheGuards) {
    struct Case {
        std::vector<std::pair<std::string, int>> before;
        int total;
        std::vector<std::string> after;
    };
    for (const Case& c : std::vector<Case>{
             {{{"a", 500}, {"b", 300}, {"c", 100}}, 400, {"a", "me", "b"}},
             {{{"a", 500}, {"b", 300}, {"c", 100}}, 50, {"a", "b", "c"}},
             {{{"a", 500}, {"b", 300}, {"c", 100}}, 100, {"a", "b", "c"}},  // equal spend stays ahead
             {{{"a", 500}, {"b", 300}}, 600, {"me", "a", "b"}},
             {{{"a", 500}, {"b", 300}, {"me", 100}}, 700, {"me", "a", "b"}},
             {{}, 10, {"me"}},
         }) {
        // The list is optional, and here it is present though possibly empty: with no guards
        // before, the sender becomes the first one. The absent list is tried after the loop.
        std::optional<std::vector<std::shared_ptr<Guard>>> guards = std::vector<std::shared_ptr<Guard>>{};
        for (auto& [uid, spend] : c.before) guards->push_back(guard(uid, spend));
        video_detail::placeSender(guards, "me", std::string("http://a/me.png"), std::string("1"), c.total);
        std::vector<std::string> uids;
        for (auto& g : *guards) uids.push_back(*g->uid);
        EXPECT_EQ(uids, c.after) << c.total;
        // In the case with a total of 700 the sender is already listed with 100. The entry must
        // move to the front carrying the new total, neither staying at the old figure nor
        // appearing twice.
        for (auto& g : *guards)
            if (g->uid == "me") {
                EXPECT_EQ(g->s_spend, std::to_string(c.total));
            }
    }
    // A list that is absent stays absent. Creating one here would make a sender look like the sole
    // guard of a video whose guards are not known.
    std::optional<std::vector<std::shared_ptr<Guard>>> none;
    video_detail::placeSender(none, "me", std::nullopt, std::nullopt, 10);
    EXPECT_FALSE(none);
}

TEST(VideoDetailRules, ShareTagsPlatformsLinksAndReports) {
    // Each row follows one share button through the three mappings: its tag to a platform number,
    // that number to the link type, and the number to the name used in the share report. The rows
    // with platforms 998 and 21 have no report name, so the last column is empty for them.
    const std::vector<std::tuple<long, int, std::string, std::optional<std::string>>> table{
        {3001, 23, "third_share_weixin_timeline", "wechattimeline"},
        {3002, 22, "third_share_weixin_session", "wechat"},
        {3003, 1, "third_share_sina", "sina"},
        {3004, 998, "third_publish_qq", std::nullopt},
        {3005, 6, "third_publish_qqzone", "qqzone"},
        {3006, 21, "third_share_copy", std::nullopt},
    };
    for (const auto& [tag, platform, link, report] : table) {
        EXPECT_EQ(video_detail::platformForShareTag(tag), platform) << tag;
        EXPECT_EQ(video_detail::shareLinkType(platform), link) << tag;
        EXPECT_EQ(video_detail::shareReportName(platform), report) << tag;
    }
    // A tag outside the table gives platform 0. A platform outside the table, such as 10, still
    // gets a link type, the one used for sina, so a shared link is not left without a type.
    EXPECT_EQ(video_detail::platformForShareTag(3007), 0);
    EXPECT_EQ(video_detail::shareLinkType(10), "third_share_sina");
}

// ---- the page against the fixture server --------------------------------------------

json detail(json overrides = json::object()) {
    // Starts from the shared fixture's first video and pins the fields the page's rules depend on:
    // another user's video, not followed, not liked, with nothing sent by the viewer yet. Tests
    // pass just the fields that differ.
    json v = video(1);
    v["user_id"] = "u1";
    v["follow_status"] = "0";
    v["like_state"] = "0";
    v["my_send_total"] = "0";
    v["video_reply_num"] = "3";
    v["share_count"] = 7;
    // The two gift figures are different things: s_receive is the number of gifts and
    // s_receive_value is their worth. They are set far apart, 2 and 9999, so that a label showing
    // the wrong one is noticed.
    v["s_receive"] = "2";
    v["s_receive_value"] = "9999";
    v["video_play_url"] = "";
    v["defender_list"] = json::array({{{"uid", "g1"}, {"s_spend", "500"}, {"avatar", ""}, {"is_vip", "1"}}});
    // Overrides are written last, so they win over the values above. They replace whole top-level
    // fields, and a null override stores a null, which is how a video without a cover is made.
    for (auto& [k, val] : overrides.items()) v[k] = val;
    return {{"state", 1}, {"video_list", json::array({v})}};
}

json comment(int n, const std::string& user = "") {
    // The number runs through the id, the user id, the nickname and the text, so comment 1 is c1
    // by cu1. A test can therefore tell from any one field which comment it is looking at. Passing
    // a user gives the comments a common author while their ids stay distinct.
    const std::string id = std::to_string(n);
    return {{"comment_id", "c" + id},
            {"user_id", user.empty() ? "cu" + id : user},
            {"user_nickname", "评论者" + id},
            {"user_avatar", ""},
            {"comment_content", "评论" + id},
            {"comment_time", "1700000000"}};
}

// The range leaves out its end: comments(0, 20, "p2") holds c0 to c19 and points to a next page.
// With an empty next the cursor is left out altogether, which the page takes as the last page.
json comments(int from, int to, const std::string& next, const std::string& user = "") {
    json list = json::array();
    for (int n = from; n < to; ++n) list.push_back(comment(n, user));
    json reply = {{"state", 1}, {"comment_list", list}};
    if (!next.empty()) reply["next_cursor"] = next;
    return reply;
}

// Ground for the page tests: canned answers for the details and the first comments, and a page
// pushed on a navigation stack. A test that needs other answers registers them before open(),
// since opening sends both requests, then waits with loaded() before it reads labels or lists.
class VideoDetailTest : public FeedsTest {
protected:
    void SetUp() override {
        FeedsTest::SetUp();
        // The first-run tutorial has run for this build.
        const std::string version = kit::Bundle::main().version();
        // Without this key the page would show its guide, and guideBg would take the taps meant
        // for the page. The tutorial test removes the same key to bring the guide back.
        kit::UserDefaults::suite("firstrun").setString(version, "uxy_ver_quvela_" + version + "_firstVideoGuide");
        // Standing answers for the two requests an opening page makes. A later reply() for the
        // same path takes their place, and a replyOnce() goes ahead of them for one request.
        server().reply("*", "/user_video_list", CannedReply::json(detail()));
        server().reply("*", "/blog_comment_list", CannedReply::json(comments(0, 3, "")));
    }

    // The page is pushed above a plain controller so that it has something to return to when it
    // closes itself. The video id has to be set before the push, because showing the page is what
    // makes it ask the server or, without an id, close. The answers need not have arrived when
    // this returns.
    std::shared_ptr<VideoDetailViewController> open(UiDriver& ui, const std::string& id = "v1") {
        auto nav = kit::NavigationController::make(std::make_shared<kit::ViewController>());
        ui.setRoot(nav);
        auto page = std::make_shared<VideoDetailViewController>();
        page->initWithVideoId(id);
        nav->pushViewController(page, false);
        ui.settle();
        return page;
    }
    // The details and the comments are separate requests that may be answered in either order, so
    // both are awaited: the stored video for the first, no comment page under way for the second.
    bool loaded(const std::shared_ptr<VideoDetailViewController>& page, UiDriver& ui) {
        return until([&] { return page->videoBean && !page->commentPageLoading; }, &ui);
    }
    // The request header is built again after the logout, so that it no longer comes from the user
    // who has just left. Tests call this before the page opens as well as while it is shown.
    void signOut() {
        QvCurrentUserInfo::sharedInstance().logout();
        RequestService::reInitHeader();
    }
};

TEST_F(VideoDetailTest, OpeningAsksForTheDetailAndTheFirstCommentsAndFillsTheLabels) {
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    auto asked = requests("/user_video_list");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].param("blog_id"), "v1");
    auto first = requests("/blog_comment_list");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].param("blog_id"), "v1");
    EXPECT_EQ(first[0].param("count"), "20");
    EXPECT_EQ(first[0].param("relative"), "after");
    // The first page is asked for without a cursor. Just the pages after it carry the one from the
    // previous answer.
    EXPECT_FALSE(hasParam(first[0], "cursor"));

    EXPECT_EQ(page->headView->nameLabel->text(), "作者1");
    EXPECT_EQ(page->headView->commentCountLabel->text(), "(3条评论)");
    EXPECT_EQ(page->headView->videoDescLabel->text(), "视频1");
    EXPECT_EQ(page->videoPlayView->playTimeCountUl->text(), "101");
    EXPECT_EQ(page->videoPlayView->shareTimeCountUl->text(), "7");
    EXPECT_EQ(page->headView->focusBt->currentTitle(), "关注");
    EXPECT_TRUE(page->headView->noticeLabel->isHidden()) << "one guard drawn";
    // The value comes from s_receive_value, 9999, and not from the gift count of 2 that the
    // player's label shows. The three comments came without a next cursor, so the footer below
    // already says that there is no more.
    EXPECT_EQ(page->giftValue, 9999);
    EXPECT_EQ(page->commentsArray.size(), 3u);
    EXPECT_TRUE(page->videoTableView->refreshFooter()->isNoMoreData());
}

TEST_F(VideoDetailTest, WithoutAVideoIdThePageClosesAndAsksNothing) {
    UiDriver ui;
    auto nav = kit::NavigationController::make(std::make_shared<kit::ViewController>());
    ui.setRoot(nav);
    auto page = std::make_shared<VideoDetailViewController>();
    page->initWithVideoId("");
    nav->pushViewController(page, false);
    ui.settle();
    EXPECT_NE(nav->topViewController(), page);
    // Half a second of virtual time gives a request sent late, after the page has closed, the
    // chance to show up before the lists are checked.
    ui.advance(0.5);
    EXPECT_TRUE(requests("/user_video_list").empty());
    EXPECT_TRUE(requests("/blog_comment_list").empty());
}

TEST_F(VideoDetailTest, AFollowedAuthorIsDrawnFollowedAndCounted) {
    server().reply("*", "/user_video_list", CannedReply::json(detail({{"follow_status", "1"}})));
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    EXPECT_EQ(page->headView->focusBt->currentTitle(), "已关注");
    EXPECT_FALSE(page->headView->focusBt->isEnabled());
    // Each event with either of the two names adds one. The expected 2 belongs to a single opening
    // of a video whose author the viewer already follows.
    int counted = 0;
    for (const auto& e : kit::sdk::Analytics::events())
        counted += e.eventId == "quvela_follow_user_count" || e.eventId == "quvela_video_follow_user_count";
    EXPECT_EQ(counted, 2);
}

TEST_F(VideoDetailTest, CommentsPageOneAtATimeUntilTheLast) {
    server().reply("*", "/blog_comment_list", CannedReply::json(comments(0, 20, "p2")));
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    ASSERT_EQ(page->commentsArray.size(), 20u);

    // The second page is held: further pulls send nothing meanwhile.
    HeldReply held;
    // The handler works on its own copy of the held reply, yet release() on the local one lets it
    // answer: the copies share their state. Replacing the handler after the first page has loaded
    // means that it serves the second page alone.
    handle("/blog_comment_list", [held](const RecordedRequest&) { return held.wait(CannedReply::json(comments(20, 30, ""))); });
    page->sendCommentListReq();
    // The extra pulls are made once the request has reached the server, so they surely fall while
    // a page is under way. Made earlier, they would not test the guard against double loading.
    ASSERT_TRUE(until([&] { return held.arrived() == 1; }));
    page->sendCommentListReq();
    page->sendCommentListReq();
    held.release();
    ASSERT_TRUE(until([&] { return page->commentsArray.size() == 30 && !page->commentPageLoading; }, &ui));
    auto asked = requests("/blog_comment_list");
    // Four calls for comments, one at opening and three here, must come to two requests. The
    // second carries the cursor p2, and its first comment, c20, follows directly after the twenty
    // already shown.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].param("cursor"), "p2");
    EXPECT_EQ(page->commentsArray[20]->comment_id, "c20");
    EXPECT_TRUE(page->videoTableView->refreshFooter()->isNoMoreData());
}

// A tap on a comment gives the field the keyboard after the reply prefix: the text typed
// next completes the reply and the send button posts it.
TEST_F(VideoDetailTest, ATappedCommentTakesTheTypedReply) {
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    // A tap on the first row the screen shows whole.
    bool tapped = false;
    // Cells of other kinds are passed over, and a comment row that cannot be tapped makes tap()
    // return false, so the next one is tried. Which row is hit depends on the layout, so the
    // expected prefix is built from currentComment and not from a fixed name.
    for (const auto& cell : page->videoTableView->visibleCells())
        if (std::dynamic_pointer_cast<CommentTableViewCell>(cell) && (tapped = ui.tap(cell))) break;
    ASSERT_TRUE(tapped);
    ui.settle();
    ASSERT_TRUE(page->currentComment);
    const std::string nickname = page->currentComment->user_nickname.value_or("");
    EXPECT_EQ(page->contentTf->text(), "回复@" + nickname + ":");
    ASSERT_TRUE(page->contentTf->isFirstResponder());
    ui.type("说得好");
    EXPECT_EQ(page->contentTf->text(), "回复@" + nickname + ":说得好");

    server().replyOnce("*", "/blog_comment",
                       CannedReply::json({{"state", 1}, {"commentId", "c99"}, {"comment_count", "4"}}));
    ASSERT_TRUE(ui.tap(page->sendBt));
    ASSERT_TRUE(requested("/blog_comment", 1, &ui));
    auto sent = requests("/blog_comment")[0];
    EXPECT_EQ(sent.param("type"), "reply");
    EXPECT_EQ(sent.param("content"), "回复@" + nickname + ":说得好");
}

TEST_F(VideoDetailTest, WritingCheckedRepliedAndShownFirst) {
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));

    // An empty text and a lone reply prefix are both turned away on the page, each with its own
    // words, and nothing reaches the server. The prefix case needs a picked row, since without one
    // there is no reply to recognise.
    page->sendCommentWithContent("");
    EXPECT_EQ(toastTexts().back(), "亲,请输入评论内容");
    // A tap on a row writes the reply prefix: alone it is nothing to send.
    page->didSelectRowAtIndexPath(*page->videoTableView, {0, 1});
    EXPECT_EQ(page->contentTf->text(), "回复@评论者1:");
    page->sendCommentWithContent(page->contentTf->text());
    EXPECT_EQ(toastTexts().back(), "说点什么吧!");
    EXPECT_TRUE(requests("/blog_comment").empty());

    server().replyOnce("*", "/blog_comment",
                       CannedReply::json({{"state", 1}, {"commentId", "c99"}, {"comment_count", "4"}}));
    // The server's answer carries just the new id and the count. The row put first in the list is
    // made on the page from the typed text and the viewer's own nickname, so the nickname is set
    // before sending.
    QvCurrentUserInfo::sharedInstance().quvelaNickname = "我自己";
    page->sendCommentWithContent("回复@评论者1:说得好");
    ASSERT_TRUE(requested("/blog_comment", 1, &ui));
    auto sent = requests("/blog_comment")[0];
    // A reply names both its target comment, c1, and that comment's author, cu1, and its content
    // keeps the prefix. The type depends on the prefix still being in the text, as the plain
    // comment further down shows.
    EXPECT_EQ(sent.param("type"), "reply");
    EXPECT_EQ(sent.param("comment_id"), "c1");
    EXPECT_EQ(sent.param("reply_id"), "cu1");
    EXPECT_EQ(sent.param("content"), "回复@评论者1:说得好");
    EXPECT_EQ(sent.param("user_id"), kMe);
    EXPECT_EQ(sent.param("blog_id"), "v1");
    ASSERT_TRUE(until([&] { return page->commentsArray.size() == 4; }, &ui));
    EXPECT_EQ(page->commentsArray[0]->comment_id, "c99");
    EXPECT_EQ(page->commentsArray[0]->user_nickname, "我自己");
    EXPECT_EQ(page->headView->commentCountLabel->text(), "(4条评论)");
    // A comment the server took clears the picked comment and the field, so the next text does not
    // go out as a reply to the old target. A refused one leaves the pick in place, as the end of
    // this test checks.
    EXPECT_FALSE(page->currentComment);
    EXPECT_EQ(page->contentTf->text(), "");

    // A text without the prefix is a plain comment, even right after picking a row.
    server().replyOnce("*", "/blog_comment", CannedReply::json({{"state", 0}, {"reason", "评论太频繁"}}));
    page->didSelectRowAtIndexPath(*page->videoTableView, {0, 2});
    page->sendCommentWithContent("普通评论");
    ASSERT_TRUE(requested("/blog_comment", 2, &ui));
    sent = requests("/blog_comment")[1];
    // Row 2 is picked, but the text lacks the prefix, so the comment goes out as a plain one and
    // both reply ids are left out rather than sent empty.
    EXPECT_EQ(sent.param("type"), "add");
    EXPECT_FALSE(hasParam(sent, "comment_id"));
    EXPECT_FALSE(hasParam(sent, "reply_id"));
    ASSERT_TRUE(until([&] { return !toastTexts().empty() && toastTexts().back() == "评论太频繁"; }, &ui));
    EXPECT_TRUE(page->currentComment) << "a refused comment keeps the picked one";
    EXPECT_EQ(page->commentsArray.size(), 4u);
}

// On each phone size the walks use the player leaves the list less room than the header
// and a row take: the header scrolls away with the comments rather than lying over them,
// and a comment just written is brought into view below the whole header (its count
// whole, not cut by the list's top), the list neither scrolled past its end nor the
// player below its floor, whether the list was empty, short or long.
TEST_F(VideoDetailTest, TheNewCommentIsInViewAndNoRowLiesUnderTheHeader) {
    const kit::Size sizes[] = {{375, 667}, {320, 568}, {414, 736}};
    for (const kit::Size& size : sizes) {
        // An empty list, one shorter than the table and a full page take different ways to bring
        // row 0 into view. Just the list of 20 has a next page, so its footer can still load more.
        for (int count : {0, 3, 20}) {
            SCOPED_TRACE(std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)) + ", " +
                         std::to_string(count) + " comments");
            kit::Screen::setSize(size);
            server().reply("*", "/blog_comment_list", CannedReply::json(comments(0, count, count == 20 ? "p2" : "")));
            UiDriver ui;
            auto page = open(ui);
            ASSERT_TRUE(loaded(page, ui));
            auto& table = *page->videoTableView;
            auto& automation = ui.automation();
            // Compares what is really visible. A header or row scrolled wholly out of sight has an
            // empty rectangle and cannot overlap anything, so it is passed over.
            auto noRowUnderTheHeader = [&] {
                const kit::Rect header = automation.visibleRect(page->headView);
                for (const auto& cell : table.visibleCells()) {
                    const kit::Rect row = automation.visibleRect(cell);
                    if (!row.isEmpty() && !header.isEmpty() && row.intersects(header)) return false;
                }
                return true;
            };
            // Scrolled part of the way (the player shrinks with the list).
            for (double offset : {20.0, 50.0, 90.0}) {
                table.setContentOffset({0, offset}, false);
                ui.settle();
                EXPECT_TRUE(noRowUnderTheHeader()) << offset;
            }
            table.setContentOffset({0, 0}, false);
            ui.settle();

            server().replyOnce("*", "/blog_comment",
                               CannedReply::json({{"state", 1}, {"commentId", "c99"}, {"comment_count", "21"}}));
            ASSERT_TRUE(ui.typeInto(page->contentTf, "刚写的评论"));
            ASSERT_TRUE(ui.tap(page->sendBt));
            ASSERT_TRUE(until([&] { return page->commentsArray.size() == size_t(count) + 1; }, &ui));
            // A second of virtual time lets the list and the player reach their final places
            // before anything is measured.
            ui.advance(1);
            auto cell = std::dynamic_pointer_cast<CommentTableViewCell>(table.cellForRowAtIndexPath({0, 0}));
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->messageLabel->text(), "刚写的评论");
            // The whole row is on screen inside the list, nothing lies over it.
            EXPECT_EQ(automation.visibleRect(cell), cell->convertRectTo(cell->bounds(), nullptr));
            EXPECT_TRUE(automation.isUncovered(cell->messageLabel));
            EXPECT_TRUE(automation.isUncovered(cell->videoCommentBt));
            EXPECT_TRUE(noRowUnderTheHeader());
            // A list shorter than its table can have a maximum offset below zero, so the limit is
            // raised to zero. The next check holds the player above 211, the height that the area
            // rule already refuses.
            EXPECT_LE(table.contentOffset().y, std::max(0.0, table.maximumContentOffset().y));
            EXPECT_GT(page->videoDetailHeight->constant(), 211);
            EXPECT_EQ(automation.visibleRect(page->headView->commentCountLabel),
                      page->headView->commentCountLabel->convertRectTo(page->headView->commentCountLabel->bounds(), nullptr));
            EXPECT_TRUE(automation.isUncovered(page->headView->commentCountLabel));
            // Of the layout findings just the cut texts count here; findings of other kinds do not
            // fail this test.
            for (const auto& finding : kit::render::checkLayout(automation))
                EXPECT_NE(finding.kind, kit::LayoutFinding::Kind::Cut) << finding.describe();
        }
    }
}

// No keyboard is drawn on this platform: the comment bar stays at the page's foot.
TEST_F(VideoDetailTest, TheCommentFieldTakesTheKeyboardWithoutMovingThePage) {
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    // The place of each view is recorded before the tap and compared as a whole after a second, so
    // that a shift of the bar or the page is noticed even if it comes with an animation.
    const auto before = kit::test::placesOf(page->view());
    ASSERT_TRUE(ui.tap(page->contentTf));
    ASSERT_TRUE(page->contentTf->isFirstResponder());
    ui.advance(1);
    EXPECT_EQ(kit::test::placesOf(page->view()), before);
}

// The author's avatar is covered by the header's button: tapping it (or the avatar's
// place) opens the author's page, or the sign-in popup when signed out.
TEST_F(VideoDetailTest, TheAvatarButtonOpensTheAuthorsPage) {
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    ASSERT_TRUE(ui.tap(page->headView->logoBt));
    auto author = std::dynamic_pointer_cast<MyInfoDetailedViewController>(page->navigationController()->topViewController());
    ASSERT_TRUE(author);
    EXPECT_EQ(author->userId, "u1");
    // The author here is u1 and not the viewer, so the page pushed must be the one for another
    // user. It is popped without animation so that the same button can be tapped again for the
    // signed-out half.
    EXPECT_FALSE(author->isMyInfo);
    page->navigationController()->popViewControllerAnimated(false);
    ui.settle();

    signOut();
    ASSERT_TRUE(ui.tap(page->headView->logoBt));
    // loginVc is tested for null first: with neither a popup nor a login screen, two null pointers
    // would compare equal and the check would pass for nothing.
    EXPECT_TRUE(page->loginVc && page->popupViewController() == page->loginVc);
    EXPECT_EQ(page->navigationController()->topViewController(), page);
}

TEST_F(VideoDetailTest, TheFieldKeepsOneHundredTwentyCharacters) {
    UiDriver ui;
    auto page = open(ui);
    auto& field = *page->contentTf;
    const std::string paste(130, 'a');
    // For the paste of 130 the page writes the first 120 characters into the field itself and
    // answers false, so that the field does not insert the text a second time.
    EXPECT_FALSE(page->shouldChangeCharactersInRange(field, {0, 0}, paste));
    EXPECT_EQ(field.text(), std::string(120, 'a'));
    // Deleting one character of a full field is accepted.
    EXPECT_TRUE(page->shouldChangeCharactersInRange(field, {119, 1}, ""));
    // The field still holds 120 characters: the call above just asks whether the deletion is
    // allowed and does not carry it out. One more character is therefore refused.
    EXPECT_FALSE(page->shouldChangeCharactersInRange(field, {0, 0}, "中"));
    field.setText("短");
    // The range counts characters and not bytes. 短 takes three bytes in UTF-8, yet its end is
    // position 1, and adding 中 there makes two characters.
    EXPECT_TRUE(page->shouldChangeCharactersInRange(field, {1, 0}, "中"));
}

// Whose comment it is decides first: the viewer's own can be deleted but not reported, type 1,
// whoever made the video. Another user's comment can be reported, type 2, and deleted as well when
// the video is the viewer's, type 3.
TEST_F(VideoDetailTest, SheetsFollowWhoseCommentAndVideoItIs) {
    struct Case {
        std::string commenter, author;
        std::vector<std::string> items;
        int type;
    };
    for (const Case& c : std::vector<Case>{{kMe, "u1", {"个人空间", "删除"}, 1},
                                           {"cu9", "u1", {"个人空间", "举报"}, 2},
                                           {"cu9", kMe, {"个人空间", "举报", "删除"}, 3},
                                           {kMe, kMe, {"个人空间", "删除"}, 1}}) {
        server().reply("*", "/user_video_list", CannedReply::json(detail({{"user_id", c.author}})));
        server().reply("*", "/blog_comment_list", CannedReply::json(comments(0, 2, "", c.commenter)));
        UiDriver ui;
        auto page = open(ui);
        ASSERT_TRUE(loaded(page, ui));
        page->showCommentHandle(1);
        ui.settle();
        auto sheet = ui.sheet();
        ASSERT_TRUE(sheet);
        std::vector<std::string> items;
        // The cancel button is left out by its index, so the expected lists hold just the choices
        // that do something.
        for (int i = 0; i < sheet->numberOfButtons(); ++i)
            if (i != sheet->cancelButtonIndex()) items.push_back(sheet->buttonTitleAtIndex(i));
        EXPECT_EQ(items, c.items) << c.commenter << " on " << c.author;
        EXPECT_EQ(page->comment_type, c.type);
        // An open sheet would outlive its case and could be taken for the sheet of the next one.
        kit::ActionSheet::dismissAll();
    }
}

TEST_F(VideoDetailTest, DeletingRemovesThePickedCommentAfterTheListChanged) {
    // The comments all belong to the viewer, because the sheet offers deletion on another user's
    // video just for one's own comments.
    server().reply("*", "/blog_comment_list", CannedReply::json(comments(0, 3, "", kMe)));
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    page->showCommentHandle(1);  // "c1"
    ui.settle();
    // Meanwhile a new comment comes first: the rows move under the open sheet.
    page->tempCommentId = "c50";
    page->tempCommentText = "新的";
    page->addTempComment();
    server().replyOnce("*", "/blog_comment", CannedReply::json({{"state", 1}, {"comment_count", "3"}}));
    ASSERT_TRUE(ui.answerSheet("删除"));
    ASSERT_TRUE(requested("/blog_comment", 1, &ui));
    auto sent = requests("/blog_comment")[0];
    EXPECT_EQ(sent.param("type"), "delete");
    EXPECT_EQ(sent.param("comment_id"), "c1");
    ASSERT_TRUE(until([&] { return page->commentsArray.size() == 3; }, &ui));
    std::vector<std::string> ids;
    for (auto& c : page->commentsArray) ids.push_back(*c->comment_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c50", "c0", "c2"}));
}

TEST_F(VideoDetailTest, ReportingAVideoOrACommentSendsItsKindAndId) {
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    server().reply("*", "/report", CannedReply::json({{"state", 1}}));
    // On another user's video this button leads straight to the reasons for a report. For a
    // comment the reasons come second, after the choice 举报 on the comment's own sheet, hence the
    // two answers further down.
    page->clickOperateBt(2);
    ui.settle();
    ASSERT_TRUE(ui.answerSheet("淫秽色情"));
    ASSERT_TRUE(requested("/report", 1, &ui));
    page->showCommentHandle(2);
    ui.settle();
    ASSERT_TRUE(ui.answerSheet("举报"));
    ui.settle();
    ASSERT_TRUE(ui.answerSheet("其他内容"));
    ASSERT_TRUE(requested("/report", 2, &ui));
    auto sent = requests("/report");
    EXPECT_EQ(sent[0].param("type"), "video");
    EXPECT_EQ(sent[0].param("reported"), "v1");
    EXPECT_EQ(sent[0].param("content"), "淫秽色情");
    EXPECT_EQ(sent[1].param("type"), "comment");
    EXPECT_EQ(sent[1].param("reported"), "c2");
    ASSERT_TRUE(until([&] { return !toastTexts().empty() && toastTexts().back() == "举报成功"; }, &ui));
}

TEST_F(VideoDetailTest, TwoTapsLikeOnceAndTheHeartFlies) {
    HeldReply held;
    // Holding back the details keeps the page in the state before it knows the author and whether
    // the video is liked, the two things a like depends on. The double tap made then must be
    // dropped, not kept for later.
    handle("/user_video_list", [held](const RecordedRequest&) { return held.wait(CannedReply::json(detail())); });
    UiDriver ui;
    auto page = open(ui);
    // Before the detail answer nothing goes out.
    ASSERT_TRUE(until([&] { return held.arrived() == 1; }));
    page->doubleClickVideoEvent();
    held.release();
    ASSERT_TRUE(loaded(page, ui));
    EXPECT_TRUE(requests("/like_video").empty());

    server().reply("*", "/like_video", CannedReply::json({{"state", 1}, {"like_state", "1"}}));
    page->doubleClickVideoEvent();
    ASSERT_TRUE(until([&] { return page->likeState == "1"; }, &ui));
    auto sent = requests("/like_video");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("type"), "add");
    EXPECT_EQ(sent[0].param("blog_id"), "v1");
    EXPECT_EQ(sent[0].param("user_id"), kMe);
    EXPECT_EQ(sent[0].param("tid"), "u1");
    ASSERT_TRUE(page->currentImageView && page->currentImageView->superview());
    // The heart is a view of its own added to the page. It has to be in the view tree with its
    // animation running at once, and be faded out after 3.1 seconds.
    EXPECT_EQ(page->currentImageView->image().name(), "heart");
    EXPECT_TRUE(kit::animationForKey(*page->currentImageView, "groupAnnimation"));
    ui.advance(3.1);
    EXPECT_EQ(page->currentImageView->alpha(), 0);

    // Liked already: two taps send nothing, the panel's heart says so.
    page->doubleClickVideoEvent();
    page->sendHotHeaderGift();
    ui.advance(0.5);
    EXPECT_EQ(requests("/like_video").size(), 1u);
    EXPECT_EQ(toastTexts().back(), "亲,红心送多了会花心哦~");
}

TEST_F(VideoDetailTest, AGiftCountsOneMoreGiftKeepsItsValueApartAndMovesTheSenderIntoTheStrip) {
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    EXPECT_EQ(page->videoPlayView->giftCount->text(), "2") << "the number of gifts, not their value";
    // The second argument is the gift's worth. A gift worth 1 moves the count from 2 to 3 and the
    // value from 9999 to 10000; one worth 300 moves the count by one again and the value to 10300.
    page->startGiftAnimate(std::string("http://127.0.0.1:9/gift/2.png"), std::string("1"));
    // One more gift on the label; the value (9999 + 1) is kept apart.
    EXPECT_EQ(page->videoPlayView->giftCount->text(), "3");
    EXPECT_EQ(page->giftValue, 10000);
    page->startGiftAnimate(std::string("http://127.0.0.1:9/gift/2.png"), std::string("300"));
    EXPECT_EQ(page->videoPlayView->giftCount->text(), "4");
    EXPECT_EQ(page->giftValue, 10300);
    // The viewer had sent nothing before, so the total is 0 + 1 + 300 = 301. That is less than the
    // 500 of the guard g1, so the viewer comes second in the strip.
    EXPECT_EQ(page->mySendTotal, 301);
    ASSERT_TRUE(page->guardsArray);
    ASSERT_EQ(page->guardsArray->size(), 2u);
    EXPECT_EQ((*page->guardsArray)[1]->uid, kMe);
}

// The label has to be formatted from the number kept behind it, not from its own text. 12345
// becomes 12346 and still reads 1.2万, while 9999 becomes 10000 and changes form to 1.0万. The
// gift's worth of 5 has no part in this.
TEST_F(VideoDetailTest, TheGiftCountIsWrittenOneWayOnLoadingAndAfterAGift) {
    struct Case {
        std::string received, loaded, afterGift;
    };
    for (const Case& c : {Case{"12345", "1.2万", "1.2万"}, Case{"9999", "9999", "1.0万"},
                          Case{"15000", "1.5万", "1.5万"}, Case{"2", "2", "3"}}) {
        server().reply("*", "/user_video_list", CannedReply::json(detail({{"s_receive", c.received}})));
        UiDriver ui;
        auto page = open(ui);
        ASSERT_TRUE(loaded(page, ui));
        EXPECT_EQ(page->videoPlayView->giftCount->text(), c.loaded) << c.received;
        page->startGiftAnimate(std::string("http://127.0.0.1:9/gift/2.png"), std::string("5"));
        EXPECT_EQ(page->videoPlayView->giftCount->text(), c.afterGift) << c.received;
        ui.advance(3.1);
    }
}

TEST_F(VideoDetailTest, FollowingTheAuthorDrawsTheFollowedButton) {
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    server().replyOnce("*", "/follow_user", CannedReply::json({{"state", 1}, {"follow_state", "1"}}));
    ASSERT_TRUE(ui.tap(page->headView->focusBt));
    ASSERT_TRUE(requested("/follow_user", 1, &ui));
    auto sent = requests("/follow_user")[0];
    EXPECT_EQ(sent.param("type"), "add");
    // The id may travel in the form body or in the address; the place not used is taken to be
    // empty, so joining the two gives the id. Sent in both places it would come out doubled and
    // fail.
    EXPECT_EQ(sent.field("from_user_id") + sent.param("from_user_id"), kMe);
    EXPECT_EQ(sent.field("to_user_id") + sent.param("to_user_id"), "u1");
    ASSERT_TRUE(until([&] { return page->headView->focusBt->currentTitle() == "已关注"; }, &ui));
    EXPECT_EQ(page->videoBean->follow_status, "1");
    EXPECT_FALSE(ui.hud());
}

// The author followed on another page (the author's own page, pushed from here): back on
// the video, the header shows the relation the server now holds, asked with the author's
// profile (the video's details count a play on the server), and its button sends no
// second follow. Three returns ask for the details no more.
TEST_F(VideoDetailTest, ShownAgainTheHeaderShowsTheRelationTheServerHolds) {
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    const size_t rows = page->commentsArray.size();
    // The requests made so far are counted before leaving, so that the end of the test can show
    // that none of the returns asked for the details again.
    const size_t details = requests("/user_video_list").size();
    EXPECT_EQ(page->headView->focusBt->currentTitle(), "关注");
    auto nav = page->navigationController();
    auto away = [&] {
        nav->pushViewController(std::make_shared<kit::ViewController>(), false);
        ui.settle();
    };
    away();
    // Followed there; the reply comes late, as a busy server's does.
    auto followed = CannedReply::json({{"state", 1}, {"quvela_userid", "u1"}, {"relation", "1"}});
    followed.delay = 0.5;
    server().reply("*", "/get_profile", followed);
    nav->popViewControllerAnimated(false);
    ui.settle();
    ASSERT_TRUE(requested("/get_profile", 1, &ui));
    EXPECT_EQ(requests("/get_profile")[0].param("quvela_userid"), "u1");
    ASSERT_TRUE(until([&] { return page->headView->focusBt->currentTitle() == "已关注"; }, &ui));
    EXPECT_FALSE(page->headView->focusBt->isEnabled());
    EXPECT_EQ(page->videoBean->follow_status, "1");
    EXPECT_EQ(page->commentsArray.size(), rows) << "the rows stay";
    // The result of the tap is not checked, because the button is disabled by now and may refuse
    // it. What counts is that no follow request goes out.
    ui.tap(page->headView->focusBt);
    ui.advance(1);
    EXPECT_TRUE(requests("/follow_user").empty());

    // Unfollowed elsewhere; two more returns.
    server().reply("*", "/get_profile", CannedReply::json({{"state", 1}, {"relation", "0"}}));
    // Two more returns bring the profile requests to three, one for each time the page is shown
    // again, and the button goes back to its enabled state for a relation of 0.
    for (int i = 0; i < 2; ++i) {
        away();
        nav->popViewControllerAnimated(false);
        ui.settle();
    }
    ASSERT_TRUE(requested("/get_profile", 3, &ui));
    ASSERT_TRUE(until([&] { return page->headView->focusBt->currentTitle() == "关注"; }, &ui));
    EXPECT_TRUE(page->headView->focusBt->isEnabled());
    ui.advance(1);
    EXPECT_EQ(requests("/user_video_list").size(), details) << "a return counts no play";
    EXPECT_EQ(page->commentsArray.size(), rows);
}

// The relation asked on a return comes after a follow made on the page meanwhile: the
// follow's answer stands.
TEST_F(VideoDetailTest, ARelationAskedBeforeAFollowDoesNotUndoIt) {
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    auto nav = page->navigationController();
    nav->pushViewController(std::make_shared<kit::ViewController>(), false);
    ui.settle();
    HeldReply held;
    // The held answer says "not followed", which was true when it was asked. It is released after
    // the follow has succeeded, so applying it would undo the newer state on the button and in
    // videoBean.
    handle("/get_profile", [held](const RecordedRequest&) {
        return held.wait(CannedReply::json({{"state", 1}, {"relation", "0"}}));
    });
    nav->popViewControllerAnimated(false);
    ui.settle();
    ASSERT_TRUE(until([&] { return held.arrived() == 1; }, &ui));
    server().replyOnce("*", "/follow_user", CannedReply::json({{"state", 1}, {"follow_state", "1"}}));
    ASSERT_TRUE(ui.tap(page->headView->focusBt));
    ASSERT_TRUE(until([&] { return page->headView->focusBt->currentTitle() == "已关注"; }, &ui));
    held.release();
    // An outdated answer leaves nothing to wait for, so a fixed second is given in which it could
    // do harm before the title is read again.
    ui.advance(1);
    EXPECT_EQ(page->headView->focusBt->currentTitle(), "已关注");
    EXPECT_EQ(page->videoBean->follow_status, "1");
}

TEST_F(VideoDetailTest, SharingCarriesTheLinkAndTheTextByPlatform) {
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    // The share report goes to the server behind this role, so it is pointed at the fixture; the
    // tests that delete a video do the same.
    ServerRoles::update([&](ServerRoles& r) { r.httpServer = server().baseUrl(); });
    server().reply("*", "/shareThird_Success", CannedReply::json({{"state", 1}}));
    kit::sdk::shareScript().thread = kit::sdk::CallbackThread::Main;
    // Tag 3003 is platform 1, whose text carries the link at its end, and 3001 is platform 23,
    // whose text does not. Both also carry the link in a parameter of its own.
    for (long tag : {3003L, 3001L}) {
        page->shareWithType(tag);
        ASSERT_TRUE(until([&] { return kit::sdk::Record::count("share", "stateChanged") > 0; }, &ui));
        auto call = kit::sdk::Record::last("share", "share");
        const auto& p = call.args["parameters"];
        const int platform = video_detail::platformForShareTag(tag);
        const std::string link = QvConfigService::shareServer() + "/video/v1?type=" + video_detail::shareLinkType(platform);
        EXPECT_EQ(call.args["platformType"], platform);
        EXPECT_EQ(p.value("url", ""), link);
        const std::string text = QvConfigService::getShareTextByShareType(platform) + " 作者1:视频1";
        EXPECT_EQ(p.value("text", ""), platform == 1 ? text + link : text);
        // Without clearing, the next round would find the old stateChanged at once and read the
        // previous share's parameters.
        kit::sdk::Record::clear();
    }
    // The share report of the microblog and the chat timeline.
    ASSERT_TRUE(requested("/shareThird_Success", 2, &ui));
    // Both reports may be under way at once: the order in which they reach the server is theirs.
    std::multiset<std::string> platforms;
    for (const auto& report : requests("/shareThird_Success")) {
        platforms.insert(report.param("platform"));
        EXPECT_EQ(report.param("uid"), kMe);
    }
    EXPECT_EQ(platforms, (std::multiset<std::string>{"sina", "wechattimeline"}));

    // Without a cover there is nothing to share.
    page->videoBean->video_screenshots.reset();
    page->shareToThirdPlatform(21);
    EXPECT_EQ(toastTexts().back(), "亲,网络异常,请检查配置");
}

// A share the platform took counts one more on the player's label, as the server counts
// its report (whose answer carries no count); a refused or cancelled share counts none.
TEST_F(VideoDetailTest, ASuccessfulShareCountsOneMoreShare) {
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    ServerRoles::update([&](ServerRoles& r) { r.httpServer = server().baseUrl(); });
    server().reply("*", "/shareThird_Success", CannedReply::json({{"state", 1}}));
    auto& script = kit::sdk::shareScript();
    script.thread = kit::sdk::CallbackThread::Main;
    const auto& label = page->videoPlayView->shareTimeCountUl;
    ASSERT_EQ(label->text(), "7");
    struct Case {
        int state;
        std::string count;
    };
    // The cases build on each other on one page: 7 becomes 8 on the first success, stays there
    // through the failure and the cancel, and becomes 9 on the second success.
    for (const Case& c : std::vector<Case>{{kit::sdk::ShareResponseStateSuccess, "8"},
                                           {kit::sdk::ShareResponseStateFail, "8"},
                                           {kit::sdk::ShareResponseStateCancel, "8"},
                                           {kit::sdk::ShareResponseStateSuccess, "9"}}) {
        script.state = c.state;
        // The record is emptied before each share, so the wait below ends on this share's own
        // outcome and not on an earlier one.
        kit::sdk::Record::clear();
        page->shareWithType(3002);
        ASSERT_TRUE(until([&] { return kit::sdk::Record::count("share", "stateChanged") > 0; }, &ui));
        ui.settle();
        EXPECT_EQ(label->text(), c.count) << c.state;
    }
    ASSERT_TRUE(requested("/shareThird_Success", 2, &ui));
    // The count is kept in videoBean as well as on the label, and the two must not drift apart.
    EXPECT_EQ(page->videoBean->share_count, 9);
}

TEST_F(VideoDetailTest, ASignedOutViewerGetsTheSignInPopupForEveryAction) {
    signOut();
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    // Each action must check the sign-in before it does anything else: the details have loaded, so
    // nothing but the missing user can stop it. Some would otherwise send a request and others
    // open a sheet, a panel or a page.
    const std::vector<std::function<void()>> actions{
        [&] { page->doubleClickVideoEvent(); },       [&] { page->followerHandle(); },
        [&] { page->sendCommentWithContent("好"); },  [&] { page->showCommentHandle(0); },
        [&] { page->clickOperateBt(4); },             [&] { page->showVideoGiftView(); },
        [&] { page->redirectAuthorUserCenter(); },    [&] { page->redirectToUserCenter(""); },
    };
    for (size_t i = 0; i < actions.size(); ++i) {
        actions[i]();
        ui.settle();
        EXPECT_TRUE(page->loginVc && page->popupViewController() == page->loginVc) << i;
        // The popup is closed after each action, so that the next check sees a popup opened by its
        // own action and not one left over.
        page->dismissPopupViewController(kit::PopupAnimation::SlideFromBottom);
        ui.settle();
    }
    for (const char* path : {"/like_video", "/follow_user", "/blog_comment", "/gift_list"})
        EXPECT_TRUE(requests(path).empty()) << path;
}

TEST_F(VideoDetailTest, AnOutsideSignInFromThePopupRefreshesTheLabelsAndKeepsTheComments) {
    signOut();
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    auto table = page->videoTableView;
    // The comment object itself is kept, not its id. Finding the same object at the front after
    // the sign-in shows that the rows were left alone and not loaded again with equal content.
    const auto firstComment = page->commentsArray.front();
    page->toLogin();
    ui.settle();
    server().reply("*", "/login",
                   CannedReply::json({{"state", 1}, {"quvela_userid", "new-user"}, {"quvela_token", "t-9"},
                                      {"quvela_nickname", "新用户"}}));
    server().reply("*", "/get_profile", CannedReply::json({{"state", 1}, {"nickname", "新用户"}}));
    // The second details answer differs from the first in the follow and the like state. These
    // belong to the viewer, so they are the part of the page that has to change with the sign-in.
    server().reply("*", "/user_video_list", CannedReply::json(detail({{"follow_status", "1"}, {"like_state", "1"}})));
    ASSERT_TRUE(ui.tap(ui.byTag(1002)->subviews().front()));  // the microblog account
    ASSERT_TRUE(requested("/login", 1, &ui));
    ASSERT_TRUE(requested("/user_video_list", 2, &ui));
    ASSERT_TRUE(until([&] { return page->likeState == "1" && !page->isLoginRefresh; }, &ui));
    EXPECT_FALSE(page->popupViewController());
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaUserId, "new-user");
    EXPECT_EQ(page->headView->focusBt->currentTitle(), "已关注");
    EXPECT_EQ(page->commentsArray.front(), firstComment);
    EXPECT_EQ(requests("/blog_comment_list").size(), 1u) << "the comments are not asked again";
    ASSERT_TRUE(requested("/get_profile", 1, &ui));
}

TEST_F(VideoDetailTest, APasswordSignInInThePopupStoresTheNewUsersProfile) {
    // The popup's own panel signs in and stores only the identity: the page asks for the
    // rest (avatar, coins), which the gift panel and the other screens read.
    signOut();
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    server().reply("*", "/login",
                   CannedReply::json({{"state", 1}, {"quvela_userid", "new-user"}, {"quvela_token", "t-9"},
                                      {"quvela_nickname", "新用户"}}));
    server().reply("*", "/get_profile",
                   CannedReply::json({{"state", 1}, {"quvela_userid", "new-user"}, {"nickname", "新用户"},
                                      {"avatar", "http://127.0.0.1:9/new-user.png"}, {"coins", "1474"}}));
    page->clickOperateBt(4);  // the player's gift button
    ui.settle();
    ASSERT_TRUE(page->loginVc && page->popupViewController() == page->loginVc);
    ASSERT_TRUE(ui.tapText("账号登录"));
    ASSERT_TRUE(ui.typeInto(ui.byOutlet("phoneUtf"), "13800138000"));
    ASSERT_TRUE(ui.typeInto(ui.byOutlet("passwordUtf"), "secret-1"));
    ASSERT_TRUE(ui.tapText("登 录"));
    ASSERT_TRUE(requested("/login", 1, &ui));
    // The coins are missing from the login answer, so their arrival shows that the profile was
    // asked for and stored. The last check allows a single profile request, so the popup and the
    // page must not both ask.
    ASSERT_TRUE(until([&] { return QvCurrentUserInfo::sharedInstance().quvelaCoins == "1474"; }, &ui));
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaUserId, "new-user");
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaAvatar, "http://127.0.0.1:9/new-user.png");
    EXPECT_FALSE(page->popupViewController());
    EXPECT_EQ(requests("/get_profile").size(), 1u);
}

TEST_F(VideoDetailTest, OnlyAnotherUsersClipOffersFollow) {
    for (auto [author, offered] : {std::pair<std::string, bool>{kMe, false}, {"u1", true}}) {
        server().reply("*", "/user_video_list", CannedReply::json(detail({{"user_id", author}})));
        UiDriver ui;
        auto page = open(ui);
        ASSERT_TRUE(loaded(page, ui));
        ui.settle();
        EXPECT_EQ(ui.isVisible(page->headView->focusBt), offered) << author;
    }
}

// Records the ids the page reports as deleted. A list rather than a single value lets the test
// notice a video reported twice.
class DeletedVideos : public VideoDetailDelegate {
public:
    std::vector<std::string> ids;
    void deleteVideo(const std::string& videoId) override { ids.push_back(videoId); }
};

TEST_F(VideoDetailTest, DeletingOnesOwnVideoTellsTheDelegateAndCloses) {
    server().reply("*", "/user_video_list", CannedReply::json(detail({{"user_id", kMe}})));
    server().replyOnce("*", "/delete_blog", CannedReply::json({{"state", 1}}));
    ServerRoles::update([&](ServerRoles& r) { r.httpServer = server().baseUrl(); });
    UiDriver ui;
    auto page = open(ui);
    auto deleted = std::make_shared<DeletedVideos>();
    page->setDelegate(deleted);
    ASSERT_TRUE(loaded(page, ui));
    // The button that offers reports on another user's video offers deletion here, because the
    // details name the viewer as the author.
    page->clickOperateBt(2);
    ui.settle();
    ASSERT_TRUE(ui.answerSheet("删除视频"));
    ASSERT_TRUE(requested("/delete_blog", 1, &ui));
    EXPECT_EQ(requests("/delete_blog")[0].param("blog_id"), "v1");
    // The delegate is told once the server has accepted the deletion, so the test waits for the
    // call and does not expect it as soon as the request is seen.
    ASSERT_TRUE(until([&] { return !deleted->ids.empty(); }, &ui));
    EXPECT_EQ(deleted->ids, std::vector<std::string>{"v1"});
    EXPECT_NE(ui.visibleController(), page);
}

// The places where a word is said as a screen closes: the video page deleting one's own
// video (我的 → 个人Quvela → the video → ··· → 删除视频), the phone binding, the video page
// closing its share panel on a video without a cover, and the profile editor's photo
// cropper closing on an upload the server refused or on an expired sign-in. The word goes
// on over the screen the user comes back to, laid out there, for the rest of its three
// seconds.
TEST_F(VideoDetailTest, AWordSaidAsAScreenClosesReachesTheScreenBeneath) {
    ServerRoles::update([&](ServerRoles& r) { r.httpServer = server().baseUrl(); });
    server().reply("*", "/user_video_list", CannedReply::json(detail({{"user_id", kMe}})));
    server().reply("*", "/delete_blog", CannedReply::json({{"state", 1}}));
    server().reply("*", "/bind_account", CannedReply::json({{"state", 1}}));
    server().reply("*", "/get_profile", CannedReply::json({{"state", 1}, {"quvela_userid", kMe}, {"nickname", "小鹿"}}));
    kit::test::TempDir temp;
    const std::string picture = (temp.path() / "portrait.png").string();
    ASSERT_TRUE(kit::files::writeFileAtomic(picture, kit::test::pngBytes(120, 160, 200, 40, 90)));
    auto videoPage = [] {
        auto page = std::make_shared<VideoDetailViewController>();
        page->initWithVideoId("v1");
        return kit::ViewControllerPtr(page);
    };
    auto profileEditor = [] {
        auto editor = std::make_shared<EditUserProfile>();
        editor->init();
        return kit::ViewControllerPtr(editor);
    };
    // A photo picked for the wall, cropped and sent, the server answering `reply`.
    auto uploadPhoto = [&](CannedReply reply) {
        // The reply is copied into the inner function, since that runs long after uploadPhoto has
        // returned and its parameter is gone. The picture is taken by reference and lives until
        // the test ends.
        return [&, reply](UiDriver& ui, const kit::ViewControllerPtr& screen) {
            auto editor = std::static_pointer_cast<EditUserProfile>(screen);
            if (!until([&] { return editor->profileLoaded; }, &ui) || !kit::sdk::PhotoAlbum::addItem(picture))
                return false;
            server().replyOnce("*", "/upload_avatar", reply);
            // The index one past the last photo is the cell that adds a new one. Selecting it
            // opens the sheet with the photo sources.
            editor->userAvatarCollection.lock()->userSelectItem({0, int(editor->userAvatarArray.size())});
            ui.settle();
            if (!ui.answerSheet("从相册中选取") || !until([&] { return editor->cropper != nullptr; }, &ui)) return false;
            return ui.tap(editor->cropper->confirmButton()) && until([&] { return !editor->uploading; }, &ui);
        };
    };
    struct Case {
        const char* name;
        std::function<kit::ViewControllerPtr()> make;
        std::function<bool(UiDriver&, const kit::ViewControllerPtr&)> act;
        const char* word;
        const char* shot;
        // What closes is shown over the screen itself (a presented screen, a popup): the
        // user comes back to the screen, not to the one beneath it.
        bool closesOverIt = false;
    };
    const Case cases[] = {
        {"the video page deleting one's own video", videoPage,
         [&](UiDriver& ui, const kit::ViewControllerPtr& screen) {
             auto page = std::static_pointer_cast<VideoDetailViewController>(screen);
             if (!loaded(page, ui)) return false;
             page->clickOperateBt(2);  // the player's ···
             ui.settle();
             return ui.answerSheet("删除视频");
         },
         "视频删除成功", "video-deleted"},
        {"the phone binding",
         [] {
             auto bind = std::make_shared<BindPhoneViewController>();
             bind->init();
             return bind;
         },
         [](UiDriver& ui, const kit::ViewControllerPtr& screen) {
             auto bind = std::static_pointer_cast<BindPhoneViewController>(screen);
             bind->phoneTextField.lock()->setText("13900004444");
             bind->validateCodeTextField.lock()->setText("123456");
             return ui.tap(bind->headView()->rightBt.lock());  // 完成
         },
         "手机号绑定成功", "phone-bound"},
        {"the share panel closing on a video without a cover",
         [&] {
             // Making this screen first swaps the details answer for one with a null cover. The
             // answer stays in force afterwards, which does no harm because the cases that follow
             // open the profile editor.
             server().reply("*", "/user_video_list",
                            CannedReply::json(detail({{"user_id", kMe}, {"video_screenshots", nullptr}})));
             return videoPage();
         },
         [&](UiDriver& ui, const kit::ViewControllerPtr& screen) {
             auto page = std::static_pointer_cast<VideoDetailViewController>(screen);
             if (!loaded(page, ui)) return false;
             if (!ui.tap(page->shareBt) || !page->shareVc || page->popupViewController() != page->shareVc) return false;
             return ui.tap(page->shareVc->mCopyBt.lock());
         },
         "亲,网络异常,请检查配置", "share-without-cover", true},
        {"the photo cropper closing on a refused upload", profileEditor,
         uploadPhoto(CannedReply::json({{"state", 0}, {"reason", "图片太大了"}})), "图片太大了", "photo-refused", true},
        // (last: it signs the user out)
        {"the photo cropper closing on an expired sign-in", profileEditor,
         uploadPhoto(CannedReply::json({{"state", 5005}, {"reason", "登录已过期,请重新登录"}})),
         "亲,登录过期,请重新登录", "photo-sign-in-expired", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Words left from the previous case would be found together with the new ones, and the
        // list of toasts is compared as a whole.
        kit::Toast::hideAll();
        UiDriver ui;
        auto beneath = std::make_shared<kit::ViewController>();
        beneath->title = "个人Quvela";
        beneath->view()->setBackgroundColor(kit::Color::white());
        auto nav = kit::NavigationController::make(beneath);
        ui.setRoot(nav);
        auto screen = c.make();
        nav->pushViewController(screen, false);
        ui.settle();
        const kit::ViewControllerPtr backTo = c.closesOverIt ? screen : beneath;
        ASSERT_TRUE(c.act(ui, screen));
        ASSERT_TRUE(until([&] { return ui.visibleController() == backTo && !ui.toasts().empty(); }, &ui));
        EXPECT_EQ(ui.toasts(), std::vector<std::string>{c.word});
        auto toast = kit::Toast::visibleToasts().front();
        // The toast hangs on the window and not on the closing screen's view, otherwise it would
        // vanish with that screen. It must also fit inside the screen the user returns to.
        EXPECT_EQ(toast->superview(), ui.window());
        EXPECT_TRUE(backTo->view()->convertRectTo(backTo->view()->bounds(), nullptr).contains(toast->frame()));
        kit::test::snapshotAndCheckLayout(std::string(QV_SNAPSHOT_DIR) + "/said-as-it-closes-" + c.shot + ".png");
        ui.advance(2.0);
        EXPECT_EQ(ui.toasts(), std::vector<std::string>{c.word}) << "for the rest of its time";
        // After 2.0 seconds the words are still there; 1.5 more make 3.5, past their three
        // seconds, and they must be gone.
        ui.advance(1.5);
        EXPECT_TRUE(ui.toasts().empty());
    }
}

TEST_F(VideoDetailTest, TheTutorialShowsFourStepsOncePerBuild) {
    const std::string version = kit::Bundle::main().version();
    // Takes back the mark set in SetUp, so the first opening counts as the first one for this
    // build.
    kit::UserDefaults::suite("firstrun").removeObjectForKey("uxy_ver_quvela_" + version + "_firstVideoGuide");
    for (int opening = 0; opening < 2; ++opening) {
        UiDriver ui;
        auto page = open(ui);
        ASSERT_TRUE(loaded(page, ui));
        if (opening == 1) {
            EXPECT_TRUE(page->guideBg->isHidden()) << "never again for this build";
            break;
        }
        std::vector<kit::ViewPtr> hints{page->tutorial1, page->tutorial2, page->tutorial3, page->tutorial4};
        // Each tap hides the current hint and shows the next. The tap on the fourth hides the
        // guide and leaves guideIndex at 5, one past the last step; the second opening then finds
        // the guide hidden.
        for (size_t step = 0; step < hints.size(); ++step) {
            ASSERT_FALSE(page->guideBg->isHidden()) << step;
            for (size_t i = 0; i < hints.size(); ++i) EXPECT_EQ(hints[i]->isHidden(), i != step) << step;
            ASSERT_TRUE(ui.tap(page->guideBg));
        }
        EXPECT_TRUE(page->guideBg->isHidden());
        EXPECT_EQ(page->guideIndex, 5);
    }
}

TEST_F(VideoDetailTest, TheGuardStripEndsAtTheSamePlaceForOneToThreeGuards) {
    auto header = CommentHeader::loadFromXib();
    ASSERT_TRUE(header);
    header->guardView->setFrame({0, 0, 300, 50});
    // One guard on a strip 300 wide: s 60, step 90; the guard at 180, the more mark at 270.
    header->setGuardData({guard("a", 10)});
    std::vector<double> xs;
    for (const auto& v : header->guardView->subviews())
        if (auto image = std::dynamic_pointer_cast<kit::ImageView>(v); image && image->frame().width() == 30)
            xs.push_back(image->frame().x());
    EXPECT_EQ(xs, (std::vector<double>{180, 270}));
    // Four guards: three drawn with their titles; an empty list changes nothing.
    header->setGuardData({guard("a", 40), guard("b", 30), guard("c", 20), guard("d", 10)});
    // The empty list comes directly after the four guards, so the three titles found below must be
    // the ones drawn before it. The notice label is skipped because it also lies in the strip but
    // is no title.
    header->setGuardData({});
    std::vector<std::string> titles;
    for (const auto& v : header->guardView->subviews())
        if (auto label = std::dynamic_pointer_cast<kit::Label>(v); label && label != header->noticeLabel)
            titles.push_back(label->text());
    EXPECT_EQ(titles, (std::vector<std::string>{"至尊守护", "金牌守护", "银牌守护"}));
    EXPECT_TRUE(header->noticeLabel->isHidden());
}

// ---- playback on the virtual clock -------------------------------------------------------

class VideoDetailPlayback : public VideoDetailTest {
protected:
    void SetUp() override {
        VideoDetailTest::SetUp();
        kit::media::MediaAccess::allowFolder(QV_TEST_MEDIA_DIR);
        kit::media::AudioBus::shared().setSink(std::make_shared<kit::media::NullAudioSink>());
        kit::media::Player::setStrictMode(true, 60);
        server().reply("*", "/user_video_list",
                       CannedReply::json(detail({{"video_play_url", std::string(QV_TEST_MEDIA_DIR) + "/frames.mov"}})));
    }
    bool ready(const std::shared_ptr<VideoDetailViewController>& page, UiDriver& ui) {
        if (!loaded(page, ui)) return false;
        // Steps of a sixtieth of a second, 600 at most, give the clip up to ten virtual seconds to
        // get ready. The loop ends as soon as it is, so that little of the clip has played when
        // the test goes on.
        for (int i = 0; i < 600 && !page->videoPlayView->isReadyPlay; ++i) ui.advance(1 / 60.0);
        return page->videoPlayView->isReadyPlay;
    }
    static void post(const char* name) { kit::NotificationCenter::defaultCenter().post(name); }
};

TEST_F(VideoDetailPlayback, ReadyPlaysOnlyOnScreenAndTheEndRewindsAndPauses) {
    UiDriver ui;
    auto nav = kit::NavigationController::make(std::make_shared<kit::ViewController>());
    ui.setRoot(nav);
    auto page = std::make_shared<VideoDetailViewController>();
    page->initWithVideoId("v1");
    nav->pushViewController(page, false);
    ui.settle();
    // Another screen covers the page before the video is ready.
    nav->pushViewController(std::make_shared<kit::ViewController>(), false);
    ui.settle();
    // The clip gets ready while another screen covers the page. Being ready must not start it; the
    // start comes when the page is shown again, without a tap.
    ASSERT_TRUE(ready(page, ui));
    EXPECT_FALSE(page->videoPlayView->isPlayed);
    EXPECT_EQ(page->player->rate(), 0);
    nav->popViewControllerAnimated(false);
    ui.settle();
    EXPECT_TRUE(page->videoPlayView->isPlayed);
    EXPECT_GT(page->player->rate(), 0);

    // The end (a 3-second clip): back at 0, paused.
    for (int i = 0; i < 300 && page->videoPlayView->isPlayed; ++i) ui.advance(1 / 30.0);
    ui.advance(0.2);
    EXPECT_FALSE(page->videoPlayView->isPlayed);
    EXPECT_EQ(page->player->rate(), 0);
    EXPECT_NEAR(page->player->currentTime().seconds(), 0, 0.05);
    EXPECT_EQ(page->videoPlayView->horSlider.lock()->value(), 0);
}

// A tap on the play button while the page still opens (the video's details held back by
// the server, so that there is no player yet) is kept: play plays once the clip is ready;
// play, then pause, leaves it paused rather than started by the page's own start.
TEST_F(VideoDetailPlayback, ATapWhileThePageOpensIsKept) {
    struct Case {
        const char* name;
        std::vector<int> taps;
        bool plays;
    };
    for (const Case& c : {Case{"play", {VideoPlayView::kPlayTag}, true},
                          Case{"play, pause", {VideoPlayView::kPlayTag, VideoPlayView::kPauseTag}, false}}) {
        SCOPED_TRACE(c.name);
        kit::test::HeldReply hold;
        // This single answer goes ahead of the standing one from SetUp and is held, so the page
        // stays without details, and therefore without a player, until the release.
        server().replyOnce(
            "*", "/user_video_list",
            hold.reply(CannedReply::json(detail({{"video_play_url", std::string(QV_TEST_MEDIA_DIR) + "/frames.mov"}}))));
        UiDriver ui;
        auto page = open(ui);
        ASSERT_TRUE(until([&] { return hold.arrived() > 0; }, &ui)) << "the details were not asked for";
        ASSERT_FALSE(page->player);
        // Play and pause are one button whose tag changes with its state. Finding the pause tag
        // for the second tap shows that the first was taken even though nothing could play yet.
        for (int tag : c.taps) ASSERT_TRUE(ui.tapTag(tag));
        hold.release();
        ASSERT_TRUE(ready(page, ui));
        ui.advance(0.5);
        EXPECT_EQ(page->videoPlayView->isPlayed, c.plays);
        EXPECT_EQ(page->player->rate() > 0, c.plays);
        EXPECT_EQ(page->videoPlayView->playBt->tag(), c.plays ? VideoPlayView::kPauseTag : VideoPlayView::kPlayTag);
        if (c.plays)
            EXPECT_GT(page->player->currentTime().seconds(), 0.2);
        else
            EXPECT_EQ(page->player->currentTime().seconds(), 0);
    }
}

// Both trips begin and end with the same two notifications; the one for entering the background in
// between tells them apart. After it, becoming active again must not resume the clip and the user
// has to press play.
TEST_F(VideoDetailPlayback, TheBackgroundLeavesItPausedAShortInterruptionResumes) {
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(ready(page, ui));
    ASSERT_TRUE(page->videoPlayView->isPlayed);
    // The notification centre pulled down and back.
    post(kit::UIApplicationWillResignActiveNotification);
    EXPECT_FALSE(page->videoPlayView->isPlayed);
    post(kit::UIApplicationDidBecomeActiveNotification);
    EXPECT_TRUE(page->videoPlayView->isPlayed);
    // A trip to the background.
    post(kit::UIApplicationWillResignActiveNotification);
    post(kit::UIApplicationDidEnterBackgroundNotification);
    post(kit::UIApplicationDidBecomeActiveNotification);
    EXPECT_FALSE(page->videoPlayView->isPlayed);
}

// A stall once the clip has played (its bytes or pictures come slower than it plays: a
// slow network, a busy machine) shows the spinner while the player waits for them, and the
// clip plays on once they are there, the spinner gone: the stall is no pause of the
// user's, which left the clip standing under the spinner for good.
TEST_F(VideoDetailPlayback, AStallShowsTheSpinnerAndTheClipPlaysOnOnceItKeepsUp) {
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(ready(page, ui));
    ASSERT_TRUE(page->videoPlayView->isPlayed);
    ui.advance(0.5);
    ASSERT_GT(page->player->currentTime().seconds(), 0.2);
    auto item = page->playerItem;
    // The item tells a stall as the player tells it when the clip's bytes run short ...
    item->playbackLikelyToKeepUp.set(false);
    item->playbackBufferEmpty.set(true);
    EXPECT_TRUE(page->videoPlayView->loadingView->isAnimating());
    EXPECT_TRUE(page->videoPlayView->isPlayed) << "the stall paused the clip";
    // ... and that it keeps up again at the player's next tick (the whole clip is there).
    const double at = page->player->currentTime().seconds();
    ui.advance(0.5);
    ASSERT_TRUE(item->playbackLikelyToKeepUp.get());
    EXPECT_FALSE(page->videoPlayView->loadingView->isAnimating()) << "the spinner stays over the loaded clip";
    EXPECT_TRUE(page->videoPlayView->isPlayed);
    EXPECT_GT(page->player->rate(), 0);
    // Of the half second advanced, 0.3 must have been played; the rest is allowed for the player
    // to notice that it keeps up again.
    EXPECT_GT(page->player->currentTime().seconds(), at + 0.3) << "the clip did not play on";
}

// A clip that cannot play (larger than the player takes, not a video, cut short) says so
// and stops the spinner; the page stays usable.
TEST_F(VideoDetailPlayback, AClipThatCannotPlayStopsTheSpinnerAndSaysSo) {
    const std::string clip = *kit::files::readFile(std::string(QV_TEST_MEDIA_DIR) + "/clip.mp4");
    const std::string garbage = kit::files::tempPath() + "/garbage.mp4";
    const std::string cut = kit::files::tempPath() + "/cut.mp4";
    // One file is 20000 equal bytes, which is no video at all, and the other is the first half of
    // a good clip. Together with the oversized clip they fail for different reasons, yet the page
    // has to treat them alike.
    ASSERT_TRUE(kit::files::writeFileAtomic(garbage, std::string(20000, '\x5a')));
    ASSERT_TRUE(kit::files::writeFileAtomic(cut, clip.substr(0, clip.size() / 2)));
    for (const std::string& address : {std::string(QV_TEST_MEDIA_DIR) + "/huge-8192.mp4", garbage, cut}) {
        server().replyOnce("*", "/user_video_list", CannedReply::json(detail({{"video_play_url", address}})));
        UiDriver ui;
        auto page = open(ui);
        ASSERT_TRUE(loaded(page, ui)) << address;
        auto failed = [&] {
            // The item is tested first because it does not exist until the page has made a player
            // for the address.
            return page->playerItem && page->playerItem->status.get() == kit::media::PlayerItemStatus::Failed;
        };
        for (int i = 0; i < 300 && !failed(); ++i) ui.advance(1 / 30.0);
        ASSERT_TRUE(failed()) << address;
        const auto toasts = toastTexts();
        EXPECT_NE(std::find(toasts.begin(), toasts.end(), "视频无法播放,请重试"), toasts.end()) << address;
        EXPECT_FALSE(page->videoPlayView->loadingView->isAnimating()) << address;
        EXPECT_TRUE(page->videoPlayView->loadingView->isHidden()) << address;
        EXPECT_FALSE(page->videoPlayView->isPlayed) << address;
        ui.advance(3);  // the toast goes; the spinner does not come back
        EXPECT_FALSE(page->videoPlayView->loadingView->isAnimating()) << address;
        EXPECT_EQ(page->commentsArray.size(), 3u) << address;
    }
}

// Without the media libraries (a system where one is missing) the page fails the clip the
// same way and stays usable.
TEST_F(VideoDetailPlayback, AMissingMediaLibraryStopsTheSpinnerAndSaysSo) {
    using kit::media::MediaLibrary;
    const std::string right = kit::media::mediaLibraryFile(MediaLibrary::avformat);
    kit::media::setMediaLibraryFile(MediaLibrary::avformat, "libavformat.so.0-missing");
    // Puts the library's name back when the test ends, also when a failed ASSERT leaves it early;
    // otherwise later tests would find the library missing. Being declared before the driver and
    // the page, it is destroyed after them.
    struct Restore {
        std::string file;
        ~Restore() { kit::media::setMediaLibraryFile(MediaLibrary::avformat, file); }
    } restore{right};
    UiDriver ui;
    auto page = open(ui);
    ASSERT_TRUE(loaded(page, ui));
    auto failed = [&] {
        return page->playerItem && page->playerItem->status.get() == kit::media::PlayerItemStatus::Failed;
    };
    for (int i = 0; i < 300 && !failed(); ++i) ui.advance(1 / 30.0);
    ASSERT_TRUE(failed());
    // The user reads the same words as for a broken clip. The error kept in the item tells the
    // causes apart: it has its own code, and its description names the library.
    EXPECT_EQ(page->playerItem->error().code, kit::media::MediaErrorLibraryMissing);
    EXPECT_NE(page->playerItem->error().description.find("libavformat"), std::string::npos);
    const auto toasts = toastTexts();
    EXPECT_NE(std::find(toasts.begin(), toasts.end(), "视频无法播放,请重试"), toasts.end());
    EXPECT_TRUE(page->videoPlayView->loadingView->isHidden());
    EXPECT_FALSE(page->videoPlayView->isPlayed);
    EXPECT_EQ(page->commentsArray.size(), 3u);
}

}  // namespace
}  // namespace feedstest
