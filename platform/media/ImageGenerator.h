#pragma once
// Still pictures of an asset's video: one at a time, or a batch of times decoded in one
// forward pass (the edit screen's strip of thumbnails). By default a picture may come
// from any frame near the time (the nearest key frame, fast); with zero tolerances it is
// exactly the frame shown at that time. Pictures are BGRA at the source size unless a
// maximum size or a fill size asks for less (scaled as they are converted), optionally
// turned upright by the track's transform. A composition's pictures come from the file of
// its video segment at each time.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/Asset.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"
#include "platform/ui/Image.h"

namespace kit::media {

namespace detail {
class StreamReader;
class VideoConverter;
}  // namespace detail

class ImageGenerator {
public:
    enum class Result { Succeeded, Failed, Cancelled };
    struct Generated {
        MediaTime requestedTime;
        MediaTime actualTime;  // the frame's own time
        PixelBufferPtr picture;
        Result result = Result::Failed;
        MediaError error;
    };
    using Handler = std::function<void(const Generated&)>;

    explicit ImageGenerator(AssetPtr asset);
    ~ImageGenerator();
    ImageGenerator(const ImageGenerator&) = delete;
    ImageGenerator& operator=(const ImageGenerator&) = delete;

    const AssetPtr& asset() const { return asset_; }

    // Turn pictures upright by the video track's transform.
    bool appliesPreferredTrackTransform = false;
    // Largest size of a picture (after turning), keeping its aspect; zero: no limit.
    Size maximumSize;
    // The size in pixels of a view the picture fills (after turning): the picture is
    // scaled down, keeping its aspect, to the smallest size that covers it; zero: no
    // limit. With a maximum size too, the smaller of the two.
    Size fillSize;
    // How far before and after the time the frame may lie (positive infinity by default;
    // zero for the exact frame).
    MediaTime requestedTimeToleranceBefore = MediaTime::positiveInfinity();
    MediaTime requestedTimeToleranceAfter = MediaTime::positiveInfinity();

    // The picture at `time`; null (and `error` set) when there is none. Blocks.
    PixelBufferPtr copyPixelBufferAtTime(const MediaTime& time, MediaTime* actualTime = nullptr,
                                         MediaError* error = nullptr);
    // The same as an image of scale 1 (empty on failure).
    Image copyImageAtTime(const MediaTime& time, MediaTime* actualTime = nullptr, MediaError* error = nullptr);

    // Pictures for several times, decoded in ascending order in one pass; results in
    // ascending order of time. Blocks.
    std::vector<Generated> generateImagesForTimes(std::vector<MediaTime> times);
    // The same on a worker thread; `handler` runs on the main queue once per time, in
    // ascending order; the last runs once the worker's decoder is closed. Times left when
    // cancelled end as Cancelled: a cancel stops the picture being decoded too (its
    // reading stops before the next packet), so the decoder closes soon after it.
    // Main thread. A batch of a clip not known to be small holds a turn of the large
    // decoders (LargeDecoders.h) from the call until its decoder has closed.
    void generateImagesAsynchronouslyForTimes(std::vector<MediaTime> times, Handler handler);
    void cancelAllImageGeneration();

    // Tests: while held (a setting of the application context), the worker of a batch
    // (generateImagesAsynchronouslyForTimes) waits before it opens the asset until it is
    // let go or its batch is cancelled, so that a test looks at a screen whose pictures
    // are still to come whatever the machine's speed. The context's end lets go.
    static void setBatchesHeldForTesting(bool held);

    // Decoding statistics of the last run (seeks done, frames decoded): tests and the
    // benchmark check that a batch decodes forward.
    long lastSeeks() const { return lastSeeks_; }
    long lastDecodedFrames() const { return lastDecoded_; }

private:
    struct Session;
    struct Settings;
    class Reading;
    Settings settings() const;
    static std::unique_ptr<Session> openSession(const AssetPtr& asset, const Settings& settings, MediaError* error,
                                                std::function<bool()> interrupted = {});
    static Generated generateOne(Session& session, const MediaTime& time);
    static Generated generateOneFrame(Session& session, const MediaTime& time);

    AssetPtr asset_;
    std::shared_ptr<std::atomic<long>> cancelGeneration_;
    std::atomic<long> lastSeeks_{0};
    std::atomic<long> lastDecoded_{0};
};

}  // namespace kit::media
