#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/LargeDecoders.h"
#include "platform/media/MediaLimits.h"
#include "platform/media/Player.h"
#include "platform/media/audio/AudioBus.h"
#include "tests/platform/media/MediaTestSupport.h"

namespace kit::media {
namespace {

using test::clipPath;
using test::frameIndexOf;

class PlayerTest : public test::MediaTest {
protected:
    // A player of the clip, ticked until its item is ready.
    PlayerPtr readyPlayer(const std::string& clip) {
        auto player = Player::playerWithURL(clipPath(clip));
        tick();
        EXPECT_EQ(player->currentItem()->status.get(), PlayerItemStatus::ReadyToPlay) << clip;
        return player;
    }
    static int shownIndex(const Player& player) {
        auto picture = player.currentPicture();
        return picture ? frameIndexOf(*picture) : -1;
    }
};

TEST_F(PlayerTest, BecomesReadyShowingTheFirstFrameThenPlays) {
    auto item = PlayerItem::playerItemWithURL(clipPath("frames.mov"));
    std::vector<PlayerItemStatus> statuses;
    auto token = item->status.observe([&](const PlayerItemStatus& s) { statuses.push_back(s); });
    auto player = Player::playerWithPlayerItem(item);
    EXPECT_EQ(item->status.get(), PlayerItemStatus::Unknown);
    EXPECT_TRUE(item->duration().isIndefinite());
    EXPECT_EQ(player->firstPictureDecodedTime(), 0);
    tick();
    ASSERT_EQ(statuses, std::vector<PlayerItemStatus>{PlayerItemStatus::ReadyToPlay});
    EXPECT_EQ(player->status(), PlayerStatus::ReadyToPlay);
    EXPECT_NEAR(item->duration().seconds(), 3.0, 0.05);
    EXPECT_EQ(item->presentationSize(), Size(320, 240));
    EXPECT_TRUE(item->hasVideo());
    EXPECT_TRUE(item->hasAudio());
    EXPECT_EQ(shownIndex(*player), 0);
    EXPECT_TRUE(player->currentPicture()->isOpaque());  // from a format without alpha
    EXPECT_EQ(player->currentTime(), MediaTime::zero());
    // When the first picture came out of the decoder, kept while later ones are shown.
    const double decoded = player->firstPictureDecodedTime();
    EXPECT_GT(decoded, 0);
    EXPECT_LE(decoded, Clock::monotonic());

    // Paused, the clock stands still.
    tick(30);
    EXPECT_EQ(player->currentTime(), MediaTime::zero());
    EXPECT_EQ(item->audioSource()->framesPlayed(), 0u);

    player->play();
    EXPECT_EQ(player->timeControlStatus.get(), TimeControlStatus::Playing);
    advance(2.0);
    // The silent sink played exactly two seconds of sound, and the picture follows it.
    EXPECT_EQ(item->audioSource()->framesPlayed(), 88200u);
    EXPECT_NEAR(player->currentTime().seconds(), 2.0, 1.0 / 60 + 1e-6);
    EXPECT_NEAR(shownIndex(*player), 60, 1);
    EXPECT_EQ(player->firstPictureDecodedTime(), decoded);
}

TEST_F(PlayerTest, WithoutSoundTheClockIsHostTime) {
    auto player = readyPlayer("frames-noaudio.mov");
    EXPECT_FALSE(player->currentItem()->hasAudio());
    player->play();
    advance(1.0);
    EXPECT_NEAR(player->currentTime().seconds(), 1.0, 1e-6);
    EXPECT_NEAR(shownIndex(*player), 30, 1);
    player->pause();
    double paused = player->currentTime().seconds();
    advance(1.0);
    EXPECT_EQ(player->currentTime().seconds(), paused);
}

// Outside strict mode a tick takes what the decoder has queued by then; a caller that
// waited for the decoder first (a benchmark timing the main thread alone) gets the due
// picture at every tick. Without an item there is nothing to wait for.
TEST_F(PlayerTest, AfterWaitingForTheDecoderEachTickOutsideStrictModeShowsTheDuePicture) {
    EXPECT_FALSE(Player::make()->waitForDecoder(1));
    auto player = readyPlayer("frames-noaudio.mov");
    Player::setStrictMode(false);
    // Half a tick in, so that the ticks fall between the clip's pictures (30 a second).
    bool landed = false;
    player->seekToTime(MediaTime::make(1, 120), MediaTime::zero(), MediaTime::zero(), [&](bool f) { landed = f; });
    for (int i = 0; i < 100 && !landed; ++i) {
        ASSERT_TRUE(player->waitForDecoder(60));
        tick();
    }
    ASSERT_TRUE(landed);
    EXPECT_EQ(shownIndex(*player), 0);
    player->play();
    for (int frame = 1; frame <= 45; ++frame) {
        ASSERT_TRUE(player->waitForDecoder(60));
        tick(2);
        EXPECT_EQ(shownIndex(*player), frame);
    }
}

TEST_F(PlayerTest, PeriodicObserversFollowThePlayPosition) {
    auto player = readyPlayer("frames.mov");
    std::vector<double> seconds, ticks24;
    auto everySecond = player->addPeriodicTimeObserverForInterval(
        MediaTime::make(1, 1), [&](const MediaTime& t) { seconds.push_back(t.seconds()); });
    auto every24th = player->addPeriodicTimeObserverForInterval(
        MediaTime::make(1, 24), [&](const MediaTime& t) { ticks24.push_back(t.seconds()); });
    player->play();
    advance(2.0 + 1.0 / 120);
    // At the start of playback, then at each whole second.
    ASSERT_EQ(seconds.size(), 3u);
    EXPECT_EQ(seconds[0], 0);
    EXPECT_NEAR(seconds[1], 1.0, 1.0 / 60);
    EXPECT_NEAR(seconds[2], 2.0, 1.0 / 60);
    ASSERT_EQ(ticks24.size(), 49u);
    for (size_t k = 1; k < ticks24.size(); ++k) {
        EXPECT_GE(ticks24[k] + 1e-6, k / 24.0);
        EXPECT_LT(ticks24[k], k / 24.0 + 1.0 / 60);
    }
    // Pausing reports the position once; a removed observer hears nothing more.
    player->removeTimeObserver(every24th);
    EXPECT_FALSE(every24th->isValid());
    player->pause();
    EXPECT_EQ(seconds.size(), 4u);
    EXPECT_EQ(ticks24.size(), 49u);
    advance(1.0);
    EXPECT_EQ(seconds.size(), 4u);
}

TEST_F(PlayerTest, SeeksLandOnTheExactFrame) {
    for (const char* clip : {"frames.mov", "frames-bframes.mov"}) {
        auto player = readyPlayer(clip);
        for (int index : {47, 12, 89, 30}) {
            std::vector<bool> done;
            player->seekToTime(MediaTime::make(index, 30), [&](bool finished) { done.push_back(finished); });
            tick();
            ASSERT_EQ(done, std::vector<bool>{true}) << clip << " frame " << index;
            EXPECT_EQ(shownIndex(*player), index) << clip;
            EXPECT_EQ(player->currentTime(), MediaTime::make(index, 30));
        }
        // A seek that another overtakes finishes with false.
        std::vector<bool> first, second;
        player->seekToTime(MediaTime::make(10, 30), [&](bool f) { first.push_back(f); });
        player->seekToTime(MediaTime::make(20, 30), [&](bool f) { second.push_back(f); });
        tick();
        EXPECT_EQ(first, std::vector<bool>{false});
        EXPECT_EQ(second, std::vector<bool>{true});
        EXPECT_EQ(shownIndex(*player), 20);
        // Playing on from there.
        player->play();
        advance(0.5);
        EXPECT_NEAR(shownIndex(*player), 35, 1) << clip;
    }
}

TEST_F(PlayerTest, TheEndIsPostedOnceAndTheItemStaysThere) {
    for (const char* clip : {"frames-noaudio.mov", "frames.mov"}) {
        auto player = readyPlayer(clip);
        auto item = player->currentItem();
        int ends = 0;
        auto token = NotificationCenter::defaultCenter().addObserverForName(
            AVPlayerItemDidPlayToEndTimeNotification, item, [&](const Notification&) { ++ends; });
        player->seekToTime(MediaTime::make(5, 2));
        player->play();
        advance(1.0);
        EXPECT_EQ(ends, 1) << clip;
        EXPECT_EQ(player->rate(), 0);
        EXPECT_EQ(player->timeControlStatus.get(), TimeControlStatus::Paused);
        EXPECT_EQ(player->currentTime(), item->duration()) << clip;
        EXPECT_EQ(shownIndex(*player), 89);
        advance(1.0);
        EXPECT_EQ(ends, 1);

        // Back to the start, as the video page does at the end.
        bool rewound = false;
        player->seekToTime(MediaTime::zero(), [&](bool f) { rewound = f; });
        tick();
        EXPECT_TRUE(rewound);
        EXPECT_EQ(shownIndex(*player), 0);
        player->play();
        advance(0.5);
        EXPECT_NEAR(shownIndex(*player), 15, 1);
    }
}

TEST_F(PlayerTest, AVideoPausesWhenTheApplicationGoesToTheBackground) {
    auto video = readyPlayer("frames.mov");
    auto song = readyPlayer("song.m4a");
    video->play();
    song->play();
    tick(10);
    NotificationCenter::defaultCenter().post(UIApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(video->rate(), 0);
    EXPECT_EQ(video->timeControlStatus.get(), TimeControlStatus::Paused);
    EXPECT_EQ(song->rate(), 1);  // sound alone plays on
    double at = video->currentTime().seconds();
    tick(30);
    EXPECT_EQ(video->currentTime().seconds(), at);
}

TEST_F(PlayerTest, AThrottledSourceBuffersAndRecovers) {
    auto bytes = files::readFile(clipPath("frames-noaudio.mov"));
    ASSERT_TRUE(bytes);
    // The movie's header and first second at once, then a third of real time's need.
    double need = static_cast<double>(bytes->size()) / 3.0;
    auto source = std::make_shared<test::ThrottledSource>(*bytes, static_cast<int64_t>(bytes->size() / 4), need / 3);
    auto item = PlayerItem::playerItemWithAsset(Asset::assetWithSource(source, "throttled"));
    std::vector<bool> empty, keepUp;
    std::vector<TimeControlStatus> control;
    std::vector<double> loadedEnds;
    auto t1 = item->playbackBufferEmpty.observe([&](const bool& v) { empty.push_back(v); });
    auto t2 = item->playbackLikelyToKeepUp.observe([&](const bool& v) { keepUp.push_back(v); });
    auto t3 = item->loadedTimeRanges.observe([&](const std::vector<TimeRange>& r) {
        if (!r.empty()) loadedEnds.push_back(r.front().end().seconds());
    });
    auto player = Player::playerWithPlayerItem(item);
    auto t4 = player->timeControlStatus.observe([&](const TimeControlStatus& s) { control.push_back(s); });
    int ends = 0;
    auto t5 = NotificationCenter::defaultCenter().addObserverForName(
        AVPlayerItemDidPlayToEndTimeNotification, item, [&](const Notification&) { ++ends; });
    // Ready once the header and the first picture came.
    int ticks = 0;
    for (; ticks < 120 && item->status.get() == PlayerItemStatus::Unknown; ++ticks) tick();
    ASSERT_EQ(item->status.get(), PlayerItemStatus::ReadyToPlay);
    EXPECT_GT(ticks, 1);
    player->play();
    for (int i = 0; i < 60 * 12 && ends == 0; ++i) tick();
    EXPECT_EQ(ends, 1);
    // It ran dry, waited, and went on when enough had come.
    ASSERT_GE(control.size(), 4u);
    EXPECT_EQ(control[0], TimeControlStatus::Playing);
    EXPECT_EQ(control[1], TimeControlStatus::WaitingToPlayAtSpecifiedRate);
    EXPECT_EQ(control[2], TimeControlStatus::Playing);
    EXPECT_EQ(control.back(), TimeControlStatus::Paused);
    ASSERT_GE(empty.size(), 2u);
    EXPECT_TRUE(std::find(empty.begin(), empty.end(), true) != empty.end());
    EXPECT_FALSE(empty.back());
    EXPECT_TRUE(keepUp.back());
    EXPECT_TRUE(std::is_sorted(loadedEnds.begin(), loadedEnds.end()));
    EXPECT_NEAR(loadedEnds.back(), 3.0, 0.05);
    // Playing three seconds took longer than three seconds.
    EXPECT_EQ(shownIndex(*player), 89);
}

TEST_F(PlayerTest, RefusedAndBrokenAddressesFail) {
    for (std::string address : {std::string("concat:") + clipPath("frames.mov") + "|" + clipPath("clip.mp4"),
                                std::string("/etc/passwd"), std::string("relative.mov")}) {
        auto player = Player::playerWithURL(address);
        auto item = player->currentItem();
        bool completed = true;
        player->seekToTime(MediaTime::make(1, 1), [&](bool f) { completed = f; });
        tick();
        EXPECT_EQ(item->status.get(), PlayerItemStatus::Failed) << address;
        EXPECT_EQ(item->error().code, MediaErrorNotAllowed) << address;
        EXPECT_FALSE(completed);
        player->play();
        tick(10);
        EXPECT_EQ(player->currentPicture(), nullptr);
    }
}

TEST_F(PlayerTest, VolumeAndReplacingTheItem) {
    auto player = readyPlayer("clip.mp4");
    auto first = player->currentItem();
    player->setVolume(0.25f);
    EXPECT_FLOAT_EQ(first->audioSource()->volume(), 0.25f);
    player->setMuted(true);
    EXPECT_FLOAT_EQ(first->audioSource()->volume(), 0.0f);
    player->setMuted(false);
    player->play();
    tick(20);
    bool overtaken = true;
    player->seekToTime(MediaTime::make(1, 1), [&](bool f) { overtaken = f; });
    auto second = PlayerItem::playerItemWithURL(clipPath("frames.mov"));
    player->replaceCurrentItemWithPlayerItem(second);
    EXPECT_EQ(first->audioSource(), nullptr);
    tick();
    EXPECT_FALSE(overtaken);
    EXPECT_EQ(second->status.get(), PlayerItemStatus::ReadyToPlay);
    EXPECT_FLOAT_EQ(second->audioSource()->volume(), 0.25f);
    EXPECT_EQ(shownIndex(*player), 0);
    // Still playing at rate 1: the new item starts.
    tick(30);
    EXPECT_NEAR(shownIndex(*player), 15, 1);
}

// A replaced item's decoder closes on its own thread, which a worker joins: the main
// thread does not wait for it (a 4K decoder takes tens of milliseconds to close). What
// waits for it waits for a turn of the large decoders, which it holds until it has closed
// and its thread is joined.
TEST_F(PlayerTest, AReplacedItemsThreadIsJoinedByAWorker) {
    auto player = readyPlayer("uhd.mp4");
    bool closed = false;
    LargeDecoderTurn::wait([&](LargeDecoderTurn) { closed = true; });
    EXPECT_TRUE(closed) << "with no turn held it runs at once";
    closed = false;
    const uint64_t joined = Thread::joinedOnThisThread();
    player->replaceCurrentItemWithPlayerItem(PlayerItem::playerItemWithURL(clipPath("uhd.mp4")));
    player->replaceCurrentItemWithPlayerItem(nullptr);
    EXPECT_EQ(Thread::joinedOnThisThread(), joined) << "the main thread joined a decoder's thread";
    EXPECT_EQ(largeDecoderTurnsHeld(), 2);
    LargeDecoderTurn::wait([&](LargeDecoderTurn) { closed = true; });
    EXPECT_FALSE(closed);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return closed; }, 60));
    for (const auto& name : Thread::runningNames()) EXPECT_NE(name, "kit.player") << "a decoder still runs";
}

