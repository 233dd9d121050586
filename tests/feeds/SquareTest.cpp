// The square: what each list asks first and later, paging to the end, answers of a list
// that is no longer shown, one page under way per list, random order after a pull-down,
// the refresh after 900 seconds away, empty and error states, the advert banner and
// opening a video.

#include <filesystem>

#include "core/requests/FocusListReq.h"
#include "core/requests/HotListReq.h"
#include "core/requests/LatestRequset.h"
#include "feeds/New_SquareViewController.h"
#include "shell/widgets/ShoeVideoCollectionViewCell.h"
#include "feeds/VideoDetailViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Refresh.h"
#include "shell/base/QvWebViewController.h"
#include "tests/feeds/FeedsFixture.h"
#include "tests/platform/ui/TouchScript.h"
#include "tests/support/LayoutShot.h"

namespace feedstest {
namespace {

using kit::test::UiDriver;

// Fixture for the square's tests. Each of the three lists is answered with its own range of video
// numbers (0, 100 and 200 upwards), so the id of the first video in the grid tells which list
// filled it. A test that adds another canned list should keep the ranges apart, or shows() can no
// longer tell the lists from each other.
class Square : public FeedsTest {
protected:
    void SetUp() override {
        FeedsTest::SetUp();
        // Zero adverts by default, so the banner takes no room above the videos unless a test asks
        // for some.
        server().reply("GET", "/get_advertisement", CannedReply::json(adverts(0, server().baseUrl())));
        // page(from, to, cursor) is half open: page(0, 20, "20") holds v0 to v19 and names "20" as
        // the cursor of the next page. This fixed reply ignores the request's parameters, so a
        // load-more under it brings v0 to v19 once more and the grid grows to 40.
        server().reply("GET", "/top_video", CannedReply::json(page(0, 20, "20")));
        server().reply("GET", "/rank", CannedReply::json(page(100, 120, "20")));
        server().reply("GET", "/my_follow_user_video_list", CannedReply::json(page(200, 220, "20")));
    }

    // Puts a new square at the root of a navigation controller, which the tests need because the
    // video page and the advert page are pushed onto it. Settling doesn't promise that the first
    // answer has come: with a held reply it is still open on return, so callers wait with shows()
    // or until().
    std::shared_ptr<New_SquareViewController> open(UiDriver& ui) {
        auto square = std::make_shared<New_SquareViewController>();
        square->init();
        ui.setRoot(kit::NavigationController::make(square));
        ui.settle();
        return square;
    }
    // Until the grid shows `count` videos, the first being "v<first>".
    bool shows(UiDriver& ui, const std::shared_ptr<New_SquareViewController>& s, size_t count, int first) {
        // The size is compared first, so element 0 is not read while the grid is still empty. That
        // holds for a count of 1 or more; to wait for an empty grid, test videoArray.empty()
        // instead.
        return until([&] { return s->videoArray.size() == count && *s->videoArray[0]->video_id == "v" + std::to_string(first); },
                     &ui);
    }
    // The screen drawn into <build>/snapshots/square/<name>.png, under the layout check.
    static void snapshot(UiDriver& ui, const std::string& name) {
        ui.settle();
        const std::string folder = std::string(QV_SNAPSHOT_DIR) + "/square";
        std::filesystem::create_directories(folder);
        kit::test::snapshotAndCheckLayout(folder + "/" + name + ".png");
    }
    // Folds the empty view's state into one string: "" when there is no empty view or it is
    // hidden, "loading" when it is shown without a visible notice, otherwise the notice's text.
    // The notice is held weakly, so it is locked before use, and one that is gone counts as
    // "loading".
    static std::string emptyNotice(const std::shared_ptr<New_SquareViewController>& s) {
        if (!s->emptyView || s->emptyView->isHidden()) return "";
        auto notice = s->emptyView->noticeUl.lock();
        return notice && !notice->isHidden() ? notice->text() : "loading";
    }
};

TEST_F(Square, EachListAsksItsFirstPageFromTheServerAndLaterPagesUncached) {
    UiDriver ui;
    auto s = open(ui);
    ASSERT_TRUE(shows(ui, s, 20, 0));
    EXPECT_EQ(emptyNotice(s), "");
    // The request object keeps the cache type of its latest use, so it can still be read after the
    // answer. The same object is looked at again after the load-more, where the type has changed.
    EXPECT_EQ(s->hotListReq->cacheType, RequestCacheTypeServerFirst);
    RecordedRequest first = requests("/top_video").at(0);
    EXPECT_EQ(first.param("type"), "top_day");
    EXPECT_EQ(first.param("count"), "20");
    EXPECT_EQ(first.param("relative"), "after");
    // A first page carries neither cursor: the server tells a fresh start from a later page by
    // their absence, not by an empty value.
    EXPECT_FALSE(hasParam(first, "cursor"));
    EXPECT_FALSE(hasParam(first, "rand_cursor"));

    s->loadVideoList();  // the footer's load-more
    ASSERT_TRUE(requested("/top_video", 2, &ui));
    EXPECT_EQ(requests("/top_video")[1].param("cursor"), "20");
    EXPECT_EQ(s->hotListReq->cacheType, RequestCacheTypeNone);
    // 20 videos and the same 20 again make 40: a later page is appended as it comes, without
    // dropping ids already in the grid.
    ASSERT_TRUE(until([&] { return s->videoArray.size() == 40; }, &ui));

    struct Case {
        std::shared_ptr<kit::Button> title;
        const char* path;
        const char* type;
        int first;
    };
    // The following list comes last on purpose: the checks after the loop expect urlStr to be
    // "attention" and tap that title again. Its null type means that the type parameter is not
    // checked for this list.
    const Case lists[] = {{s->squareTitleButton_nearby, "/rank", "latest", 100},
                          {s->squareTitleButton_attention, "/my_follow_user_video_list", nullptr, 200}};
    for (const auto& c : lists) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(ui.tap(c.title));
        ASSERT_TRUE(shows(ui, s, 20, c.first));
        RecordedRequest r = requests(c.path).at(0);
        EXPECT_EQ(r.param("count"), "20");
        EXPECT_EQ(r.param("relative"), "after");
        EXPECT_FALSE(hasParam(r, "cursor"));
        EXPECT_FALSE(hasParam(r, "user_id"));  // the server takes the signed-in user
        if (c.type) {
            EXPECT_EQ(r.param("type"), c.type);
        }
        EXPECT_EQ(r.header("Quvela-Userid"), "5a1b2c3d4e5f60718293a4b5");
        EXPECT_TRUE(c.title->isSelected());
    }
    EXPECT_EQ(s->latestVideoListReq->cacheType, RequestCacheTypeServerFirst);
    EXPECT_EQ(s->followUserVideoListReq->cacheType, RequestCacheTypeServerFirst);
    EXPECT_FALSE(s->squareTitleButton_hot->isSelected());
    EXPECT_EQ(s->urlStr, "attention");

