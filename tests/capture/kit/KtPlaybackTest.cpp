// Export, the processing queue, the player (also of a recording of several segments)
// and the rendering views, on generated clips and the virtual clock.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "capture/kit/KtAssetExportSession.h"
#include "capture/kit/KtPlayer.h"
#include "capture/kit/KtRecordSession.h"
#include "capture/kit/KtRecorderTools.h"
#include "capture/kit/KtRenderingViews.h"
#include "platform/media/Composition.h"
#include "platform/media/PassThroughExport.h"
#include "platform/render/Renderer.h"
#include "tests/platform/media/WriteTestSupport.h"
#include "tests/support/Await.h"

using namespace kit;
using namespace kit::media;
using kit::media::test::clipPath;
using kit::media::test::frameIndexOf;

namespace {

class KtPlaybackTest : public media::test::WriteTest {};

// True when the BGRA pixel is within `tolerance` of 0xRRGGBB in each channel.
bool looksLike(uint32_t px, uint32_t rgb, int tolerance = 48) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(int((px >> shift) & 0xff) - int((rgb >> shift) & 0xff)) > tolerance) return false;
    }
    return true;
}

// ---- export -----------------------------------------------------------------------------------------

class ProgressLog : public KtAssetExportSessionDelegate {
public:
    void assetExportSessionDidProgress(KtAssetExportSession& s) override {
        std::lock_guard lock(mutex);
        values.push_back(s.progress.get());
    }
    std::mutex mutex;
    std::vector<float> values;
};

TEST_F(KtPlaybackTest, ACappedFilteredExportKeepsEveryOtherFrameUpToTheLast) {
    auto asset = Asset::assetWithURL(clipPath("frames.mov"));
    auto session = KtAssetExportSession::initWithAsset(asset);
    session->outputUrl = out("export.mov");
    session->videoConfiguration()->maxFrameRate = 15;
    session->videoConfiguration()->filter = KtFilter::filterWithCIFilterName("CIPhotoEffectNoir");
    session->videoMetaData = std::vector<MetadataItem>{{MetadataKey::kMake, "Quvela"}};
    auto log = std::make_shared<ProgressLog>();
    session->delegate = log;
    int completions = 0;
    bool onMain = false;
    session->exportAsynchronouslyWithCompletionHandler([&] {
        ++completions;
        onMain = dispatch::isMainThread();
    });
    ASSERT_TRUE(kit::test::runMainUntil([&] { return completions > 0; }, 60));
    drain();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(onMain);
    ASSERT_FALSE(session->error()) << session->error().localizedDescription;
    EXPECT_FALSE(session->cancelled());
    EXPECT_FLOAT_EQ(session->progress.get(), 1.0f);

    auto written = Asset::assetWithURL(session->outputUrl);
    ASSERT_EQ(written->load(), Asset::Status::Loaded);
    EXPECT_EQ(written->metadataValue(MetadataKey::kMake), "Quvela");
    EXPECT_FALSE(written->metadataValue(MetadataKey::kCreationDate).empty());
    EXPECT_EQ(written->tracksWithMediaType(MediaType::Audio).size(), 1u);
    auto pictures = media::test::readPictures(written);
    ASSERT_EQ(pictures.size(), 45u);
    for (size_t k = 0; k < pictures.size(); ++k) EXPECT_EQ(frameIndexOf(*pictures[k]->imageBuffer()), int(2 * k)) << k;
    // Grey: the look was applied.
    uint32_t px = pictures[10]->imageBuffer()->pixelBGRA(100, 150);
    int b = px & 0xff, g = (px >> 8) & 0xff, r = (px >> 16) & 0xff;
    EXPECT_NEAR(r, g, 6);
    EXPECT_NEAR(g, b, 6);

    // Progress rose to 1 and passed the middle.
    std::lock_guard lock(log->mutex);
    ASSERT_FALSE(log->values.empty());
    EXPECT_TRUE(std::is_sorted(log->values.begin(), log->values.end()));
    EXPECT_TRUE(std::any_of(log->values.begin(), log->values.end(), [](float p) { return p >= 0.45f && p <= 0.55f; }));
    EXPECT_FLOAT_EQ(log->values.back(), 1.0f);
}

