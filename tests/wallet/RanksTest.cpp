// The rankings' period pages and pager, the rank centre and the rank tab against a
// fixture server: paging and its cursors, answers that arrive late, the badges, the follow
// flip of the row it was made for, segment and swipe in step, the previews, the tab's
// lists and periods.

#include <string>
#include <vector>

#include "accounts/MyInfoDetailedViewController.h"
#include "core/requests/GetRankFirstDetail.h"
#include "feeds/VideoDetailViewController.h"
#include "platform/foundation/Json.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Refresh.h"
#include "tests/support/HeldReply.h"
#include "tests/wallet/WalletFixture.h"
#include "wallet/New_ListViewController.h"
#include "wallet/RankContainerViewController.h"
#include "wallet/RankViewController.h"

namespace wallettest {
namespace {

using kit::test::UiDriver;

// `n` star rows starting at number `from`; every second one followed. Their pictures (with
// the blanks the server leaves around them) are on the fixture server at `base`: a host
// that does not exist would keep the loader waiting on the name lookup.
json starRows(const std::string& base, int from, int n, const std::string& prefix = "u") {
    // Odd numbers are followed ("1") and even ones not ("0"), which the follow tests rely on.
    // Coins are 1000 - i, so rows come out in falling order. starRows(base, 20, 5, "p1-") gives
    // the ids p1-20 to p1-24.
    json rows = json::array();
    for (int i = from; i < from + n; ++i) {
        rows.push_back({{"userId", prefix + std::to_string(i)},
                        {"userName", "红人" + std::to_string(i)},
                        {"userImg", " " + base + "/img/" + std::to_string(i) + ".png\n"},
                        {"isFocused", i % 2 ? "1" : "0"},
                        {"coinsNum", std::to_string(1000 - i)}});
    }
    return rows;
}

// The latest call of the screens, leaving out the rows' pictures (they load from the
// same server, and may come after the list's answer).
RecordedRequest lastCallTo(const kit::test::FixtureServer& server) {
    // Walks the log from its end and skips paths that start with "/img/"; rfind with position 0
    // matches only at the start of the path. With nothing but pictures logged, an empty record
    // comes back, so wait for the expected request or its rows before calling this.
    auto all = server.requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->path.rfind("/img/", 0) != 0) return *it;
    }
    return {};
}

// Fixture for the star, gift and centre screens. SetUp installs the default answers; a test that
// needs others registers them over these, before the calls they are meant for go out.
class RanksTest : public WalletTest {
protected:
    // The star ranking: first pages of 20 rows with a cursor, the second page of 5 without.
    void SetUp() override {
        WalletTest::SetUp();
        // The base address is copied into the handler, which goes on answering after SetUp has
        // returned. The period goes into every id: the first page for type 1 holds p1-0 to p1-19,
        // so a row that landed in the wrong period's list shows by its prefix.
        server().handle("GET", "/top_stars", [base = server().baseUrl()](const RecordedRequest& r) {
            if (r.param("next_cursor").empty())
                return CannedReply::json({{"state", 1},
                                          {"hotList", starRows(base, 0, 20, "p" + r.param("type") + "-")},
                                          {"next_cursor", "20"}});
            // A non-empty cursor of whatever value gets this last page. It carries no next_cursor,
            // which is what tells the page that the list has ended.
            return CannedReply::json({{"state", 1}, {"hotList", starRows(base, 20, 5, "p" + r.param("type") + "-")}});
        });
        server().handle("GET", "/getFirstDetail", nullptr);
    }

