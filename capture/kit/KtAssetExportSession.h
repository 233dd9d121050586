#pragma once
// Re-encoding one asset (a file or a record session's composition) into one file with the
// video configuration's filter, a frame-rate cap, the audio configuration's mix and
// metadata; progress and cancel.
//
// Built on the media layer's export pipeline: a reader thread decodes and drops the
// pictures the cap does not admit (before any filtering), a filter stage runs the kit's
// filter (and the watermark and the overlay view) on each admitted picture, an encoder thread writes them
// and a sound thread reads, mixes and encodes the sound beside them, the stages joined
// by bounded queues of two. At the end of the input the queues drain, so the last
// pictures are written. Without anything to render the decoded 4:2:0 pictures go to the
// encoder untouched.
//
// Every start resets the outcome (error, cancelled, progress); the completion runs
// exactly once, on the main queue.
//
// KtProcessingQueue and KtIOPixelBuffers: the bounded producer-consumer stage of such a
// pipeline, and the record that travels between picture stages.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/kit/KtError.h"
#include "capture/kit/KtMediaConfiguration.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/Thread.h"
#include "platform/media/ExportSession.h"
#include "platform/render/Renderer.h"

class KtAssetExportSession;

// The configuration's overlay view drawn over exported pictures: told each picture's
// time, laid out at the picture's size and drawn over it (on the main thread, where
// views live; the export's thread waits for it).
class KtExportOverlay {
public:
    explicit KtExportOverlay(std::shared_ptr<kit::View> view);
    ~KtExportOverlay();
    KtExportOverlay(const KtExportOverlay&) = delete;
    KtExportOverlay& operator=(const KtExportOverlay&) = delete;
    // Draws the view over a BGRA picture at `seconds`.
    void drawOver(kit::media::PixelBuffer& picture, double seconds);

private:
    std::shared_ptr<kit::View> view_;
    kit::render::Frame frame_;
};

class KtAssetExportSessionDelegate {
public:
    virtual ~KtAssetExportSessionDelegate() = default;
    // After every change of the progress, on the export's thread.
    virtual void assetExportSessionDidProgress(KtAssetExportSession& session) {}
    // True forces the pixel-buffer path (pictures through the filter stage as BGRA).
    virtual bool assetExportSessionNeedsInputPixelBufferAdaptor(KtAssetExportSession& session) { return false; }
};

class KtAssetExportSession : public kit::Object {
public:
    std::string className() const override { return "KtAssetExportSession"; }
    static std::shared_ptr<KtAssetExportSession> initWithAsset(kit::media::AssetPtr asset);
    KtAssetExportSession();

    // ---- settings ----
    kit::media::AssetPtr inputAsset;
    std::string outputUrl;
    kit::media::FileType outputFileType = kit::media::FileType::QuickTimeMovie;
    // Written as the file's metadata, followed by the kit's own items.
    std::optional<std::vector<kit::media::MetadataItem>> videoMetaData;
    const std::shared_ptr<KtVideoConfiguration>& videoConfiguration() const { return videoConfiguration_; }
    const std::shared_ptr<KtAudioConfiguration>& audioConfiguration() const { return audioConfiguration_; }
    kit::media::TimeRange timeRange = {kit::media::MediaTime::zero(), kit::media::MediaTime::positiveInfinity()};
    // Kept for callers: every filter runs on the CPU context.
    bool useGPUForRenderingFilters = true;
    std::weak_ptr<KtAssetExportSessionDelegate> delegate;

    // ---- running ----
    void exportAsynchronouslyWithCompletionHandler(std::function<void()> completion);
    void cancelExport();

    // ---- outcome ----
    KtError error() const;
    bool cancelled() const { return cancelled_.load(); }
    // 0 .. 1, observable.
    kit::Observable<float> progress{0.0f, kit::Notify::OnChange};
    // What the media layer's pipeline counted (tests, benchmarks).
    kit::media::ExportSession::Statistics statistics() const;

private:
    std::shared_ptr<KtVideoConfiguration> videoConfiguration_ = std::make_shared<KtVideoConfiguration>();
    std::shared_ptr<KtAudioConfiguration> audioConfiguration_ = std::make_shared<KtAudioConfiguration>();
    mutable std::mutex mutex_;
    KtError error_;
    std::atomic<bool> cancelled_{false};
    kit::media::ExportSessionPtr export_;
};

using KtAssetExportSessionPtr = std::shared_ptr<KtAssetExportSession>;

// The record between picture stages: an input and an output picture (possibly the same)
// and the presentation time.
class KtIOPixelBuffers {
public:
    static std::shared_ptr<KtIOPixelBuffers> IOPixelBuffersWithInputPixelBuffer(kit::media::PixelBufferPtr input,
                                                                                kit::media::PixelBufferPtr output,
                                                                                kit::media::MediaTime time);
    const kit::media::PixelBufferPtr& inputPixelBuffer() const { return input_; }
    const kit::media::PixelBufferPtr& outputPixelBuffer() const { return output_; }
    const kit::media::MediaTime& time() const { return time_; }

private:
    kit::media::PixelBufferPtr input_, output_;
    kit::media::MediaTime time_;
};

// A bounded stage: a producer thread calls the producing operation over and over and
// keeps at most maxQueueSize results made or waiting; dequeue() blocks until one is
// there. The producer's end of input (no result) lets the waiting results drain before
// the queue completes; stopProcessing() completes it at once, discarding them.
class KtProcessingQueue {
public:
    using Item = std::shared_ptr<void>;
    KtProcessingQueue() = default;
    ~KtProcessingQueue();
    KtProcessingQueue(const KtProcessingQueue&) = delete;
    KtProcessingQueue& operator=(const KtProcessingQueue&) = delete;

    // Before processing starts.
    void setMaxQueueSize(size_t size);
    size_t maxQueueSize() const { return maxQueueSize_; }
    // Starts the producer on a thread of its own; `block` returns null at the end.
    void startProcessingWithBlock(std::function<Item()> block);
    // The oldest result, blocking while none waits; null once completed.
    Item dequeue();
    void stopProcessing();
    bool completed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    size_t maxQueueSize_ = 1;
    size_t inFlight_ = 0;  // results waiting or being made
    bool completed_ = false;
    bool inputEnded_ = false;
    kit::Thread producer_;
};