TEST_F(KtPlaybackTest, WithoutAFilterTheExportPassesPicturesThroughAndACancelCompletesOnce) {
    auto session = KtAssetExportSession::initWithAsset(Asset::assetWithURL(clipPath("frames.mov")));
    session->outputUrl = out("plain.mov");
    session->videoConfiguration()->filter = KtFilter::emptyFilter();
    int completions = 0;
    session->exportAsynchronouslyWithCompletionHandler([&] { ++completions; });
    ASSERT_TRUE(kit::test::runMainUntil([&] { return completions > 0; }, 60));
    EXPECT_TRUE(session->statistics().passThroughPath);
    EXPECT_EQ(session->statistics().picturesWritten, 90);

    // A second start resets the outcome; a cancel completes once with cancelled set.
    completions = 0;
    session->exportAsynchronouslyWithCompletionHandler([&] { ++completions; });
    session->cancelExport();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return completions > 0; }, 60));
    drain();
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(session->cancelled());
    EXPECT_LT(session->progress.get(), 1.0f);
}

// The watermark overlay, noting the times it was told (on the main thread).
class TimedOverlay : public KtWatermarkOverlayView {
public:
    void updateWithVideoTime(double seconds) override {
        EXPECT_TRUE(dispatch::isMainThread());
        times.push_back(seconds);
        KtWatermarkOverlayView::updateWithVideoTime(seconds);
    }
    std::vector<double> times;
};

TEST_F(KtPlaybackTest, TheOverlayViewIsDrawnIntoEveryExportedPicture) {
    media::test::MovieSpec spec;
    spec.frames = 30;
    spec.left = spec.right = 0x303030;  // dark grey under the index band
    ASSERT_FALSE(media::test::writeMovie(out("plain.mov"), spec));
    auto overlay = std::make_shared<TimedOverlay>();
    overlay->initWithFrame({});
    auto session = KtAssetExportSession::initWithAsset(Asset::assetWithURL(out("plain.mov")));
    session->outputUrl = out("overlaid.mov");
    session->videoConfiguration()->overlay = overlay;
    int completions = 0;
    session->exportAsynchronouslyWithCompletionHandler([&] { ++completions; });
    ASSERT_TRUE(kit::test::runMainUntil([&] { return completions > 0; }, 60));
    ASSERT_FALSE(session->error()) << session->error().localizedDescription;
    EXPECT_FALSE(session->statistics().passThroughPath);

    // Told every picture's time, in order, before drawing it.
    ASSERT_EQ(overlay->times.size(), 30u);
    EXPECT_DOUBLE_EQ(overlay->times.front(), 0.0);
    EXPECT_NEAR(overlay->times.back(), 29.0 / 30, 1e-3);
    EXPECT_TRUE(std::is_sorted(overlay->times.begin(), overlay->times.end()));

    auto pictures = media::test::readPictures(Asset::assetWithURL(session->outputUrl));
    ASSERT_EQ(pictures.size(), 30u);
    const PixelBuffer& picture = *pictures[15]->imageBuffer();
    // Count the caption's white pixels at the bottom right and the time's yellow ones
    // at the top left; the middle keeps the picture.
    int white = 0, yellow = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            uint32_t px = picture.pixelBGRA(x, y);
            if (x > picture.width() / 2 && y > picture.height() / 2 && looksLike(px, 0xffffff, 30)) ++white;
            if (y < 64 && looksLike(px, 0xffff00, 50)) ++yellow;
        }
    EXPECT_GT(white, 200);
    EXPECT_GT(yellow, 200);
    EXPECT_TRUE(looksLike(picture.pixelBGRA(60, 150), 0x303030, 12)) << std::hex << picture.pixelBGRA(60, 150);
}

