// The player view: the play button's state by its tag, the bar buttons, one tap toggling
// the bottom bar and two taps making a double tap, the upward swipe, seeking when the
// slider is let go (and at once at 0), and the buffered end for the buffer bar.

#include <gtest/gtest.h>

#include "feeds/VideoPlayView.h"
#include "platform/media/MediaAccess.h"
#include "platform/media/audio/AudioBus.h"
#include "platform/media/audio/AudioSink.h"
#include "platform/ui/ViewController.h"
#include "tests/support/UiDriver.h"

namespace {

using kit::media::MediaTime;
using kit::media::Player;
using kit::test::UiDriver;

class Owner : public VideoPlayViewDelegate {
public:
    std::vector<std::string> calls;
    void play() override { calls.push_back("play"); }
    void pause() override { calls.push_back("pause"); }
    void clickOperateBt(int32_t index) override { calls.push_back("operate " + std::to_string(index)); }
    void doubleClickVideoEvent() override { calls.push_back("double"); }
    void changeSlideStatus(bool sliding) override { calls.push_back(sliding ? "sliding" : "slid"); }
    void swipeToTop() override { calls.push_back("swipe"); }
};

class PlayView : public kit::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        kit::media::MediaAccess::allowFolder(QV_TEST_MEDIA_DIR);
        kit::media::AudioBus::shared().setSink(std::make_shared<kit::media::NullAudioSink>());
        Player::setStrictMode(true, 60);
        view = VideoPlayView::loadFromXib();
        ASSERT_TRUE(view);
        view->delegate = owner;
        view->setFrame({0, 0, 375, 500});
        screen->view()->addSubview(view);
        ui = std::make_unique<UiDriver>(screen);
    }
    void TearDown() override {
        ui.reset();
        UiTest::TearDown();
    }
    // A player of a generated clip (3 s), ready.
    std::shared_ptr<Player> readyPlayer() {
        auto player = Player::playerWithURL(std::string(QV_TEST_MEDIA_DIR) + "/frames.mov");
        for (int i = 0; i < 600 && player->status() == kit::media::PlayerStatus::Unknown; ++i) ui->advance(1 / 60.0);
        EXPECT_EQ(player->status(), kit::media::PlayerStatus::ReadyToPlay);
        return player;
    }
    kit::Point videoArea() const { return {187, 250}; }

    std::shared_ptr<kit::ViewController> screen = std::make_shared<kit::ViewController>();
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    std::shared_ptr<VideoPlayView> view;
    std::unique_ptr<UiDriver> ui;
};

TEST_F(PlayView, ThePlayButtonsTagIsTheStateATapChanges) {
    EXPECT_FALSE(view->isPlayed);
    EXPECT_EQ(view->playBt->tag(), VideoPlayView::kPlayTag);
    ASSERT_TRUE(ui->tap(view->playBt));
    EXPECT_TRUE(view->isPlayed);
    EXPECT_EQ(view->playBt->tag(), VideoPlayView::kPauseTag);
    EXPECT_EQ(view->playBt->imageForState(kit::ControlState::Normal).name(), "video_pause");
    view->playVideo();  // already playing: nothing
    ASSERT_TRUE(ui->tap(view->playBt));
    EXPECT_EQ(view->playBt->tag(), VideoPlayView::kPlayTag);
    EXPECT_EQ(view->playBt->imageForState(kit::ControlState::Highlighted).name(), "video_play");
    view->pauseVideo();  // already paused: nothing
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"play", "pause"}));

    owner->calls.clear();
    ASSERT_TRUE(ui->tap(view->bactBt));
    ASSERT_TRUE(ui->tap(view->moreBt));
    ASSERT_TRUE(ui->tap(view->giftBt));
    auto other = kit::Button::make();
    other->setTag(2003);
    view->clickPageOperateBt(other.get());
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"operate 1", "operate 2", "operate 4"}));
}

TEST_F(PlayView, OneTapTogglesTheBottomBarOnceReadyAndTwoTapsAreADoubleTap) {
    ASSERT_FALSE(view->bottomView->isHidden());
    ui->tapAt(videoArea());
    EXPECT_TRUE(view->bottomView->isHidden());
    ui->advance(1);
    ui->tapAt(videoArea());  // not ready: the bar stays hidden
    EXPECT_TRUE(view->bottomView->isHidden());
    EXPECT_TRUE(owner->calls.empty());

    view->isReadyPlay = true;
    ui->advance(1);
    ui->tapAt(videoArea());
    EXPECT_FALSE(view->bottomView->isHidden());
    ui->advance(1);
    // The first tap of a double tap toggles the bar, the second is the double tap.
    ui->tapAt(videoArea());
    ui->tapAt(videoArea());
    EXPECT_TRUE(view->bottomView->isHidden());
    EXPECT_EQ(owner->calls, std::vector<std::string>{"double"});
    // A tap on the bars outside their buttons counts as one on the video.
    ui->advance(1);
    view->bottomView->setHidden(false);
    ui->tapAt({300, 20});
    EXPECT_TRUE(view->bottomView->isHidden());
}

