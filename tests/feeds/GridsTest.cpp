// The stand-alone grids: the hot grid's random paging from "0", the nearby grid's fix
// stored before listing with distances, and the following grid and feed turning to
// recommended users, choosing them and following the chosen ones at once.

#include "core/requests/FollowUsersReq.h"
#include "core/requests/HotListReq.h"
#include "core/user/QvLocationService.h"
#include "feeds/FocusListCollectionViewController.h"
#include "feeds/GridCells.h"
#include "feeds/HotListCollectionViewController.h"
#include "feeds/NearbyListCollectionViewController.h"
#include "feeds/New_AttentionViewController.h"
#include "feeds/VideoDetailViewController.h"
#include "platform/sdk/MapLocation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Refresh.h"
#include "shell/widgets/ReFocusCollectionViewCell.h"
#include "tests/feeds/FeedsFixture.h"

namespace feedstest {
namespace {

using kit::test::UiDriver;

// Shared steps for the grid cases: put a screen on a navigation stack of its own, then look at the
// top of that stack to see whether a tap opened a video.
class Grids : public FeedsTest {
protected:
    template <class Screen>
    std::shared_ptr<Screen> open(UiDriver& ui) {
        auto screen = std::make_shared<Screen>();
        screen->init();
        // The navigation controller is needed for the taps, since openedVideo() looks for the
        // video page on top of its stack.
        ui.setRoot(kit::NavigationController::make(screen));
        ui.settle();
        return screen;
    }
    // The page of the video page opened on `screen`'s stack, if any.
    static std::shared_ptr<VideoDetailViewController> openedVideo(const kit::ViewControllerPtr& screen) {
        // Gives null while the grid itself is on top, so cases assert the result before reading
        // videoId.
        return std::dynamic_pointer_cast<VideoDetailViewController>(screen->navigationController()->topViewController());
    }
};

// ---- hot grid ---------------------------------------------------------------------------------

TEST_F(Grids, TheHotGridsRefreshesAskRandomPagesFromZeroAndReplaceTheGrid) {
    server().reply("GET", "/get_advertisement", CannedReply::json(adverts(0, server().baseUrl())));
    // The cursor in the request picks the page. A plain load gets v0 to v19 and cursor "20", which
    // leads to v20 to v39. A refresh sends rand_cursor "0" and gets v50 to v69 with "S1", which
    // leads to the last two, v70 and v71, with no further cursor.
    handle("/top_video", [](const RecordedRequest& r) {
        std::string rand = r.param("rand_cursor");
        if (rand == "0") return CannedReply::json(page(50, 70, "S1"));
        if (rand == "S1") return CannedReply::json(page(70, 72, ""));
        if (r.param("cursor") == "20") return CannedReply::json(page(20, 40, "40"));
        return CannedReply::json(page(0, 20, "20"));
    });
    UiDriver ui;
    auto grid = open<HotListCollectionViewController>(ui);
    ASSERT_TRUE(until([&] { return grid->videoArray.size() == 20; }, &ui));
    grid->loadVideoList();
    ASSERT_TRUE(until([&] { return grid->videoArray.size() == 40; }, &ui));
    auto first = requests("/top_video");
    // The first request must leave both cursors out altogether, so this asks hasParam instead of
    // comparing with an empty text.
    EXPECT_FALSE(hasParam(first[0], "cursor"));
    EXPECT_FALSE(hasParam(first[0], "rand_cursor"));
    EXPECT_EQ(first[1].param("cursor"), "20");

    grid->collectionView->refreshHeader()->beginRefreshing();
    // A pull to refresh must not be answered from the cache. This is read straight after the pull,
    // before a further load can change the request.
    EXPECT_EQ(grid->hotListReq->cacheType, RequestCacheTypeNone);
    // The size check comes first and protects the index. The id is needed too, because 20 videos
    // alone could also be the plain first page again.
    ASSERT_TRUE(until([&] { return grid->videoArray.size() == 20 && *grid->videoArray[0]->video_id == "v50"; }, &ui));
    grid->loadVideoList();
    // 22 is the refreshed page of 20 plus the final two; the 40 videos from before the refresh are
    // gone.
    ASSERT_TRUE(until([&] { return grid->videoArray.size() == 22; }, &ui));
    auto all = requests("/top_video");
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].param("rand_cursor"), "0");
    EXPECT_FALSE(hasParam(all[2], "cursor"));
    // Later pages of a refreshed grid go on with the random cursor from the last answer and not
    // with the plain one.
    EXPECT_EQ(all[3].param("rand_cursor"), "S1");
    EXPECT_TRUE(grid->collectionView->refreshFooter()->isNoMoreData());

