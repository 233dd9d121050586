/*
 * Answers rate and size questions about camera formats, writes dates as ISO 8601 text, and lays a
 * sound under a movie by copying both. The format helpers read only the format they are given. The
 * mix runs in stages: load the movie, limit its length, fill a composition with sound and then
 * pictures, and hand that to a pass-through export. A failure before the export is posted to the
 * main queue, a later one arrives through the export's handler, and both are built by the same
 * error helper.
 */
#include "capture/kit/KtRecorderTools.h"

#include <cmath>
#include <ctime>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/Composition.h"
#include "platform/media/PassThroughExport.h"

using namespace kit;
using namespace kit::media;

// ---- devices and formats ---------------------------------------------------------------

bool KtRecorderTools::formatInRange(const CaptureFormat& format, int32_t frameRate) {
    // A minimum of 0 x 0 lets every size through, so only the rate decides.
    return formatInRangeFrameRateDimensions(format, frameRate, 0, 0);
}

bool KtRecorderTools::formatInRangeFrameRateDimensions(const CaptureFormat& format, int32_t frameRate, int32_t width,
                                                       int32_t height) {
    // Width is compared with width and height with height, so an upright request for 1080 x 1920
    // rejects a 1920 x 1080 format.
    if (format.width < width || format.height < height) return false;
    for (const auto& r : format.frameRateRanges) {
        // A single range must hold the rate, both ends included: with ranges 15-30 and 60-60, 30
        // passes and 45 fails, although it lies between them.
        if (r.maxFrameRate >= frameRate && r.minFrameRate <= frameRate) return true;
    }
    return false;
}

int32_t KtRecorderTools::maxFrameRateForFormat(const CaptureFormat& format, int32_t minFrameRate) {
    int32_t best = 0;
    for (const auto& r : format.frameRateRanges) {
        auto top = int32_t(std::lround(r.maxFrameRate));
        // Here best == 0 means nothing found yet. With top rates 30, 60 and 120 and a minimum of
        // 50, 30 is passed over, 60 is taken and 120 does not replace it.
        if (top >= minFrameRate && (best == 0 || top < best)) best = top;
    }
    return best;
}

CaptureDevicePtr KtRecorderTools::videoDeviceForPosition(CaptureDevicePosition position) {
    return CaptureDevice::cameraWithPosition(position);
}

std::vector<MetadataItem> KtRecorderTools::assetWriterMetadata() {
    return {{MetadataKey::kCreationDate, NSDate_KtRecorderTools::toISO8601(Clock::now())}};
}

std::string NSDate_KtRecorderTools::toISO8601(double secondsSince1970) {
    // Rounding down rather than toward zero keeps times before 1970 in their own second: -0.5
    // becomes -1, not 0.
    std::time_t t = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm local{};
    localtime_r(&t, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    long offset = local.tm_gmtoff;
    if (offset == 0) return std::string(text) + "Z";
    char zone[16];
    // The sign is printed separately, so the hours and minutes come from the absolute offset:
    // -12600 s gives 12600 / 3600 = 3 and 210 % 60 = 30, written "-03:30".
    int a = int(offset < 0 ? -offset : offset) % 86400;
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
    return std::string(text) + zone;
}

// ---- context --------------------------------------------------------------------------------

KtContext::KtContext() : context_(std::make_shared<filters::Context>()) {}

std::shared_ptr<KtContext> KtContext::context() { return std::make_shared<KtContext>(); }

// ---- audio tools -------------------------------------------------------------------------------

void KtAudioTools::overrideCategoryMixWithOthers() {}

namespace {
// Domain, code and message are the same for every failed mix; only the cause text tells one
// failure from another.
KtError mixError(const std::string& cause, const std::string& outputPath, FileType type) {
    KtError e = KtError::make("KtAudioVideoRecorder", "Failed to mix audio and video", 500);
    e.userInfo["OutputFileType"] = fileExtension(type);
    e.userInfo["OutputUrl"] = outputPath;
    e.userInfo["CauseLocalizedDescription"] = cause;
    e.userInfo["AllExportSessions"] = {"PassThrough", "LowQuality", "MediumQuality", "HighestQuality"};
    return e;
}
}  // namespace

void KtAudioTools::mixAudio(const AssetPtr& audioAsset, const MediaTime& startTime, const std::string& videoPath,
                            const AffineTransform& transform, const std::string& outputPath, FileType outputFileType,
                            const MediaTime& maxDuration, Completion completion) {
    auto fail = [&](const MediaError& e) {
        KtError error = mixError(e.description, outputPath, outputFileType);
        // The block copies the completion and the error, because mixAudio and its locals may be
        // gone when the main queue runs it.
        dispatch::main().async([completion, error] {
            if (completion) completion(error);
        });
        return error;
    };
    auto composition = Composition::composition();
    auto videoTrack = composition->addMutableTrack(MediaType::Video);
    auto audioTrack = composition->addMutableTrack(MediaType::Audio);
    auto video = Asset::assetWithURL(videoPath);
    if (video->load() != Asset::Status::Loaded) return void(fail(video->error()));
    auto videoTracks = video->tracksWithMediaType(MediaType::Video);
    if (videoTracks.empty()) return void(fail(MediaError::make(MediaErrorNoSuchTrack, "the movie has no video")));
    MediaTime length = videoTracks.front().timeRange.duration;
    // An invalid or infinite limit is not numeric and leaves the movie's full length. A 12 s movie
    // with a limit of 10 s is cut to 10 s, and the sound below uses the same length.
    if (maxDuration.isNumeric() && length > maxDuration) length = maxDuration;
    MediaError error;
    if (audioAsset && audioAsset->status() != Asset::Status::Loaded) audioAsset->load();
    if (audioAsset) {
        // Every sound track of its own from time zero: laid into one track, each would
        // push the others later, out of step with the pictures.
        bool first = true;
        for (const auto& t : audioAsset->tracksWithMediaType(MediaType::Audio)) {
            auto into = first ? audioTrack : composition->addMutableTrack(MediaType::Audio);
            first = false;
            // The start time moves only the part read from the sound, which still lands at zero: a
            // start of 3 s and a length of 10 s asks for seconds 3 to 13.
            if (!into->insertTimeRange(TimeRange::make(startTime, length), t, audioAsset, MediaTime::zero(), &error))
                return void(fail(error));
        }
    }
    for (const auto& t : videoTracks) {
        if (!videoTrack->insertTimeRange(TimeRange::make(MediaTime::zero(), length), t, video, MediaTime::zero(),
                                         &error))
            return void(fail(error));
    }
    // The turn is stored as a property of the track, so the pictures need no re-encoding.
    videoTrack->setPreferredTransform(transform);
    auto copy = PassThroughExport::exportWithAsset(composition);
    copy->outputURL = outputPath;
    copy->outputFileType = outputFileType;
    copy->shouldOptimizeForNetworkUse = true;
    // The handler holds the export object, which keeps it alive and lets its error be read at the
    // end.
    copy->exportAsynchronously([copy, completion, outputPath, outputFileType] {
        if (!copy->error().isError()) {
            if (completion) completion({});
            return;
        }
        if (completion) completion(mixError(copy->error().description, outputPath, outputFileType));
    });
}
