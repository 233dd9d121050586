#include <gtest/gtest.h>

#include <array>

extern "C" {
#include <libavdevice/version.h>
#include <libavformat/version.h>
}

#include "platform/foundation/Files.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/MediaLibraries.h"
#include "platform/media/PixelBuffer.h"
#include "platform/foundation/SdlLibrary.h"
#include "platform/media/audio/PulseLibrary.h"
#include "platform/media/audio/SdlAudio.h"
#include "platform/media/capture/CameraSource.h"
#include "tests/platform/media/MediaTestSupport.h"

namespace kit::media {
namespace {

using test::clipPath;

constexpr std::array kLibraries = {MediaLibrary::avutil,  MediaLibrary::swscale,  MediaLibrary::swresample,
                                   MediaLibrary::avcodec, MediaLibrary::avformat, MediaLibrary::avdevice};

// Each case names one library under a file that does not exist, as in a process started
// where that library is missing; the fixture gives every library its own file back.
class MediaLibrariesTest : public test::MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        for (size_t i = 0; i < kLibraries.size(); ++i) files_[i] = mediaLibraryFile(kLibraries[i]);
    }
    void TearDown() override {
        for (size_t i = 0; i < kLibraries.size(); ++i) setMediaLibraryFile(kLibraries[i], files_[i]);
        MediaTest::TearDown();
    }
    static std::string missingFile(MediaLibrary library) { return std::string(mediaLibraryName(library)) + ".so.0-missing"; }
    static void expectNamesTheLibrary(const MediaError& e, MediaLibrary library) {
        EXPECT_EQ(e.domain, kMediaErrorDomain);
        EXPECT_EQ(e.code, MediaErrorLibraryMissing) << e;
        EXPECT_NE(e.description.find(std::string("cannot load ") + mediaLibraryName(library)), std::string::npos) << e;
        EXPECT_NE(e.description.find(missingFile(library)), std::string::npos) << e;
    }

    // The library's own file, as the fixture found it.
    std::string right(MediaLibrary library) const { return files_[size_t(library)]; }

private:
    std::array<std::string, kLibraries.size()> files_;
};