    // A tap on the list shown asks nothing.
    size_t before = server().requestCount();
    ASSERT_TRUE(ui.tap(s->squareTitleButton_attention));
    EXPECT_FALSE(s->currentList().flight.isLoading());
    EXPECT_EQ(server().requestCount(), before);

    // The first pages were kept: offline, a new square shows the stored hot page.
    kit::Reachability::shared().setForcedReachable(false);
    // A second driver and a new controller start with an empty videoArray. With the network forced
    // off, v0 to v19 can then come only from what the server-first request stored, not from the
    // first square's memory.
    UiDriver again;
    auto offline = open(again);
    ASSERT_TRUE(shows(again, offline, 20, 0));
}

TEST_F(Square, PagingEndsWhenNoCursorComesBackAndAPullDownStartsOver) {
    // A small server with three pages: no cursor gives v0 to v19, "20" gives v20 to v39, and "40"
    // gives the last five with an empty cursor, which is what ends the paging. The handler answers
    // in place of the fixed reply set in SetUp.
    handle("/top_video", [](const RecordedRequest& r) {
        std::string cursor = r.param("cursor");
        if (cursor == "20") return CannedReply::json(page(20, 40, "40"));
        if (cursor == "40") return CannedReply::json(page(40, 45, ""));
        return CannedReply::json(page(0, 20, "20"));
    });
    UiDriver ui;
    auto s = open(ui);
    ASSERT_TRUE(shows(ui, s, 20, 0));
    auto footer = s->showVideoCollection->refreshFooter();
    // The totals after each load-more: 20 + 20 = 40, then 40 + 5 = 45.
    for (size_t n : {40u, 45u}) {
        s->loadVideoList();
        ASSERT_TRUE(until([&] { return s->videoArray.size() == n; }, &ui));
    }
    EXPECT_TRUE(footer->isNoMoreData());
    EXPECT_EQ(s->currentList().nextCursor, "");
    EXPECT_EQ(*s->videoArray.back()->video_id, "v44");

    // The pull-down leaves the no-more-data state and replaces the grid.
    s->showVideoCollection->refreshHeader()->beginRefreshing();
    // Checked before any answer can be handled: the pull-down itself takes the footer out of its
    // end state. The same check after the answer shows that the new first page, which has a
    // cursor, doesn't bring that state back.
    EXPECT_FALSE(footer->isNoMoreData());
    // The fourth request: the first page, two load-mores and this refresh.
    ASSERT_TRUE(requested("/top_video", 4, &ui));
    ASSERT_TRUE(shows(ui, s, 20, 0));
    EXPECT_FALSE(footer->isNoMoreData());
}

TEST_F(Square, AnAnswerOfAListNoLongerShownIsDroppedAndOnePagePerListIsUnderWay) {
    HeldReply hot;
    // The held reply is captured by value, yet release() on the test's own copy lets the handler
    // go on, so copies share one state. The handler blocks in wait() until then, which keeps the
    // first hot page under way as long as the test needs.
    handle("/top_video", [hot](const RecordedRequest&) { return hot.wait(CannedReply::json(page(0, 20, "20"))); });
    UiDriver ui;
    auto s = open(ui);
    // Waits until the request has reached the server, so that the load-more and the change of list
    // below surely happen while the hot page is open.
    ASSERT_TRUE(until([&] { return hot.arrived() == 1; }));
    s->loadVideoList();  // a load-more while the first page is under way goes nowhere
    s->clickSquare_NearbyButton(s->squareTitleButton_nearby.get());
    ASSERT_TRUE(shows(ui, s, 20, 100));

    hot.release();
    // Looks at the hot list by its index, because currentList() is the latest list by now. Each
    // list has a flight of its own, and the hot one must end even though its answer is thrown
    // away.
    ASSERT_TRUE(until([&] { return !s->lists[New_SquareViewController::kHot].flight.isLoading(); }, &ui));
    // One request in all, which proves that the load-more made during the first page was neither
    // sent nor kept for later.
    EXPECT_EQ(requests("/top_video").size(), 1u);
    EXPECT_EQ(s->urlStr, "latest");
    ASSERT_EQ(s->videoArray.size(), 20u);
    EXPECT_EQ(*s->videoArray[0]->video_id, "v100");
    // The dropped answer carried the cursor "20". Had it been stored, the hot list would later
    // page on from videos that were never shown.
    EXPECT_TRUE(s->lists[New_SquareViewController::kHot].nextCursor.empty());
}

TEST_F(Square, APullDownDuringALoadMoreWaitsForItAndReplacesTheGrid) {
    HeldReply later;
    // Only the later page is held; first pages are answered at once, so the refresh can finish as
    // soon as the load-more has ended.
    handle("/rank", [later](const RecordedRequest& r) {
        if (r.param("cursor") == "20") return later.wait(CannedReply::json(page(120, 140, "40")));
        return CannedReply::json(page(100, 120, "20"));
    });
    UiDriver ui;
    auto s = open(ui);
    ASSERT_TRUE(shows(ui, s, 20, 0));
    s->clickSquare_NearbyButton(s->squareTitleButton_nearby.get());
    ASSERT_TRUE(shows(ui, s, 20, 100));
    s->loadVideoList();
    ASSERT_TRUE(until([&] { return later.arrived() == 1; }));

    s->showVideoCollection->refreshHeader()->beginRefreshing();
    EXPECT_EQ(requests("/rank").size(), 2u);  // the first page waits for the later one
    // The pull-down clears the cursor at once, while the load-more is still open. The request sent
    // after the release therefore starts from the first page, and the "40" of the late answer is
    // not used.
    EXPECT_TRUE(s->currentList().nextCursor.empty());
    later.release();
    ASSERT_TRUE(requested("/rank", 3, &ui));
    EXPECT_FALSE(hasParam(requests("/rank")[2], "cursor"));
    ASSERT_TRUE(until([&] { return !s->currentList().flight.isLoading(); }, &ui));
    ASSERT_TRUE(shows(ui, s, 20, 100));  // the later page was not appended
}

TEST_F(Square, PullDownsAskTheHotListInRandomOrderEachListOnItsOwn) {
    // The answers while the list is in normal order. The random cursor is looked at first, then
    // the plain one, and a request with neither gets v0 to v19.
    handle("/top_video", [](const RecordedRequest& r) {
        std::string rand = r.param("rand_cursor");
        if (rand == "R1") return CannedReply::json(page(60, 80, "R2"));
        if (rand == "R2") return CannedReply::json(page(80, 85, ""));
        if (r.param("cursor") == "20") return CannedReply::json(page(20, 40, "40"));
        return CannedReply::json(page(0, 20, hasParam(r, "cursor") ? "" : "20"));
    });
    UiDriver ui;
    auto s = open(ui);
    ASSERT_TRUE(shows(ui, s, 20, 0));
    s->loadVideoList();
    ASSERT_TRUE(until([&] { return s->videoArray.size() == 40; }, &ui));

    // The first pull-down: random mode, the first page without either cursor.
    handle("/top_video", [](const RecordedRequest& r) {
        std::string rand = r.param("rand_cursor");
        if (rand == "R1") return CannedReply::json(page(60, 80, "R2"));
        if (rand == "R2") return CannedReply::json(page(80, 85, ""));
        return CannedReply::json(page(40, 60, "R1"));
    });
    s->showVideoCollection->refreshHeader()->beginRefreshing();
    // Read right after the pull begins: a refresh uses the server-first type again, although the
    // load-more before it had set the type to none.
    EXPECT_EQ(s->hotListReq->cacheType, RequestCacheTypeServerFirst);
    ASSERT_TRUE(shows(ui, s, 20, 40));
    EXPECT_TRUE(s->currentList().isRandomHotList);
    EXPECT_EQ(s->currentList().randomCursor, "R1");

    s->loadVideoList();
    EXPECT_EQ(s->hotListReq->cacheType, RequestCacheTypeNone);
    ASSERT_TRUE(until([&] { return s->videoArray.size() == 40; }, &ui));
    s->loadVideoList();
    ASSERT_TRUE(until([&] { return s->videoArray.size() == 45; }, &ui));
    auto hot = requests("/top_video");
    // Requests 0 and 1 are the first page and load-more in normal order, 2 is the pull-down, and 3
    // and 4 are the random pages asked with "R1" and "R2".
    ASSERT_EQ(hot.size(), 5u);
    EXPECT_FALSE(hasParam(hot[2], "cursor"));
    EXPECT_FALSE(hasParam(hot[2], "rand_cursor"));
    for (size_t i : {3u, 4u}) {
        EXPECT_FALSE(hasParam(hot[i], "cursor"));
        EXPECT_EQ(hot[i].param("rand_cursor"), i == 3 ? "R1" : "R2");
    }
    EXPECT_EQ(s->currentList().randomCursor, "R2");  // an answer without a cursor keeps it
    // The end of the list is taken from the last answer's missing cursor, not from randomCursor,
    // which still holds "R2" here.
    EXPECT_TRUE(s->showVideoCollection->refreshFooter()->isNoMoreData());

    // The latest list has its own first load: normal order, no random cursor of the hot list.
    s->clickSquare_NearbyButton(s->squareTitleButton_nearby.get());
    ASSERT_TRUE(shows(ui, s, 20, 100));
    EXPECT_FALSE(hasParam(requests("/rank").at(0), "rand_cursor"));
    EXPECT_FALSE(s->currentList().isRandomHotList);

    // The empty view's retry starts the hot list over in normal order.
    s->clickSquare_HotButton(s->squareTitleButton_hot.get());
    ASSERT_TRUE(shows(ui, s, 20, 40));
    s->refrechView();
    // Five requests so far, a sixth from going back to the hot title, and the retry makes seven.
    ASSERT_TRUE(requested("/top_video", 7, &ui));
    EXPECT_FALSE(s->currentList().isRandomHotList);
}

TEST_F(Square, ComingBackAfterMoreThan900SecondsRefreshes) {
    UiDriver ui;
    auto s = open(ui);
    ASSERT_TRUE(shows(ui, s, 20, 0));
    s->loadVideoList();
    ASSERT_TRUE(until([&] { return s->videoArray.size() == 40; }, &ui));
    // The time of the last request is kept in the user defaults under a key for the hot list, and
    // the 900 seconds are counted from it. It must equal the present time here, or the steps of
    // 900 and 1 below would miss the limit.
    ASSERT_EQ(kit::UserDefaults::standard().integerForKey("hot_lastreqtime"), kit::Clock::nowSeconds());

    auto becomeActive = [] {
        kit::NotificationCenter::defaultCenter().post(kit::UIApplicationDidBecomeActiveNotification);
    };
    // The limit is exclusive: at exactly 900 seconds nothing is asked, at 901 the refresh starts.
    // The flight can be checked without waiting because the notification is handled during post().
    ui.advance(900);
    becomeActive();
    EXPECT_FALSE(s->currentList().flight.isLoading());
    ui.advance(1);
    becomeActive();
    EXPECT_TRUE(s->currentList().flight.isLoading());
    ASSERT_TRUE(requested("/top_video", 3, &ui));
    EXPECT_FALSE(hasParam(requests("/top_video")[2], "cursor"));
    // The grid falls from 40 videos to 20, so the refresh replaced the list and didn't append to
    // it.
    ASSERT_TRUE(until([&] { return s->videoArray.size() == 20; }, &ui));

    // Not while the square is gone from the screen.
    auto page = std::make_shared<VideoDetailViewController>();
    page->initWithVideoId("v1");
    s->navigationController()->pushViewController(page, false);
    ui.settle();
    // 1000 seconds is well past the limit, so the page lying over the square is the one thing left
    // that can hold back the refresh.
    ui.advance(1000);
    becomeActive();
    EXPECT_FALSE(s->currentList().flight.isLoading());
}

TEST_F(Square, FailuresShowTheEmptyViewWithNothingOnScreenAndAToastOtherwise) {
    struct Case {
        const char* name;
        CannedReply reply;
        bool offline;
        const char* emptyNotice;  // nothing on screen
        const char* toast;        // nothing on screen
    };
    const Case cases[] = {
        {"refused", CannedReply::json({{"state", 0}, {"reason", "服务器忙"}}), false, "亲,暂时没有加载到数据,请重试",
         "服务器忙"},
        {"http error", CannedReply::text("oops", "text/plain", 500), false, "亲,网络异常,请重试", nullptr},
        {"offline", CannedReply::json(page(0, 20, "20")), true, "亲,网络异常,请检查配置", nullptr},
        {"expired", CannedReply::json({{"state", 5005}, {"reason", "expired"}}), false, "loading",
         "亲,登录过期,请重新登录"},
    };
    // Each case opens a new square with nothing on screen. No case here gets a good answer, and
    // that matters for "offline": with a hot page in store the square would show it, as the first
    // test does, and there would be no notice to check. Keep cases that succeed out of this loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server().reply("GET", "/top_video", c.reply);
        // An empty status lifts the forcing, so the case after "offline" reaches the server again.
        kit::Reachability::shared().setForcedStatus(c.offline ? std::optional(kit::Reachability::Status::NotReachable)
                                                              : std::nullopt);
        kit::Toast::hideAll();
        UiDriver ui;
        auto s = open(ui);
        ASSERT_TRUE(until([&] { return !s->currentList().flight.isLoading(); }, &ui));
        EXPECT_EQ(emptyNotice(s), c.emptyNotice);
        // Compares the whole list of toasts, so a case without one fails if any toast appears.
        // With an empty grid, a network failure is told by the notice alone, while a refusal also
        // shows the server's reason as a toast.
        EXPECT_EQ(toastTexts(), c.toast ? std::vector<std::string>{c.toast} : std::vector<std::string>{});
        EXPECT_TRUE(s->videoArray.empty());
    }