// ---- laying a sound under a movie ------------------------------------------------------------------

// A sound-only movie with one sound track per entry of `tracks`: each a sine of its own
// pitch through pieces of (amplitude, seconds) in turn.
struct TonePiece {
    double amplitude, seconds;
};
struct ToneTrack {
    double hertz;
    std::vector<TonePiece> pieces;
};
MediaError writeSong(const std::string& path, const std::vector<ToneTrack>& tracks) {
    MediaError error;
    auto writer = AssetWriter::assetWriterWithURL(path, FileType::QuickTimeMovie, &error);
    if (!writer) return error;
    std::vector<WriterInputPtr> inputs;
    for (size_t i = 0; i < tracks.size(); ++i) {
        inputs.push_back(WriterInput::audioInput({}));
        writer->addInput(inputs.back());
    }
    if (!writer->startWriting()) return writer->error();
    writer->startSessionAtSourceTime(MediaTime::zero());
    const int rate = 44100, chunk = 4410;
    std::vector<int64_t> written(tracks.size(), 0);
    for (bool more = true; more;) {
        more = false;
        for (size_t i = 0; i < tracks.size(); ++i) {  // the tracks side by side
            double from = 0;
            for (const TonePiece& piece : tracks[i].pieces) {
                int64_t end = int64_t((from + piece.seconds) * rate);
                if (written[i] < end) {
                    int n = int(std::min<int64_t>(chunk, end - written[i]));
                    if (!inputs[i]->appendSampleBuffer(media::test::tone(tracks[i].hertz, piece.amplitude, written[i], n)))
                        return writer->error();
                    written[i] += n;
                    more = true;
                    break;
                }
                from += piece.seconds;
            }
        }
    }
    for (auto& input : inputs) input->markAsFinished();
    if (!writer->finishWriting()) return writer->error();
    return {};
}

// The loudness of the middle of a sound (its first and last tenth of a second left out,
// where the encoder's ramps are), and its length in seconds.
struct Loudness {
    double rms = 0, seconds = 0;
};
Loudness loudnessOf(const std::vector<float>& stereo) {
    const size_t edge = 4410 * 2;
    Loudness l;
    l.seconds = double(stereo.size()) / 2 / 44100;
    if (stereo.size() > 2 * edge)
        l.rms = media::test::rms(std::vector<float>(stereo.begin() + edge, stereo.end() - edge));
    return l;
}

