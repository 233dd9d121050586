// Videos come from other users: one that claims a picture larger than the media layer
// decodes is refused by the player, the readers and the thumbnails alike; a stream that
// grows past the limit later never makes a larger picture; damaged and garbage files
// fail the player's item instead of playing a grey picture or turning for ever.

#include <gtest/gtest.h>

#include <random>

#include "platform/foundation/Files.h"
#include "platform/media/AssetReader.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/MediaLimits.h"
#include "platform/media/Player.h"
#include "tests/platform/media/MediaTestSupport.h"

namespace kit::media {
namespace {

using test::clipPath;

class HostileMediaTest : public test::MediaTest {
protected:
    void TearDown() override {
        setVideoSizeLimit({});
        MediaTest::TearDown();
    }
    // The player's item after `frames` display ticks of playing `address`.
    static std::shared_ptr<PlayerItem> played(const std::string& address, int frames) {
        auto player = Player::playerWithURL(address);
        player->play();
        for (int i = 0; i < frames && player->currentItem()->status.get() != PlayerItemStatus::Failed; ++i) tick();
        return player->currentItem();
    }
    // `bytes` as a file of the data root (where the application keeps its downloads).
    static std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = files::tempPath() + "/" + name;
        EXPECT_TRUE(files::writeFileAtomic(path, bytes));
        return path;
    }
};

TEST_F(HostileMediaTest, AVideoOverTheSizeLimitIsRefusedEverywhere) {
    ASSERT_EQ(videoSizeLimit().maxPixels, 3840 * 2160);
    const std::string huge = clipPath("huge-8192.mp4");

    auto item = played(huge, 10);
    EXPECT_EQ(item->status.get(), PlayerItemStatus::Failed);
    EXPECT_EQ(item->error().code, MediaErrorTooLarge) << item->error();

    ImageGenerator thumbnails(Asset::assetWithURL(huge));
    MediaError error;
    EXPECT_FALSE(thumbnails.copyPixelBufferAtTime(MediaTime::zero(), nullptr, &error));
    EXPECT_EQ(error.code, MediaErrorTooLarge) << error;

    auto asset = Asset::assetWithURL(huge);
    ASSERT_EQ(asset->load(), Asset::Status::Loaded);
    auto reader = AssetReader::assetReaderWithAsset(asset);
    auto output = AssetReaderTrackOutput::videoOutput(asset->tracksWithMediaType(MediaType::Video).at(0),
                                                      PixelFormat::BGRA);
    reader->addOutput(output);
    if (reader->startReading()) {
        EXPECT_FALSE(output->copyNextSampleBuffer());
    }
    EXPECT_EQ(reader->status(), AssetReader::Status::Failed);
    EXPECT_EQ(reader->error().code, MediaErrorTooLarge) << reader->error();

    // The limit is a setting: sides and area both count.
    for (VideoSizeLimit limit : {VideoSizeLimit{320 * 240, 300}, VideoSizeLimit{320 * 239, 4000}}) {
        setVideoSizeLimit(limit);
        EXPECT_EQ(played(clipPath("clip.mp4"), 10)->error().code, MediaErrorTooLarge) << limit.maxSide;
    }
    setVideoSizeLimit({320 * 240, 320});
    EXPECT_EQ(played(clipPath("clip.mp4"), 10)->status.get(), PlayerItemStatus::ReadyToPlay);
}

// The container says 320x240; half way the stream's own headers say 640x480. With the
// limit at 320x240 the larger pictures are never made: the first half plays.
TEST_F(HostileMediaTest, AStreamGrowingPastTheLimitNeverMakesALargerPicture) {
    setVideoSizeLimit({320 * 240, 320});
    auto player = Player::playerWithURL(clipPath("size-change.mkv"));
    player->play();
    int shown = 0;
    for (int i = 0; i < 90; ++i) {
        tick();
        if (auto picture = player->currentPicture()) {
            ++shown;
            EXPECT_EQ(picture->width(), 320);
            EXPECT_EQ(picture->height(), 240);
        }
    }
    EXPECT_GT(shown, 0);
}

TEST_F(HostileMediaTest, DamagedAndGarbageFilesFailThePlayersItem) {
    const std::string clip = *files::readFile(clipPath("clip.mp4"));
    std::mt19937 random(42);
    std::string garbage(64 * 1024, '\0');
    for (char& c : garbage) c = char(random());
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"garbage.mp4", garbage},
        {"garbage-with-header.mp4", clip.substr(0, 32) + garbage},
        {"cut-in-header.mp4", clip.substr(0, 2000)},
        {"cut-in-pictures.mp4", clip.substr(0, clip.size() / 2)},  // plays its first second, then fails
        {"empty.mp4", ""},
    };
    for (const auto& c : cases) {
        auto item = played(file(c.name, c.bytes), 3 * 60);
        EXPECT_EQ(item->status.get(), PlayerItemStatus::Failed) << c.name;
        EXPECT_TRUE(item->error().isError()) << c.name;
    }
}

}  // namespace
}  // namespace kit::media
