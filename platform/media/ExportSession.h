#pragma once
// Re-encoding an asset (a file or a composition) into a new file, with a filter on every
// picture, a frame-rate cap, a sound mix and metadata.
//
// The pipeline: a reader thread decodes the pictures and drops those the cap does not
// admit (before any filtering), a filter stage runs the filter on each admitted picture
// (its rows spread over the kit's worker pool), an encoder thread hands the pictures to
// the writer, and a sound thread reads, mixes and encodes the sound beside them. The
// stages are joined by queues of two pictures. At the end of the input the queues are
// drained, so the last picture is written too. Without a filter the pictures skip the
// filter stage and any conversion: the decoded 4:2:0 pictures go straight to the
// encoder.
//
// The completion runs exactly once, on the main queue: after success, failure or
// cancel (isCancelled() then says so and the file is removed). The readers' decoders
// are closed by then, on the export's thread.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/filters/Filter.h"
#include "platform/filters/LookGroup.h"
#include "platform/foundation/Object.h"
#include "platform/media/Asset.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaError.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/WriterSettings.h"
#include "platform/media/detail/ExportThread.h"

namespace kit::media {

// Admits pictures no sooner than 1 / maxFrameRate after the last one admitted (a
// millisecond early still counts, for time bases that round); 0 admits all.
class FrameRateCap {
public:
    explicit FrameRateCap(int maxFrameRate = 0) : rate_(maxFrameRate) {}
    bool admit(const MediaTime& time);

private:
    int rate_;
    MediaTime next_ = MediaTime::invalid();
};

class ExportSession : public Object {
public:
    enum class Status { Unknown, Exporting, Completed, Failed, Cancelled };
    // The picture (BGRA) at its time in, a picture out (a new buffer, or the same one
    // when nothing changes); null fails the export. Called on the filter stage's thread,
    // one picture at a time.
    using FrameFilter = std::function<PixelBufferPtr(const PixelBufferPtr& picture, const MediaTime& time)>;

    std::string className() const override { return "ExportSession"; }

    static std::shared_ptr<ExportSession> exportWithAsset(AssetPtr asset);
    ~ExportSession() override;

    const AssetPtr& asset() const { return asset_; }

    // ---- settings, before exporting ----
    // The output (an existing file there is removed first).
    std::string outputURL;
    FileType outputFileType = FileType::QuickTimeMovie;
    std::vector<MetadataItem> metadata;
    TimeRange timeRange = {MediaTime::zero(), MediaTime::positiveInfinity()};
    bool shouldOptimizeForNetworkUse = true;

    bool videoEnabled = true;
    // Size 0 x 0 keeps the picture's size.
    VideoSettings videoSettings;
    // How the pictures are shown; none: as the input's first video track shows them.
    std::optional<AffineTransform> videoTransform;
    // Pictures per second at most (0: all).
    int maxFrameRate = 0;
    // Pictures go through the filter stage as BGRA even without a filter.
    bool forcePixelBufferPath = false;

    bool audioEnabled = true;
    AudioSettings audioSettings;
    // With a mix every sound track is mixed at its volume; without, the first sound
    // track is taken.
    std::optional<AudioMix> audioMix;

    // The filter of every picture (none: the pass-through path).
    void setFrameFilter(FrameFilter filter);
    // A filter of kit::filters, given each picture as its "inputImage"; `threads` rows
    // in parallel (0: every CPU).
    void setFilter(std::shared_ptr<filters::Filter> filter, int threads = 0);
    // A look, run on each picture.
    void setLook(filters::LookGroup look, int threads = 0);
    bool hasFrameFilter() const { return static_cast<bool>(filter_); }

    // Called after every rise of the progress, on the export's threads.
    std::function<void(float progress)> progressHandler;

    // ---- running ----
    void exportAsynchronously(std::function<void()> completion);
    // Stops the export; the completion still runs once (on the main queue).
    void cancelExport();

    Status status() const { return status_.load(); }
    MediaError error() const;
    bool isCancelled() const { return cancelled_.load(); }
    // 0 .. 1: the time written over the time to write; 1 once completed.
    float progress() const { return progress_.load(); }

    struct Statistics {
        long picturesRead = 0;
        long picturesCapped = 0;     // dropped by the frame-rate cap
        long picturesFiltered = 0;
        long picturesWritten = 0;
        long conversions = 0;        // pictures converted (to BGRA, or for the encoder)
        bool passThroughPath = false;
    };
    Statistics statistics() const;

    struct Pipeline;

private:
    void run();
    void fail(const MediaError& error);
    void advance(double seconds);
    std::shared_ptr<Pipeline> pipeline() const;

    AssetPtr asset_;
    FrameFilter filter_;
    std::atomic<Status> status_{Status::Unknown};
    std::atomic<bool> cancelled_{false};
    std::atomic<float> progress_{0};
    mutable std::mutex mutex_;
    MediaError error_;
    std::shared_ptr<Pipeline> pipeline_;
    double total_ = 0;  // seconds to write
    detail::ExportThread thread_;  // last: joined first
};

using ExportSessionPtr = std::shared_ptr<ExportSession>;

}  // namespace kit::media