    // With videos on screen the list stays and a toast tells what went wrong.
    struct Later {
        const char* name;
        CannedReply reply;
        bool offline;
        const char* toast;
    };
    // The same kinds of failure on a load-more, with v0 to v19 already in the grid. Later pages
    // are uncached, so "offline" fails here although the first page has just been stored.
    const Later later[] = {
        {"http error", CannedReply::text("oops", "text/plain", 500), false, "亲,网络异常,请重试"},
        {"offline", CannedReply::json(page(20, 40, "")), true, "亲,网络异常,请检查配置"},
        {"refused", CannedReply::json({{"state", 0}, {"reason", "没有更多了"}}), false, "没有更多了"},
    };
    for (const auto& c : later) {
        SCOPED_TRACE(c.name);
        kit::Reachability::shared().setForcedStatus(std::nullopt);
        server().reply("GET", "/top_video", CannedReply::json(page(0, 20, "20")));
        kit::Toast::hideAll();
        UiDriver ui;
        auto s = open(ui);
        ASSERT_TRUE(shows(ui, s, 20, 0));
        // The reply is changed only after the first page is in the grid; set earlier, it would
        // spoil the opening and test the empty grid again.
        server().reply("GET", "/top_video", c.reply);
        if (c.offline) kit::Reachability::shared().setForcedReachable(false);
        s->loadVideoList();
        ASSERT_TRUE(until([&] { return !s->currentList().flight.isLoading(); }, &ui));
        EXPECT_EQ(toastTexts(), std::vector<std::string>{c.toast});
        EXPECT_EQ(s->videoArray.size(), 20u);
        EXPECT_EQ(emptyNotice(s), "");
    }
}

