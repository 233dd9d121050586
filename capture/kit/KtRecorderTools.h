#pragma once
// Small stateless helpers of the recording kit: questions about capture devices and
// their formats, the metadata every movie the kit writes carries (its creation date in
// ISO 8601), the kit's drawing context, and the audio tools (laying a sound under a
// movie).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/kit/KtError.h"
#include "platform/filters/Context.h"
#include "platform/media/Asset.h"
#include "platform/media/WriterSettings.h"
#include "platform/media/capture/CaptureDevice.h"

class KtRecorderTools {
public:
    // The format delivers `frameRate` (one of its ranges reaches it from both sides).
    static bool formatInRange(const kit::media::CaptureFormat& format, int32_t frameRate);
    // ... at least `width` x `height` pixels.
    static bool formatInRangeFrameRateDimensions(const kit::media::CaptureFormat& format, int32_t frameRate,
                                                 int32_t width, int32_t height);
    // The smallest top rate of the format's ranges that is at least `minFrameRate`; 0
    // when none is.
    static int32_t maxFrameRateForFormat(const kit::media::CaptureFormat& format, int32_t minFrameRate);
    // The first camera at the position, or null.
    static kit::media::CaptureDevicePtr videoDeviceForPosition(kit::media::CaptureDevicePosition position);
    // The one metadata item of every movie the kit writes: its creation date, now, as
    // ISO 8601 text in the device's time zone.
    static std::vector<kit::media::MetadataItem> assetWriterMetadata();
};

// The date helpers of the kit (a date is seconds since 1970).
class NSDate_KtRecorderTools {
public:
    // "yyyy-MM-dd'T'HH:mm:ssZZZZZ" in local time: 2016-03-01T14:05:09+08:00 (or "Z"
    // where local time is UTC).
    static std::string toISO8601(double secondsSince1970);
};

// Where the kit's filters are drawn: a context of the filter engine. Every context
// draws on the CPU (a GL context would stand behind the same interface).
class KtContext {
public:
    KtContext();
    // A new context; all of them share the engine's worker pool.
    static std::shared_ptr<KtContext> context();

    const std::shared_ptr<kit::filters::Context>& CIContext() const { return context_; }

private:
    std::shared_ptr<kit::filters::Context> context_;
};

class KtAudioTools {
public:
    using Completion = std::function<void(const KtError& error)>;

    // Kept for callers: the application's sound always mixes with others here.
    static void overrideCategoryMixWithOthers();
    // Lays the sound of `audioAsset` from `startTime` under the movie at `videoPath`
    // (turned by `transform`) and copies both, without re-encoding, to `outputPath`;
    // at most `maxDuration` long. The completion runs once on the main queue with no
    // error, or one of domain "KtAudioVideoRecorder", code 500.
    static void mixAudio(const kit::media::AssetPtr& audioAsset, const kit::media::MediaTime& startTime,
                         const std::string& videoPath, const kit::AffineTransform& transform,
                         const std::string& outputPath, kit::media::FileType outputFileType,
                         const kit::media::MediaTime& maxDuration, Completion completion);
};
