/*
 * Copies stored packets from an AssetReader to an AssetWriter on a worker thread, without decoding
 * them. exportAsynchronously starts run(), which sets up one lane per copied track, then
 * repeatedly appends the earliest waiting packet until every lane has ended. All of run()'s exits
 * go through finish(), which records the result and hands over to the completion. Other threads
 * see the work through atomics, and through a mutex for the error.
 */
#include "platform/media/PassThroughExport.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"

namespace kit::media {

std::shared_ptr<PassThroughExport> PassThroughExport::exportWithAsset(AssetPtr asset) {
    auto e = std::make_shared<PassThroughExport>();
    e->asset_ = std::move(asset);
    return e;
}

MediaError PassThroughExport::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void PassThroughExport::exportAsynchronously(std::function<void()> completion) {
    Status expected = Status::Unknown;
    // Only the first call gets past this exchange from Unknown to Exporting. An export object is
    // good for one run, and a later call returns without running its completion.
    if (!status_.compare_exchange_strong(expected, Status::Exporting)) return;
    auto self = std::static_pointer_cast<PassThroughExport>(shared_from_this());
    AppContext::current().stopWhenEnding(self, &PassThroughExport::cancelExport);  // quitting cancels it
    thread_.start([self] { self->run(); }, std::move(completion), outputURL);
}

// Only raises a flag, which run() looks at once per packet. Status stays Exporting until then, and
// a cancel that comes after the last packet has been handled no longer stops the file from being
// finished.
void PassThroughExport::cancelExport() { cancelled_ = true; }

// The error and the final progress are stored before the status, so a thread that sees a final
// status also finds the error that belongs to it. Handing over to the main queue comes last.
void PassThroughExport::finish(Status status, const MediaError& error) {
    {
        std::lock_guard lock(mutex_);
        error_ = error;
    }
    if (status == Status::Completed) progress_ = 1.0f;
    status_ = status;
    thread_.finishOnMain(shared_from_this());
}

void PassThroughExport::run() {
    MediaError error;
    if (asset_->status() != Asset::Status::Loaded && asset_->load() != Asset::Status::Loaded)
        return finish(Status::Failed, asset_->error());
    auto writer = AssetWriter::assetWriterWithURL(outputURL, outputFileType, &error);
    if (!writer) return finish(Status::Failed, error);
    writer->metadata = metadata;
    writer->shouldOptimizeForNetworkUse = shouldOptimizeForNetworkUse;

    auto reader = AssetReader::assetReaderWithAsset(asset_);
    reader->timeRange = timeRange;
    struct Lane {
        std::shared_ptr<AssetReaderTrackOutput> output;
        WriterInputPtr input;
        // One packet read ahead, which lets the loop compare the lanes' times before choosing;
        // null means the lane needs a refill or has ended.
        SampleBufferPtr next;
        bool ended = false;
    };
    std::vector<Lane> lanes;
    for (MediaType type : {MediaType::Video, MediaType::Audio}) {
        // An M4A output takes sound only, so an asset with nothing but video ends up with no lanes
        // and fails below.
        if (outputFileType == FileType::AppleM4A && type == MediaType::Video) continue;
        auto tracks = asset_->tracksWithMediaType(type);
        if (tracks.empty()) continue;
        // The first video track; every sound track (a movie may carry several).
        if (type == MediaType::Video) tracks.resize(1);
        for (const auto& track : tracks) {
            Lane lane;
            lane.output = AssetReaderTrackOutput::packetOutput(track);
            lane.input = WriterInput::passThroughInput(type);
            if (type == MediaType::Video) lane.input->transform = track.preferredTransform;
            reader->addOutput(lane.output);
            writer->addInput(lane.input);
            lanes.push_back(std::move(lane));
        }
    }
    if (lanes.empty()) return finish(Status::Failed, MediaError::make(MediaErrorNoSuchTrack, "nothing to copy"));
    if (!reader->startReading()) return finish(Status::Failed, reader->error());
    if (!writer->startWriting()) return finish(Status::Failed, writer->error());
    MediaTime start = timeRange.start.isNumeric() ? timeRange.start : MediaTime::zero();
    writer->startSessionAtSourceTime(start);
    if (timeRange.end().isNumeric()) writer->endSessionAtSourceTime(timeRange.end());

    const MediaTime assetEnd = asset_->duration();
    // Seconds to copy, used only for progress. A 10 s asset with the range 2 to 5 s gives min(10,
    // 5) - 2 = 3, so a packet at 3.5 s reports 0.5. Without a numeric duration and with a start at
    // zero the total is 0, and progress stays at 0 until the end.
    const double total = std::min(assetEnd.isNumeric() ? assetEnd.seconds() : 0,
                                  timeRange.end().isNumeric() ? timeRange.end().seconds() : INFINITY) -
                         start.seconds();
    // Decode time comes first because reordered video frames are stored in that order, not in the
    // order shown. A packet with no numeric time counts as 0.
    auto timeOf = [](const SampleBufferPtr& s) {
        MediaTime t = s->decodeTimeStamp().isNumeric() ? s->decodeTimeStamp() : s->presentationTimeStamp();
        return t.isNumeric() ? t.seconds() : 0.0;
    };
    // The packets in decode-time order across the tracks.
    for (;;) {
        if (cancelled_.load()) {
            reader->cancelReading();
            writer->cancelWriting();
            return finish(Status::Cancelled, {});
        }
        Lane* earliest = nullptr;
        for (auto& lane : lanes) {
            if (!lane.next && !lane.ended) {
                lane.next = lane.output->copyNextSampleBuffer();
                if (!lane.next) {
                    lane.ended = true;
                    lane.input->markAsFinished();
                }
            }
            // The strict comparison leaves ties to the earlier lane, so video goes before sound of
            // the same time. With video at 0.033 s and sound at 0.021 s the sound packet is taken.
            if (lane.next && (!earliest || timeOf(lane.next) < timeOf(earliest->next))) earliest = &lane;
        }
        // A null packet can mean the end of a track or a read error. This check must stand before
        // the break below, or a failed read would be finished as a shorter file.
        if (reader->status() == AssetReader::Status::Failed) {
            writer->cancelWriting();
            return finish(Status::Failed, reader->error());
        }
        if (!earliest) break;
        // Moving the packet out leaves the lane's next null, which makes the following pass refill
        // it, also when the writer turns this packet down.
        SampleBufferPtr s = std::move(earliest->next);
        if (!earliest->input->appendSampleBuffer(s)) {
            if (writer->status() == AssetWriter::Status::Failed) {
                writer->cancelWriting();
                return finish(Status::Failed, writer->error());
            }
            continue;  // a packet outside the session
        }
        if (total > 0) progress_ = float(std::clamp((timeOf(s) - start.seconds()) / total, 0.0, 1.0));
    }
    if (!writer->finishWriting()) return finish(Status::Failed, writer->error());
    finish(Status::Completed, {});
}

}  // namespace kit::media