// The empty view lies over the grid only: the bar's list titles stay in sight and in
// use whatever it says, and a refresh that fails over a grid with videos keeps the grid,
// says the failure as a toast and never shows the empty view, whichever list is shown
// and whether the server answers badly or has gone (its connection dropped).
TEST_F(Square, TheEmptyViewNeverCoversTheTitlesNorAGridWithVideos) {
    server().reply("GET", "/top_video", CannedReply::text("oops", "text/plain", 500));
    UiDriver ui;
    auto s = open(ui);
    ASSERT_TRUE(until([&] { return emptyNotice(s) == "亲,网络异常,请重试"; }, &ui));
    for (const auto& title : {s->squareTitleButton_hot, s->squareTitleButton_nearby, s->squareTitleButton_attention})
        EXPECT_TRUE(ui.isVisible(title)) << title->currentTitle();
    // Converting to a null view gives window coordinates, so the top edge of the empty view can be
    // compared with the height of the bar: it must start at or below it.
    EXPECT_GE(s->emptyView->convertRectTo(s->emptyView->bounds(), nullptr).minY(), New_BaseNavigationView::kHeight);
    ASSERT_TRUE(ui.tap(s->squareTitleButton_nearby));
    ASSERT_TRUE(shows(ui, s, 20, 100));
    EXPECT_EQ(emptyNotice(s), "");

    struct Case {
        const char* name;
        CannedReply reply;
        const char* toast;
    };
    const Case cases[] = {
        {"server error", CannedReply::text("oops", "text/plain", 500), "亲,网络异常,请重试"},
        {"server gone", CannedReply::dropped(), "亲,网络异常,请重试"},
    };
    for (const auto& c : cases) {
        for (auto title : {s->squareTitleButton_hot, s->squareTitleButton_nearby}) {
            SCOPED_TRACE(std::string(c.name) + " on " + title->currentTitle());
            // Both paths are made good before the switch and bad before the pull-down, so the same
            // steps serve whichever title is under test.
            server().reply("GET", "/top_video", CannedReply::json(page(0, 20, "20")));
            server().reply("GET", "/rank", CannedReply::json(page(100, 120, "20")));
            if (!title->isSelected()) {
                ASSERT_TRUE(ui.tap(title));
            }
            // The count alone would not do: the list shown before also has 20 videos, so the wait
            // must include the end of the new list's flight.
            ASSERT_TRUE(until([&] { return !s->currentList().flight.isLoading() && s->videoArray.size() == 20; }, &ui));
            server().reply("GET", "/top_video", c.reply);
            server().reply("GET", "/rank", c.reply);
            kit::Toast::hideAll();
            s->showVideoCollection->refreshHeader()->beginRefreshing();  // the pull-down
            ASSERT_TRUE(until([&] { return !s->currentList().flight.isLoading(); }, &ui));
            EXPECT_EQ(toastTexts(), std::vector<std::string>{c.toast});
            EXPECT_EQ(s->videoArray.size(), 20u);
            EXPECT_EQ(emptyNotice(s), "");
            // Section 1 holds the videos, section 0 the banner. Asking the grid itself shows that
            // what is drawn has 20 items too, not just the array behind it.
            EXPECT_EQ(s->showVideoCollection->numberOfItemsInSection(1), 20);
            EXPECT_TRUE(ui.isVisible(s->squareTitleButton_attention));
        }
    }
}