TEST_F(PlayView, AnUpwardSwipeIsReported) {
    ui->drag({187, 400}, {187, 200}, 6);
    ui->advance(1);
    ui->drag({187, 200}, {187, 400}, 6);  // downward: nothing
    EXPECT_EQ(owner->calls, std::vector<std::string>{"swipe"});
}

TEST_F(PlayView, TheSliderSeeksToWholeSecondsWhenLetGoAndRestartsAtZeroAtOnce) {
    auto player = readyPlayer();
    view->setPlayer(player);
    EXPECT_EQ(view->player(), player);
    view->customVideoSlider(player->currentItem()->duration());
    auto slider = view->horSlider.lock();
    ASSERT_TRUE(slider);
    EXPECT_DOUBLE_EQ(slider->maximumValue(), 3.0);

    // Dragged from the thumb to about 2.6 s and let go.
    kit::Rect thumb = slider->convertRectTo(slider->thumbRect(), nullptr);
    kit::Rect track = slider->convertRectTo(slider->bounds(), nullptr);
    ui->drag(thumb.center(), {track.x() + track.width() * 0.87, thumb.center().y}, 8);
    ASSERT_GE(slider->value(), 2.4);
    ASSERT_LT(slider->value(), 3.0);
    for (int i = 0; i < 60 && owner->calls.back() != "play"; ++i) ui->advance(1 / 60.0);
    EXPECT_EQ(player->currentTime(), MediaTime::make(2, 1));
    ASSERT_GE(owner->calls.size(), 3u);
    EXPECT_EQ(owner->calls.front(), "sliding");
    EXPECT_EQ(std::vector<std::string>(owner->calls.end() - 2, owner->calls.end()),
              (std::vector<std::string>{"slid", "play"}));
    EXPECT_TRUE(view->isPlayed);

    // At exactly 0 the video starts over before the finger lifts.
    view->pauseVideo();
    owner->calls.clear();
    slider->setValue(0);
    view->changeProgressValue(slider.get());
    for (int i = 0; i < 60 && owner->calls.back() != "play"; ++i) ui->advance(1 / 60.0);
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"sliding", "play"}));
    EXPECT_EQ(player->currentTime(), MediaTime::zero());

    // Without a player the release moves nothing.
    view->setPlayer(nullptr);
    owner->calls.clear();
    view->videoSlierChangeValueEnd(slider.get());
    EXPECT_TRUE(owner->calls.empty());
}

TEST_F(PlayView, TheBufferedEndIsTheFirstLoadedRangesEnd) {
    EXPECT_EQ(view->availableDuration(), 0);  // no player
    auto player = readyPlayer();
    view->setPlayer(player);
    auto ranges = player->currentItem()->loadedTimeRanges.get();
    ASSERT_FALSE(ranges.empty());
    const double end = double(float(ranges[0].start.seconds()) + float(ranges[0].duration.seconds()));
    EXPECT_EQ(view->availableDuration(), end);
    // The owner's buffer bar: the whole local clip is read.
    view->progressView->setProgress(view->availableDuration() / player->currentItem()->duration().seconds());
    EXPECT_NEAR(view->progressView->progress(), 1.0, 0.01);
}

TEST_F(PlayView, LoadingShowsTheSpinnerUntilHidden) {
    EXPECT_TRUE(view->loadingView->isHidden());
    view->showLoading();
    EXPECT_TRUE(view->loadingView->isAnimating());
    EXPECT_FALSE(view->loadingView->isHidden());
    view->hiddenLoading();
    EXPECT_FALSE(view->loadingView->isAnimating());
    EXPECT_TRUE(view->loadingView->isHidden());
    view->updateVideoSlider(1.5);
    EXPECT_EQ(view->horSlider.lock()->value(), 1);  // at most the maximum, 1 before a duration
}

TEST_F(PlayView, NumbersAreWrittenWithAPattern) {
    EXPECT_EQ(VideoPlayView::decimalwithFormat("0.00", 3.14159), "3.14");
    EXPECT_EQ(VideoPlayView::decimalwithFormat("#,##0", 12345.0), "12,345");
}

}  // namespace
