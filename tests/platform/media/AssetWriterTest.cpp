// The writer, read back through the reader: pictures, times, sound, metadata, the
// rotation, the session's cut, refusals.

#include <filesystem>

#include "platform/media/AssetWriter.h"
#include "platform/media/WriterSettings.h"
#include "tests/platform/media/WriteTestSupport.h"

namespace kit::media::test {
namespace {

using AssetWriterTest = WriteTest;

// Everything given to the writer is read back through a fresh asset, so nothing remembered by the
// writer can make the checks pass.
TEST_F(AssetWriterTest, RoundTripKeepsFramesTimesSoundMetadataAndRotation) {
    MovieSpec spec;
    spec.toneHertz = 440;
    // A point (x, y) goes to (240 - y, x). The corner (0, 0) lands at (240, 0) and (320, 240) at
    // (0, 320), so the 240 moves the turned picture back into a frame of 240 x 320.
    spec.transform = {0, 1, -1, 0, 240, 0};  // portrait: shown a quarter turn clockwise
    spec.metadata = {{MetadataKey::kCreationDate, "2016-03-01T14:05:09+08:00"},
                     {MetadataKey::kLocation, "+39.9042+116.4074/"},
                     {MetadataKey::kMake, "Quvela_1.0_pc_12_isFromQuvela"}};
    // A result that tests false means the movie was written without an error.
    ASSERT_FALSE(writeMovie(out("a.mov"), spec));

    auto asset = Asset::assetWithURL(out("a.mov"));
    ASSERT_EQ(asset->load(), Asset::Status::Loaded);
    auto video = asset->tracksWithMediaType(MediaType::Video);
    auto audio = asset->tracksWithMediaType(MediaType::Audio);
    ASSERT_EQ(video.size(), 1u);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(video[0].codec, "h264");
    EXPECT_EQ(audio[0].codec, "aac");
    EXPECT_EQ(audio[0].sampleRate, 44100);
    EXPECT_EQ(audio[0].channelCount, 2);
    EXPECT_EQ(video[0].naturalSize, (Size{320, 240}));
    AffineTransform t = video[0].preferredTransform;
    EXPECT_EQ(t.a, 0);
    EXPECT_EQ(t.b, 1);
    EXPECT_EQ(t.c, -1);
    EXPECT_EQ(t.d, 0);
    EXPECT_EQ(video[0].presentationSize(), (Size{240, 320}));
    // 60 pictures of 1/30 s give 2 s. The whole asset gets a wider tolerance on the next line,
    // since sound ends on packet boundaries of about 23 ms.
    EXPECT_NEAR(video[0].timeRange.duration.seconds(), 2.0, 1e-6);
    EXPECT_NEAR(asset->duration().seconds(), 2.0, 0.03);
    for (const auto& item : spec.metadata) EXPECT_EQ(asset->metadataValue(item.key), item.value) << item.key;

    auto pictures = readPictures(asset);
    ASSERT_EQ(pictures.size(), 60u);
    for (int k = 0; k < 60; ++k) {
        EXPECT_EQ(pictures[size_t(k)]->presentationTimeStamp(), MediaTime::make(k, 30)) << k;
        EXPECT_EQ(frameIndexOf(*pictures[size_t(k)]->imageBuffer()), k);
    }
    auto sound = readSound(asset);
    // The samples are interleaved stereo: half their number is the count of frames, and that over
    // 44100 is the length in seconds.
    EXPECT_NEAR(double(sound.size()) / 2 / 44100, 2.0, 0.05);
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354. The tolerance allows for
    // lossy coding.
    EXPECT_NEAR(rms(sound), 0.5 / std::sqrt(2.0), 0.02);
}

TEST_F(AssetWriterTest, SessionMapsSourceTimesToTheFile) {
    // Capture-like times: the session starts at the first picture; the end cuts.
    MediaError error;
    auto writer = AssetWriter::assetWriterWithURL(out("s.mov"), FileType::QuickTimeMovie, &error);
    ASSERT_TRUE(writer) << error;
    auto input = WriterInput::videoInput({});
    writer->addInput(input);
    ASSERT_TRUE(writer->startWriting());
    // About 1.7 billion seconds, with 7 extra ticks so that the start is not on a whole second. LL
    // is needed because the product, 51,000,000,000, does not fit into 32 bits.
    const MediaTime base = MediaTime::make(1700000000LL * 30 + 7, 30);
    writer->startSessionAtSourceTime(base);
    auto adaptor = PixelBufferAdaptor::make(input);
    // A refused picture must not fail the writer: the appends that follow are expected to succeed.
    EXPECT_FALSE(adaptor->appendPixelBuffer(indexPicture(99), base - MediaTime::make(1, 30)))
        << "a picture before the session's start is not written";
    // All 30 pictures are accepted because the session's end is not yet known at this point.
    for (int k = 0; k < 30; ++k) EXPECT_TRUE(adaptor->appendPixelBuffer(indexPicture(k), base + MediaTime::make(k, 30)));
    EXPECT_FALSE(adaptor->appendPixelBuffer(indexPicture(5), base + MediaTime::make(5, 30)))
        << "a picture not after the last one is refused";
    // The end is exclusive and cuts afterwards: pictures 0 to 19 stay, and 20 to 29 are dropped
    // although their appends returned true.
    writer->endSessionAtSourceTime(base + MediaTime::make(20, 30));
    ASSERT_TRUE(writer->finishWriting()) << writer->error();

    auto asset = Asset::assetWithURL(out("s.mov"));
    // The duration is indefinite until an asset has been read, so the pictures are read before it
    // is checked below.
    auto pictures = readPictures(asset);
    ASSERT_EQ(pictures.size(), 20u);
    EXPECT_EQ(pictures.front()->presentationTimeStamp(), MediaTime::zero());
    EXPECT_EQ(frameIndexOf(*pictures.back()->imageBuffer()), 19);
    EXPECT_NEAR(asset->duration().seconds(), 20.0 / 30, 1e-3);
}

TEST_F(AssetWriterTest, ScalesIntoTheOutputSize) {
    // 640 x 480 into 480 x 640 with aspect fill: the middle 360 columns, stretched.
    MediaError error;
    auto writer = AssetWriter::assetWriterWithURL(out("p.mov"), FileType::QuickTimeMovie, &error);
    VideoSettings vs;
    // Filling 480 x 640 takes the larger scale, 640 / 480 = 4/3. The width then needs only 480 /
    // (4/3) = 360 of the 640 source columns, which are columns 140 to 500.
    vs.width = 480;
    vs.height = 640;
    auto input = WriterInput::videoInput(vs);
    writer->addInput(input);
    ASSERT_TRUE(writer->startWriting());
    // Left of x = 320 red, right of it blue; the band is cut away.
    auto pb = indexPicture(0, 640, 480, 0xff0000, 0x0000ff);
    // No session is started explicitly here, and a picture at time zero is accepted all the same.
    ASSERT_TRUE(input->appendSampleBuffer(SampleBuffer::makeVideo(pb, MediaTime::zero(), MediaTime::make(1, 30))));
    ASSERT_TRUE(writer->finishWriting());
    // The one appended picture had to be converted exactly once to reach the output size.
    EXPECT_EQ(input->conversions(), 1);
    auto pictures = readPictures(Asset::assetWithURL(out("p.mov")));
    ASSERT_EQ(pictures.size(), 1u);
    const auto& shown = *pictures[0]->imageBuffer();
    EXPECT_EQ(shown.width(), 480);
    EXPECT_EQ(shown.height(), 640);
    auto red = [](uint32_t px) { return int((px >> 16) & 0xff); };
    auto blue = [](uint32_t px) { return int(px & 0xff); };
    // Output column x shows source column 140 + x * 3/4, so 100 shows 215, in the red half, and
    // 380 shows 425, in the blue half. The limits are loose because the video coding changes
    // colours a little.
    EXPECT_GT(red(shown.pixelBGRA(100, 320)), 200);
    EXPECT_LT(blue(shown.pixelBGRA(100, 320)), 60);
    EXPECT_GT(blue(shown.pixelBGRA(380, 320)), 200);
}

TEST_F(AssetWriterTest, RefusesWhatItCannotWrite) {
    MediaError error;
    // Puts a finished movie at the path, so the next call meets an existing file.
    ASSERT_FALSE(writeMovie(out("x.mov"), {}));
    EXPECT_FALSE(AssetWriter::assetWriterWithURL(out("x.mov"), FileType::QuickTimeMovie, &error))
        << "an existing file is not overwritten";
    EXPECT_EQ(error.code, MediaErrorNotAllowed);
    // A missing folder is not created for the caller, and a relative path is refused like it.
    EXPECT_FALSE(AssetWriter::assetWriterWithURL(out("missing/x.mov"), FileType::QuickTimeMovie, &error));
    EXPECT_FALSE(AssetWriter::assetWriterWithURL("relative.mov", FileType::QuickTimeMovie, &error));

    // An audio input takes no pictures, and a writer given nothing leaves no file.
    auto writer = AssetWriter::assetWriterWithURL(out("y.m4a"), FileType::AppleM4A, &error);
    ASSERT_TRUE(writer);
    EXPECT_FALSE(writer->canAddInput(WriterInput::videoInput({})));
    auto sound = WriterInput::audioInput({});
    writer->addInput(sound);
    ASSERT_TRUE(writer->startWriting());
    EXPECT_FALSE(sound->appendSampleBuffer(SampleBuffer::makeVideo(indexPicture(0), MediaTime::zero(), {})));
    // The refused picture does not count as content, so finishing fails with nothing written and
    // has to clear away the file as well.
    EXPECT_FALSE(writer->finishWriting());
    EXPECT_EQ(writer->status(), AssetWriter::Status::Failed);
    EXPECT_FALSE(std::filesystem::exists(out("y.m4a")));

    // Cancelling removes what was written.
    auto cancelled = AssetWriter::assetWriterWithURL(out("z.mov"), FileType::QuickTimeMovie, &error);
    auto v = WriterInput::videoInput({});
    cancelled->addInput(v);
    ASSERT_TRUE(cancelled->startWriting());
    // A picture must be accepted first, so that cancelling has something to discard.
    EXPECT_TRUE(v->appendSampleBuffer(SampleBuffer::makeVideo(indexPicture(0), MediaTime::zero(), {})));
    cancelled->cancelWriting();
    // After a cancel the input takes no more data, which tells a feeding loop to stop.
    EXPECT_FALSE(v->isReadyForMoreMediaData());
    EXPECT_FALSE(std::filesystem::exists(out("z.mov")));
}

// Presets and parsing work on values alone, so this is a plain TEST without the fixture for
// written files.
TEST(WriterSettingsTest, PresetsAndProfiles) {
    struct Case {
        const char* preset;
        Size input;
        Size expected;
        int64_t bitRate;
    } cases[] = {
        {"LowQuality", {1920, 1080}, {640, 360}, 500'000},
        {"LowQuality", {480, 360}, {480, 360}, 500'000},
        {"MediumQuality", {1920, 1080}, {1280, 720}, 1'000'000},
        {"HighestQuality", {640, 480}, {640, 480}, 6'000'000},
    };
    for (const auto& c : cases) {
        auto p = WriterPreset::named(c.preset);
        ASSERT_TRUE(p) << c.preset;
        Size s = p->videoSize(c.input);
        EXPECT_NEAR(s.width, c.expected.width, 0.01) << c.preset;
        EXPECT_NEAR(s.height, c.expected.height, 0.01) << c.preset;
        EXPECT_EQ(p->videoBitRate, c.bitRate);
    }
    EXPECT_EQ(WriterPreset::named("LowQuality")->audioChannels, 1);
    EXPECT_EQ(WriterPreset::named("HighestQuality")->audioChannels, 0);
    EXPECT_EQ(WriterPreset::named("HighestQuality")->audioBitRate, 320'000);
    // Preset names are matched with their case, unlike the file extensions below.
    EXPECT_FALSE(WriterPreset::named("lowquality"));

    // The level is held as ten times its number: 4.1 gives 41 and 3 gives 30. Without a level it
    // is 0.
    EXPECT_EQ(parseProfileLevel("high@4.1"), (std::pair{VideoProfile::High, 41}));
    EXPECT_EQ(parseProfileLevel("baseline@3"), (std::pair{VideoProfile::Baseline, 30}));
    EXPECT_EQ(parseProfileLevel("main"), (std::pair{VideoProfile::Main, 0}));
    EXPECT_FALSE(parseProfileLevel("extended"));
    // A level that is not a number rejects the whole text instead of falling back to the profile
    // alone.
    EXPECT_FALSE(parseProfileLevel("high@x"));
    EXPECT_EQ(fileTypeForExtension("MOV"), FileType::QuickTimeMovie);
    // The extension comes without a dot. It is a C string, hence the comparison by content rather
    // than by pointer.
    EXPECT_STREQ(fileExtension(FileType::AppleM4A), "m4a");
}

}  // namespace
}  // namespace kit::media::test