// A title shows only its own list. With 热门's videos on screen, a tap on 最新 or 关注
// keeps them until that list's first answer comes; when it fails (the server gone or
// erring, or refusing), the title and its indicator go back to 热门 with the failure's
// toast, 热门 keeps its paging, and a later tap on the title asks again.
TEST_F(Square, AListWhoseFirstAnswerFailsGivesTheTitleBackToTheListShown) {
    struct Case {
        const char* name;
        CannedReply reply;
        const char* toast;
    };
    const Case cases[] = {
        {"server gone", CannedReply::dropped(), "亲,网络异常,请重试"},
        {"server error", CannedReply::text("oops", "text/plain", 500), "亲,网络异常,请重试"},
        {"refused", CannedReply::json({{"state", 0}, {"reason", "服务器忙"}}), "服务器忙"},
    };
    UiDriver ui;
    auto s = open(ui);
    ASSERT_TRUE(shows(ui, s, 20, 0));
    // The position of the mark under the titles, read from its layout constraint. The value for
    // the hot list is kept as the reference: a failed switch must bring back exactly this number,
    // a good one must give another.
    auto indicator = [&] { return s->navigation->bottomViewCenter->constant(); };
    const double hotIndicator = indicator();
    struct Title {
        std::shared_ptr<kit::Button> button;
        const char* path;
        int first;
    };
    for (const Title& t : {Title{s->squareTitleButton_nearby, "/rank", 100},
                           Title{s->squareTitleButton_attention, "/my_follow_user_video_list", 200}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + t.button->currentTitle());
            HeldReply held;
            // The reply is copied into the handler and a new HeldReply is made for each case, so a
            // release in one case can't let the next one through early.
            handle(t.path, [held, reply = c.reply](const RecordedRequest&) { return held.wait(reply); });
            kit::Toast::hideAll();
            // Tapped: chosen, while 热门's videos stay until the first answer comes.
            t.button->sendActionsForControlEvents(kit::ControlEvent::TouchUpInside);
            ASSERT_TRUE(until([&] { return held.arrived() == 1; }));
            EXPECT_TRUE(t.button->isSelected());
            EXPECT_FALSE(s->squareTitleButton_hot->isSelected());
            EXPECT_EQ(*s->videoArray[0]->video_id, "v0");
            held.release();
            // Waits for the title itself to come back. The wait can't pass too early, because the
            // hot title was checked to be unselected while the answer was held.
            ASSERT_TRUE(until([&] { return s->squareTitleButton_hot->isSelected(); }, &ui));
            EXPECT_EQ(toastTexts(), std::vector<std::string>{c.toast});
            EXPECT_TRUE(s->squareTitleButton_hot->isSelected());
            EXPECT_FALSE(t.button->isSelected());
            EXPECT_EQ(indicator(), hotIndicator);
            EXPECT_EQ(s->urlStr, "top_day");
            ASSERT_EQ(s->videoArray.size(), 20u);
            EXPECT_EQ(*s->videoArray[0]->video_id, "v0");
            EXPECT_EQ(emptyNotice(s), "");
            EXPECT_FALSE(s->showVideoCollection->refreshHeader()->isRefreshing());
            // One picture is enough for the six combinations: the latest list with a dropped
            // connection.
            if (t.first == 100 && c.reply.drop) snapshot(ui, "title-back-to-hot");
            ui.advance(3.5);  // the toast goes
        }
        // 热门 pages on from where it was.
        const size_t asked = requests("/top_video").size();
        s->loadVideoList();
        ASSERT_TRUE(requested("/top_video", asked + 1, &ui));
        const RecordedRequest more = requests("/top_video").back();  // after a pull-down, in random order
        // The cursor is still the "20" of the hot list's first page, so three failed switches
        // neither cleared nor moved its paging.
        EXPECT_EQ(more.param(s->currentList().isRandomHotList ? "rand_cursor" : "cursor"), "20");
        ASSERT_TRUE(until([&] { return s->videoArray.size() == 40; }, &ui));
        // With the server back, the title asks again and shows its own list.
        handle(t.path, nullptr);
        server().reply("GET", t.path, CannedReply::json(page(t.first, t.first + 20, "20")));
        ASSERT_TRUE(ui.tap(t.button));
        ASSERT_TRUE(shows(ui, s, 20, t.first));
        // A title whose first answers failed has no paging to go on with, so its next request is a
        // first page.
        EXPECT_FALSE(hasParam(requests(t.path).back(), "cursor"));
        EXPECT_TRUE(t.button->isSelected());
        EXPECT_NE(indicator(), hotIndicator);
        // Back to 热门 for the next title.
        server().reply("GET", "/top_video", CannedReply::json(page(0, 20, "20")));
        ASSERT_TRUE(ui.tap(s->squareTitleButton_hot));
        ASSERT_TRUE(shows(ui, s, 20, 0));
        ui.advance(3.5);  // the toasts go
    }
}

