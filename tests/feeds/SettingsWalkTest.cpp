// The road through the settings, the feedback form, the side menu, the moderation screen
// (judging videos of the stand-in's queue while one plays) and sign-out, against the
// stand-in server in this process. Each step is drawn into <build>/snapshots/settings.

#include <gtest/gtest.h>

#include <filesystem>

#include "accounts/LoginWay_ViewController.h"
#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/requests/LoginReq.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "feeds/ReviewPlayVideoView.h"
#include "feeds/ReviewVideoViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Player.h"
#include "platform/media/audio/AudioBus.h"
#include "platform/media/audio/AudioSink.h"
#include "platform/render/Renderer.h"
#include "platform/ui/NavigationController.h"
#include "app/FeedbackViewController.h"
#include "app/HomeViewController.h"
#include "app/New_HomeViewController.h"
#include "app/New_SettingViewController.h"
#include "shell/base/RootSwitch.h"
#include "social/QvMessageService.h"
#include "social/QvVideoMessageService.h"
#include "tests/feeds/StandinWalk.h"
#include "tests/support/Await.h"
#include "tests/support/UiDriver.h"
#include "tools/standin-server/Server.h"
#include "tools/standin-server/World.h"

namespace feedstest {
namespace {

namespace fs = std::filesystem;
using kit::test::UiDriver;

class SettingsWalk : public StandinWalk {
protected:
    std::string snapshotFolder() const override { return "settings"; }
    void SetUp() override {
        StandinWalk::SetUp();
        QvConfigService::updateValues([](QvConfigService::Values& v) {
            v.review_new_video = true;
            v.showRank = true;
            v.website = "https://quvela.example";
        });
        kit::media::AudioBus::shared().setSink(std::make_shared<kit::media::NullAudioSink>());
    }
    void TearDown() override {
        StandinWalk::TearDown();
    }
    int64_t worldCount(const std::string& sql, const std::string& bound) {
        return server_->world().db().acquire()->scalar(sql, bound);
    }
};

TEST_F(SettingsWalk, SettingsFeedbackMenuModerationAndSignOut) {
    signIn();
    const std::string me = QvCurrentUserInfo::getQvUserId().value_or("");
    auto home = std::dynamic_pointer_cast<New_HomeViewController>(RootSwitch::makeHome());
    ASSERT_TRUE(home);
    UiDriver ui(home);

    // 1. The settings page, pushed on the mine tab as its "设置" row does.
    ASSERT_TRUE(ui.tapTag(104));
    auto settings = std::make_shared<New_SettingViewController>();
    settings->init();
    home->currentVc->pushViewController(settings, false);
    ui.settle();
    ui.advance(0.4);  // the tab bar slides away
    snapshot("1-settings.png");
    ASSERT_TRUE(ui.tapText("通用设置"));
    snapshot("2-general-settings.png");
    home->currentVc->popViewControllerAnimated(false);
    ui.settle();
    ASSERT_TRUE(ui.tapText("视频设置"));
    snapshot("3-video-settings.png");
    home->currentVc->popViewControllerAnimated(false);
    ui.settle();

    // 2. Feedback reaches the stand-in.
    ASSERT_TRUE(ui.tapText("用户反馈"));
    auto form = std::dynamic_pointer_cast<FeedbackViewController>(home->currentVc->topViewController());
    ASSERT_TRUE(form);
    snapshot("4-feedback-invited.png");  // the inviting text reads on the white field
    ASSERT_TRUE(ui.typeInto(form->textView, "审核页的按钮可以再大一点"));
    ASSERT_TRUE(ui.typeInto(form->textField, "13800001234"));
    snapshot("4-feedback.png");
    ASSERT_TRUE(ui.tapText("发送"));
    ASSERT_TRUE(until([&] { return home->currentVc->topViewController() == settings; }, ui));
    EXPECT_EQ(worldCount("SELECT COUNT(*) FROM feedback WHERE user_id = ? AND contact = '13800001234'", me), 1);
    home->currentVc->popToRootViewControllerAnimated(false);
    ui.settle();

    // 3. The side menu (no live road opens it) and its moderation entry.
    home->initLeftMenuView();
    New_HomeViewController::showSidebar();
    ui.advance(0.4);
    snapshot("5-side-menu.png");
    ASSERT_TRUE(ui.tapText("审核视频"));
    auto nav = std::dynamic_pointer_cast<kit::NavigationController>(home->presentedViewController());
    ASSERT_TRUE(nav);
    auto review = std::dynamic_pointer_cast<ReviewVideoViewController>(nav->topViewController());
    ASSERT_TRUE(review);
    ui.advance(0.6);
    ASSERT_TRUE(until([&] { return review->swipeView.lock()->activeViews().size() == 3; }, ui));
    auto coverShown = [&] {
        auto card = std::dynamic_pointer_cast<ReviewVideoView>(review->swipeView.lock()->topView());
        return card && card->logoIv->image().bitmap() && card->logoIv->image().name() != "default_reviewvideo";
    };
    EXPECT_TRUE(until(coverShown, ui));
    snapshot("6-moderation.png");

    // 4. The top card plays in place.
    kit::media::Player::setStrictMode(true, 30);
    auto top = std::dynamic_pointer_cast<ReviewVideoView>(review->swipeView.lock()->topView());
    ASSERT_TRUE(top && top->video);
    const std::string first = *top->video->id;
    ASSERT_TRUE(ui.tap(top->playBt));
    auto player = review->reviewPlayVideoView;
    ASSERT_TRUE(player && !player->isHidden());
    for (int i = 0; i < 600 && !player->isPlaying(); ++i) ui.advance(0.05);
    EXPECT_TRUE(player->isPlaying());
    ui.advance(1.2);
    snapshot("7-moderation-playing.png");

    // 5. Thrown right (a swipe over the player): the video is approved on the server.
    review->handleSwipeFrom(*player->gestureRecognizers().front());
    ui.advance(0.5);
    EXPECT_TRUE(player->isHidden());
    ASSERT_TRUE(until([&] { return worldCount("SELECT COUNT(*) FROM reviews WHERE video_id = ? AND op = '1'", first) == 1; }, ui));
    EXPECT_EQ(worldCount("SELECT in_review FROM videos WHERE id = ?", first), 0);
    kit::media::Player::setStrictMode(false);
    review->clickBackBt(nullptr);
    ui.settle();

    // 6. The older home with its grids and badge.
    auto older = std::make_shared<HomeViewController>();
    older->init();
    home->presentViewController(kit::NavigationController::make(older), false);
    ui.settle();
    // Its grids and badge come back from the server, then their pictures.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(kit::test::runMainUntilQuiescent());
        ui.settle();
    }
    snapshot("8-older-home.png");
    home->dismissViewControllerAnimated(false);
    ui.settle();

    // 7. Sign-out from the settings: the signed-out landing screen.
    home->closeMenu();
    ui.advance(0.4);
    settings = std::make_shared<New_SettingViewController>();
    settings->init();
    home->currentVc->pushViewController(settings, false);
    ui.settle();
    ASSERT_TRUE(ui.tapText("退出登录"));
    ui.settle();
    auto root = std::dynamic_pointer_cast<kit::NavigationController>(ui.window()->rootViewController());
    ASSERT_TRUE(root);
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginWay_ViewController>(root->viewControllers().front()));
    EXPECT_FALSE(QvCurrentUserInfo::sharedInstance().isLogined());
    ui.advance(1.0);
    snapshot("9-signed-out.png");
}

}  // namespace
}  // namespace feedstest
