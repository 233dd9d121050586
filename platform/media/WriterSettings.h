#pragma once
// What a writer makes of the pictures and sound it is given: the container, the codec,
// the size, the bit rate, the key-frame interval, and the quality presets shared by
// video and audio.
//
// Video is H.264 (libx264): the only H.264 encoder of Debian's FFmpeg. A binary linked
// against it is bound by libx264's licence (GPL). Audio is AAC through FFmpeg's own
// encoder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace kit::media {

enum class FileType {
    QuickTimeMovie,  // .mov
    MPEG4,           // .mp4
    AppleM4A,        // .m4a (sound only)
};

// "mov", "mp4", "m4a".
const char* fileExtension(FileType type);
// The type of a file name extension (letter case ignored); nothing for others.
std::optional<FileType> fileTypeForExtension(std::string_view extension);

// How a picture of another size is fitted into the output size.
enum class ScalingMode {
    ResizeAspectFill,  // keeps the aspect, fills the output, cuts what overflows (centred)
    ResizeAspect,      // keeps the aspect, fits inside, black bars
    Resize,            // stretches to the output size
};

enum class VideoProfile { Auto, Baseline, Main, High };

struct VideoSettings {
    std::string codec = "h264";
    // The output size; 0 x 0: the size of the first picture.
    int width = 0;
    int height = 0;
    ScalingMode scalingMode = ScalingMode::ResizeAspectFill;
    // Average bits per second.
    int64_t averageBitRate = 2'000'000;
    // Frames from one key frame to the next at most; 0: one second at the expected rate.
    // 1 makes every frame a key frame.
    int maxKeyFrameInterval = 0;
    // B-frames (pictures stored out of order).
    bool allowFrameReordering = false;
    int expectedSourceFrameRate = 30;
    VideoProfile profile = VideoProfile::Auto;
    // H.264 level times ten (31 for 3.1); 0: the encoder's choice.
    int level = 0;
    // The encoder's speed (an x264 preset: "ultrafast" ... "veryslow").
    std::string encoderSpeed = "veryfast";
    // Encoder threads; 0: as many as the process may use.
    int encoderThreads = 0;
};

// "baseline", "main" or "high", optionally followed by "@" and a level ("high@4.1");
// nothing for other texts.
std::optional<std::pair<VideoProfile, int>> parseProfileLevel(std::string_view text);

struct AudioSettings {
    std::string codec = "aac";
    int sampleRate = 44100;
    int channels = 2;
    int64_t bitRate = 128'000;
};

// The quality presets, for video and audio alike.
struct WriterPreset {
    const char* name;          // "LowQuality", "MediumQuality", "HighestQuality"
    int referenceWidth;        // video
    int64_t videoBitRate;
    int audioChannels;         // 0: the input's count
    int64_t audioBitRate;

    // By name (exact text); nothing for any other text.
    static std::optional<WriterPreset> named(std::string_view name);

    // The video size for an input of `input`: the input size when it is not wider than
    // the reference width, else scaled so that its width comes to the reference width
    // (the ratio rounded to single precision, as a float division gives it).
    Size videoSize(Size input) const;
};

}  // namespace kit::media
