#include "tests/platform/media/MediaTestSupport.h"

#include "platform/media/MediaAccess.h"
#include "platform/media/Player.h"
#include "platform/media/audio/AudioBus.h"

namespace kit::media::test {

void MediaTest::SetUp() {
    TestEnv::SetUp();
    MediaAccess::allowFolder(QV_TEST_MEDIA_DIR);
    sink_ = std::make_shared<NullAudioSink>();
    AudioBus::shared().setSink(sink_);
    Player::setStrictMode(true, 60);
}

void MediaTest::TearDown() {
    TestEnv::TearDown();
    sink_.reset();
}

int frameIndexOf(const PixelBuffer& picture, BandLayout layout) {
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        int x = bit * 40 + 20, y = 16;
        if (layout == BandLayout::TurnedClockwise) {
            // (x, y) of the upright picture lands at (height - 1 - y, x).
            int turnedX = picture.width() - 1 - y;
            y = x;
            x = turnedX;
        }
        uint32_t px = picture.pixelBGRA(x, y);
        int green = (px >> 8) & 0xff;
        if (green > 200)
            index |= 1 << bit;
        else if (green > 55)
            return -1;
    }
    return index;
}

}  // namespace kit::media::test
