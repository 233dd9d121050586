// The road of a signed-in user through the square against the stand-in server in this
// process: the home opens on the hot list with covers, titles and avatars; a pull-down
// refreshes it, scrolling to the end loads the next page, the titles switch to the
// latest and the following lists, and a tap opens a video. Each step is drawn into
// <build>/snapshots/feeds as a PNG to look at; the player view is drawn playing a clip
// of the stand-in world.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/requests/LoginReq.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "feeds/FocusListCollectionViewController.h"
#include "feeds/GridCells.h"
#include "feeds/HotListCollectionViewController.h"
#include "feeds/NearbyListCollectionViewController.h"
#include "feeds/New_AttentionViewController.h"
#include "feeds/New_SquareViewController.h"
#include "shell/widgets/ShoeVideoCollectionViewCell.h"
#include "feeds/VideoDetailViewController.h"
#include "feeds/VideoPlayView.h"
#include "platform/foundation/Clock.h"
#include "platform/media/MediaAccess.h"
#include "platform/sdk/MapLocation.h"
#include "platform/media/audio/AudioBus.h"
#include "platform/media/audio/AudioSink.h"
#include "platform/render/Renderer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Refresh.h"
#include "app/New_HomeViewController.h"
#include "shell/base/RootSwitch.h"
#include "shell/widgets/MoreFollowerView.h"
#include "shell/widgets/ReFocusCollectionViewCell.h"
#include "tests/support/Await.h"
#include "tests/support/UiDriver.h"
#include "tests/feeds/StandinWalk.h"
#include "tools/standin-server/Server.h"
#include "tools/standin-server/World.h"