// What waits for a turn of the large decoders goes in the order it asked, one at a time:
// a batch of pictures the first starts is waited for by the next (each would open a
// decoder).
TEST_F(PlayerTest, WhatWaitsForAClosingDecoderGoesOneAtATime) {
    auto player = readyPlayer("uhd.mp4");
    player->replaceCurrentItemWithPlayerItem(nullptr);
    std::vector<std::string> order;
    std::vector<int> turnsSeen;
    std::vector<std::shared_ptr<ImageGenerator>> generators;
    int handed = 0;
    for (const std::string name : {"first", "second"})
        LargeDecoderTurn::wait([&, name](LargeDecoderTurn) {
            order.push_back(name);
            turnsSeen.push_back(largeDecoderTurnsHeld());
            auto generator = std::make_shared<ImageGenerator>(Asset::assetWithURL(clipPath("uhd.mp4")));
            generators.push_back(generator);
            generator->generateImagesAsynchronouslyForTimes({MediaTime::zero()},
                                                            [&](const ImageGenerator::Generated&) { ++handed; });
        });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return handed == 2 && largeDecoderTurnsHeld() == 0; }, 60));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(turnsSeen, (std::vector<int>{1, 1})) << "a waiter ran while another's batch was under way";
}

class CountingDelegate : public FrameOutputDelegate {
public:
    void outputMediaDataWillChange(FrameOutput&) override { ++announced; }
    int announced = 0;
};