TEST_F(KtPlaybackTest, MixAudioLaysTheSoundFromItsStartUnderTheMovieAtTheMovieLength) {
    // The movie: 2 s with a loud sound of its own, which the result must not carry.
    media::test::MovieSpec movie;
    movie.frames = 60;
    movie.toneHertz = 440;
    movie.toneAmplitude = 0.8;
    ASSERT_FALSE(writeMovie(out("movie.mov"), movie));
    // The song: a first track quiet for 1 s, then louder for 3 s; a second, shorter track
    // of 1.5 s.
    ASSERT_FALSE(writeSong(out("song.mov"), {{300, {{0.1, 1.0}, {0.4, 3.0}}}, {500, {{0.2, 1.5}}}}));
    auto song = Asset::assetWithURL(out("song.mov"));
    ASSERT_EQ(song->load(), Asset::Status::Loaded);
    ASSERT_EQ(song->tracksWithMediaType(MediaType::Audio).size(), 2u);

    struct Case {
        double maxDuration;
        int frames;             // of the movie's 60 kept
        double firstSeconds;    // the first sound track's length
        double secondSeconds;   // the second's: it ends where the song's track ends
    } cases[] = {{10, 60, 2.0, 0.5}, {1, 30, 1.0, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxDuration);
        std::string result = out("mixed-" + std::to_string(c.frames) + ".mov");
        int completions = 0;
        bool onMain = false;
        KtError error;
        KtAudioTools::mixAudio(song, MediaTime::make(1, 1), out("movie.mov"), AffineTransform::rotation(M_PI / 2),
                               result, FileType::QuickTimeMovie, MediaTime::withSeconds(c.maxDuration, 600),
                               [&](const KtError& e) {
                                   ++completions;
                                   onMain = dispatch::isMainThread();
                                   error = e;
                               });
        ASSERT_TRUE(kit::test::runMainUntil([&] { return completions > 0; }, 60));
        drain();
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(onMain);
        ASSERT_FALSE(error) << error.localizedDescription << " " << error.userInfo.dump();

        auto mixed = Asset::assetWithURL(result);
        ASSERT_EQ(mixed->load(), Asset::Status::Loaded);
        auto video = mixed->tracksWithMediaType(MediaType::Video);
        ASSERT_EQ(video.size(), 1u);
        EXPECT_NEAR(video[0].preferredTransform.b, 1.0, 1e-6);
        auto pictures = media::test::readPictures(mixed);
        ASSERT_EQ(int(pictures.size()), c.frames);
        EXPECT_EQ(frameIndexOf(*pictures.back()->imageBuffer()), c.frames - 1);

        // Each of the song's tracks lies from time zero under the movie, from the
        // song's second 1 on: the loud part of the first, the end of the second.
        ASSERT_EQ(mixed->tracksWithMediaType(MediaType::Audio).size(), 2u);
        Loudness first = loudnessOf(media::test::readSound(mixed, 0));
        EXPECT_NEAR(first.seconds, c.firstSeconds, 0.05);
        EXPECT_NEAR(first.rms, 0.4 / std::sqrt(2.0), 0.03);
        Loudness second = loudnessOf(media::test::readSound(mixed, 1));
        EXPECT_NEAR(second.seconds, c.secondSeconds, 0.05);
        EXPECT_NEAR(second.rms, 0.2 / std::sqrt(2.0), 0.03);
    }

    // A movie that does not open: one completion on main with the recorder's error.
    int completions = 0;
    KtError error;
    KtAudioTools::mixAudio(song, MediaTime::zero(), out("missing.mov"), {}, out("never.mov"), FileType::QuickTimeMovie,
                           MediaTime::withSeconds(10, 600), [&](const KtError& e) {
                               ++completions;
                               error = e;
                           });
    ASSERT_TRUE(kit::test::runMainUntil([&] { return completions > 0; }, 60));
    drain();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(error.domain, "KtAudioVideoRecorder");
    EXPECT_EQ(error.code, 500);
    EXPECT_EQ(error.localizedDescription, "Failed to mix audio and video");
    EXPECT_EQ(error.userInfo.value("OutputUrl", ""), out("never.mov"));
    EXPECT_FALSE(std::filesystem::exists(out("never.mov")));
}

// ---- the processing queue ---------------------------------------------------------------------------

TEST_F(KtPlaybackTest, TheProcessingQueueIsBoundedOrderedAndDrainsAtTheEnd) {
    KtProcessingQueue q;
    q.setMaxQueueSize(2);
    std::atomic<int> made{0};
    q.startProcessingWithBlock([&]() -> KtProcessingQueue::Item {
        int n = made.fetch_add(1);
        if (n >= 5) return nullptr;
        return std::make_shared<int>(n);
    });
    // The producer makes two and waits for room.
    for (int spin = 0; spin < 2000 && made.load() < 2; ++spin) std::this_thread::yield();
    ASSERT_TRUE(kit::test::runMainUntil([&] { return made.load() >= 2; }));
    EXPECT_EQ(made.load(), 2);
    std::vector<int> got;
    while (auto item = q.dequeue()) got.push_back(*std::static_pointer_cast<int>(item));
    // Every result, in order, the last ones too.
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(q.completed());
    EXPECT_FALSE(q.dequeue());

    // A consumer waiting while another thread stops the queue gets nothing; so does one
    // that comes to a queue whose input ended with nothing made (waiting for that end or
    // finding it, whichever comes first).
    KtProcessingQueue idle;
    idle.startProcessingWithBlock([&]() -> KtProcessingQueue::Item { return nullptr; });
    KtProcessingQueue stopped;
    std::atomic<bool> started{false};
    stopped.startProcessingWithBlock([&]() -> KtProcessingQueue::Item {
        started = true;
        while (!stopped.completed()) std::this_thread::yield();
        return std::make_shared<int>(1);
    });
    std::thread stopper([&] {
        while (!started) std::this_thread::yield();
        stopped.stopProcessing();
    });
    EXPECT_FALSE(stopped.dequeue());
    stopper.join();
    EXPECT_FALSE(idle.dequeue());
}

