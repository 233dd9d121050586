#include "tests/platform/media/MediaTestSupport.h"

#include <tuple>

#include "platform/foundation/Files.h"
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

namespace {

std::string clipBytes(const std::string& name) {
    auto bytes = files::readFile(clipPath(name));
    EXPECT_TRUE(bytes) << name;
    return bytes.value_or(std::string());
}

uint32_t bigEndian(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}

void putBigEndian(std::string& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(value >> (24 - 8 * i));
}

// The position of each box of a type (its four letters) in a QuickTime/MP4 file.
std::vector<size_t> boxes(const std::string& b, const std::string& type) {
    std::vector<size_t> found;
    for (size_t at = b.find(type); at != std::string::npos; at = b.find(type, at + 4))
        if (at >= 4) found.push_back(at);
    return found;
}

// The sample description `from` (the first entry of a sample table) renamed `to`.
std::string withCodec(std::string b, const std::string& from, const std::string& to) {
    for (size_t at : boxes(b, "stsd"))
        if (b.compare(at + 16, 4, from) == 0) b.replace(at + 16, 4, to);
    return b;
}

// The movie's, its track's and its samples' durations all zero (boxes of version 0).
std::string withoutLength(std::string b) {
    for (const auto& [type, field] : {std::pair<std::string, size_t>{"mvhd", 20}, {"tkhd", 24}, {"mdhd", 20}})
        for (size_t at : boxes(b, type)) {
            EXPECT_EQ(b[at + 4], 0) << type << " of version 0";
            putBigEndian(b, at + field, 0);
        }
    for (size_t at : boxes(b, "stts"))
        for (uint32_t i = 0, n = bigEndian(b, at + 8); i < n; ++i) putBigEndian(b, at + 16 + 8 * i, 0);
    return b;
}

}  // namespace

std::vector<CheckedClip> checkedClips() {
    const std::string clip = clipBytes("clip.mp4"), patch = clipBytes("patch-15s.mov");
    std::vector<CheckedClip> clips{
        {"good.mp4", clip, 0, "a good clip"},
        {"wide.mp4", clipBytes("wide-4096.mp4"), MediaErrorTooLarge, "4096x2304"},
        {"song.mp4", clipBytes("song.m4a"), MediaErrorNoSuchTrack, "only sound"},
        {"notes.mp4", std::string(4096, 'x'), -1, "no movie at all"},
        // The index comes first (faststart): it lists samples past the end.
        {"cut.mp4", clip.substr(0, clip.size() * 6 / 10), MediaErrorTruncated, "cut short after its index"},
        // The index comes last: it is gone.
        {"cut.mov", patch.substr(0, patch.size() / 2), -1, "cut short before its index"},
        {"codec.mp4", withCodec(clip, "avc1", "qvzz"), MediaErrorUnsupported, "a codec nobody decodes"},
        {"still.mp4", withoutLength(clipBytes("still.mp4")), MediaErrorEmpty, "no length"},
    };
    // Too large in other codecs than H.264, where this build could make them.
    for (const auto& [name, source, what] : {std::tuple{"av1.mp4", "huge-av1.mp4", "7680x4320 AV1"},
                                             std::tuple{"vp9.mp4", "huge-vp9.mp4", "7680x4320 VP9"}})
        if (missingTestMedia({source}).empty()) clips.push_back({name, clipBytes(source), MediaErrorTooLarge, what});
    return clips;
}

std::vector<std::string> missingTestMedia(const std::vector<std::string>& names) {
    std::vector<std::string> missing;
    for (const auto& name : names)
        if (!files::exists(clipPath(name))) missing.push_back(name);
    return missing;
}

}  // namespace kit::media::test