    // Opens the star ranking and returns once all four periods have asked and the first one shows
    // its 20 rows. Answers for the other three may still be under way then, so a test that swaps
    // the handler has to let them finish first. The driver goes out through `ui` so that it lives
    // as long as the test.
    std::shared_ptr<RankStarViewController> openStars(std::unique_ptr<UiDriver>& ui) {
        auto screen = std::make_shared<RankStarViewController>();
        screen->init();
        ui = std::make_unique<UiDriver>(kit::NavigationController::make(screen));
        EXPECT_TRUE(requestsReach("/top_stars", 4));
        EXPECT_TRUE(until([&] {
            ui->runUntilIdle();
            return page(*screen, 0) && page(*screen, 0)->dataArrary.size() == 20;
        }));
        return screen;
    }
    // Null for a container not built yet, an index past the end or a child of another class, so it
    // can be polled while the screen is still loading.
    static std::shared_ptr<RankStarContentViewController> page(RankRankingViewController& screen, size_t i) {
        if (!screen.container || i >= screen.container->childControllers.size()) return nullptr;
        return std::dynamic_pointer_cast<RankStarContentViewController>(screen.container->childControllers[i]);
    }
    // Brings the row into view and lays the table out before asking for its cell, so that rows far
    // down, such as 19 or 20, can be reached too. The scroll is not animated, so the layout
    // already works with the new position.
    static std::shared_ptr<RankStarTableViewCell> row(RankContentViewController& p, int r) {
        p.tableView->scrollToRow({0, r}, kit::TableViewScrollPosition::Middle, false);
        p.tableView->layoutIfNeeded();
        return std::dynamic_pointer_cast<RankStarTableViewCell>(p.tableView->cellForRowAtIndexPath({0, r}));
    }
};

TEST_F(RanksTest, OpeningARankingAsksTheFirstPageOfAllFourPeriodsWithoutACursor) {
    std::unique_ptr<UiDriver> ui;
    auto screen = openStars(ui);
    auto first = server().requests("/top_stars");
    ASSERT_EQ(first.size(), 4u);
    std::vector<std::string> types;
    for (const auto& r : first) {
        types.push_back(r.param("type"));
        EXPECT_EQ(r.param("count"), "20");
        // The raw query is searched because param() gives an empty string for a missing key as
        // well, and the point here is that the key is not sent at all.
        EXPECT_FALSE(r.query.find("next_cursor") != std::string::npos) << r.query;
        EXPECT_FALSE(r.query.find("relative") != std::string::npos) << r.query;
    }
    // The four requests go out together and may reach the server in any order, so they are
    // compared sorted.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"1", "2", "3", "4"}));
    // A first page goes through the cache policy that asks the server first; the load-more test
    // below expects no caching for the pages after it.
    EXPECT_EQ(page(*screen, 0)->listReq->cacheType, RequestCacheTypeServerFirst);
    snapshot(*ui, "rank-stars");
}

TEST_F(RanksTest, LoadMoreAsksWithTheCursorAndAnAnswerWithoutOneEndsTheList) {
    std::unique_ptr<UiDriver> ui;
    auto screen = openStars(ui);
    auto p = page(*screen, 0);
    // Forgets the opening requests, so that the last call found below belongs to the load-more.
    server().clearRequests();
    p->tableView->refreshFooter()->beginRefreshing();
    // 20 rows of the first page plus 5 of the second: the answer is appended, not put in place of
    // the old rows.
    ASSERT_TRUE(until([&] {
        ui->runUntilIdle();
        return p->dataArrary.size() == 25;
    }));
    auto r = lastCallTo(server());
    EXPECT_EQ(r.param("next_cursor"), "20");
    EXPECT_EQ(r.param("type"), "1");
    EXPECT_EQ(p->listReq->cacheType, RequestCacheTypeNone);
    EXPECT_TRUE(p->tableView->refreshFooter()->isNoMoreData());
    // Index 20 is the first row behind the old 20, so this checks the order of joining as well as
    // the period.
    EXPECT_EQ(p->dataArrary[20]->userId, "p1-20");

    // Badges: images for the first three, numbers from the fourth on.
    struct Badge {
        int row;
        bool image;
        // Expected badge text, left empty for rows with an image, where it is not compared.
        std::string number;
    };
    // The number is the row index plus one, and it runs on across the page boundary: row 19 closes
    // the first page with "20", and row 20, from the second answer, shows "21" instead of starting
    // again.
    for (const Badge& b : std::vector<Badge>{{0, true, ""}, {2, true, ""}, {3, false, "4"}, {19, false, "20"},
                                             {20, false, "21"}}) {
        auto cell = row(*p, b.row);
        ASSERT_TRUE(cell) << b.row;
        EXPECT_EQ(cell->rankIv.lock()->isHidden(), !b.image) << b.row;
        EXPECT_EQ(cell->rankLabel.lock()->isHidden(), b.image) << b.row;
        if (!b.image) {
            EXPECT_EQ(cell->rankLabel.lock()->text(), b.number);
        }
    }

    // A pull-down starts again without a cursor and allows more again.
    server().clearRequests();
    p->tableView->refreshHeader()->beginRefreshing();
    // The list stood at 25, so the wait cannot be met by the old rows. Reaching 20 shows that they
    // were replaced; appending would have given 45.
    ASSERT_TRUE(until([&] {
        ui->runUntilIdle();
        return p->dataArrary.size() == 20;
    }));
    EXPECT_EQ(lastCallTo(server()).param("next_cursor"), "");
    EXPECT_FALSE(p->tableView->refreshFooter()->isNoMoreData());
}

