// The utilities that reach the media layer: the first-frame thumbnail of a video and the
// headset check.

#include <gtest/gtest.h>

#include <filesystem>

#include "UtilHelper/Other/QvUtil.h"
#include "platform/media/audio/AudioRoute.h"
#include "shell/util/ICAlert_Views.h"
#include "shell/util/QvUtil_Views.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// Checks the thumbnail made from a video's first frame, and the headset check against a chosen
// audio port. Clips are first copied into the application's video folder, because the helper
// returns an empty image for the test media folder itself. Pictures are judged by the green value
// of single pixels, which tells the dark band from the grey around it.
class MediaHelpers : public kit::test::TestEnv {
protected:
    // A generated clip copied into the application's video folder.
    static std::string recorded(const std::string& clip) {
        std::string path = QvUtil::videoFolderPath() + "/" + clip;
        fs::copy_file(std::string(QV_TEST_MEDIA_DIR) + "/" + clip, path, fs::copy_options::overwrite_existing);
        return path;
    }
    static int green(const kit::Image& image, int x, int y) {
        auto bm = image.bitmap();
        // Green is in bits 8 to 15 of the packed pixel, so 0xFF808080 gives 128. An image without
        // a bitmap gives -1.
        return bm ? int((bm->pixels[size_t(y) * bm->width + x] >> 8) & 0xff) : -1;
    }
};

TEST_F(MediaHelpers, TheThumbnailIsTheFirstFrameTurnedUpright) {
    kit::Image upright = QvUtil_Views::thumbnailImageForVideo("file://" + recorded("frames-rot90.mov"), 0);
    ASSERT_FALSE(upright.isEmpty());
    EXPECT_EQ(upright.pixelWidth(), 240);
    EXPECT_EQ(upright.pixelHeight(), 320);
    // Frame 0's black index band runs down the right edge; mid grey elsewhere.
    EXPECT_LT(green(upright, 239 - 16, 100), 40);
    EXPECT_NEAR(green(upright, 16, 100), 128, 12);

    kit::Image plain = QvUtil_Views::thumbnailImageForVideo(recorded("frames.mov"), 0);
    EXPECT_EQ(plain.pixelWidth(), 320);
    // Unrotated, the band lies along the top. A quarter turn clockwise takes (100, 16) to (239 -
    // 16, 100), the point read in the upright picture.
    EXPECT_LT(green(plain, 100, 16), 40);
}

TEST_F(MediaHelpers, NoThumbnailWithoutAPictureOrOutsideTheApplication) {
    EXPECT_TRUE(QvUtil_Views::thumbnailImageForVideo(recorded("song.m4a"), 0).isEmpty());
    // This clip does give a picture from the video folder, so its location alone makes the
    // difference here.
    EXPECT_TRUE(QvUtil_Views::thumbnailImageForVideo(std::string(QV_TEST_MEDIA_DIR) + "/frames.mov", 0).isEmpty());
    EXPECT_TRUE(QvUtil_Views::thumbnailImageForVideo("", 0).isEmpty());
}

TEST_F(MediaHelpers, TheHeadsetCheckFollowsTheAudioRoute) {
    auto& route = kit::media::AudioRoute::shared();
    // With the sound server off the route reports the fallback port, so the result does not hang
    // on the machine's audio hardware.
    route.setSoundServerEnabled(false);
    route.setFallbackPortType(kit::media::AVAudioSessionPortHeadphones);
    EXPECT_TRUE(ICAlert_Views::isHeadsetPluggedIn());
    route.setFallbackPortType(kit::media::AVAudioSessionPortBuiltInSpeaker);
    EXPECT_FALSE(ICAlert_Views::isHeadsetPluggedIn());
    drain();
    route.setSoundServerEnabled(true);
}

}  // namespace
