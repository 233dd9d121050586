// The road of the video page against the stand-in server in this process. Signed in,
// from the home: a video of the square opens, its first-run tutorial is tapped away, the
// clip plays with its comments, a comment is written, two taps like the video, the gift
// panel sends a gift that flies and takes its price off the coins, the author is
// followed, the video shared by copying its link (one share more on the page and at the
// server) and reported, each toast clear of the controls at the foot of the page or the
// gift panel. Signed out: two taps open the sign-in popup, the demo account signs in
// with its password there, and the page stays with its player and its comments. Back from the author's page, where the author was
// followed, the page shows it, and the returns count no play. Each step is drawn into
// <build>/snapshots/video.

#include <gtest/gtest.h>

#include "core/user/QvCurrentUserInfo.h"
#include "feeds/New_SquareViewController.h"
#include "shell/widgets/ShoeVideoCollectionViewCell.h"
#include "feeds/CommentHeader.h"
#include "feeds/VideoDetailViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/Player.h"
#include "platform/media/audio/AudioBus.h"
#include "platform/media/audio/AudioSink.h"
#include "platform/sdk/SocialShare.h"
#include "platform/ui/NavigationController.h"
#include "app/New_HomeViewController.h"
#include "shell/base/RootSwitch.h"
#include "accounts/AccountLoginView.h"
#include "accounts/MyInfoDetailedViewController.h"
#include "accounts/LoginViewController.h"
#include "accounts/LoginWay_ViewController.h"
#include "tests/feeds/StandinWalk.h"
#include "tests/support/ScreenPlaces.h"
#include "wallet/GiftListView.h"

namespace feedstest {
namespace {

class VideoWalk : public StandinWalk {
protected:
    std::string snapshotFolder() const override { return "video"; }
    void SetUp() override {
        StandinWalk::SetUp();
        kit::media::AudioBus::shared().setSink(std::make_shared<kit::media::NullAudioSink>());
        kit::media::Player::setStrictMode(true, 30);
    }