TEST_F(RanksTest, ALateLoadMoreAnswerIsDroppedAfterAPullDown) {
    std::unique_ptr<UiDriver> ui;
    auto screen = openStars(ui);
    auto p = page(*screen, 0);
    // The second page answers once the pull-down's first page (other rows) has come.
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());  // the other periods' pages are in
    // The handler below takes a copy of this, and releasing it here frees the answer waiting
    // there: copies share one gate.
    kit::test::HeldReply late;
    // The new rows differ from the old in count and prefix, so each outcome can be told apart: 3
    // rows for the pull-down alone, 8 if the late page were added to them, 25 if it were added to
    // the old list.
    server().handle("GET", "/top_stars", [late, base = server().baseUrl()](const RecordedRequest& r) {
        if (!r.param("next_cursor").empty())
            return late.wait(CannedReply::json({{"state", 1}, {"hotList", starRows(base, 20, 5, "late-")}}));
        return CannedReply::json({{"state", 1}, {"hotList", starRows(base, 0, 3, "new-")}, {"next_cursor", "3"}});
    });
    server().clearRequests();
    p->tableView->refreshFooter()->beginRefreshing();
    // The load-more has to be at the server before the pull-down starts; otherwise there would be
    // no older answer to arrive late.
    ASSERT_TRUE(requestsReach("/top_stars", 1));
    p->tableView->refreshHeader()->beginRefreshing();
    ASSERT_TRUE(until([&] {
        ui->runUntilIdle();
        return p->dataArrary.size() == 3;
    }));
    late.release();
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());  // the late answer is in
    ui->runUntilIdle();
    // Checked only after the main loop has gone quiet, because a count of 3 taken earlier would
    // say nothing about the late answer.
    ASSERT_EQ(p->dataArrary.size(), 3u);
    for (const auto& bean : p->dataArrary) EXPECT_EQ(bean->userId->rfind("new-", 0), 0u) << *bean->userId;
    // The late page has no cursor. Had it been taken in, it would have cleared this one and the
    // next load-more would have lost its place.
    EXPECT_EQ(p->nextCursor, "3");
}

