// Compositions read as one asset, the mix of their sound tracks, and the pass-through
// copy of a file or a composition.

#include <filesystem>

#include "platform/media/Composition.h"
#include "platform/media/PassThroughExport.h"
#include "tests/platform/media/WriteTestSupport.h"
#include "tests/support/Await.h"

namespace kit::media::test {
namespace {

// Offers two builders to the tests: movie() writes a synthetic clip and hands it back loaded, and
// join() lays such clips end to end. join() reads the track lists and ranges straight away, so the
// assets it is given must already be loaded.
class CompositionTest : public WriteTest {
protected:
    // A false result from writeMovie is the good case. The checks are EXPECTs because gtest's
    // ASSERTs need a function returning void, so after a failed write the asset is still returned
    // and the test goes on with it.
    AssetPtr movie(const std::string& name, MovieSpec spec) {
        EXPECT_FALSE(writeMovie(out(name), spec));
        auto asset = Asset::assetWithURL(out(name));
        EXPECT_EQ(asset->load(), Asset::Status::Loaded);
        return asset;
    }
    // Segments end to end as a recording joins them: each segment's sound ends no later
    // than its pictures.
    static CompositionPtr join(const std::vector<AssetPtr>& segments) {
        auto c = Composition::composition();
        // Made at the first segment that has the medium and shared by the later ones, so joined
        // clips give one track per medium, and clips without sound add no empty sound track.
        CompositionTrackPtr video, audio;
        for (const auto& asset : segments) {
            // Read once, before anything of this segment goes in: inserting the pictures lengthens
            // the composition, and a start taken after that would put the sound behind its own
            // pictures.
            MediaTime start = c->duration();
            // Stays invalid for a segment without pictures, whose sound is then inserted uncut.
            // The picture loop has to run first, since it sets the limit the sound loop uses.
            MediaTime bound = MediaTime::invalid();
            for (const auto& t : asset->tracksWithMediaType(MediaType::Video)) {
                if (!video) video = c->addMutableTrack(MediaType::Video);
                // Adding the track's own start keeps an offset it has inside its segment, so
                // pictures and sound stay in step after the join.
                EXPECT_TRUE(video->insertTimeRange(t.timeRange, t, asset, start + t.timeRange.start));
                bound = start + t.timeRange.end();
            }
            for (const auto& t : asset->tracksWithMediaType(MediaType::Audio)) {
                if (!audio) audio = c->addMutableTrack(MediaType::Audio);
                TimeRange r = t.timeRange;
                // Takes off just what hangs over. With start 0, pictures to 2 s and sound to 2.5
                // s, the excess is 0 + 2.5 - 2 = 0.5 s, which leaves 2 s of sound.
                if (bound.isValid() && start + r.end() > bound) r.duration = r.duration - (start + r.end() - bound);
                EXPECT_TRUE(audio->insertTimeRange(r, t, asset, start + r.start));
            }
        }
        return c;
    }
};

TEST_F(CompositionTest, SegmentsAddTheirDurationsAndSoundIsCutToThePictures) {
    MovieSpec a;
    // Pictures run at 30 a second, so this clip lasts 2 s and the next, with 30 frames, 1 s.
    a.frames = 60;
    a.toneHertz = 440;
    a.soundSeconds = 2.5;  // longer than its 2 s of pictures
    MovieSpec b;
    b.frames = 30;
    b.toneHertz = 660;
    // The second clip numbers its pictures from 100, so a picture's index tells which clip it came
    // from as well as its place there.
    b.firstIndex = 100;
    auto c = join({movie("a.mov", a), movie("b.mov", b)});

    EXPECT_NEAR(c->duration().seconds(), 3.0, 1e-6);
    auto audio = c->tracksWithMediaType(MediaType::Audio);
    auto video = c->tracksWithMediaType(MediaType::Video);
    ASSERT_EQ(audio.size(), 1u);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_NEAR(audio[0].timeRange.end().seconds(), 3.0, 1e-3);
    EXPECT_EQ(video[0].naturalSize, (Size{320, 240}));
    auto segments = c->segmentsOfTrack(audio[0].trackID);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_NEAR(segments[0].target.duration.seconds(), 2.0, 1e-6) << "the sound is cut to its segment's pictures";
    EXPECT_NEAR(segments[1].target.start.seconds(), 2.0, 1e-6);

    auto pictures = readPictures(c);
    ASSERT_EQ(pictures.size(), 90u);
    for (size_t k = 0; k < pictures.size(); ++k) {
        EXPECT_NEAR(pictures[k]->presentationTimeStamp().seconds(), double(k) / 30, 1e-4) << k;
        // The index jumps at the join: picture 59 carries 59, picture 60 carries 100 and the last,
        // picture 89, carries 129.
        EXPECT_EQ(frameIndexOf(*pictures[k]->imageBuffer()), k < 60 ? int(k) : int(k - 60 + 100)) << k;
    }
    auto sound = readSound(c);
    // Samples are interleaved stereo floats, so halving the count gives sample frames, and 44100
    // of those make a second: 3 s is about 264600 floats.
    EXPECT_NEAR(double(sound.size()) / 2 / 44100, 3.0, 0.03);
    EXPECT_NEAR(toneAmplitude(sound, 440, 0, 88200), 0.5, 0.03);
    // The range is in sample frames. The join lies at 88200 (2 s), and measuring from 89200 leaves
    // out some 23 ms around it, so only sound that really runs on would show.
    EXPECT_LT(toneAmplitude(sound, 440, 89200, 132300), 0.02) << "no sound of the first segment after its pictures";
    EXPECT_NEAR(toneAmplitude(sound, 660, 89200, 132300), 0.5, 0.03);
}

TEST_F(CompositionTest, InsertingSplitsMovesAndFillsGaps) {
    auto a = movie("a.mov", {});  // 2 s
    auto t = a->tracksWithMediaType(MediaType::Video)[0];
    auto c = Composition::composition();
    auto track = c->addMutableTrack(MediaType::Video);
    // At 1 s of an empty track: an empty stretch first.
    ASSERT_TRUE(track->insertTimeRange(t.timeRange, t, a, MediaTime::make(1, 1)));
    // Half a second in the middle of the clip: the clip is split around it.
    ASSERT_TRUE(track->insertTimeRange(TimeRange::make(MediaTime::zero(), MediaTime::make(1, 2)), t, a,
                                       MediaTime::make(2, 1)));
    // The first insert gives an empty second and the clip at 1 to 3 s. The second one cuts the
    // clip at 2 s and pushes its rest back by 0.5 s instead of covering it, hence 1 + 1 + 0.5 + 1
    // = 3.5 s in four segments.
    auto s = track->segments();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_TRUE(s[0].isEmpty());
    struct Expect {
        double targetStart, duration, sourceStart;
    } expected[] = {{0, 1, 0}, {1, 1, 0}, {2, 0.5, 0}, {2.5, 1, 1}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(s[i].target.start.seconds(), expected[i].targetStart, 1e-9) << i;
        EXPECT_NEAR(s[i].target.duration.seconds(), expected[i].duration, 1e-9) << i;
        // The first segment is the empty one and stands for no source material, so its source
        // start is not compared.
        if (i > 0) {
            EXPECT_NEAR(s[i].source.start.seconds(), expected[i].sourceStart, 1e-9) << i;
        }
    }
    EXPECT_NEAR(c->duration().seconds(), 3.5, 1e-9);
    // The pictures: none for the empty second, then 0..29, 0..14, 30..59.
    auto pictures = readPictures(c);
    // 30 pictures before the split, 15 inserted and 30 after it; the empty second adds none, which
    // is why the first picture comes at 1 s.
    ASSERT_EQ(pictures.size(), 75u);
    EXPECT_NEAR(pictures[0]->presentationTimeStamp().seconds(), 1.0, 1e-4);
    // Picture 30 opens the inserted half second, at the clip's frame 0; picture 45 is where the
    // clip goes on from its own second 1, frame 30.
    EXPECT_EQ(frameIndexOf(*pictures[30]->imageBuffer()), 0);
    EXPECT_EQ(frameIndexOf(*pictures[45]->imageBuffer()), 30);

    // A range past the end of the source is cut there; a range outside it is refused.
    auto other = c->addMutableTrack(MediaType::Video);
    // Asks for 1 to 6 s of a 2 s source; only 1 to 2 s exists, so 1 s is inserted and the call
    // still succeeds.
    ASSERT_TRUE(other->insertTimeRange(TimeRange::make(MediaTime::make(1, 1), MediaTime::make(5, 1)), t, a,
                                       MediaTime::zero()));
    EXPECT_NEAR(other->timeRange().duration.seconds(), 1.0, 1e-9);
    MediaError error;
    EXPECT_FALSE(other->insertTimeRange(TimeRange::make(MediaTime::make(3, 1), MediaTime::make(1, 1)), t, a,
                                        MediaTime::zero(), &error));
    EXPECT_TRUE(error.isError());
    auto sound = c->addMutableTrack(MediaType::Audio);
    EXPECT_FALSE(sound->insertTimeRange(t.timeRange, t, a, MediaTime::zero())) << "a picture track into a sound track";
}

TEST_F(CompositionTest, TheMixGivesEachTrackItsVolume) {
    // The edit screen's music: the clip's sound at 1, the song at 0.05, both cut to the
    // clip's pictures (the song is as long as the clip here).
    auto clip = Asset::assetWithURL(clipPath("frames.mov"));
    auto song = Asset::assetWithURL(clipPath("song.m4a"));
    ASSERT_EQ(clip->load(), Asset::Status::Loaded);
    ASSERT_EQ(song->load(), Asset::Status::Loaded);
    auto c = Composition::composition();
    // Both sources last 3 s, and 2 s of each are used. That is why the lone clips are measured
    // with an expected 3 s below and the composition with 2 s.
    TimeRange r = TimeRange::make(MediaTime::zero(), MediaTime::make(2, 1));
    auto a = c->addMutableTrack(MediaType::Audio);
    auto b = c->addMutableTrack(MediaType::Audio);
    ASSERT_TRUE(a->insertTimeRange(r, clip->tracksWithMediaType(MediaType::Audio)[0], clip, MediaTime::zero()));
    ASSERT_TRUE(b->insertTimeRange(r, song->tracksWithMediaType(MediaType::Audio)[0], song, MediaTime::zero()));
    // Volumes are keyed by track ID, so each sound needs a track of its own in the composition to
    // be set apart from the other.
    AudioMix mix{{{a->trackID(), 1.0f}, {b->trackID(), 0.05f}}};

    // Reads the whole asset through the mix until the output returns null, checks the length, then
    // measures one tone from sample frame 4410 (0.1 s) on, which keeps the very beginning out of
    // the measurement.
    auto level = [](const AssetPtr& asset, const AudioMix& m, double hertz, double seconds) {
        auto reader = AssetReader::assetReaderWithAsset(asset);
        auto output = AssetReaderAudioMixOutput::make(asset, m);
        reader->addOutput(output);
        EXPECT_TRUE(reader->startReading());
        std::vector<float> all;
        while (auto s = output->copyNextSampleBuffer())
            all.insert(all.end(), s->floatSamples(), s->floatSamples() + size_t(s->numSamples()) * 2);
        EXPECT_NEAR(double(all.size()) / 2 / 44100, seconds, 0.03);
        return toneAmplitude(all, hertz, 4410);
    };
    // The clip sounds at 1000 Hz and the song at 660 Hz, so each can be picked out of the mixed
    // sound. The levels without a mix are the yardsticks for the ratios below.
    double clipAlone = level(clip, {}, 1000, 3), songAlone = level(song, {}, 660, 3);
    // Both levels are divisors further down; a silent source would make the ratios meaningless, so
    // the test stops here.
    ASSERT_GT(clipAlone, 0.05);
    ASSERT_GT(songAlone, 0.05);
    EXPECT_NEAR(level(c, mix, 1000, 2) / clipAlone, 1.0, 0.02);
    EXPECT_NEAR(level(c, mix, 660, 2) / songAlone, 0.05, 0.005);
}

TEST_F(CompositionTest, PassThroughCopiesAFileOrAJoinedRecording) {
    MovieSpec a;
    a.frames = 45;
    a.toneHertz = 440;
    MovieSpec b = a;
    b.firstIndex = 50;
    auto joined = join({movie("a.mov", a), movie("b.mov", b)});

    auto copy = PassThroughExport::exportWithAsset(joined);
    copy->outputURL = out("joined.mov");
    copy->metadata = {{MetadataKey::kMake, "test"}};
    copy->shouldOptimizeForNetworkUse = true;
    kit::test::Arrival<bool> done;
    // Counted before the arrival is signalled, so the count is already up when the wait returns;
    // the drain after it lets a second completion show itself too.
    int calls = 0;
    auto callback = done.callback();
    copy->exportAsynchronously([&] {
        ++calls;
        callback(dispatch::isMainThread());
    });
    ASSERT_TRUE(done.wait(20));
    drain();
    EXPECT_TRUE(done.value()) << "the completion runs on the main queue";
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(copy->status(), PassThroughExport::Status::Completed) << copy->error();
    EXPECT_EQ(copy->progress(), 1.0f);

    auto result = Asset::assetWithURL(out("joined.mov"));
    ASSERT_EQ(result->load(), Asset::Status::Loaded);
    EXPECT_NEAR(result->duration().seconds(), 3.0, 0.05);
    EXPECT_EQ(result->metadataValue(MetadataKey::kMake), "test");
    EXPECT_EQ(result->tracksWithMediaType(MediaType::Audio).size(), 1u);
    auto pictures = readPictures(result);
    ASSERT_EQ(pictures.size(), 90u);
    EXPECT_EQ(frameIndexOf(*pictures[44]->imageBuffer()), 44);
    // 45 pictures at 30 a second make 1.5 s, so picture 45 is the second clip's first: index 50,
    // at 1.5 s.
    EXPECT_EQ(frameIndexOf(*pictures[45]->imageBuffer()), 50);
    EXPECT_NEAR(pictures[45]->presentationTimeStamp().seconds(), 1.5, 1e-3);
    EXPECT_NEAR(double(readSound(result).size()) / 2 / 44100, 3.0, 0.05);

    // Pieces stored unlike (another size) cannot be copied into one track.
    MovieSpec big;
    big.width = 640;
    big.height = 480;
    // The first clip has the default 320 × 240. Joining the two succeeds, as the composition
    // accepts unlike pieces; the export is what refuses them, and it leaves no file at the output.
    auto unlike = join({movie("c.mov", {}), movie("d.mov", big)});
    auto failing = PassThroughExport::exportWithAsset(unlike);
    failing->outputURL = out("unlike.mov");
    kit::test::Arrival<int> ended;
    auto endedCallback = ended.callback();
    failing->exportAsynchronously([endedCallback] { endedCallback(1); });
    ASSERT_TRUE(ended.wait(20));
    EXPECT_EQ(failing->status(), PassThroughExport::Status::Failed);
    EXPECT_EQ(failing->error().code, MediaErrorUnsupported);
    EXPECT_FALSE(std::filesystem::exists(out("unlike.mov")));
}

}  // namespace
}  // namespace kit::media::test
