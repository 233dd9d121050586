#include "tests/platform/media/MediaTestSupport.h"

#include "platform/media/MediaAccess.h"

namespace kit::media::test {

void MediaTest::SetUp() {
    TestEnv::SetUp();
    MediaAccess::resetForTests();
    MediaAccess::allowFolder(QV_TEST_MEDIA_DIR);
}

void MediaTest::TearDown() {
    MediaAccess::resetForTests();
    TestEnv::TearDown();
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