TEST_F(PlayerTest, AFrameOutputHandsOutEachNewPictureOnce) {
    auto player = readyPlayer("frames-noaudio.mov");
    auto output = FrameOutput::make();
    auto delegate = std::make_shared<CountingDelegate>();
    output->delegate = delegate;
    player->currentItem()->addOutput(output);
    output->requestNotificationOfMediaDataChangeWithAdvanceInterval(0.1);
    MediaTime now = output->itemTimeForHostTime(Clock::monotonic());
    ASSERT_TRUE(output->hasNewPixelBufferForItemTime(now));
    MediaTime shown;
    auto picture = output->copyPixelBufferForItemTime(now, &shown);
    ASSERT_TRUE(picture);
    EXPECT_EQ(frameIndexOf(*picture), 0);
    EXPECT_EQ(shown, MediaTime::zero());
    EXPECT_FALSE(output->hasNewPixelBufferForItemTime(now));
    player->play();
    tick(6);
    now = output->itemTimeForHostTime(Clock::monotonic());
    EXPECT_NEAR(now.seconds(), 0.1, 1e-6);
    ASSERT_TRUE(output->hasNewPixelBufferForItemTime(now));
    EXPECT_EQ(frameIndexOf(*output->copyPixelBufferForItemTime(now)), 3);
    EXPECT_EQ(delegate->announced, 1);
    // Half a display frame ahead lies in the future of a paused player too.
    player->pause();
    EXPECT_NEAR(output->itemTimeForHostTime(Clock::monotonic() + 1).seconds(), 0.1, 1e-6);
    player->currentItem()->removeOutput(output);
    EXPECT_FALSE(output->hasNewPixelBufferForItemTime(now));
}

}  // namespace
}  // namespace kit::media