// A pull on the empty view asks as a pull on the grid does: the empty view lies in the
// grid, over its content, and comes down with it under the header; a short pull asks
// nothing, as on the grid.
TEST_F(Square, APullOnTheEmptyViewAsksAsAPullOnTheGrid) {
    server().reply("GET", "/top_video", CannedReply::text("Bad Gateway", "text/plain", 502));
    UiDriver ui;
    auto s = open(ui);
    ASSERT_TRUE(until([&] { return emptyNotice(s) == "亲,网络异常,请重试" && requests("/top_video").size() == 1; }, &ui));
    snapshot(ui, "server-away");
    kit::test::TouchScript touches(kit::Window::keyWindow());
    // The view's place in the window is measured once, at rest. The pulls start 80 points below
    // its top edge, in the middle of its width, and can share this point because the grid has slid
    // back when each pull has settled.
    const kit::Rect empty = s->emptyView->convertRectTo(s->emptyView->bounds(), nullptr);
    const kit::Point from{empty.midX(), empty.minY() + 80};
    struct Pull {
        double length;
        bool asks;
    };
    // 40 points is too short to ask, 200 is enough; the pull distance that starts a refresh lies
    // between the two.
    for (const Pull& p : {Pull{40, false}, Pull{200, true}}) {
        SCOPED_TRACE(p.length);
        const size_t asked = requests("/top_video").size();
        const int refreshes = s->showVideoCollection->refreshHeader()->refreshCount();
        touches.drag(from, {from.x, from.y + p.length}, 0.3);
        EXPECT_EQ(s->showVideoCollection->refreshHeader()->refreshCount(), refreshes + (p.asks ? 1 : 0));
        if (p.asks) {
            ASSERT_TRUE(requested("/top_video", asked + 1, &ui));
        }
        ui.settle();
        // Counted again after settling, so a short pull that asked late, or a long one that asked
        // twice, would fail here.
        EXPECT_EQ(requests("/top_video").size(), asked + (p.asks ? 1 : 0));
        EXPECT_EQ(emptyNotice(s), "亲,网络异常,请重试");
    }
    // With the server back, a pull there brings the list.
    server().reply("GET", "/top_video", CannedReply::json(page(0, 20, "20")));
    touches.drag(from, {from.x, from.y + 200}, 0.3);
    ASSERT_TRUE(shows(ui, s, 20, 0));
    EXPECT_EQ(emptyNotice(s), "");
}

