// Readers of one clip that give up: the thumbnails cancelled by a tap on play, a player's
// item let go, a check, each opened and closed on a thread of its own. FFmpeg asks a
// reader whether to give up before each read of its input, also in the middle of a packet,
// which it then hands on cut short (flagged corrupt, decoded as it is: "Packet corrupt",
// "Invalid NAL unit size") or leaves a seek half done ("partial file"). A file is read a
// packet at a time: whenever a reader gives up, no packet is cut, and FFmpeg says nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/foundation/Thread.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/LargeDecoders.h"
#include "platform/media/MediaLimits.h"
#include "platform/media/Player.h"
#include "platform/media/VideoCheck.h"
#include "platform/media/detail/StreamReader.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/support/Await.h"

namespace kit::media {
namespace {

using test::clipPath;

// The log's lines while it lives (FFmpeg's come as "ffmpeg: ...").
class LogLines {
public:
    LogLines() {
        before_ = log::setSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogLines() { log::setSink(std::move(before_)); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    log::Sink before_;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

class ReadersTest : public test::MediaTest {};

}  // namespace

// A reader gives up at every point of a clip whose pictures' packets are larger than
// FFmpeg's read buffer, with its sound beside them: while it opens, between and (before)
// in the middle of its packets. Read as the player reads (every stream) and as the
// thumbnails and the check read (the video's packets decoded): no packet is handed over
// cut short, and FFmpeg says nothing.
TEST_F(ReadersTest, AReaderThatGivesUpAnywhereCutsNoPacket) {
    auto asset = Asset::assetWithURL(clipPath("busy.mp4"));
    ASSERT_EQ(asset->load(), Asset::Status::Loaded) << asset->error();
    LogLines log;
    int gaveUp = 0;
    for (const bool decoding : {false, true}) {
        SCOPED_TRACE(decoding ? "the video decoded" : "every stream read");
        // The reader gives up once it has been asked `n` times.
        for (int n = 0; n < 100; n += 4) {
            SCOPED_TRACE(n);
            auto asked = std::make_shared<int>(0);
            detail::InputHooks hooks;
            hooks.interrupted = [asked, n] { return ++*asked > n; };
            MediaError error;
            if (decoding) {
                auto reader = detail::StreamReader::open(*asset, AVMEDIA_TYPE_VIDEO, -1, 1, hooks, &error);
                if (!reader) {
                    ++gaveUp;
                    continue;
                }
                int frames = 0;
                while (reader->next(&error)) ++frames;
                if (error) {
                    ++gaveUp;
                } else {
                    EXPECT_EQ(frames, 30);
                }
            } else {
                auto demuxer = detail::Demuxer::open(*asset, hooks, &error);
                if (!demuxer) {
                    ++gaveUp;
                    continue;
                }
                detail::PacketPtr packet = detail::makePacket();
                int r = 0;
                while ((r = demuxer->read(packet.get())) >= 0) {
                    EXPECT_FALSE(packet->flags & AV_PKT_FLAG_CORRUPT)
                        << "a packet of " << packet->size << " bytes handed over cut short";
                    av_packet_unref(packet.get());
                }
                gaveUp += r != AVERROR_EOF;
            }
        }
    }
    EXPECT_GT(gaveUp, 20);
    EXPECT_EQ(joined(log.lines()), "");
}

// Several readers of one clip at once, each on a thread of its own: the player plays it,
// checks decode its first picture, batches of thumbnails are cancelled as their first
// picture comes, and the player's item is let go while it reads. Each has its own input;
// none says a word of damage.
TEST_F(ReadersTest, ReadersOfOneClipAtOnceReadItWhole) {
    const std::string clip = clipPath("busy.mp4");
    LogLines log;
    auto player = Player::playerWithURL(clip);
    player->play();
    std::atomic<int> checked{0};
    std::vector<std::shared_ptr<ImageGenerator>> batches;
    int handled = 0;
    int cancelled = 0;
    std::vector<MediaTime> times;
    for (int i = 0; i < 30; ++i) times.push_back(MediaTime::make(i, 30));
    for (int round = 0; round < 8; ++round) {
        dispatch::global().async([clip, &checked] {
            auto asset = Asset::assetWithURL(clip);
            EXPECT_FALSE(checkVideo(*asset));
            ++checked;
        });
        auto batch = std::make_shared<ImageGenerator>(Asset::assetWithURL(clip));
        batch->requestedTimeToleranceBefore = batch->requestedTimeToleranceAfter = MediaTime::zero();
        std::weak_ptr<ImageGenerator> weak = batch;
        batch->generateImagesAsynchronouslyForTimes(times, [weak, &handled, &cancelled](const ImageGenerator::Generated& g) {
            ++handled;
            if (g.result == ImageGenerator::Result::Cancelled) ++cancelled;
            // The first picture there: the worker reads on for the next one meanwhile.
            if (auto b = weak.lock(); b && g.result == ImageGenerator::Result::Succeeded) b->cancelAllImageGeneration();
        });
        batches.push_back(batch);
        tick(6);
    }
    ASSERT_TRUE(kit::test::runMainUntil([&] { return handled == 8 * 30 && checked == 8; }));
    EXPECT_GT(cancelled, 0);
    // Let go while it reads ahead.
    player->replaceCurrentItemWithPlayerItem(PlayerItem::playerItemWithURL(clip));
    tick(3);
    player->replaceCurrentItemWithPlayerItem(nullptr);
    // Its thread has closed its decoders and been joined.
    ASSERT_TRUE(kit::test::runMainUntil([] {
        const auto names = Thread::runningNames();
        return std::find(names.begin(), names.end(), "kit.player") == names.end();
    }));
    EXPECT_EQ(joined(log.lines()), "");
}

// One large decoder at a time has one owner: whatever opens a decoder of pictures above
// 1080p holds a turn while it is open (a reader, as the thumbnails, the exports and the
// check of a clip read; a batch of pictures; an item let go, until its decoder closed), and
// what waits for a turn goes once it has ended. A 720p clip's reader holds none.
TEST_F(ReadersTest, WhatOpensALargeDecoderHoldsATurnUntilItHasClosed) {
    struct Case {
        const char* what;
        std::function<std::function<void()>()> open;  // opens, and hands back what closes it
        bool holds;
    };
    const std::string uhd = clipPath("uhd.mp4");
    auto reader = [](const std::string& clip) {
        return [clip]() -> std::function<void()> {
            MediaError error;
            auto asset = Asset::assetWithURL(clip);
            std::shared_ptr<detail::StreamReader> r =
                detail::StreamReader::open(*asset, AVMEDIA_TYPE_VIDEO, -1, 1, {}, &error);
            EXPECT_TRUE(r) << error;
            return [r]() mutable { r.reset(); };
        };
    };
    auto player = std::make_shared<PlayerPtr>();
    const Case cases[] = {
        {"a reader of a 4K clip", reader(uhd), true},
        {"a reader of a 720p clip", reader(clipPath("busy.mp4")), false},
        {"a batch of pictures of a 4K clip, held",
         [uhd] {
             ImageGenerator::setBatchesHeldForTesting(true);
             auto batch = std::make_shared<ImageGenerator>(Asset::assetWithURL(uhd));
             batch->generateImagesAsynchronouslyForTimes({MediaTime::zero()}, [](const ImageGenerator::Generated&) {});
             return std::function<void()>([batch] { ImageGenerator::setBatchesHeldForTesting(false); });
         },
         true},
        {"a player's 4K item let go, its closing held",
         [uhd, player] {
             *player = Player::playerWithURL(uhd);
             tick();
             Player::setClosingsHeldForTesting(true);
             (*player)->replaceCurrentItemWithPlayerItem(nullptr);
             return std::function<void()>([] { Player::setClosingsHeldForTesting(false); });
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(kit::test::runMainUntil([] { return largeDecoderTurnsHeld() == 0; }));
        auto close = c.open();
        bool ran = false;
        LargeDecoderTurn::wait([&](LargeDecoderTurn) { ran = true; });
        if (!c.holds) {
            EXPECT_TRUE(ran) << "it waited for a decoder that holds no turn";
            close();
            continue;
        }
        kit::test::runMainUntilQuiescent();
        EXPECT_FALSE(ran) << "it went beside an open 4K decoder";
        EXPECT_EQ(largeDecoderTurnsWaiting(), 1);
        close();
        EXPECT_TRUE(kit::test::runMainUntil([&] { return ran; })) << "it did not go once the decoder closed";
    }
}

// A turn taken while none is held tells the caches to give back what they keep
// (kLargeDecoderWillOpenNotification, on the main thread), before what has the turn runs
// when it is taken there: whichever way it is taken (at once on the main thread or off
// it; waited for while none is held, or behind a turn held, once that ends), and once
// for the turns held together.
TEST_F(ReadersTest, TheFirstLargeDecoderTurnTellsTheCachesToGiveBackBeforeItsDecoderOpens) {
    ASSERT_TRUE(kit::test::runMainUntil([] { return largeDecoderTurnsHeld() == 0; }));
    kit::test::runMainUntilQuiescent();
    int told = 0;
    bool offMain = false;
    auto token = NotificationCenter::defaultCenter().addObserverForName(
        kLargeDecoderWillOpenNotification, nullptr, [&](const Notification&) {
            ++told;
            offMain = offMain || !dispatch::isMainThread();
        });
    {
        LargeDecoderTurn first = LargeDecoderTurn::atOnce();
        EXPECT_EQ(told, 1) << "at once on the main thread";
        LargeDecoderTurn beside = LargeDecoderTurn::atOnce();
        kit::test::runMainUntilQuiescent();
        EXPECT_EQ(told, 1) << "told again for a turn beside one held";
    }
    int toldAtThen = -1;
    LargeDecoderTurn::wait([&](LargeDecoderTurn) { toldAtThen = told; });
    EXPECT_EQ(toldAtThen, 2) << "waited for while none was held";
    LargeDecoderTurn held = LargeDecoderTurn::atOnce();
    EXPECT_EQ(told, 3);
    LargeDecoderTurn::wait([&](LargeDecoderTurn) { toldAtThen = told; });
    kit::test::runMainUntilQuiescent();
    EXPECT_EQ(told, 3) << "told while a turn was held";
    held = LargeDecoderTurn();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return toldAtThen == 4; })) << "behind a turn held, once it ended";
    ASSERT_TRUE(kit::test::runMainUntil([] { return largeDecoderTurnsHeld() == 0; }));
    dispatch::global().async([] { LargeDecoderTurn worker = LargeDecoderTurn::atOnce(); });
    ASSERT_TRUE(kit::test::runMainUntil([&] { return told == 5; })) << "taken off the main thread";
    ASSERT_TRUE(dispatch::waitUntilWorkersIdle(60));
    EXPECT_FALSE(offMain);
}

// What waits for a turn keeps its order, one at a time, also past the bound: once the first
// waiting has waited its bound, the turns held then (one that never ends) are waited for no
// longer and the log says so; it goes, and the next waits for it, not for the bound.
TEST_F(ReadersTest, WhatWaitsForATurnKeepsItsOrderPastTheBound) {
    LogLines log;
    setTurnBoundForTesting(0.2);
    LargeDecoderTurn stuck = LargeDecoderTurn::atOnce();
    std::vector<std::string> order;
    LargeDecoderTurn firstsTurn;
    bool secondWaitedAtFirst = false;
    LargeDecoderTurn::wait([&](LargeDecoderTurn turn) {
        order.push_back("first");
        secondWaitedAtFirst = largeDecoderTurnsWaiting() == 1;
        firstsTurn = std::move(turn);
    });
    int heldAtSecond = -1;
    LargeDecoderTurn::wait([&](LargeDecoderTurn) {
        order.push_back("second");
        heldAtSecond = largeDecoderTurnsHeld();
    });
    ASSERT_TRUE(kit::test::runMainUntil([&] { return !order.empty(); }));
    EXPECT_TRUE(secondWaitedAtFirst);
    EXPECT_EQ(largeDecoderTurnsHeld(), 1) << "the first's own, the stuck one waited for no longer";
    // The first's turn ends: the second goes at once, in its own turn.
    firstsTurn = LargeDecoderTurn();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(heldAtSecond, 1);
    EXPECT_NE(joined(log.lines()).find("turn(s) held after"), std::string::npos) << joined(log.lines());
    stuck = LargeDecoderTurn();  // ends unseen
    EXPECT_EQ(largeDecoderTurnsHeld(), 0);
}

}  // namespace kit::media