TEST_F(RanksTest, AFollowAnswerFlipsTheRowItWasMadeFor) {
    std::unique_ptr<UiDriver> ui;
    auto screen = openStars(ui);
    auto p = page(*screen, 0);
    // Row 0 is not followed, row 1 is. The first answer comes late: by then row 1 was tapped.
    kit::test::HeldReply late;
    // The two answers are used up in the order they are registered, so the held one must meet the
    // first request. That is why the test waits for row 0's call to arrive before it taps row 1.
    server().replyOnce("GET", "/follow_user", late.reply(CannedReply::json({{"state", 1}})));
    server().replyOnce("GET", "/follow_user", CannedReply::json({{"state", 1}}));
    ASSERT_TRUE(ui->tap(row(*p, 0)->focusBt.lock()));
    ASSERT_TRUE(requestsReach("/follow_user", 1));
    ASSERT_TRUE(ui->tap(row(*p, 1)->focusBt.lock()));
    ASSERT_TRUE(requestsReach("/follow_user", 2));
    auto follows = server().requests("/follow_user");
    // The type comes from the row's state at the tap: row 0 has "0" and asks to add, row 1 has "1"
    // and asks to delete.
    EXPECT_EQ(follows[0].param("type"), "add");
    EXPECT_EQ(follows[0].param("to_user_id"), "p1-0");
    EXPECT_EQ(follows[1].param("type"), "delete");
    EXPECT_EQ(follows[1].param("to_user_id"), "p1-1");
    late.release();
    // An answer applied to the row tapped last, instead of the one it was asked for, would leave
    // row 0 at "0" and this wait would run out.
    ASSERT_TRUE(until([&] { return p->dataArrary[0]->isFocused == "1"; }));
    ui->runUntilIdle();
    EXPECT_EQ(p->dataArrary[1]->isFocused, "0");
    EXPECT_EQ(analyticsCount("quvela_follow_user_count"), 1u);  // the unfollow counts nothing
    // The cells are fetched again to see that the flipped state has reached the buttons and not
    // just the data.
    EXPECT_EQ(row(*p, 0)->focusBt.lock()->titleForState(kit::ControlState::Normal), "已关注");
    EXPECT_EQ(row(*p, 1)->focusBt.lock()->titleForState(kit::ControlState::Normal), "关注");

    // A refused follow leaves the row and shows the server's reason.
    server().replyOnce("GET", "/follow_user", CannedReply::json({{"state", 0}, {"reason", "操作太频繁"}}));
    // Row 2 has an even number, so it starts as not followed and the tap asks for a follow.
    ASSERT_TRUE(ui->tap(row(*p, 2)->focusBt.lock()));
    ASSERT_TRUE(until([&] { return !ui->toasts().empty(); }));
    EXPECT_EQ(ui->toasts().back(), "操作太频繁");
    EXPECT_EQ(p->dataArrary[2]->isFocused, "0");
}

TEST_F(RanksTest, TheSignedInUsersOwnRowOffersNoFollow) {
    // Set before the screen opens, so the rows are filled with the user already known. The id is
    // the one the fixture gives to row index 2 of type 1.
    QvCurrentUserInfo::sharedInstance().quvelaUserId = "p1-2";  // the user is third of the day's stars
    std::unique_ptr<UiDriver> ui;
    auto screen = openStars(ui);
    auto p = page(*screen, 0);
    for (int r = 0; r < 4; ++r) {
        auto cell = row(*p, r);
        ASSERT_TRUE(cell && cell->focusBt.lock()) << r;
        // Rows 0 and 3 are not followed and row 1 is, yet all three keep their button: hiding
        // depends on the id and not on the follow state.
        EXPECT_EQ(cell->focusBt.lock()->isHidden(), r == 2) << r;
    }
    // The driver reports false for a hidden button, and the empty request log below confirms that
    // nothing was sent.
    ASSERT_FALSE(ui->tap(row(*p, 2)->focusBt.lock()));
    ui->runUntilIdle();
    EXPECT_TRUE(server().requests("/follow_user").empty());
}

// Keeps the indexes the pager reports, in order, so that a change told twice shows up as well as
// one that was not told.
struct PagerRecorder : RankContainerViewControllerDelegate {
    void containerViewItemIndex(int64_t index, const kit::ViewControllerPtr&) override { told.push_back(index); }
    std::vector<int64_t> told;
};

