/*
 * Maps the text that names writer settings to typed values: file extensions, profile and level
 * strings, and preset names. The functions keep no state, and text they do not recognise gives
 * nullopt, so the caller decides on a default. A preset also works out the output size for a given
 * input.
 */
#include "platform/media/WriterSettings.h"

#include <cctype>
#include <string>

namespace kit::media {

const char* fileExtension(FileType type) {
    switch (type) {
    case FileType::QuickTimeMovie: return "mov";
    case FileType::MPEG4: return "mp4";
    case FileType::AppleM4A: return "m4a";
    }
    return "mov";
}

std::optional<FileType> fileTypeForExtension(std::string_view extension) {
    std::string e(extension);
    // The cast to unsigned char matters because tolower is undefined for negative values, which
    // bytes above 127 are where char is signed. "MOV" matches; ".mov", with its dot, does not.
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e == "mov") return FileType::QuickTimeMovie;
    if (e == "mp4" || e == "m4v") return FileType::MPEG4;
    if (e == "m4a") return FileType::AppleM4A;
    return std::nullopt;
}

// The profile must be lower case. The level is given back in tenths, and is 0 when the text has
// none, as in "high" or "high@".
std::optional<std::pair<VideoProfile, int>> parseProfileLevel(std::string_view text) {
    std::string_view name = text, level;
    if (auto at = text.find('@'); at != std::string_view::npos) {
        name = text.substr(0, at);
        level = text.substr(at + 1);
    }
    VideoProfile profile;
    if (name == "baseline")
        profile = VideoProfile::Baseline;
    else if (name == "main")
        profile = VideoProfile::Main;
    else if (name == "high")
        profile = VideoProfile::High;
    else
        return std::nullopt;
    int tenths = 0;
    if (!level.empty()) {
        // "3", "3.1" or "31".
        int whole = 0, digits = 0, fraction = -1;
        for (char c : level) {
            // One dot is accepted, and only after a digit, so ".1" and "3.1.1" are refused.
            if (c == '.' && fraction < 0 && digits > 0) {
                fraction = 0;
                continue;
            }
            if (c < '0' || c > '9') return std::nullopt;
            if (fraction >= 0)
                fraction = fraction * 10 + (c - '0');
            else
                whole = whole * 10 + (c - '0'), ++digits;
        }
        if (digits == 0) return std::nullopt;
        // A whole number below 10 is a level and a larger one is already in tenths: "3" gives 30,
        // "3.1" and "31" both give 31.
        tenths = fraction >= 0 ? whole * 10 + fraction : (whole < 10 ? whole * 10 : whole);
    }
    return std::pair{profile, tenths};
}

namespace {

constexpr WriterPreset kPresets[] = {
    {"LowQuality", 640, 500'000, 1, 64'000},
    {"MediumQuality", 1280, 1'000'000, 0, 128'000},
    {"HighestQuality", 1920, 6'000'000, 0, 320'000},
};

}  // namespace

std::optional<WriterPreset> WriterPreset::named(std::string_view name) {
    for (const auto& p : kPresets) {
        if (name == p.name) return p;
    }
    return std::nullopt;
}

// Only the width decides, and the picture is never enlarged. With a reference width of 1280,
// 1920x1080 has the ratio 1.5 and becomes 1280x720, while 1080x1920 stays as it is. The result is
// not rounded to whole pixels.
Size WriterPreset::videoSize(Size input) const {
    float ratio = static_cast<float>(input.width) / static_cast<float>(referenceWidth);
    if (ratio <= 1.0f) return input;
    return {input.width / ratio, input.height / ratio};
}

}  // namespace kit::media
