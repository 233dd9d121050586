/*
 * Checks reading by pulling samples from a reader's outputs and comparing them with clips of known
 * content, where frame k carries the index k and is due at k/30 s. A reader is made from an asset,
 * then given an optional time range and its outputs, and then started. Before the start an output
 * returns null; afterwards it hands out samples until it returns null at the end of the range or
 * after a cancel. Outputs give decoded pictures, PCM sound, a mix of several assets, or the
 * packets as they are stored.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/media/AssetReader.h"
#include "tests/platform/media/MediaTestSupport.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace kit::media {
namespace {

using test::clipPath;
using test::frameIndexOf;

class AssetReaderTest : public test::MediaTest {
protected:
    // ASSERT macros need a function returning void, so a failed load is only recorded here and the
    // asset is handed back all the same.
    static AssetPtr loaded(const std::string& clip) {
        auto asset = Asset::assetWithURL(clipPath(clip));
        EXPECT_EQ(asset->load(), Asset::Status::Loaded) << clip;
        return asset;
    }
    static AssetTrack track(const AssetPtr& asset, MediaType type) { return asset->tracksWithMediaType(type).at(0); }
};

TEST_F(AssetReaderTest, PicturesComeInOrderWithTheirTimes) {
    // The second clip stores its frames in an order other than the display order, yet both must
    // come out alike.
    for (const char* clip : {"frames.mov", "frames-bframes.mov"}) {
        auto asset = loaded(clip);
        auto reader = AssetReader::assetReaderWithAsset(asset);
        auto output = AssetReaderTrackOutput::videoOutput(track(asset, MediaType::Video), PixelFormat::BGRA);
        reader->addOutput(output);
        // An output that is already attached is refused a second time.
        EXPECT_FALSE(reader->canAddOutput(output));
        ASSERT_TRUE(reader->startReading()) << reader->error();
        int count = 0;
        while (auto sample = output->copyNextSampleBuffer()) {
            ASSERT_EQ(sample->kind(), SampleBuffer::Kind::Video);
            // The index is read from the picture itself, so a dropped, repeated or swapped frame
            // shows even when the times look right. Frame 45, for example, must carry 45/30 = 1.5
            // s.
            EXPECT_EQ(frameIndexOf(*sample->imageBuffer()), count) << clip;
            EXPECT_EQ(sample->presentationTimeStamp(), MediaTime::make(count, 30)) << clip;
            EXPECT_EQ(sample->duration(), MediaTime::make(1, 30));
            ++count;
        }
        EXPECT_EQ(count, 90) << clip;
        EXPECT_EQ(reader->status(), AssetReader::Status::Completed);
    }
}

TEST_F(AssetReaderTest, ATimeRangeCutsExactlyAndYuvComesWithoutConversion) {
    auto asset = loaded("frames-bframes.mov");
    auto reader = AssetReader::assetReaderWithAsset(asset);
    // The end is exclusive: 1 s is frame 30 and 3/2 s is frame 45, so frames 30 to 44 remain, 15
    // in all. The cut must hold although decoding may have to begin at an earlier key frame.
    reader->timeRange = TimeRange::fromTimeToTime(MediaTime::make(1, 1), MediaTime::make(3, 2));
    auto i420 = AssetReaderTrackOutput::videoOutput(track(asset, MediaType::Video), PixelFormat::I420);
    reader->addOutput(i420);
    ASSERT_TRUE(reader->startReading());
    std::vector<MediaTime> times;
    while (auto sample = i420->copyNextSampleBuffer()) {
        EXPECT_EQ(sample->imageBuffer()->format(), PixelFormat::I420);
        EXPECT_EQ(sample->imageBuffer()->planeCount(), 3);
        // Chroma planes of I420 have half the width of the picture, here 320 / 2.
        EXPECT_EQ(sample->imageBuffer()->planeWidth(1), 160);
        times.push_back(sample->presentationTimeStamp());
    }
    ASSERT_EQ(times.size(), 15u);
    EXPECT_EQ(times.front(), MediaTime::make(30, 30));
    EXPECT_EQ(times.back(), MediaTime::make(44, 30));

    auto nv12Reader = AssetReader::assetReaderWithAsset(asset);
    auto nv12 = AssetReaderTrackOutput::videoOutput(track(asset, MediaType::Video), PixelFormat::NV12);
    nv12Reader->addOutput(nv12);
    ASSERT_TRUE(nv12Reader->startReading());
    auto first = nv12->copyNextSampleBuffer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->imageBuffer()->format(), PixelFormat::NV12);
    EXPECT_EQ(first->imageBuffer()->planeCount(), 2);
    // The band of frame 0 is black: luma 16 in the top rows.
    EXPECT_NEAR(first->imageBuffer()->data(0)[16 * first->imageBuffer()->bytesPerRow(0) + 20], 16, 3);
}

TEST_F(AssetReaderTest, SoundAsPcmAndPacketsAsStored) {
    auto asset = loaded("frames.mov");
    auto reader = AssetReader::assetReaderWithAsset(asset);
    // The second argument is a duration, not an end: the range runs from 0.5 s to 2.5 s.
    reader->timeRange = TimeRange::make(MediaTime::make(1, 2), MediaTime::make(2, 1));
    auto pcm = AssetReaderTrackOutput::audioOutput(track(asset, MediaType::Audio), {22050, 1, SampleFormat::Int16});
    auto packets = AssetReaderTrackOutput::packetOutput(track(asset, MediaType::Video));
    reader->addOutput(pcm);
    reader->addOutput(packets);
    ASSERT_TRUE(reader->startReading()) << reader->error();
    int64_t frames = 0;
    MediaTime firstPts;
    // The sound is drained completely before the first packet is asked for, so neither output may
    // depend on the other being pulled in step with it.
    while (auto s = pcm->copyNextSampleBuffer()) {
        if (frames == 0) firstPts = s->presentationTimeStamp();
        ASSERT_TRUE(s->int16Samples());
        EXPECT_EQ(s->formatDescription().sampleRate, 22050);
        EXPECT_EQ(s->formatDescription().channels, 1);
        frames += s->numSamples();
    }
    EXPECT_NEAR(firstPts.seconds(), 0.5, 1e-4);
    // Resampling may gain or lose a few frames at the edges; 30 frames are about 1.4 ms at this
    // rate.
    EXPECT_NEAR(double(frames), 2.0 * 22050, 30);
    std::vector<bool> keys;
    while (auto s = packets->copyNextSampleBuffer()) {
        ASSERT_EQ(s->kind(), SampleBuffer::Kind::Packet);
        ASSERT_TRUE(s->formatDescription().codecParameters);
        keys.push_back(s->isKeyFrame());
    }
    // From the key frame before 0.5 s (frame 0) up to 2.5 s: 75 packets, keys at 0 and 30 and 60.
    ASSERT_EQ(keys.size(), 75u);
    EXPECT_TRUE(keys[0] && keys[30] && keys[60]);
    // Together with the line above this rules out key flags on other packets.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), true), 3);
    EXPECT_EQ(reader->status(), AssetReader::Status::Completed);
}

TEST_F(AssetReaderTest, TheMixOfClipAndSongHasTheirVolumes) {
    auto clip = loaded("clip.mp4");
    auto song = loaded("song.m4a");
    // Each call needs a reader and a mix of its own, since a reader is run through once. The
    // result is the RMS level of the left channel.
    auto rmsOf = [&](float clipVolume, float songVolume) {
        auto reader = AssetReader::assetReaderWithAsset(clip);
        reader->timeRange = TimeRange::make(MediaTime::zero(), MediaTime::make(2, 1));  // cut to the clip
        auto mix = AssetReaderAudioMixOutput::make(
            {{clip, track(clip, MediaType::Audio), clipVolume}, {song, track(song, MediaType::Audio), songVolume}});
        reader->addOutput(mix);
        EXPECT_TRUE(reader->startReading());
        std::vector<float> left;
        while (auto s = mix->copyNextSampleBuffer()) {
            // Samples are interleaved stereo and numSamples counts pairs, so index 2 * i is the
            // left one.
            for (int i = 0; i < s->numSamples(); ++i) left.push_back(s->floatSamples()[2 * i]);
        }
        EXPECT_EQ(left.size(), 88200u);
        double sum = 0;
        // Measures one second starting at 0.25 s (11025 / 44100), which keeps the beginning and
        // the end of the range out of the level.
        for (size_t i = 11025; i < 11025 + 44100; ++i) sum += double(left[i]) * left[i];
        return std::sqrt(sum / 44100);
    };
    double a = rmsOf(1.0f, 0.0f), b = rmsOf(0.0f, 1.0f), m = rmsOf(1.0f, 0.05f);
    EXPECT_NEAR(a, 0.0625, 0.003);
    // Sounds that do not correlate add in power, not in amplitude, so the squares of the weighted
    // levels are summed. A mix that divided its inputs by their number would give about half of
    // this and fail.
    EXPECT_NEAR(m, std::sqrt(a * a + 0.05 * 0.05 * b * b), 0.0002);
    EXPECT_NEAR(rmsOf(1.0f, 0.5f), std::sqrt(a * a + 0.25 * b * b), 0.0005);
}

TEST_F(AssetReaderTest, CancellingStopsTheOutputs) {
    auto asset = loaded("frames.mov");
    auto reader = AssetReader::assetReaderWithAsset(asset);
    auto output = AssetReaderTrackOutput::videoOutput(track(asset, MediaType::Video), PixelFormat::BGRA);
    reader->addOutput(output);
    EXPECT_FALSE(output->copyNextSampleBuffer());  // not started
    ASSERT_TRUE(reader->startReading());
    EXPECT_TRUE(output->copyNextSampleBuffer());
    reader->cancelReading();
    EXPECT_EQ(reader->status(), AssetReader::Status::Cancelled);
    EXPECT_FALSE(output->copyNextSampleBuffer());
    // Cancelling is final; the same reader cannot be started again.
    EXPECT_FALSE(reader->startReading());

    // Making the asset and the reader does not report a refused address; it surfaces at
    // startReading, with the asset's error passed on through the reader.
    auto bad = AssetReader::assetReaderWithAsset(Asset::assetWithURL("concat:x|y"));
    AssetTrack none;
    bad->addOutput(AssetReaderTrackOutput::videoOutput(none, PixelFormat::BGRA));
    EXPECT_FALSE(bad->startReading());
    EXPECT_EQ(bad->status(), AssetReader::Status::Failed);
    EXPECT_EQ(bad->error().code, MediaErrorNotAllowed);
}

}  // namespace
}  // namespace kit::media