TEST_F(RanksTest, SegmentAndSwipeStayInStepAndTellTheScreenOncePerChange) {
    std::unique_ptr<UiDriver> ui;
    auto screen = openStars(ui);
    auto container = screen->container;
    auto recorder = std::make_shared<PagerRecorder>();
    container->delegate = recorder;
    auto segments = container->typeSegControl.lock();
    auto scroll = container->mScrollView.lock();
    ASSERT_TRUE(segments && scroll);
    // One page is as wide as the scroll view, so page i starts at i * w.
    const double w = scroll->frame().width();

    // Stands in for a touch on the third segment: the index is set first, then the event is sent
    // by hand, since the pager's handler acts on the index it finds.
    segments->setSelectedSegmentIndex(2);
    segments->sendActionsForControlEvents(kit::ControlEvent::ValueChanged);
    ui->advance(1);  // the animated scroll
    EXPECT_EQ(container->currentIndex, 2);
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 2 * w);
    EXPECT_EQ(recorder->told, (std::vector<int64_t>{2}));
    // The page shown has the container as its parent.
    EXPECT_EQ(page(*screen, 2)->parentViewController(), container);

    // A swipe that ends on the page shown changes nothing; between two pages counts as the left one.
    container->scrollViewDidEndDecelerating(*scroll);
    // 1.5 widths must give page 1; rounding to the nearest would give 2, the page already current,
    // and no change would be seen.
    scroll->setContentOffset({1.5 * w, 0});
    container->scrollViewDidEndDecelerating(*scroll);
    EXPECT_EQ(container->currentIndex, 1);
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    // Just one entry has been added: the first call, made while resting at 2 * w, reported
    // nothing.
    EXPECT_EQ(recorder->told, (std::vector<int64_t>{2, 1}));
    EXPECT_DOUBLE_EQ(scroll->contentOffset().y, 0);
    EXPECT_EQ(page(*screen, 1)->parentViewController(), container);
    // The page left behind is detached from its parent but stays in childControllers, which is why
    // page() still finds it here.
    EXPECT_FALSE(page(*screen, 2)->parentViewController());
}