// ---- the player -------------------------------------------------------------------------------------

class Watcher : public KtPlayerDelegate {
public:
    void playerDidPlay(KtPlayer&, const MediaTime& t, long loops) override {
        played.push_back(t.seconds());
        loopsSeen.push_back(loops);
    }
    void playerDidChangeItem(KtPlayer&, const PlayerItemPtr&) override { ++changes; }
    void playerDidReachEndForItem(KtPlayer&, const PlayerItemPtr&) override { ++ends; }
    void playerItemReadyToPlay(KtPlayer&, const PlayerItemPtr&) override { ++ready; }
    void playerDidSetupRenderer(KtPlayer&, CIImageRenderer&) override { ++setups; }
    std::vector<double> played;
    std::vector<long> loopsSeen;
    int changes = 0, ends = 0, ready = 0, setups = 0;
};

TEST_F(KtPlaybackTest, ThePlayerFeedsItsRendererAndPlaysARecordingOfSeveralSegments) {
    media::test::MovieSpec a, b;
    a.frames = 30;
    b.frames = 45;
    b.firstIndex = 100;
    ASSERT_FALSE(media::test::writeMovie(out("a.mov"), a));
    ASSERT_FALSE(media::test::writeMovie(out("b.mov"), b));
    auto session = KtRecordSession::recordSession();
    session->addSegment(KtRecordSessionSegment::segmentWithURL(out("a.mov")));
    session->addSegment(KtRecordSessionSegment::segmentWithURL(out("b.mov")));
    auto joined = session->assetRepresentingSegments();
    ASSERT_TRUE(Composition::of(*joined));
    EXPECT_NEAR(joined->duration().seconds(), 2.5, 0.05);

    auto player = KtPlayer::player();
    auto watcher = std::make_shared<Watcher>();
    player->delegate = watcher;
    auto view = KtSwipeableFilterView::make({{0, 0}, {320, 240}});
    player->setCIImageRenderer(view);
    player->setItemByAsset(joined);
    player->setItemByAsset(joined);
    // Two replacements leave one output, on the latest item.
    EXPECT_EQ(player->currentItem()->outputs().size(), 1u);
    EXPECT_EQ(watcher->changes, 2);
    player->beginSendingPlayMessages();
    tick(2);
    EXPECT_GE(watcher->ready, 1) << int(player->currentItem()->status.get()) << player->currentItem()->error();
    player->play();
    advance(1.5);
    tick();
    ASSERT_TRUE(view->CIImage());
    EXPECT_EQ(watcher->setups, 1);
    // Half a second into the second segment: its frame 15.
    EXPECT_NEAR(frameIndexOf(*view->CIImage()), 115, 1);
    EXPECT_NEAR(view->CIImageTime(), 1.5, 0.05);
    EXPECT_NEAR(player->currentTime().seconds(), 1.5, 0.05);
    ASSERT_FALSE(watcher->played.empty());
    EXPECT_EQ(watcher->loopsSeen.back(), 0);
    advance(1.5);
    EXPECT_EQ(watcher->ends, 1);

    // Removing the renderer stops the pull and takes the output off the item.
    player->setCIImageRenderer(nullptr);
    EXPECT_TRUE(player->currentItem()->outputs().empty());
    EXPECT_FALSE(player->displayLink());
    // A player view takes the renderer away and shows the pictures itself.
    player->setCIImageRenderer(view);
    auto playerView = KtVideoPlayerView::initWithPlayer(player);
    EXPECT_FALSE(player->imageRenderer());
    EXPECT_EQ(playerView->playerLayer()->player(), player);
    player->endSendingPlayMessages();
    EXPECT_FALSE(player->isSendingPlayMessages());
}