TEST_F(Square, AnEmptyFirstPageHidesTheEmptyViewAndTheFooter) {
    server().reply("GET", "/top_video", CannedReply::json(page(0, 0, "")));
    UiDriver ui;
    auto s = open(ui);
    ASSERT_TRUE(until([&] { return !s->currentList().flight.isLoading(); }, &ui));
    // An empty page is a good answer, not a failure: the empty view goes away although there is
    // nothing to show.
    EXPECT_EQ(emptyNotice(s), "");
    EXPECT_TRUE(s->videoArray.empty());
    EXPECT_TRUE(s->showVideoCollection->refreshFooter()->isHidden());
    EXPECT_TRUE(s->showVideoCollection->refreshFooter()->isNoMoreData());

    // The retry of the empty view (after a failure) asks again from the first page.
    server().reply("GET", "/top_video", CannedReply::text("oops", "text/plain", 500));
    s->showVideoCollection->refreshHeader()->beginRefreshing();
    ASSERT_TRUE(until([&] { return emptyNotice(s) == "亲,网络异常,请重试"; }, &ui));
    server().reply("GET", "/top_video", CannedReply::json(page(0, 20, "20")));
    ASSERT_TRUE(ui.tapText("重新加载"));
    ASSERT_TRUE(shows(ui, s, 20, 0));
    EXPECT_EQ(emptyNotice(s), "");
}

