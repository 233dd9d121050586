// Videos come from other users: one that claims a picture larger than the media layer
// decodes is refused by the player, the readers and the thumbnails alike; a stream that
// grows past the limit later never makes a larger picture; damaged and garbage files
// fail the player's item instead of playing a grey picture or turning for ever; a check
// before a clip is used finds each of these at once. The
// pictures waiting to be shown take a bounded memory at any size, and memory running out
// while decoding fails the decode, not the process.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <regex>
#include <set>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Thread.h"
#include "platform/media/AssetReader.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/MediaLibraries.h"
#include "platform/media/MediaLimits.h"
#include "platform/media/Player.h"
#include "platform/media/VideoCheck.h"
#include "platform/media/detail/ItemEngine.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/support/FailingAllocations.h"

namespace kit::media {
namespace {

using test::clipPath;

class HostileMediaTest : public test::MediaTest {
protected:
    // The player's item after `frames` display ticks of playing `address`.
    static std::shared_ptr<PlayerItem> played(const std::string& address, int frames) {
        auto player = Player::playerWithURL(address);
        player->play();
        for (int i = 0; i < frames && player->currentItem()->status.get() != PlayerItemStatus::Failed; ++i) tick();
        return player->currentItem();
    }
    // How playing, a thumbnail and reading the pictures of `address` fail (no error where
    // one does not).
    struct Failures {
        MediaError item, thumbnail, reader;
    };
    static Failures failuresOf(const std::string& address) {
        Failures f;
        auto item = played(address, 30);
        if (item->status.get() == PlayerItemStatus::Failed) f.item = item->error();
        ImageGenerator thumbnails(Asset::assetWithURL(address));
        MediaError error;
        if (!thumbnails.copyPixelBufferAtTime(MediaTime::zero(), nullptr, &error)) f.thumbnail = error;
        auto asset = Asset::assetWithURL(address);
        EXPECT_EQ(asset->load(), Asset::Status::Loaded) << address;
        auto tracks = asset->tracksWithMediaType(MediaType::Video);
        if (tracks.empty()) return f;
        auto reader = AssetReader::assetReaderWithAsset(asset);
        auto output = AssetReaderTrackOutput::videoOutput(tracks.front(), PixelFormat::BGRA);
        reader->addOutput(output);
        if ((!reader->startReading() || !output->copyNextSampleBuffer()) &&
            reader->status() == AssetReader::Status::Failed)
            f.reader = reader->error();
        return f;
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
    const Failures f = failuresOf(clipPath("huge-8192.mp4"));
    EXPECT_EQ(f.item.code, MediaErrorTooLarge) << f.item;
    EXPECT_EQ(f.thumbnail.code, MediaErrorTooLarge) << f.thumbnail;
    EXPECT_EQ(f.reader.code, MediaErrorTooLarge) << f.reader;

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

// What FFmpeg says of a damaged file goes to the application's log, a line each, and
// nothing of it to the terminal by FFmpeg's own printing.
TEST_F(HostileMediaTest, FFmpegsMessagesGoToTheLogNotToTheTerminal) {
    const std::string clip = *files::readFile(clipPath("clip.mp4"));
    std::mutex mutex;
    std::vector<std::string> lines;
    auto before = log::setSink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    ::testing::internal::CaptureStderr();
    for (const char* name : {"cut-in-header.mp4", "cut-in-pictures.mp4"}) {
        const std::string bytes = std::string(name) == "cut-in-header.mp4" ? clip.substr(0, 2000) : clip.substr(0, clip.size() / 2);
        EXPECT_EQ(played(file(name, bytes), 3 * 60)->status.get(), PlayerItemStatus::Failed) << name;
    }
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    log::setSink(std::move(before));
    EXPECT_EQ(terminal.find(" @ 0x"), std::string::npos) << terminal;
    std::lock_guard lock(mutex);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(line.rfind("ffmpeg: ", 0), 0u) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

// FFmpeg speaks on whichever thread works (a decoder's frame threads, a reader's, an
// export's), several at once, and hands a message over in parts: a line of the log holds
// one message whole, with its own prefix, whatever another thread says between its parts.
TEST_F(HostileMediaTest, FFmpegsMessagesFromSeveralThreadsAtOnceAreEachALineWhole) {
    ASSERT_FALSE(loadMediaLibraries(MediaNeed::Pictures));
    std::mutex mutex;
    std::vector<std::string> lines;
    auto before = log::setSink([&](std::string_view line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(line);
    });
    auto taken = [&] {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    };

    // A thread's message in parts, another thread's whole message between them.
    static const AVClass kSpeaker = [] {
        AVClass c{};
        c.class_name = "speaker";
        c.item_name = av_default_item_name;
        c.version = LIBAVUTIL_VERSION_INT;
        return c;
    }();
    struct Speaker {
        const AVClass* cls = &kSpeaker;
    } speaker;
    std::mutex turnMutex;
    std::condition_variable turnChanged;
    int turn = 0;
    auto waitTurn = [&](int t) {
        std::unique_lock lock(turnMutex);
        return turnChanged.wait_for(lock, std::chrono::seconds(60), [&] { return turn == t; });
    };
    auto giveTurn = [&](int t) {
        std::lock_guard lock(turnMutex);
        turn = t;
        turnChanged.notify_all();
    };
    {
        Thread first("test.ffmpeg-log", [&] {
            av_log(nullptr, AV_LOG_ERROR, "the first thread's message begins, ");
            giveTurn(1);
            EXPECT_TRUE(waitTurn(2));
            av_log(nullptr, AV_LOG_ERROR, "and ends\n");
        });
        EXPECT_TRUE(waitTurn(1));
        av_log(&speaker, AV_LOG_ERROR, "the second thread's message\n");
        giveTurn(2);
    }
    const std::vector<std::string> interleaved = taken();
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[speaker @ %p] ", static_cast<void*>(&speaker));
    EXPECT_EQ(std::set<std::string>(interleaved.begin(), interleaved.end()),
              (std::set<std::string>{"ffmpeg: the first thread's message begins, and ends",
                                     "ffmpeg: " + std::string(prefix) + "the second thread's message"}))
        << ::testing::PrintToString(interleaved);

    // Eight threads at once, each message in three parts.
    constexpr int kThreads = 8, kMessages = 200;
    {
        std::vector<Thread> speakers;
        for (int t = 0; t < kThreads; ++t)
            speakers.emplace_back("test.ffmpeg-log", [t] {
                for (int m = 0; m < kMessages; ++m) {
                    av_log(nullptr, AV_LOG_WARNING, "thread %d message %d: ", t, m);
                    av_log(nullptr, AV_LOG_WARNING, "its middle, ");
                    av_log(nullptr, AV_LOG_WARNING, "its end\n");
                }
            });
    }
    const std::vector<std::string> together = taken();
    log::setSink(std::move(before));
    const std::regex whole("ffmpeg: thread [0-9]+ message [0-9]+: its middle, its end");
    std::vector<std::string> mixed;
    for (const auto& line : together)
        if (!std::regex_match(line, whole)) mixed.push_back(line);
    EXPECT_TRUE(mixed.empty()) << mixed.size() << " lines mixed, such as "
                               << ::testing::PrintToString(std::vector<std::string>(
                                      mixed.begin(), mixed.begin() + std::min<size_t>(mixed.size(), 4)));
    EXPECT_EQ(std::set<std::string>(together.begin(), together.end()).size(), size_t(kThreads * kMessages));
}

// At the largest size played (4K UHD, 33 MB a picture) the queue holds the pictures its
// bytes allow, not as many as a small clip's.
TEST_F(HostileMediaTest, PicturesWaitingToBeShownTakeBoundedMemory) {
    auto engine = std::make_shared<detail::ItemEngine>(Asset::assetWithURL(clipPath("uhd.mp4")), nullptr, 0);
    engine->start();
    ASSERT_TRUE(engine->settle(30));  // nothing is taken: it decodes until the queue is full
    const auto state = engine->state();
    ASSERT_EQ(state.phase, detail::EngineState::Phase::Ready) << state.error;
    const long pictureBytes = 3840l * 2160 * 4;
    EXPECT_GE(state.conversions, 1);
    EXPECT_LE(state.conversions, long(detail::ItemEngine::kMaxQueuedBytes) / pictureBytes + 1);
    engine->stop();
}

// For a view of 750 x 894 pixels (a portrait preview) each 4K picture is scaled as it is
// decoded to the smallest size that fills the view, 1590 x 894, and for a view that fills
// itself with the picture and cuts off the rest (crop) only its middle in the view's
// shape is kept, 752 x 894 (an even width): the queue holds as many of those as its bytes allow and never
// a picture of the source's size. A view wider than the picture, or none, takes the
// source's size.
TEST_F(HostileMediaTest, PicturesForAViewAreDecodedAtTheSizeTheViewShows) {
    struct Case {
        Size fill;
        bool crop;
        int width, height;
    } cases[] = {{{750, 894}, false, 1590, 894}, {{750, 894}, true, 752, 894}, {{4000, 100}, false, 3840, 2160},
                 {{4000, 100}, true, 3840, 2160}, {{}, true, 3840, 2160}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fill.width << "x" << c.fill.height << (c.crop ? " crop" : ""));
        auto engine = std::make_shared<detail::ItemEngine>(Asset::assetWithURL(clipPath("uhd.mp4")), nullptr, 0);
        engine->setFillSize(c.fill, c.crop);
        engine->start();
        ASSERT_TRUE(engine->settle(30));
        const auto state = engine->state();
        ASSERT_EQ(state.phase, detail::EngineState::Phase::Ready) << state.error;
        const size_t pictureBytes = size_t(c.width) * size_t(c.height) * 4;
        EXPECT_GE(state.peakQueuedBytes, pictureBytes);
        EXPECT_LE(state.peakQueuedBytes,
                  std::min(detail::ItemEngine::kMaxFrames, detail::ItemEngine::kMaxQueuedBytes / pictureBytes + 1) *
                      pictureBytes);
        auto frame = engine->takeFrame(0, 0, nullptr);
        ASSERT_TRUE(frame && frame->picture);
        EXPECT_EQ(frame->picture->width(), c.width);
        EXPECT_EQ(frame->picture->height(), c.height);
        engine->stop();
    }
}

// The part a cropping view keeps is the middle of each picture: of a 320 x 240 frame-index
// clip filling a view of 80 x 120 pixels, the columns 80 to 240 scaled by a half, so that
// the bits of the frame number in blocks 2 to 5 are what the picture's top rows show,
// whatever turns the clip: the frame turned a quarter keeps the middle of what is shown.
TEST_F(HostileMediaTest, ACroppingViewKeepsTheMiddleOfEachPicture) {
    struct Case {
        const char* clip;
        Size fill;
        int width, height;
    } cases[] = {{"frames.mov", {80, 120}, 80, 120}, {"frames-rot90.mov", {120, 80}, 80, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        auto engine = std::make_shared<detail::ItemEngine>(Asset::assetWithURL(clipPath(c.clip)), nullptr, 0);
        engine->setFillSize(c.fill, true);
        engine->start();
        engine->seek(28 / 30.0, 0, 0, 1);  // frame 28: bits 2, 3 and 4 set, bit 5 clear
        ASSERT_TRUE(engine->settle(30));
        auto frame = engine->takeFrame(28 / 30.0, 1, nullptr);
        ASSERT_TRUE(frame && frame->picture);
        const PixelBuffer& picture = *frame->picture;
        ASSERT_EQ(picture.width(), c.width);
        ASSERT_EQ(picture.height(), c.height);
        auto grey = [&](int x) { return int((picture.pixelBGRA(x, 6) >> 8) & 0xff); };  // green, in the bits' rows
        EXPECT_GT(grey(10), 200) << "block 2";
        EXPECT_GT(grey(30), 200) << "block 3";
        EXPECT_GT(grey(50), 200) << "block 4";
        EXPECT_LT(grey(70), 160) << "block 5";
        engine->stop();
    }
}

// A clip checked before it is used (an album pick) fails there for what would fail it
// later: too large, only sound, no movie, cut short, a codec no decoder knows, no length.
// What the check says of the size limit follows the setting, as the decoder does.
TEST_F(HostileMediaTest, TheCheckOfAClipFindsWhatThePlayerAndTheEditorCannotTake) {
    for (const auto& clip : test::checkedClips()) {
        SCOPED_TRACE(clip.what);
        auto asset = Asset::assetWithURL(file(clip.name, clip.bytes));
        const MediaError error = checkVideo(*asset);
        if (clip.code < 0)
            EXPECT_LT(error.code, 0) << error;
        else
            EXPECT_EQ(error.code, clip.code) << error;
    }
    setVideoSizeLimit({320 * 240, 300});
    EXPECT_EQ(checkVideo(*Asset::assetWithURL(clipPath("clip.mp4"))).code, MediaErrorTooLarge);
}

// A clip larger than the limit is too large whatever its codec, whether or not a decoder
// of the codec would open on it: the size is judged before any decoder is tried.
TEST_F(HostileMediaTest, TheCheckFindsAnEightKClipTooLargeInEveryCodec) {
    for (const char* name : {"huge-8192.mp4", "huge-av1.mp4", "huge-vp9.mp4"}) {
        SCOPED_TRACE(name);
        if (!test::missingTestMedia({name}).empty()) {
            ADD_FAILURE() << name << " was not made: this build's ffmpeg has no encoder of its codec";
            continue;
        }
        const MediaError error = checkVideo(*Asset::assetWithURL(clipPath(name)));
        EXPECT_EQ(error.code, MediaErrorTooLarge) << error;
    }
}

// Memory running out while a picture is decoded (or converted) fails the player's item,
// the reader and the thumbnail; the process goes on, and plays once memory is back.
TEST_F(HostileMediaTest, RunningOutOfMemoryFailsTheDecodeNotTheProcess) {
    const std::string clip = clipPath("clip.mp4");  // 320x240: 300 KB a picture
    {
        kit::test::FailingAllocations full(200 * 1024);
        const Failures f = failuresOf(clip);
        EXPECT_TRUE(f.item.isError());
        EXPECT_TRUE(f.thumbnail.isError());
        EXPECT_TRUE(f.reader.isError());
        EXPECT_GT(kit::test::FailingAllocations::refused(), 0u);
    }
    EXPECT_EQ(played(clip, 10)->status.get(), PlayerItemStatus::ReadyToPlay);
}

}  // namespace
}  // namespace kit::media