namespace feedstest {
namespace {

class SquareWalk : public StandinWalk {
protected:
    // Every cell in view shows its cover and its author's avatar.
    static bool picturesShown(const std::shared_ptr<New_SquareViewController>& square) {
        auto cells = square->showVideoCollection->visibleCells();
        if (cells.empty()) return false;
        for (auto& c : cells) {
            auto cell = std::dynamic_pointer_cast<ShoeVideoCollectionViewCell>(c);
            if (!cell || !cell->videoImageView->image().bitmap()) return false;
            auto avatar = cell->headView->headImage->image();
            if (!avatar.bitmap() || avatar.name() == "QVP_weidenglu") return false;
        }
        return true;
    }

};

TEST_F(SquareWalk, ASignedInUserBrowsesTheSquareAndOpensAVideo) {
    signIn();
    auto home = std::dynamic_pointer_cast<New_HomeViewController>(RootSwitch::makeHome());
    ASSERT_TRUE(home);
    UiDriver ui(home);
    auto square = std::dynamic_pointer_cast<New_SquareViewController>(home->currentVc->topViewController());
    ASSERT_TRUE(square);

    // 1. The hot list with covers, titles and avatars under the advert banner.
    ASSERT_TRUE(until([&] { return square->videoArray.size() == 20 && square->advArray && picturesShown(square); }, ui));
    ASSERT_TRUE(until([&] { return square->adCv && square->adCv->loop->currentImageView()->image().bitmap(); }, ui));
    EXPECT_EQ(square->adCv->loop->imageCount(), 3);
    EXPECT_FALSE(square->videoArray[0]->video_desc.value_or("").empty());
    EXPECT_TRUE(ui.isVisible(ui.byText(*square->videoArray[0]->nickname)));
    snapshot("1-square-hot.png");

    // 2. A pull-down: drawn while the finger holds the grid down, then let go.
    auto header = square->showVideoCollection->refreshHeader();
    const int refreshes = header->refreshCount();
    auto& window = *ui.window();
    window.touchBegan(900, {187, 200});
    for (int i = 1; i <= 12; ++i) window.touchMoved(900, {187, 200 + 20.0 * i});
    ui.runUntilIdle();
    snapshot("2-square-pull-down.png");
    window.touchEnded(900, {187, 440});
    ui.settle();
    EXPECT_EQ(header->refreshCount(), refreshes + 1);
    ASSERT_TRUE(until([&] { return !square->currentList().flight.isLoading() && picturesShown(square); }, ui));
    ui.advance(0.5);  // the header slides away
    EXPECT_TRUE(square->currentList().isRandomHotList);

    // 3. Scrolled to the end of the page: the next page is appended.
    auto grid = square->showVideoCollection;
    grid->setContentOffset({0, grid->contentSize().height - grid->bounds().height() + 44});
    ui.settle();
    ASSERT_TRUE(until([&] { return square->videoArray.size() == 40 && picturesShown(square); }, ui));
    EXPECT_EQ(square->currentList().randomCursor.substr(0, 1), "r");  // random pages after the pull-down
    snapshot("3-square-next-page.png");

    // 4. The latest list.
    ASSERT_TRUE(ui.tap(square->squareTitleButton_nearby));
    ASSERT_TRUE(until([&] { return square->urlStr == "latest" && !square->currentList().flight.isLoading() &&
                                   square->videoArray.size() == 20 && picturesShown(square); },
                      ui));
    ui.advance(0.5);  // the grid's scroll back to the top
    snapshot("4-square-latest.png");

    // 5. The followed users' videos.
    ASSERT_TRUE(ui.tap(square->squareTitleButton_attention));
    ASSERT_TRUE(until([&] { return square->urlStr == "attention" && !square->currentList().flight.isLoading() &&
                                   picturesShown(square); },
                      ui));
    ui.advance(0.5);
    snapshot("5-square-following.png");

    // 6. Back to the hot list, and a tap on a video opens its page.
    ASSERT_TRUE(ui.tap(square->squareTitleButton_hot));
    ASSERT_TRUE(until([&] { return square->urlStr == "top_day" && !square->currentList().flight.isLoading() &&
                                   picturesShown(square); },
                      ui));
    ui.advance(0.5);  // the grid's scroll back to the top
    const std::string videoId = *square->videoArray[1]->video_id;
    ASSERT_TRUE(ui.tap(grid->cellForItemAtIndexPath({1, 1})));
    auto page = std::dynamic_pointer_cast<VideoDetailViewController>(home->currentVc->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->videoId, videoId);
    EXPECT_EQ(RequestService::referer(), "hot_square");
    snapshot("6-video-page.png");

    for (const auto& entry : server_->journal()) {
        EXPECT_NE(entry.state, standin::kStateBadSignature) << entry.path;
        EXPECT_NE(entry.state, standin::kStateLoginExpired) << entry.path;
    }
}

TEST_F(SquareWalk, ThePlayerViewPlaysAVideoOfTheWorld) {
    kit::media::AudioBus::shared().setSink(std::make_shared<kit::media::NullAudioSink>());
    kit::media::Player::setStrictMode(true, 30);
    auto view = VideoPlayView::loadFromXib();
    ASSERT_TRUE(view);
    auto holder = std::make_shared<kit::ViewController>();
    UiDriver ui(holder);
    view->setFrame({0, 0, 375, 500});
    holder->view()->setBackgroundColor(kit::Color::white());
    holder->view()->addSubview(view);
    view->showLoading();

    auto player = kit::media::Player::playerWithURL(server_->address() + "/media/clip-03.mp4");
    view->setPlayer(player);
    for (int i = 0; i < 600 && player->status() == kit::media::PlayerStatus::Unknown; ++i) ui.advance(1 / 60.0);
    ASSERT_EQ(player->status(), kit::media::PlayerStatus::ReadyToPlay) << player->error();
    view->customVideoSlider(player->currentItem()->duration());
    view->hiddenLoading();
    view->isReadyPlay = true;
    view->playVideo();
    player->play();
    ui.advance(1.0);
    ASSERT_TRUE(player->currentPicture());
    view->updateVideoSlider(player->currentTime().seconds());
    view->playTimeCountUl->setText("播放 1024");
    view->shareTimeCountUl->setText("分享 12");
    view->giftCount->setText("36");
    view->locationUl->setText("上海市");
    view->setNeedsLayout();  // as the video page does when it fills the counts
    view->progressView->setProgress(view->availableDuration() / player->currentItem()->duration().seconds());
    ui.settle();
    EXPECT_GT(view->availableDuration(), 0);
    snapshot("7-player-view.png");
    player->pause();
}

// The older home's grids and the following feed, drawn with the stand-in's data: the hot
// grid, the nearby grid after its fix, the following feed of a user who follows nobody
// (recommended users with the follow bar), and the recommended-user strip.
TEST_F(SquareWalk, TheGridsAndTheRecommendedUsersDrawnWithTheWorld) {
    signIn();
    const std::string me = QvCurrentUserInfo::sharedInstance().quvelaUserId.value_or("");
    server_->world().db().acquire()->prepare("DELETE FROM follows WHERE from_id = ?").with(me).run();
    // A picture from the server, not the placeholder.
    auto loaded = [](const kit::ImageViewPtr& iv) { return iv && iv->image().bitmap() && iv->image().name().empty(); };
    // The older home showed its grids under a header of its own: no bar here.
    auto bare = [](const kit::ViewControllerPtr& screen) {
        auto nav = kit::NavigationController::make(screen);
        nav->setNavigationBarHidden(true);
        return nav;
    };

    {
        auto grid = std::make_shared<HotListCollectionViewController>();
        grid->init();
        UiDriver ui(bare(grid));
        ASSERT_TRUE(until([&] {
            if (grid->videoArray.size() != 20) return false;
            for (auto& c : grid->collectionView->visibleCells())
                if (!loaded(std::dynamic_pointer_cast<HotCollectionViewCell>(c)->girlIv.lock())) return false;
            return grid->adCv && loaded(grid->adCv->loop->currentImageView());
        }, ui));
        snapshot("8-hot-grid.png");
    }
    {
        auto grid = std::make_shared<NearbyListCollectionViewController>();
        grid->init();
        kit::sdk::locationScript().fixDelay = 1;
        UiDriver ui(bare(grid));
        ASSERT_TRUE(until([&] { return !grid->list.flight.isLoading(); }, ui));
        ui.advance(1.5);  // the fix in Shanghai, then the list near it
        ASSERT_TRUE(until([&] {
            if (grid->list.flight.isLoading() || grid->videoArray.empty()) return false;
            for (auto& c : grid->collectionView->visibleCells())
                if (!loaded(std::dynamic_pointer_cast<NearbyCollectionViewCell>(c)->girlIv.lock())) return false;
            return true;
        }, ui));
        for (auto& v : grid->videoArray) EXPECT_LE(std::stod(v->distance.value_or("0")), 60000);
        ui.advance(0.5);  // the header slides away
        snapshot("9-nearby-grid.png");
    }
    {
        auto feed = std::make_shared<New_AttentionViewController>();
        feed->init();
        UiDriver ui(kit::NavigationController::make(feed));
        ASSERT_TRUE(until([&] {
            if (!feed->reFocusArray || feed->reFocusArray->empty() || feed->loadingUsers()) return false;
            for (auto& c : feed->showVideoCollection->visibleCells())
                if (!loaded(std::dynamic_pointer_cast<ReFocusCollectionViewCell>(c)->logoIv)) return false;
            return true;
        }, ui));
        ASSERT_TRUE(ui.tap(feed->showVideoCollection->cellForItemAtIndexPath({0, 1})));  // one taken out
        snapshot("10-following-recommended.png");
        ASSERT_TRUE(ui.tap(feed->followerView->subviews().at(0)));
        ASSERT_TRUE(until([&] { return !feed->videoArray.empty() && feed->currentPage == 1; }, ui));
        EXPECT_GT(server_->world().db().acquire()->scalar("SELECT COUNT(*) FROM follows WHERE from_id = ?", me), 0);
    }
    {
        auto holder = std::make_shared<kit::ViewController>();
        UiDriver ui(holder);
        auto strip = MoreFollowerView::loadFromXib();
        holder->view()->addSubview(strip);
        nlohmann::json users = nlohmann::json::array();
        auto c = server_->world().db().acquire();
        auto s = c->prepare("SELECT id, nickname, intro FROM users WHERE is_system = 0 AND id <> ? ORDER BY id LIMIT 3");
        s.with(me);
        while (s.step())
            users.push_back({{"avatar_url", server_->address() + "/pictures/avatar/" + s.text(0) + ".png"},
                             {"nickname", s.text(1)},
                             {"intro", s.text(2)}});
        strip->setFollowerDate(users);
        ASSERT_TRUE(until([&] {
            for (int i = 0; i < 3; ++i)
                if (!loaded(std::dynamic_pointer_cast<kit::ImageView>(strip->viewWithTag(1001 + 4 * i)))) return false;
            return true;
        }, ui));
        snapshot("11-recommended-strip.png");
    }
}

}  // namespace
}  // namespace feedstest