TEST_F(RanksTest, RowsOpenUsersAndVideosWithTheRankingsReferer) {
    // One row with both ids and one with neither, to tap the same two controls with and without a
    // target.
    json gifts = json::array();
    gifts.push_back({{"userId", "a1"}, {"userName", "作者"}, {"videoId", "v1"}, {"videoImg", ""}, {"coinsNum", "99"}});
    gifts.push_back({{"userId", ""}, {"userName", "无名"}, {"videoId", ""}, {"videoImg", ""}, {"coinsNum", "1"}});
    server().reply("GET", "/getGiftRank", CannedReply::json({{"state", 1}, {"giftList", gifts}}));
    auto screen = std::make_shared<RankGiftViewController>();
    screen->init();
    auto nav = kit::NavigationController::make(screen);
    UiDriver ui(nav);
    auto p = std::dynamic_pointer_cast<RankGiftContentViewController>(screen->container->childControllers[0]);
    ASSERT_TRUE(until([&] {
        ui.runUntilIdle();
        return p->dataArrary.size() == 2;
    }));
    snapshot(ui, "rank-gifts");
    auto cell = std::dynamic_pointer_cast<RankGiftTableViewCell>(p->tableView->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    // A row without ids opens nothing.
    ui.tap(cell->logoIv.lock());
    ui.tap(cell->detailBt.lock());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    cell = std::dynamic_pointer_cast<RankGiftTableViewCell>(p->tableView->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(ui.tap(cell->logoIv.lock()));
    auto video = std::dynamic_pointer_cast<VideoDetailViewController>(nav->topViewController());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->videoId, "v1");
    // Opening a video from a row sets the referer of the gift ranking, for the requests that
    // follow.
    EXPECT_EQ(RequestService::referer(), "rank_gift");
    nav->popViewControllerAnimated(false);
    ui.settle();
    // A known value is put in first, so that the check below can show that opening a user leaves
    // the referer alone, unlike opening a video.
    RequestService::setReferer(std::string("before"));
    ASSERT_TRUE(ui.tap(cell->detailBt.lock()));
    auto user = std::dynamic_pointer_cast<MyInfoDetailedViewController>(nav->topViewController());
    ASSERT_TRUE(user);
    EXPECT_EQ(RequestService::referer(), "before");
}

// ---- the rank centre -----------------------------------------------------------------------------

TEST_F(RanksTest, TheCentreOpensFirstPlacesOnlyOnceTheirIdsCame) {
    kit::test::HeldReply answer;
    // The answer holds the star's picture but no id for the star, which sets up the preview that
    // must stay closed below. It is registered before the centre exists, because the centre asks
    // on its own when it opens.
    server().handle("GET", "/getFirstDetail",
                    [answer, first = CannedReply::json({{"state", 1},
                                                        {"videoFirstId", "v9"},
                                                        {"billionaireFirstUserId", kMe},
                                                        {"billionaireFirstUserImg", server().url("/img/rich.png")},
                                                        {"hotFirstUserImg", server().url("/img/star.png")},
                                                        {"giftFirstVideoId", "v7"}})](const RecordedRequest&) {
                        return answer.wait(first);
                    });
    auto centre = std::make_shared<RankViewController>();
    centre->init();
    auto nav = kit::NavigationController::make(centre);
    UiDriver ui(nav);
    // Before the answer the previews open nothing.
    ASSERT_TRUE(ui.tapTag(2001));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    answer.release();
    // This id is empty until the answer has been read, so its presence marks the moment the
    // previews become usable.
    ASSERT_TRUE(until([&] { return centre->videoFirstId.has_value(); }));
    ui.runUntilIdle();
    EXPECT_EQ(server().requests("/getFirstDetail").size(), 1u);
    EXPECT_EQ(centre->getRankFirstDetailReq->cacheType, RequestCacheTypeNone);
    snapshot(ui, "rank-centre");

    // An image without its id opens nothing.
    ASSERT_TRUE(ui.tapTag(2003));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // The first rich man is the user: the centre asks for another user's page, and the
    // page, which decides by the id, shows the user's own.
    RequestService::setReferer(std::string("side"));
    ASSERT_TRUE(ui.tapTag(2001));
    auto user = std::dynamic_pointer_cast<MyInfoDetailedViewController>(nav->topViewController());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userId, kMe);
    EXPECT_TRUE(user->isMyInfo);
    EXPECT_EQ(RequestService::referer(), "side");
    nav->popViewControllerAnimated(false);
    ui.settle();
    // The answer carries two video ids, v9 and v7. This preview must open v9, the one from
    // videoFirstId.
    ASSERT_TRUE(ui.tapTag(2004));
    auto video = std::dynamic_pointer_cast<VideoDetailViewController>(nav->topViewController());
    ASSERT_TRUE(video);
    EXPECT_EQ(video->videoId, "v9");
    EXPECT_EQ(RequestService::referer(), "rank_sum");
    nav->popViewControllerAnimated(false);
    ui.settle();

    // An entry presents its ranking in a navigation controller of its own.
    ASSERT_TRUE(ui.tapTag(1001));
    auto presented = std::dynamic_pointer_cast<kit::NavigationController>(centre->presentedViewController());
    ASSERT_TRUE(presented);
    EXPECT_TRUE(std::dynamic_pointer_cast<RankGiftViewController>(presented->viewControllers().front()));
    // The ranking was presented over the centre and not pushed, so the centre's own stack is still
    // one screen deep.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(RanksTest, AnOfflineOrFailedCentreShowsItsToastAndKeepsTheEntries) {
    server().reply("GET", "/getFirstDetail", CannedReply::json({{"state", 0}, {"reason", "榜单统计中"}}));
    auto centre = std::make_shared<RankViewController>();
    centre->init();
    auto nav = kit::NavigationController::make(centre);
    UiDriver ui(nav);
    ASSERT_TRUE(until([&] { return !ui.toasts().empty(); }));
    EXPECT_EQ(ui.toasts().back(), "榜单统计中");
    // No ids came with the refusal, so a preview still opens nothing, while the entry tapped next
    // needs no id and presents its ranking all the same.
    ASSERT_TRUE(ui.tapTag(2002));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    ASSERT_TRUE(ui.tapTag(1002));
    EXPECT_TRUE(centre->presentedViewController());
}

// ---- the rank tab -----------------------------------------------------------------------------------