    // The page is loaded: details, the first comments and a playing clip.
    bool loaded(const std::shared_ptr<VideoDetailViewController>& page, UiDriver& ui) {
        return playing(ui, [&] {
            return page->videoBean && !page->commentsArray.empty() && page->player &&
                   page->player->status() == kit::media::PlayerStatus::ReadyToPlay &&
                   page->player->currentPicture() != nullptr;
        });
    }
    // Until `done`, with the answers of the server (real time) and the player (on the
    // clock, which moves in steps of a frame while no call is under way: no timer of the
    // page passes a deadline the server's answer would beat, however slow the machine).
    bool playing(UiDriver& ui, const std::function<bool()>& done) {
        const bool ok = kit::test::runMainUntil([&] {
            if (done()) return true;
            kit::RunLoop::main().advanceUntilBusy(1 / 30.0);
            ui.runUntilIdle();
            return done();
        }, 60);
        ui.settle();
        return ok;
    }
    // The home's square once it shows a few videos.
    std::shared_ptr<New_SquareViewController> loadedSquare(New_HomeViewController& home, UiDriver& ui) {
        auto square = std::dynamic_pointer_cast<New_SquareViewController>(home.currentVc->topViewController());
        if (!square || !until([&] { return square->videoArray.size() >= 2; }, ui)) return nullptr;
        ui.advance(0.5);
        return square;
    }
    // The first video of the square that is someone else's.
    static size_t othersVideo(const New_SquareViewController& square) {
        const std::string me = QvCurrentUserInfo::sharedInstance().quvelaUserId.value_or("");
        size_t pick = 0;
        while (pick < square.videoArray.size() && square.videoArray[pick]->user_id.value_or("") == me) ++pick;
        return pick;
    }
    // Taps the first-run tutorial away (four steps).
    void skipTutorial(const std::shared_ptr<VideoDetailViewController>& page, UiDriver& ui) {
        for (int i = 0; i < 4 && !page->guideBg->isHidden(); ++i) ASSERT_TRUE(ui.tap(page->guideBg));
        EXPECT_TRUE(page->guideBg->isHidden());
    }
};

TEST_F(VideoWalk, ASignedInUserWatchesCommentsLikesGivesFollowsAndShares) {
    signIn();
    auto home = std::dynamic_pointer_cast<New_HomeViewController>(RootSwitch::makeHome());
    ASSERT_TRUE(home);
    UiDriver ui(home);
    auto square = loadedSquare(*home, ui);
    ASSERT_TRUE(square);
    // A video of someone else (the demo account cannot give itself a gift).
    const std::string me = QvCurrentUserInfo::sharedInstance().quvelaUserId.value_or("");
    const size_t pick = othersVideo(*square);
    ASSERT_LT(pick, 6u);
    ASSERT_TRUE(ui.tap(square->showVideoCollection->cellForItemAtIndexPath({1, int(pick)})));
    auto page = std::dynamic_pointer_cast<VideoDetailViewController>(home->currentVc->topViewController());
    ASSERT_TRUE(page);

    // 1. The tutorial over the page on its first opening, then the page playing.
    ASSERT_TRUE(loaded(page, ui));
    EXPECT_FALSE(page->guideBg->isHidden());
    snapshot("1-tutorial.png");
    skipTutorial(page, ui);
    ui.advance(1.5);
    EXPECT_TRUE(page->videoPlayView->isPlayed);
    EXPECT_GT(page->player->rate(), 0);
    EXPECT_EQ(page->headView->nameLabel->text(), page->videoBean->nickname.value_or("?"));
    snapshot("2-playing.png");

    // 2. A comment: it comes first in the list with the user's name.
    const std::vector<kit::ViewPtr> bar{page->shareBt, page->contentTf, page->giftBt, page->sendBt};
    ASSERT_TRUE(ui.typeInto(page->contentTf, "这个视频真好看"));
    ASSERT_TRUE(ui.tap(page->sendBt));
    ASSERT_TRUE(until([&] { return page->commentsArray.front()->comment_content == "这个视频真好看"; }, ui));
    EXPECT_FALSE(page->commentsArray.front()->comment_id.value_or("").empty());
    EXPECT_EQ(page->contentTf->text(), "");
    EXPECT_EQ(page->headView->commentCountLabel->text(), "(" + std::to_string(std::stoi(*page->videoBean->video_reply_num) + 1) + "条评论)");
    ui.advance(3.5);  // the toasts go
    // The new comment is in view, under the player.
    auto newest = std::dynamic_pointer_cast<CommentTableViewCell>(page->videoTableView->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(newest);
    EXPECT_TRUE(ui.automation().isUncovered(newest));
    snapshot("3-commented.png");
    // A toast of the page now (a send with nothing typed) leaves the new comment, right
    // over the bar, in sight.
    ASSERT_TRUE(ui.tap(page->sendBt));
    ASSERT_TRUE(until([&] { return !ui.toasts().empty(); }, ui));
    EXPECT_EQ(ui.toasts().back(), "亲,请输入评论内容");
    EXPECT_TRUE(kit::test::toastClearOf("亲,请输入评论内容", {newest->nameLabel, newest->messageLabel, newest->timeLabel}));
    EXPECT_TRUE(kit::test::toastClearOf("亲,请输入评论内容", bar));
    snapshot("3-commented-toast.png");
    ui.advance(3.5);

    // 3. Two taps on the clip like it: the heart flies.
    ASSERT_EQ(page->likeState.value_or(""), "0");
    ui.tapAt({187, 200});
    ui.advance(0.1);
    ui.tapAt({187, 200});
    ASSERT_TRUE(until([&] { return page->likeState.value_or("") == "1"; }, ui));
    ui.advance(0.8);
    ASSERT_TRUE(page->currentImageView && page->currentImageView->superview());
    snapshot("4-liked.png");
    ui.advance(3);

    // 4. The gift panel: its catalogue, then a gift that flies and costs its price.
    ASSERT_TRUE(ui.tap(page->giftBt));
    auto panel = std::dynamic_pointer_cast<GiftListView>(page->giftListView);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(until([&] { return panel->giftArray.size() > 1 && panel->giftSc->subviews().size() > 1; }, ui));
    ASSERT_TRUE(until(
        [&] {
            for (const auto& v : panel->giftSc->subviews())
                if (auto cell = std::dynamic_pointer_cast<GiftGridItemView>(v);
                    cell && cell->giftIconIv->image().name() == "default_gift")
                    return false;
            return true;
        },
        ui));
    ui.advance(1);
    snapshot("5-gift-panel.png");
    // The free heart once more: its toast leaves the coins, the avatar and 充值 in sight.
    std::shared_ptr<GiftGridItemView> heart;
    for (const auto& v : panel->giftSc->subviews())
        if (auto cell = std::dynamic_pointer_cast<GiftGridItemView>(v); cell && cell->gift->gid.value_or("") == "0")
            heart = cell;
    ASSERT_TRUE(ui.tap(heart));
    ASSERT_TRUE(until([&] { return !ui.toasts().empty(); }, ui));
    EXPECT_TRUE(kit::test::toastClearOf("亲,红心送多了会花心哦~", {panel->logoBt, panel->coinsCountLabel,
                                                                   panel->rechargeBt, panel->giftSc, panel->pageControl}));
    snapshot("5-gift-panel-heart-again.png");
    ui.advance(3.1);
    const std::string coinsBefore = panel->coinsCountLabel->text();
    std::shared_ptr<GiftGridItemView> paid;
    for (const auto& v : panel->giftSc->subviews()) {
        auto cell = std::dynamic_pointer_cast<GiftGridItemView>(v);
        if (cell && cell->gift->gid.value_or("0") != "0") {
            paid = cell;
            break;
        }
    }
    ASSERT_TRUE(paid);
    const int price = std::stoi(paid->gift->value.value_or("0"));
    ASSERT_TRUE(ui.tap(paid));
    ASSERT_TRUE(until([&] { return panel->coinsCountLabel->text() != coinsBefore; }, ui));
    EXPECT_EQ(panel->coinsCountLabel->text(), std::to_string(std::stoi(coinsBefore) - price));
    EXPECT_EQ(QvCurrentUserInfo::sharedInstance().quvelaCoins, panel->coinsCountLabel->text());
    ASSERT_TRUE(until([&] { return !ui.toasts().empty(); }, ui));
    EXPECT_EQ(ui.toasts().back(), "赠送成功");
    EXPECT_TRUE(kit::test::toastClearOf("赠送成功", {panel->logoBt, panel->coinsCountLabel, panel->rechargeBt,
                                                    panel->giftSc, panel->pageControl}));
    ui.advance(0.8);
    snapshot("6-gift-sent.png");
    panel->closeFilterView();
    ui.advance(3.5);
    ASSERT_TRUE(page->guardsArray);
    EXPECT_TRUE(std::any_of(page->guardsArray->begin(), page->guardsArray->end(),
                            [&](const auto& g) { return g->uid == me; }));

    // 5. Following the author: the list is pulled back down to its header (the new
    // comment had brought the rows up).
    ui.drag({187, 540}, {187, 660}, 8);
    ui.advance(1);
    EXPECT_TRUE(ui.automation().isUncovered(page->headView->focusBt));
    if (page->headView->focusBt->isEnabled()) {
        ASSERT_TRUE(ui.tap(page->headView->focusBt));
        ASSERT_TRUE(until([&] { return page->headView->focusBt->currentTitle() == "已关注"; }, ui));
    }
    EXPECT_FALSE(page->headView->focusBt->isEnabled());

    // 6. Sharing by copying the link: the share counts one more, at the server as on the page,
    // and the toast leaves the bar at the page's foot in sight.
    const int64_t shares = page->videoBean->share_count.value_or(-1);
    ASSERT_GE(shares, 0);
    EXPECT_EQ(page->videoPlayView->shareTimeCountUl->text(), std::to_string(shares));
    ASSERT_TRUE(ui.tap(page->shareBt));
    ASSERT_TRUE(page->shareVc && page->popupViewController() == page->shareVc);
    snapshot("7-share.png");
    ASSERT_TRUE(ui.tap(page->shareVc->mCopyBt.lock()));
    ASSERT_TRUE(until([&] { return !ui.toasts().empty(); }, ui));
    EXPECT_EQ(ui.toasts().back(), "操作成功");
    EXPECT_NE(kit::sdk::SocialShare::copiedText().find("/video/" + page->videoId + "?type=third_share_copy"),
              std::string::npos);
    EXPECT_EQ(page->videoPlayView->shareTimeCountUl->text(), std::to_string(shares + 1));
    EXPECT_TRUE(kit::test::toastClearOf("操作成功", bar));
    EXPECT_TRUE(kit::test::toastClearOf("操作成功", {page->videoTableView})) << "the comments stay in sight";
    snapshot("8-shared.png");
    EXPECT_TRUE(until(
        [&] {
            return server_->world().db().acquire()->scalar("SELECT share_count FROM videos WHERE id = ?",
                                                           page->videoId) == shares + 1;
        },
        ui))
        << "the server counts the share too";
    ui.advance(3.5);
    snapshot("8-after.png");

    // 7. Reporting the video from the player's more button.
    ASSERT_TRUE(ui.tap(page->videoPlayView->moreBt));
    ASSERT_TRUE(ui.answerSheet("广告欺诈"));
    ASSERT_TRUE(until([&] { return !ui.toasts().empty(); }, ui));
    EXPECT_EQ(ui.toasts().back(), "举报成功");
    EXPECT_TRUE(kit::test::toastClearOf("举报成功", bar));
    snapshot("9-reported.png");

    for (const auto& entry : server_->journal()) {
        EXPECT_NE(entry.state, standin::kStateBadSignature) << entry.path;
        EXPECT_NE(entry.state, standin::kStateLoginExpired) << entry.path;
    }
}

TEST_F(VideoWalk, AnAnonymousViewerSignsInFromThePopupAndKeepsThePage) {
    // The signed-out landing and its preview of hot videos.
    auto root = RootSwitch::makeLoginWay();
    UiDriver ui(root);
    auto landing = std::dynamic_pointer_cast<LoginWay_ViewController>(ui.visibleController());
    ASSERT_TRUE(landing);
    ASSERT_TRUE(until([&] { return !landing->videoArray.empty(); }, ui));
    landing->showVideoCollection->userSelectItem(kit::IndexPath(0, 0));
    ui.settle();
    auto page = std::dynamic_pointer_cast<VideoDetailViewController>(ui.visibleController());
    ASSERT_TRUE(page);
    ASSERT_TRUE(loaded(page, ui));
    skipTutorial(page, ui);
    auto player = page->player;
    const size_t comments = page->commentsArray.size();

    // Two taps while signed out: the sign-in popup.
    ui.tapAt({187, 200});
    ui.advance(0.1);
    ui.tapAt({187, 200});
    ui.settle();
    ASSERT_TRUE(page->loginVc && page->popupViewController() == page->loginVc);
    snapshot("9-sign-in-popup.png");

    // The password panel of the popup signs the demo account in; the popup closes.
    ASSERT_TRUE(ui.tapText("账号登录"));
    auto popup = std::dynamic_pointer_cast<LoginViewController>(page->loginVc);
    ASSERT_TRUE(popup);
    auto panel = popup->accountLoginView;
    ASSERT_TRUE(panel);
    const std::string account = server_->world().demoAccount();
    panel->phoneUtf->setText(account.substr(0, account.find(' ')));
    panel->passwordUtf->setText(account.substr(account.rfind(' ') + 1));
    ASSERT_TRUE(ui.tap(panel->loginBt));
    ASSERT_TRUE(until([&] { return QvCurrentUserInfo::sharedInstance().isLogined() && !page->popupViewController(); }, ui));
    ASSERT_TRUE(until([&] { return !page->isLoginRefresh; }, ui));
    EXPECT_EQ(page->player, player) << "the player is kept";
    EXPECT_EQ(page->commentsArray.size(), comments);
    ui.advance(3.5);
    snapshot("10-signed-in.png");

    // Now a like goes out.
    ui.tapAt({187, 200});
    ui.advance(0.1);
    ui.tapAt({187, 200});
    ASSERT_TRUE(until([&] { return page->likeState.value_or("") == "1"; }, ui));
}

// One opening of a video page counts one play on the server, and the page shows the count
// with it; three trips to the author's page and back count none, and the follow made
// there shows on the page.
TEST_F(VideoWalk, ReturnsFromTheAuthorsPageCountNoPlay) {
    signIn();
    const std::string me = QvCurrentUserInfo::sharedInstance().quvelaUserId.value_or("");
    server_->world().db().acquire()->prepare("DELETE FROM follows WHERE from_id = ?").with(me).run();
    auto home = std::dynamic_pointer_cast<New_HomeViewController>(RootSwitch::makeHome());
    ASSERT_TRUE(home);
    UiDriver ui(home);
    auto square = loadedSquare(*home, ui);
    ASSERT_TRUE(square);
    const size_t pick = othersVideo(*square);
    ASSERT_LT(pick, 6u);
    const std::string videoId = square->videoArray[pick]->blog_id.value_or("");
    auto plays = [&] {
        return server_->world().db().acquire()->scalar("SELECT play_num FROM videos WHERE id = ?", videoId);
    };
    auto asked = [&](const std::string& path) {
        const auto journal = server_->journal();
        return size_t(std::count_if(journal.begin(), journal.end(), [&](const auto& e) { return e.path == path; }));
    };
    const int64_t before = plays();
    ASSERT_TRUE(ui.tap(square->showVideoCollection->cellForItemAtIndexPath({1, int(pick)})));
    auto page = std::dynamic_pointer_cast<VideoDetailViewController>(home->currentVc->topViewController());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->videoId, videoId);
    ASSERT_TRUE(loaded(page, ui));
    skipTutorial(page, ui);
    EXPECT_EQ(plays(), before + 1) << "the opening counts one play";
    EXPECT_EQ(page->videoPlayView->playTimeCountUl->text(), std::to_string(plays()))
        << "the page shows the count with the play its opening counted";
    EXPECT_EQ(page->headView->focusBt->currentTitle(), "关注");
    const size_t details = asked("/user_video_list");

    for (int trip = 0; trip < 3; ++trip) {
        ASSERT_TRUE(ui.tap(page->headView->logoBt));
        auto author = std::dynamic_pointer_cast<MyInfoDetailedViewController>(home->currentVc->topViewController());
        ASSERT_TRUE(author) << trip;
        // The author's page knows the relation once its own profile answer came.
        ASSERT_TRUE(until([&] { return author->attentionButton->isEnabled(); }, ui)) << trip;
        const size_t relations = asked("/get_profile");
        if (trip == 0) {
            ASSERT_TRUE(ui.tap(author->attentionButton));
            ASSERT_TRUE(until([&] { return author->attentionButton->currentTitle() == "已关注"; }, ui));
        }
        ui.advance(1);
        author->navigationController()->popViewControllerAnimated(true);
        ASSERT_TRUE(until([&] { return asked("/get_profile") > relations && !page->relationReply; }, ui)) << trip;
        ASSERT_EQ(home->currentVc->topViewController(), page);
        EXPECT_EQ(page->headView->focusBt->currentTitle(), "已关注") << trip;
    }
    ui.advance(3.5);
    snapshot("11-back-from-the-author.png");
    EXPECT_EQ(plays(), before + 1) << "three returns count no play";
    EXPECT_EQ(asked("/user_video_list"), details);
}

}  // namespace
}  // namespace feedstest