// A paused item hands its picture over: to a renderer set once the picture is shown (as
// the edit screen sets its preview a moment after the item), and to a player view.
TEST_F(KtPlaybackTest, APausedPlayerHandsItsPictureToARendererSetLater) {
    media::test::MovieSpec spec;
    spec.frames = 30;
    spec.firstIndex = 7;
    ASSERT_FALSE(media::test::writeMovie(out("paused.mov"), spec));
    auto player = KtPlayer::player();
    player->setItemByAsset(Asset::assetWithURL(out("paused.mov")));
    advance(0.25);
    ASSERT_TRUE(player->currentPicture()) << "the paused player shows no picture";
    auto view = KtSwipeableFilterView::make({{0, 0}, {320, 240}});
    player->setCIImageRenderer(view);
    for (int i = 0; i < 3; ++i) tick();
    ASSERT_TRUE(view->CIImage()) << "the renderer got no picture while paused";
    EXPECT_EQ(frameIndexOf(*view->CIImage()), 7);
    EXPECT_EQ(player->rate(), 0);
    EXPECT_EQ(player->currentTime(), MediaTime::zero());

    // The plain player view of the same paused player shows it too.
    auto plain = KtVideoPlayerView::initWithPlayer(player);
    EXPECT_TRUE(plain->playerLayer()->isReadyForDisplay());
    // A new item while paused: its own first picture comes to the renderer.
    player->setCIImageRenderer(view);
    spec.firstIndex = 40;
    ASSERT_FALSE(media::test::writeMovie(out("next.mov"), spec));
    player->setItemByAsset(Asset::assetWithURL(out("next.mov")));
    for (int i = 0; i < 6; ++i) tick();
    ASSERT_TRUE(view->CIImage());
    EXPECT_EQ(frameIndexOf(*view->CIImage()), 40);
}

// ---- rendering views --------------------------------------------------------------------------------

// ---- segments of different orientations ------------------------------------------------------------

