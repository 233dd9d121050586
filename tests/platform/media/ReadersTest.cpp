// Readers of one clip that give up: the thumbnails cancelled by a tap on play, a player's
// item let go, a check, each opened and closed on a thread of its own. FFmpeg asks a
// reader whether to give up before each read of its input, also in the middle of a packet,
// which it then hands on cut short (flagged corrupt, decoded as it is: "Packet corrupt",
// "Invalid NAL unit size") or leaves a seek half done ("partial file"). A file is read a
// packet at a time: whenever a reader gives up, no packet is cut, and FFmpeg says nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/media/ImageGenerator.h"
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
    bool closed = false;
    player->replaceCurrentItemWithPlayerItem(nullptr);
    afterDecodersClosed([&] { closed = true; });
    ASSERT_TRUE(kit::test::runMainUntil([&] { return closed; }));
    EXPECT_EQ(joined(log.lines()), "");
}

}  // namespace kit::media
