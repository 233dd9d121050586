#pragma once
// What the media tests share: the generated clips, a fixture that allows their folder,
// plays silently on the clock in strict mode, and reading the frame number back from a
// picture of the frame-index clips.

#include <gtest/gtest.h>

#include <string>

#include "platform/media/PixelBuffer.h"
#include "tests/support/TestEnv.h"

namespace kit::media::test {

// A generated clip by file name ("clip.mp4", "frames.mov", ...).
inline std::string clipPath(const std::string& name) { return std::string(QV_TEST_MEDIA_DIR) + "/" + name; }

// The fixture of the media tests: a fresh data root on the virtual clock, the test
// media allowed, the silent audio sink and strict timing.
class MediaTest : public kit::test::TestEnv {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Where the frame number lies in a picture of a frame-index clip: upright (as coded), or
// turned a quarter clockwise (the band then runs down the right edge).
enum class BandLayout { Upright, TurnedClockwise };

// The frame number written in the picture's index band, or -1 when a block is neither
// clearly white nor clearly black.
int frameIndexOf(const PixelBuffer& picture, BandLayout layout = BandLayout::Upright);

}  // namespace kit::media::test