TEST_F(MediaLibrariesTest, TheFilesAreTheLibrariesTheLayerWasBuiltAgainst) {
    EXPECT_EQ(mediaLibraryFile(MediaLibrary::avformat), "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR));
    EXPECT_EQ(mediaLibraryFile(MediaLibrary::avdevice), "libavdevice.so." + std::to_string(LIBAVDEVICE_VERSION_MAJOR));
    for (MediaNeed need : {MediaNeed::Pictures, MediaNeed::Codecs, MediaNeed::Devices})
        EXPECT_FALSE(loadMediaLibraries(need)) << loadMediaLibraries(need);
}

// What each need loads: a missing library fails the needs that include it, and only those.
TEST_F(MediaLibrariesTest, AMissingLibraryFailsTheNeedsThatIncludeItByName) {
    struct Case {
        MediaLibrary missing;
        bool pictures, codecs, devices;  // fails
    } cases[] = {
        {MediaLibrary::avutil, true, true, true},      {MediaLibrary::swscale, false, true, true},
        {MediaLibrary::swresample, false, true, true}, {MediaLibrary::avcodec, false, true, true},
        {MediaLibrary::avformat, false, true, true},   {MediaLibrary::avdevice, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(mediaLibraryName(c.missing));
        const std::string right = mediaLibraryFile(c.missing);
        setMediaLibraryFile(c.missing, missingFile(c.missing));
        const bool fails[] = {c.pictures, c.codecs, c.devices};
        const MediaNeed needs[] = {MediaNeed::Pictures, MediaNeed::Codecs, MediaNeed::Devices};
        for (int i = 0; i < 3; ++i) {
            MediaError e = loadMediaLibraries(needs[i]);
            EXPECT_EQ(e.isError(), fails[i]) << "need " << i << ": " << e;
            if (fails[i]) expectNamesTheLibrary(e, c.missing);
        }
        setMediaLibraryFile(c.missing, right);
        EXPECT_FALSE(loadMediaLibraries(MediaNeed::Devices)) << "found again under its own name";
    }
}

// The entry points fail with the loader's error; nothing crashes and nothing half-made is
// left behind.
TEST_F(MediaLibrariesTest, TheEntryPointsFailWithTheLoadersError) {
    setMediaLibraryFile(MediaLibrary::avformat, missingFile(MediaLibrary::avformat));
    auto asset = Asset::assetWithURL(clipPath("clip.mp4"));
    EXPECT_EQ(asset->load(), Asset::Status::Failed);
    expectNamesTheLibrary(asset->error(), MediaLibrary::avformat);

    MediaError error;
    auto writer = AssetWriter::assetWriterWithURL(files::tempPath() + "/w.mov", FileType::QuickTimeMovie, &error);
    ASSERT_TRUE(writer) << error;
    writer->addInput(WriterInput::videoInput({}));
    EXPECT_FALSE(writer->startWriting());
    expectNamesTheLibrary(writer->error(), MediaLibrary::avformat);

    setMediaLibraryFile(MediaLibrary::avformat, right(MediaLibrary::avformat));
    setMediaLibraryFile(MediaLibrary::avdevice, missingFile(MediaLibrary::avdevice));
    V4l2Camera camera("/dev/video-none");
    CaptureFormat format;
    format.width = 640;
    format.height = 480;
    EXPECT_FALSE(camera.start(format, MediaTime::make(1, 30), [](const PixelBufferPtr&, const MediaTime&) {}, [](const MediaError&) {}, &error));
    expectNamesTheLibrary(error, MediaLibrary::avdevice);

    setMediaLibraryFile(MediaLibrary::avdevice, right(MediaLibrary::avdevice));
    setMediaLibraryFile(MediaLibrary::avutil, missingFile(MediaLibrary::avutil));
    EXPECT_FALSE(PixelBuffer::create(PixelFormat::I420, 64, 48));
    // Pictures of the window's own format need no library.
    EXPECT_TRUE(PixelBuffer::create(PixelFormat::BGRA, 64, 48));
}

// The sound's libraries, SDL2 and libpulse, are opened when first needed too: without SDL
// the sound device and the microphone do not start and say which library is missing
// (the bus then plays silently on the clock); without libpulse there is no sound server
// to ask. The right files work again.
class AudioLibrariesTest : public test::MediaTest {
protected:
    void TearDown() override {
        setSdlLibraryFile(sdl_);
        setPulseLibraryFile(pulse_);
        MediaTest::TearDown();
    }
    const std::string sdl_ = sdlLibraryFile(), pulse_ = pulseLibraryFile();
};

TEST_F(AudioLibrariesTest, AMissingLibraryFailsTheSoundByName) {
    EXPECT_EQ(pulse_.rfind("libpulse.so.", 0), 0u) << pulse_;
    setSdlLibraryFile("libSDL2-missing.so.0");
    std::string why;
    EXPECT_FALSE(SdlAudio::start(&why));
    EXPECT_EQ(why.rfind("cannot load libSDL2 (libSDL2-missing.so.0): ", 0), 0u) << why;
    EXPECT_FALSE(SdlAudioSink::open(&why));
    EXPECT_EQ(why.rfind("cannot load libSDL2", 0), 0u) << why;
    EXPECT_FALSE(SdlMicrophone::available());
    MediaError error;
    SdlMicrophone microphone;
    EXPECT_FALSE(microphone.start(44100, 1, [](const SampleBufferPtr&) {}, &error));
    EXPECT_EQ(error.code, MediaErrorLibraryMissing) << error;
    EXPECT_NE(error.description.find("cannot load libSDL2"), std::string::npos) << error;
    EXPECT_EQ(SdlAudio::currentDriver(), "");
    SdlAudio::stop();  // nothing started, nothing to stop

    setPulseLibraryFile("libpulse-missing.so.0");
    EXPECT_NE(loadPulseLibrary().find("cannot load libpulse (libpulse-missing.so.0): "), std::string::npos);
    EXPECT_FALSE(SdlAudio::soundServerAnswers());

    setSdlLibraryFile(sdl_);
    setPulseLibraryFile(pulse_);
    EXPECT_EQ(loadSdlLibrary(), "");
    EXPECT_EQ(loadPulseLibrary(), "");
    why.clear();
    if (!SdlAudio::start(&why)) EXPECT_EQ(why.find("cannot load"), std::string::npos) << why;  // no device here
    else SdlAudio::stop();
}

}  // namespace
}  // namespace kit::media