json tabRows(int from, int n, const std::string& prefix) {
    // Rows in the tab's own format, whose keys differ from starRows. Every third row is a VIP and
    // scores fall by 10: tabRows(10, 4, "sday") gives sday10 to sday13 with scores from 4900 down
    // to 4870.
    json rows = json::array();
    for (int i = from; i < from + n; ++i) {
        rows.push_back({{"uid", prefix + std::to_string(i)},
                        {"nickname", prefix + "用户" + std::to_string(i)},
                        {"profile_img", ""},
                        {"is_vip", i % 3 == 0 ? 1 : 0},
                        {"score", std::to_string(5000 - i * 10)}});
    }
    return rows;
}

// Fixture for the rank tab: two lists, stars and rich men, each in three periods. SetUp installs
// the answers before it makes the tab, so the first request already meets them.
class RankTabTest : public WalletTest {
protected:
    void SetUp() override {
        WalletTest::SetUp();
        for (const char* path : {"/top_stars", "/top_tuhaos"}) {
            // List and period both go into the uid: "sweek3" is row 3 of the week's stars, "tday0"
            // the first of the day's rich men. Tests tell by it which answer is on show.
            const std::string prefix = std::string(path) == "/top_stars" ? "s" : "t";
            server().handle("GET", path, [prefix](const RecordedRequest& r) {
                // An empty cursor counts as 0, because std::stoi throws on an empty string.
                const int offset = std::stoi(r.param("next_cursor").empty() ? "0" : r.param("next_cursor"));
                // 10 rows at offset 0, 4 at offset 10, then empty pages: 14 rows in all, with a
                // short page before the end.
                const int n = offset == 0 ? 10 : offset == 10 ? 4 : 0;
                return CannedReply::json({{"state", 1}, {"ranking", tabRows(offset, n, prefix + r.param("type"))}});
            });
        }
        tab = std::make_shared<New_ListViewController>();
        tab->init();
        ui = std::make_unique<UiDriver>(kit::NavigationController::make(tab));
    }
    // Polls until the count is exactly `n`. Both lists and all periods begin with 10 rows, so
    // after a switch this cannot tell new rows from old ones; compare the uid there instead.
    bool rowsAre(size_t n) {
        return until([&] {
            ui->runUntilIdle();
            return tab->dataArray.size() == n;
        });
    }
    // Declared before the driver, so it is destroyed after it: members go in reverse order.
    std::shared_ptr<New_ListViewController> tab;
    std::unique_ptr<UiDriver> ui;
};

TEST_F(RankTabTest, TheTabStartsOnTheDaysStarsAndPagesByRowOffset) {
    ASSERT_TRUE(rowsAre(10));
    auto first = server().requests("/top_stars");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].param("type"), "day");
    // The tab sends an offset of "0" for its first page, where the rankings above leave the cursor
    // out.
    EXPECT_EQ(first[0].param("next_cursor"), "0");
    EXPECT_EQ(first[0].param("count"), "10");
    EXPECT_EQ(tab->titleButton->titleForState(kit::ControlState::Normal), "日 榜");
    snapshot(*ui, "rank-tab");
    tab->loadingMore();
    ASSERT_TRUE(rowsAre(14));
    EXPECT_EQ(lastCallTo(server()).param("next_cursor"), "10");
    // The offset grows by the rows received, 10 + 4 = 14, and not by the page size, which would
    // give 20.
    EXPECT_EQ(tab->currentPage, "14");
    // The end: an empty page adds nothing and keeps the offset.
    tab->loadingMore();
    // Nothing was cleared since the tab opened, so the third request is the one at offset 14,
    // which gets no rows.
    ASSERT_TRUE(requestsReach("/top_stars", 3));
    ui->runUntilIdle();
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    EXPECT_EQ(tab->currentPage, "14");
    // The first rows' numbers in "#FF4D84", the fourth not.
    auto cell = std::dynamic_pointer_cast<New_ListTableViewCell>(tab->showTableView->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->numberLabel.lock()->text(), "1");
    EXPECT_EQ(cell->numberLabel.lock()->textColor(), kit::Color::rgb(0xFF, 0x4D, 0x84));
    // Row height scales with the width from 60 at 320: at 375 it is 70.3125.
    EXPECT_DOUBLE_EQ(*tab->heightForRowAtIndexPath(*tab->showTableView, {0, 0}), 375.0 * 60 / 320);
}