TEST_F(Square, TheBannerShowsAdvertsWithPicturesAndOpensTheTappedOne) {
    UiDriver ui;
    auto s = open(ui);
    ASSERT_TRUE(shows(ui, s, 20, 0));
    // The array is optional, which keeps "no answer yet" apart from "answered with no adverts".
    // Here it has a value and is empty, so the header's size of 0 by 0 is the result of an answer.
    ASSERT_TRUE(until([&] { return s->advArray.has_value(); }, &ui));
    auto& grid = *s->showVideoCollection;
    EXPECT_EQ(s->referenceSizeForHeaderInSection(grid, 0), kit::Size(0, 0));

    json three = adverts(3, server().baseUrl());
    // The middle advert loses its picture, which leaves a gap: pictures 0 and 1 of the banner now
    // stand for adverts 0 and 2.
    three["adlist"][1].erase("img");
    server().reply("GET", "/get_advertisement", CannedReply::json(three));
    kit::test::TestEnv::advance(301);  // the stored adverts are 300 seconds fresh
    s->showVideoCollection->refreshHeader()->beginRefreshing();
    ASSERT_TRUE(until([&] { return s->advArray && s->advArray->size() == 3; }, &ui));
    // The banner is as wide as the screen and 9/32 of that high: 375 * 9 / 32 = 105.46875. Section
    // 1 gets no header, so the banner appears once, above the videos.
    EXPECT_EQ(s->referenceSizeForHeaderInSection(grid, 0), kit::Size(375, 105.46875));
    EXPECT_EQ(s->referenceSizeForHeaderInSection(grid, 1), kit::Size(0, 0));
    ASSERT_TRUE(s->adCv);
    EXPECT_EQ(s->adCv->loop->imageCount(), 2);
    EXPECT_EQ(s->adCv->shownPositions(), (std::vector<int64_t>{0, 2}));

    // The second picture shown is the third advert.
    s->adCv->loop->turnToNext();
    ui.advance(0.5);  // the turn's animation
    ASSERT_EQ(s->adCv->loop->currentIndex(), 1);
    ASSERT_TRUE(ui.tap(s->adCv->loop->currentImageView()));
    auto web = std::dynamic_pointer_cast<QvWebViewController>(s->navigationController()->topViewController());
    ASSERT_TRUE(web);
    // Picture 1 is looked up in shownPositions {0, 2} and gives advert 2. Using the picture's
    // index directly would open the advert without a picture, "/ad/1".
    EXPECT_EQ(web->address(), server().baseUrl() + "/ad/2");
    EXPECT_EQ(web->title, "广告2");
}

TEST_F(Square, ATapOpensTheVideoPageByVideoIdElseBlogId) {
    json list = page(0, 3, "");
    // Item 0 keeps both ids, item 1 has only its blog id, and item 2 has neither. Item 1 is still
    // expected to open "v1", so the blog id in the test data has the same form as the video id.
    list["video_list"][1].erase("video_id");
    list["video_list"][2].erase("video_id");
    list["video_list"][2].erase("blog_id");
    server().reply("GET", "/top_video", CannedReply::json(list));
    UiDriver ui;
    auto s = open(ui);
    ASSERT_TRUE(until([&] { return s->videoArray.size() == 3; }, &ui));
    auto nav = s->navigationController();
    struct Case {
        int item;
        const char* opens;  // nullptr: nothing opens
    };
    for (const Case& c : {Case{0, "v0"}, Case{1, "v1"}, Case{2, nullptr}}) {
        SCOPED_TRACE(c.item);
        // Cleared before each tap, so "hot_square" must have been set by this tap, and for the
        // item without ids it can be checked that the referer stays unset.
        RequestService::setReferer(std::nullopt);
        ASSERT_TRUE(ui.tap(s->showVideoCollection->cellForItemAtIndexPath({1, c.item})));
        auto page = std::dynamic_pointer_cast<VideoDetailViewController>(nav->topViewController());
        if (!c.opens) {
            EXPECT_FALSE(page);
            EXPECT_FALSE(RequestService::referer());
            continue;
        }
        ASSERT_TRUE(page);
        EXPECT_EQ(page->videoId, c.opens);
        EXPECT_EQ(RequestService::referer(), "hot_square");
        // Back to the square before the next round, since the next cell can't be tapped under the
        // video page.
        nav->popViewControllerAnimated(false);
        ui.settle();
    }
}

TEST_F(Square, CellsShowTheVideoAndTheAuthor) {
    json list = page(0, 2, "");
    // An empty description, not a missing one: the cell must then show its stock sentence instead
    // of a blank line.
    list["video_list"][1]["video_desc"] = "";
    server().reply("GET", "/top_video", CannedReply::json(list));
    UiDriver ui;
    auto s = open(ui);
    ASSERT_TRUE(until([&] { return s->videoArray.size() == 2; }, &ui));
    auto first = std::dynamic_pointer_cast<ShoeVideoCollectionViewCell>(s->showVideoCollection->cellForItemAtIndexPath({1, 0}));
    auto second = std::dynamic_pointer_cast<ShoeVideoCollectionViewCell>(s->showVideoCollection->cellForItemAtIndexPath({1, 1}));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->describeLabel->text(), "视频0");
    EXPECT_EQ(second->describeLabel->text(), "我上传新视频啦");
    EXPECT_EQ(first->userNameLabel->text(), "作者0");
    EXPECT_EQ(first->watchNumLabel->text(), "100");
    EXPECT_TRUE(first->headView->vRenzheng->isHidden());
    EXPECT_FALSE(second->headView->vRenzheng->isHidden());
    EXPECT_EQ(first->videoImageView->imageAddress, "http://127.0.0.1:9/cover/0.png");
    EXPECT_EQ(first->headView->headImage->imageAddress, "http://127.0.0.1:9/avatar/0.png");
    // Two columns, 230/320 of the width high.
    auto frame = s->showVideoCollection->layoutAttributesForItem({1, 1})->frame;
    // The height is taken from the full width, not from the column: 375 * 230 / 320 = 269.53125.
    // 375 can't be halved into whole points, so the second column starts at 188 and is 187 wide,
    // which ends it exactly at the right edge.
    EXPECT_EQ(frame, kit::Rect(188, 0, 187, 375.0 * 230 / 320));
}

}  // namespace
}  // namespace feedstest