TEST_F(KtPlaybackTest, LaterSegmentsKeepTheirOwnOrientationInTheJoinedClip) {
    // A landscape segment (green | yellow) and a portrait one (stored as landscape, red |
    // blue, shown a quarter turn clockwise: red above blue).
    media::test::MovieSpec landscape, portrait;
    landscape.frames = portrait.frames = 30;
    landscape.left = 0x00ff00;
    landscape.right = 0xffff00;
    portrait.left = 0xff0000;
    portrait.right = 0x0000ff;
    portrait.transform = {0, 1, -1, 0, 240, 0};
    ASSERT_FALSE(media::test::writeMovie(out("landscape.mov"), landscape));
    ASSERT_FALSE(media::test::writeMovie(out("portrait.mov"), portrait));

    // A point of the joined clip as shown, the colour expected there (-1: black bars).
    struct Probe {
        double x, y;
        int64_t rgb;
    };
    struct Case {
        std::vector<std::string> files;
        int laterFrame;             // a picture of the second segment
        std::vector<Probe> probes;  // in the second segment's pictures
    } cases[] = {
        // The clip is landscape: the portrait segment stands upright between black bars
        // (180 x 240 at x 70), red above blue.
        {{"landscape.mov", "portrait.mov"}, 45, {{140, 60, 0xff0000}, {140, 180, 0x0000ff}, {30, 120, -1}, {295, 120, -1}}},
        // The clip is portrait: the landscape segment lies across it between bars
        // (240 x 180 at y 70), green left of yellow.
        {{"portrait.mov", "landscape.mov"}, 45, {{60, 160, 0x00ff00}, {180, 160, 0xffff00}, {120, 30, -1}, {120, 290, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.front() + " then " + c.files.back());
        auto session = KtRecordSession::recordSession();
        for (const auto& f : c.files) session->addSegment(KtRecordSessionSegment::segmentWithURL(out(f)));
        auto joined = session->assetRepresentingSegments();
        ASSERT_TRUE(joined);
        auto track = joined->tracksWithMediaType(MediaType::Video).at(0);
        // Shown point to stored point through the clip's one transform.
        AffineTransform shownToStored = track.preferredTransform;
        Rect shown = shownToStored.apply(Rect{0, 0, track.naturalSize.width, track.naturalSize.height});
        shownToStored = shownToStored.concat(AffineTransform::translation(-shown.origin.x, -shown.origin.y)).inverted();
        auto check = [&](const PixelBuffer& picture, const char* what) {
            ASSERT_EQ(picture.width(), 320) << what;
            ASSERT_EQ(picture.height(), 240) << what;
            for (const Probe& p : c.probes) {
                Point at = shownToStored.apply(Point{p.x, p.y});
                uint32_t px = picture.pixelBGRA(int(at.x), int(at.y));
                uint32_t want = p.rgb < 0 ? 0x000000 : uint32_t(p.rgb);
                EXPECT_TRUE(looksLike(px, want)) << what << " at " << p.x << "," << p.y << ": " << std::hex << px;
            }
        };
        // Read as the player and the filtered export read it.
        auto pictures = media::test::readPictures(joined);
        ASSERT_EQ(pictures.size(), 60u);
        check(*pictures[c.laterFrame]->imageBuffer(), "read");
        // The first segment stays as it was recorded.
        EXPECT_EQ(frameIndexOf(*pictures[5]->imageBuffer()), 5);

        // Exported without a filter (the decoded pictures straight to the encoder).
        auto exporter = KtAssetExportSession::initWithAsset(joined);
        exporter->outputUrl = out("joined-" + c.files.front());
        int completions = 0;
        exporter->exportAsynchronouslyWithCompletionHandler([&] { ++completions; });
        ASSERT_TRUE(kit::test::runMainUntil([&] { return completions > 0; }, 60));
        ASSERT_FALSE(exporter->error()) << exporter->error().localizedDescription;
        auto exported = media::test::readPictures(Asset::assetWithURL(exporter->outputUrl));
        ASSERT_EQ(exported.size(), 60u);
        check(*exported[c.laterFrame]->imageBuffer(), "exported");

        // A copy without re-encoding cannot turn stored pictures: it fails, clearly.
        auto copy = PassThroughExport::exportWithAsset(joined);
        copy->outputURL = out("copy-" + c.files.front());
        completions = 0;
        copy->exportAsynchronously([&] { ++completions; });
        ASSERT_TRUE(kit::test::runMainUntil([&] { return completions > 0; }, 60));
        EXPECT_EQ(copy->status(), PassThroughExport::Status::Failed);
    }
}

TEST_F(KtPlaybackTest, FittingAndTheSwipeMaths) {
    Rect fill = CIImageRendererUtils::processRect({{0, 0}, {320, 480}}, {1280, 720}, 2, 2);
    EXPECT_NEAR(fill.size.width, 1706.67, 0.01);
    EXPECT_NEAR(fill.size.height, 960, 1e-9);
    EXPECT_NEAR(fill.origin.x, -533.33, 0.01);
    EXPECT_EQ(fill.origin.y, 0);
    Rect fit = CIImageRendererUtils::processRect({{0, 0}, {320, 480}}, {1280, 720}, 2, 1);
    EXPECT_NEAR(fit.size.height, 360, 1e-9);
    EXPECT_NEAR(fit.origin.y, 300, 1e-9);

    auto view = KtSwipeableFilterView::make({{0, 0}, {320, 240}});
    std::vector<KtFilterPtr> filters = {KtFilter::emptyFilter(), KtFilter::filterWithCIFilterName("CIPhotoEffectNoir"),
                                        KtFilter::filterWithCIFilterName("CIPhotoEffectChrome")};
    view->setFilters(filters);
    struct Delegate : KtSwipeableFilterViewDelegate {
        int heard = 0;
        void swipeableFilterViewDidScrollToFilter(KtSwipeableFilterView&, const KtFilterPtr&) override { ++heard; }
    };
    auto d = std::make_shared<Delegate>();
    view->delegate = d;
    view->scrollToFilter(filters[1], false);
    EXPECT_EQ(view->selectFilterScrollView()->contentOffset().x, 1280);
    EXPECT_EQ(view->filterGroupIndexRatio, 4);
    EXPECT_EQ(view->selectedFilter.get(), filters[1]);
    EXPECT_EQ(d->heard, 0);
    try {
        view->scrollToFilter(KtFilter::emptyFilter(), false);
        FAIL();
    } catch (const KtException& e) {
        EXPECT_EQ(e.name(), InvalidFilterException);
        EXPECT_STREQ(e.reason(), "This filter is not present in the filters array");
    }
    // Dragging to the start jumps forward by n pages; to the last page back by n pages.
    view->selectFilterScrollView()->setContentOffset({0, 0});
    view->scrollViewDidScroll(*view->selectFilterScrollView());
    EXPECT_EQ(view->selectFilterScrollView()->contentOffset().x, 960);
    view->selectFilterScrollView()->setContentOffset({8 * 320, 0});
    view->scrollViewDidScroll(*view->selectFilterScrollView());
    EXPECT_EQ(view->selectFilterScrollView()->contentOffset().x, 5 * 320);

    // Ratio 4.25 of three: filter 1 on the left three quarters, filter 2 on the rest.
    auto passes = KtSwipeableFilterView::passesFor(4.25, 3, 320);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].filterIndex, 1);
    EXPECT_EQ(passes[0].x1, 240);
    EXPECT_EQ(passes[1].filterIndex, 2);
    EXPECT_EQ(passes[1].x0, 240);
    EXPECT_EQ(KtSwipeableFilterView::passesFor(4, 3, 320).size(), 1u);
}