TEST_F(RankTabTest, TheTitleCyclesThePeriodAndTheButtonsSwitchTheList) {
    ASSERT_TRUE(rowsAre(10));
    // The tab starts on the day, so three taps go through week and month and come back to where it
    // began.
    for (const auto& [title, period] : std::vector<std::pair<std::string, std::string>>{
             {"周 榜", "week"}, {"月 榜", "month"}, {"日 榜", "day"}}) {
        // Cleared for each tap, so that the wait below is met by this tap's request and not by an
        // earlier one.
        server().clearRequests();
        ASSERT_TRUE(ui->tap(tab->titleButton));
        EXPECT_EQ(tab->titleButton->titleForState(kit::ControlState::Normal), title);
        ASSERT_TRUE(requestsReach("/top_stars", 1));
        EXPECT_EQ(lastCallTo(server()).param("type"), period);
        EXPECT_EQ(lastCallTo(server()).param("next_cursor"), "0");
    }
    server().clearRequests();
    ASSERT_TRUE(ui->tapText("人气榜"));  // the selected list asks nothing
    ASSERT_TRUE(ui->tapText("富豪榜"));
    ASSERT_TRUE(requestsReach("/top_tuhaos", 1));
    // The whole log holds one request, which proves that the tap on the selected list sent
    // nothing. These rows have no picture addresses that could add calls of their own.
    EXPECT_EQ(server().requests().size(), 1u);
    // Switching the list keeps the period, here the day reached by the full cycle.
    EXPECT_EQ(lastCallTo(server()).param("type"), "day");
    // The marker's centre moves right by 100 from the left margin of a block 200 wide: (375 - 200)
    // / 2 + 100 = 187.5.
    EXPECT_DOUBLE_EQ(tab->choiseViewCenter->constant(), (375.0 - 200) * 0.5 + 100);
    ASSERT_TRUE(until([&] {
        ui->runUntilIdle();
        return !tab->dataArray.empty() && kit::jsonScalarText(tab->dataArray[0], "uid") == std::optional<std::string>("tday0");
    }));
}

TEST_F(RankTabTest, ALateAnswerOfAnotherListNeverShowsUnderTheCurrentOne) {
    ASSERT_TRUE(rowsAre(10));
    // The week's stars answer late (once the rich men of the week came); the rich men at once.
    kit::test::HeldReply late;
    // Meets just the next call for stars, the one the title tap sends.
    server().replyOnce("GET", "/top_stars",
                       late.reply(CannedReply::json({{"state", 1}, {"ranking", tabRows(0, 10, "late")}})));
    ASSERT_TRUE(ui->tap(tab->titleButton));
    ASSERT_TRUE(ui->tapText("富豪榜"));
    ASSERT_TRUE(until([&] {
        ui->runUntilIdle();
        // Both conditions are needed: the stars' request must be held at the server, or releasing
        // it would prove nothing, and the rich men must be on show already, so that the held
        // answer is the later one.
        return late.arrived() == 1 && !tab->dataArray.empty() &&
               kit::jsonScalarText(tab->dataArray[0], "uid").value_or("").rfind("tweek", 0) == 0;
    }));
    late.release();
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    ui->runUntilIdle();
    ASSERT_EQ(tab->dataArray.size(), 10u);
    // The late page has 10 rows too, so the count alone would not reveal a swap; its uids start
    // with "late".
    for (const auto& row : tab->dataArray) EXPECT_EQ(kit::jsonScalarText(row, "uid").value_or("").rfind("tweek", 0), 0u);

    // A refused page prompts and keeps the rows.
    server().replyOnce("GET", "/top_tuhaos", CannedReply::json({{"state", 0}}));
    // Asks again for the list on show. The refusal brings no rows, and the 10 already there must
    // not be cleared for it.
    tab->freshenData();
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());
    ui->runUntilIdle();
    EXPECT_EQ(tab->dataArray.size(), 10u);
}

}  // namespace
}  // namespace wallettest