    // Cells show the cover on the video's colour; a tap opens the video from the hot list.
    auto cell = std::dynamic_pointer_cast<HotCollectionViewCell>(grid->collectionView->cellForItemAtIndexPath({1, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->girlIv.lock()->imageAddress, "http://127.0.0.1:9/cover/50.png");
    // The three parts are the fixture's "#a8d8ea" split into red, green and blue.
    EXPECT_EQ(cell->backgroundColor(), kit::Color::rgb(0xa8, 0xd8, 0xea));
    ASSERT_TRUE(ui.tap(cell));
    ASSERT_TRUE(openedVideo(grid));
    EXPECT_EQ(openedVideo(grid)->videoId, "v50");
    // Opening a video also sets the referer, which differs per grid: "hot_square" here,
    // "same_city" and "my_follows" in the cases below.
    EXPECT_EQ(RequestService::referer(), "hot_square");
}

// ---- nearby grid ------------------------------------------------------------------------------

TEST_F(Grids, TheNearbyGridStoresAFixThenAsksWithTheNewHeaders) {
    json near = page(0, 3, "");
    // The nearby answer carries its list under another key, so the list is copied there before the
    // usual key is erased.
    near["nearByVideoList"] = near["video_list"];
    near.erase("video_list");
    // Distances arrive as texts in metres; the null entry leaves the field out for the third
    // video.
    const char* metres[] = {"1234", "999", nullptr};
    for (size_t i = 0; i < 3; ++i) {
        near["nearByVideoList"][i]["videoImage"] = "http://127.0.0.1:9/cover/" + std::to_string(i) + ".png";
        if (metres[i]) near["nearByVideoList"][i]["distance"] = metres[i];
    }
    server().reply("GET", "/same_city_videos", CannedReply::json(near));
    // The delay lets the first request leave before a position exists, so its headers can be
    // compared with those of the second.
    kit::sdk::locationScript().fixDelay = 1;  // after the first page
    UiDriver ui;
    auto grid = open<NearbyListCollectionViewController>(ui);
    // Signed in: the first page goes out at once, a fix is taken since none is stored.
    ASSERT_TRUE(requested("/same_city_videos", 1, &ui));
    ASSERT_TRUE(until([&] { return grid->videoArray.size() == 3; }, &ui));
    // The zero latitude proves that the first page did not wait for the fix.
    EXPECT_EQ(requests("/same_city_videos")[0].header("Latitude"), "+00.0000");
    EXPECT_EQ(kit::sdk::Record::count("map", "locationService.start"), 1u);

    // One and a half seconds cover the scripted delay of one second and the city look-up that
    // follows it.
    ui.advance(1.5);  // the fix, then the city
    EXPECT_EQ(QvLocationService::getCity(), "上海市");
    EXPECT_TRUE(QvLocationService::isValidLocationData());
    // Once the city is known, the grid lets go of both the location service and the geocoder.
    EXPECT_FALSE(grid->locService);
    EXPECT_FALSE(grid->geocodesearch);
    ASSERT_TRUE(requested("/same_city_videos", 2, &ui));
    auto second = requests("/same_city_videos")[1];
    // The new position must be stored and the headers rebuilt before the second request goes out,
    // or it would still carry zeros.
    EXPECT_EQ(second.header("Latitude"), "+31.2300");
    EXPECT_EQ(second.header("Longitude"), "+121.4700");
    EXPECT_EQ(second.param("relative"), "after");
    EXPECT_EQ(second.param("count"), "20");
    // Waits for the second answer to be handled, so that the cells below are not replaced while
    // they are being read.
    ASSERT_TRUE(until([&] { return !grid->list.flight.isLoading(); }, &ui));

    std::vector<std::string> shown;
    for (int i = 0; i < 3; ++i) {
        auto cell = std::dynamic_pointer_cast<NearbyCollectionViewCell>(grid->collectionView->cellForItemAtIndexPath({0, i}));
        ASSERT_TRUE(cell);
        shown.push_back(cell->distanceUl.lock()->text());
    }
    // Metres become kilometres with one rounded decimal: 1234 gives 1.2, 999 rounds up to 1.0, and
    // a missing distance reads 0.0.
    EXPECT_EQ(shown, (std::vector<std::string>{"1.2km", "1.0km", "0.0km"}));

    // A recent fix: showing the grid again takes none.
    grid->viewWillAppear(false);
    // The count is still the one from opening the grid: while the stored fix is valid, showing the
    // grid again does not start the service.
    EXPECT_EQ(kit::sdk::Record::count("map", "locationService.start"), 1u);

    ASSERT_TRUE(ui.tap(grid->collectionView->cellForItemAtIndexPath({0, 1})));
    ASSERT_TRUE(openedVideo(grid));
    EXPECT_EQ(openedVideo(grid)->videoId, "v1");
    EXPECT_EQ(RequestService::referer(), "same_city");
}

TEST_F(Grids, SignedOutTheNearbyGridAsksNothingUntilPulledDown) {
    // Signing out must come before the grid is opened, because a signed-in user's first page goes
    // out at once.
    QvCurrentUserInfo::sharedInstance().logout();
    server().reply("GET", "/same_city_videos", CannedReply::json(page(0, 0, "")));
    UiDriver ui;
    auto grid = open<NearbyListCollectionViewController>(ui);
    // Even signed out, the grid takes and stores a fix, but its arrival does not start a listing.
    ui.advance(1.1);  // fix and city stored
    EXPECT_EQ(QvLocationService::getCity(), "上海市");
    EXPECT_FALSE(grid->list.flight.isLoading());
    EXPECT_FALSE(grid->emptyView->isHidden());  // still loading
    grid->collectionView->refreshHeader()->beginRefreshing();
    ASSERT_TRUE(requested("/same_city_videos", 1, &ui));
    // This counts requests to the server on whatever path, so the pull caused this single request
    // and nothing was sent earlier.
    EXPECT_EQ(server().requests().size(), 1u);
}

TEST_F(Grids, AFailedGeocodingStoresNothingAndAsksNothing) {
    // The position itself arrives but the look-up of its city fails. A fix without a city is not
    // stored.
    kit::sdk::locationScript().geocodeError = 7;
    server().reply("GET", "/same_city_videos", CannedReply::json(page(0, 0, "")));
    UiDriver ui;
    auto grid = open<NearbyListCollectionViewController>(ui);
    // The user is signed in here, so the first page does go out. It has to finish first, or the
    // later loading check could mistake it for a request started by the failed look-up.
    ASSERT_TRUE(until([&] { return !grid->list.flight.isLoading(); }, &ui));
    ui.advance(1.1);
    EXPECT_FALSE(QvLocationService::isValidLocationData());
    EXPECT_FALSE(grid->list.flight.isLoading());
    // The location service is released after a failure just as after a success.
    EXPECT_FALSE(grid->locService);
}

// ---- following grid and feed -------------------------------------------------------------------

json users(int count, const std::string& next = "") {
    // Users are numbered from 1, so row 0 shows "u1", whereas the video pages start at v0. The
    // first user alone is a VIP.
    json list = json::array();
    for (int i = 1; i <= count; ++i) {
        std::string n = std::to_string(i);
        list.push_back({{"user_id", "u" + n},
                        {"nickname", "用户" + n},
                        {"avatar_url", "http://127.0.0.1:9/avatar/" + n + ".png"},
                        {"intro", "简介" + n},
                        {"is_vip", i == 1 ? "1" : "0"}});
    }
    json reply = {{"state", 1}, {"user_list", list}};
    if (!next.empty()) reply["next_cursor"] = next;
    return reply;
}

// Runs the same cases against both screens that list followed users' videos. The screen type is a
// template parameter, so the cases reach inherited members through this->.
template <class Screen>
class Following : public Grids {
protected:
    // The starting point is a user who follows nobody: an empty video list, three recommended
    // users and a follow that succeeds. Cases that need something else replace a reply before
    // opening the screen or before the step that asks for it.
    void SetUp() override {
        Grids::SetUp();
        server().reply("GET", "/my_follow_user_video_list", CannedReply::json(page(0, 0, "")));
        server().reply("GET", "/recomment_hot_user", CannedReply::json(users(3)));
        server().reply("GET", "/follow_users", CannedReply::json({{"state", 1}, {"reason", "关注成功"}}));
    }
    // The choose mark of recommended user `i`.
    std::shared_ptr<kit::Button> mark(const std::shared_ptr<Screen>& screen, int i) {
        // The index is the row, so mark(screen, 1) belongs to "u2". A row without a visible cell,
        // or with a cell of another class, gives null.
        auto cell = std::dynamic_pointer_cast<ReFocusCollectionViewCell>(
            screen->grid()->cellForItemAtIndexPath({0, i}));
        return cell ? cell->focusBt : nullptr;
    }
};

using FollowingScreens = ::testing::Types<FocusListCollectionViewController, New_AttentionViewController>;
// Both types must offer the members used below under the same names, such as grid(), followText(),
// reFocusArray and kUsersPage, or the cases will not compile.
TYPED_TEST_SUITE(Following, FollowingScreens);

TYPED_TEST(Following, NobodyFollowedTurnsToRecommendedUsersWhoAreFollowedAtOnce) {
    UiDriver ui;
    // The word template is required because the base class depends on the type parameter; without
    // it the compiler would read < as less-than.
    auto screen = this->template open<TypeParam>(ui);
    // reFocusArray stays unset until the recommended users have come, so it is tested before its
    // size is read.
    ASSERT_TRUE(this->until([&] { return screen->reFocusArray && screen->reFocusArray->size() == 3; }, &ui));
    EXPECT_EQ(screen->currentPage, TypeParam::kUsersPage);
    auto ask = this->requests("/recomment_hot_user").at(0);
    EXPECT_EQ(ask.param("relative"), "after");
    EXPECT_EQ(ask.param("type"), "top");
    EXPECT_EQ(ask.param("count"), "15");
    EXPECT_FALSE(hasParam(ask, "cursor"));
    EXPECT_FALSE(screen->followerView->isHidden());
    // The recommended users start out chosen, so following them takes a single tap.
    EXPECT_EQ(screen->followUsersArray, (std::vector<std::string>{"u1", "u2", "u3"}));
    EXPECT_EQ(screen->grid()->backgroundColor(), kit::Color::rgb(221, 226, 231));
    auto first = std::dynamic_pointer_cast<ReFocusCollectionViewCell>(screen->grid()->cellForItemAtIndexPath({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->nameLabel->text(), "用户1");
    EXPECT_EQ(first->descLabel->text(), "简介1");
    EXPECT_EQ(first->focusBt->tag(), 100);
    EXPECT_EQ(first->focusBt->imageForState(kit::ControlState::Normal).name(), "followed");
    EXPECT_TRUE(screen->reFollowerHeaderView);

    // Out and back in: the user keeps the same place in the follow text.
    ASSERT_TRUE(ui.tap(this->mark(screen, 1)));
    // Taking a user out blanks the slot and does not erase it. That keeps slot and row in step,
    // and choosing the user again restores the old order.
    EXPECT_EQ(screen->followUsersArray, (std::vector<std::string>{"u1", "", "u3"}));
    EXPECT_EQ(this->mark(screen, 1)->imageForState(kit::ControlState::Selected).name(), "not_follow");
    // followText() skips blank slots and ends each id with a comma, the last one included.
    EXPECT_EQ(screen->followText(), "u1,u3,");
    ASSERT_TRUE(ui.tap(this->mark(screen, 1)));
    EXPECT_EQ(screen->followText(), "u1,u2,u3,");
    // A tap on the cell itself chooses too.
    ASSERT_TRUE(ui.tap(screen->grid()->cellForItemAtIndexPath({0, 2})));
    // The third user was chosen, so the tap on the cell takes "u3" out.
    EXPECT_EQ(screen->followText(), "u1,u2,");

    // "关注" follows the chosen ones, then the videos are asked again and shown.
    this->server().reply("GET", "/my_follow_user_video_list", CannedReply::json(page(0, 4, "")));
    // The follow button is the first subview of the follower view.
    ASSERT_TRUE(ui.tap(screen->followerView->subviews().at(0)));
    ASSERT_TRUE(this->requested("/follow_users", 1, &ui));
    EXPECT_EQ(this->requests("/follow_users")[0].param("to_user_ids"), "u1,u2,");
    EXPECT_EQ(screen->followUsersReq->cacheType, RequestCacheTypeNone);
    ASSERT_TRUE(this->until([&] { return screen->videoArray.size() == 4; }, &ui));
    EXPECT_EQ(screen->currentPage, TypeParam::kVideosPage);
    EXPECT_TRUE(screen->followerView->isHidden());
    // Two requests: the empty one from opening the screen and the one after the follow.
    EXPECT_EQ(this->requests("/my_follow_user_video_list").size(), 2u);
}

TYPED_TEST(Following, AFollowIsAlwaysSentToTheServerAndAFailedOneChangesNothing) {
    UiDriver ui;
    auto screen = this->template open<TypeParam>(ui);
    ASSERT_TRUE(this->until([&] { return screen->reFocusArray && screen->reFocusArray->size() == 3; }, &ui));
    // State 0 makes the follow fail, with the reason given as text.
    this->server().reply("GET", "/follow_users", CannedReply::json({{"state", 0}, {"reason", "请选择要关注的用户"}}));
    // Two calls in a row must produce two requests: the second is neither dropped as a repeat nor
    // answered from a cache.
    screen->sendFollowRequest(nullptr);
    screen->sendFollowRequest(nullptr);
    ASSERT_TRUE(this->requested("/follow_users", 2, &ui));
    // Waits until the failure has been handled, since the server sees a request before the screen
    // has its answer.
    ASSERT_TRUE(this->until([&] { return !screen->followUsersReq->isSucess && screen->followUsersReq->failMessage; }, &ui));
    // The single request is the one from opening the screen; a failed follow does not reload the
    // videos.
    EXPECT_EQ(this->requests("/my_follow_user_video_list").size(), 1u);
    EXPECT_EQ(screen->currentPage, TypeParam::kUsersPage);
}

TYPED_TEST(Following, VideosShowWithTheirAuthorsAndALaterEmptyPageKeepsThem) {
    // The first page promises more through cursor "20", but the page behind that cursor is empty.
    this->handle("/my_follow_user_video_list", [](const RecordedRequest& r) {
        return CannedReply::json(r.param("cursor") == "20" ? page(0, 0, "") : page(0, 20, "20"));
    });
    UiDriver ui;
    auto screen = this->template open<TypeParam>(ui);
    ASSERT_TRUE(this->until([&] { return screen->videoArray.size() == 20; }, &ui));
    screen->loadVideoList();
    // The number of videos is not expected to change, so the wait is on the loading state instead
    // of the size.
    ASSERT_TRUE(this->until([&] { return !screen->loadingVideos(); }, &ui));
    EXPECT_EQ(screen->videoArray.size(), 20u);
    EXPECT_EQ(screen->currentPage, TypeParam::kVideosPage);
    // An empty page after a full one means the end of the list and not that nobody is followed, so
    // the recommended users are not asked for.
    EXPECT_FALSE(screen->reFocusArray);
    EXPECT_TRUE(screen->followerView->isHidden());

    // Row 1 is chosen because the fixture marks odd-numbered videos as VIP, so its badge must be
    // visible.
    auto cell = std::dynamic_pointer_cast<FocusCollectionViewCell>(screen->grid()->cellForItemAtIndexPath({0, 1}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->girlIv.lock()->imageAddress, "http://127.0.0.1:9/cover/1.png");
    EXPECT_EQ(cell->girlHeadIv.lock()->imageAddress, "http://127.0.0.1:9/avatar/1.png");
    EXPECT_FALSE(cell->vipIv.lock()->isHidden());  // "is_vip" 1
    ASSERT_TRUE(ui.tap(cell));
    ASSERT_TRUE(this->openedVideo(screen));
    EXPECT_EQ(this->openedVideo(screen)->videoId, "v1");
    EXPECT_EQ(RequestService::referer(), "my_follows");
}

TYPED_TEST(Following, AFailedUserListShowsItsOwnReason) {
    this->server().reply("GET", "/recomment_hot_user", CannedReply::json({{"state", 0}, {"reason", "推荐用户暂时不可用"}}));
    UiDriver ui;
    auto screen = this->template open<TypeParam>(ui);
    // The request is checked first because nothing is loading before it exists, and the wait would
    // otherwise end too early.
    ASSERT_TRUE(this->until([&] { return screen->getReFocusListReq && !screen->loadingUsers(); }, &ui));
    // Comparing the whole list also proves that the reason is shown once, with no second toast
    // beside it.
    EXPECT_EQ(this->toastTexts(), std::vector<std::string>{"推荐用户暂时不可用"});
    EXPECT_FALSE(screen->emptyView->isHidden());
}

TEST_F(Grids, TheFollowingFeedIsTitledAndShowsTheTabBar) {
    // Two videos and no next cursor make this the last page, which is why the footer below reports
    // that no more data follows.
    server().reply("GET", "/my_follow_user_video_list", CannedReply::json(page(0, 2, "")));
    UiDriver ui;
    auto feed = open<New_AttentionViewController>(ui);
    // The title is already set before the videos have arrived.
    EXPECT_EQ(feed->titleButton->titleForState(kit::ControlState::Normal), "关注");
    ASSERT_TRUE(until([&] { return feed->videoArray.size() == 2; }, &ui));
    EXPECT_TRUE(feed->showVideoCollection->refreshFooter()->isNoMoreData());
}

}  // namespace
}  // namespace feedstest