TEST_F(KtPlaybackTest, ASwipeShowsTwoFiltersSideBySide) {
    auto view = KtSwipeableFilterView::make({{0, 0}, {320, 240}});
    view->setContentMode(ContentMode::ScaleAspectFill);
    auto noir = KtFilter::filterWithCIFilterName("CIPhotoEffectNoir");
    view->setFilters({KtFilter::emptyFilter(), noir});
    // A red picture; half way between the plain page and the grey one.
    auto picture = PixelBuffer::create(PixelFormat::BGRA, 320, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            uint8_t* p = picture->data(0) + y * picture->bytesPerRow(0) + x * 4;
            p[0] = 20, p[1] = 20, p[2] = 230, p[3] = 255;
        }
    view->setCIImage(picture);
    view->layoutIfNeeded();
    view->selectFilterScrollView()->setContentOffset({2 * 320 + 160, 0});
    view->scrollViewDidScroll(*view->selectFilterScrollView());
    EXPECT_DOUBLE_EQ(view->filterGroupIndexRatio, 2.5);
    render::Renderer renderer({320, 240}, 1);
    render::Frame frame(320, 240);
    renderer.renderView(*view, frame);
    EXPECT_EQ(view->lastPassCount(), 2);
    Color left = frame.colorAt(60, 120), right = frame.colorAt(260, 120);
    EXPECT_GT(left.r, 0.8);
    EXPECT_LT(left.g, 0.2);
    EXPECT_NEAR(right.r, right.g, 0.03);
    EXPECT_NEAR(right.g, right.b, 0.03);
    frame.writePNG((home_ / "swipe.png").string());
}

}  // namespace
