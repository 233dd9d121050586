#pragma once
// Copying an asset (a file or a composition) into a new file without re-encoding: the
// packets of its first video track and of every sound track are read as stored and
// written in time order (a remux). A composition's pieces must be stored alike (the same codec, size and
// codec set-up), as the segments of one recording are; a composition of unlike pieces
// fails and needs a re-encoding export.
//
// The copy runs on a thread of its own; the completion runs once on the main queue,
// also after a cancel or a failure.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaError.h"
#include "platform/media/WriterSettings.h"
#include "platform/media/detail/ExportThread.h"

namespace kit::media {

class PassThroughExport : public Object {
public:
    enum class Status { Unknown, Exporting, Completed, Failed, Cancelled };

    std::string className() const override { return "PassThroughExport"; }

    static std::shared_ptr<PassThroughExport> exportWithAsset(AssetPtr asset);

    const AssetPtr& asset() const { return asset_; }

    // Set before exporting. The output must not exist yet.
    std::string outputURL;
    FileType outputFileType = FileType::QuickTimeMovie;
    TimeRange timeRange = {MediaTime::zero(), MediaTime::positiveInfinity()};
    std::vector<MetadataItem> metadata;
    bool shouldOptimizeForNetworkUse = false;

    void exportAsynchronously(std::function<void()> completion);
    // Stops a running copy and removes what it wrote; the completion still runs.
    void cancelExport();

    Status status() const { return status_.load(); }
    MediaError error() const;
    // 0 .. 1 by the time copied.
    float progress() const { return progress_.load(); }

private:
    void run();
    void finish(Status status, const MediaError& error);

    AssetPtr asset_;
    std::atomic<Status> status_{Status::Unknown};
    std::atomic<bool> cancelled_{false};
    std::atomic<float> progress_{0};
    mutable std::mutex mutex_;
    MediaError error_;
    detail::ExportThread thread_;  // last: joined first
};

using PassThroughExportPtr = std::shared_ptr<PassThroughExport>;

}  // namespace kit::media
