/*
 * Runs an export as a chain of threads joined by bounded queues. exportAsynchronously() creates
 * the Pipeline and starts run(), which sets up the readers and the writer, starts the stages,
 * joins them and settles the final status. The end of the input travels down the chain by closing
 * queues, while a cancel or an error goes through Pipeline::stop(), which wakes blocked stages and
 * cancels the readers. The session's mutex guards the error, the pipeline pointer and the pipeline
 * fields that statistics() reads; counters, status and progress are atomics.
 */
#include "platform/media/ExportSession.h"

#include <algorithm>
#include <condition_variable>
#include <deque>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Thread.h"
#include "platform/media/AssetReader.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/LargeDecoders.h"

namespace kit::media {

// With a cap of 30, pictures at 0, 20, 40, 60 and 80 ms are admitted at 0, 40 and 80. The next
// time is reckoned from the picture admitted, not from a fixed grid, so 50 pictures per second
// become 25 here.
bool FrameRateCap::admit(const MediaTime& time) {
    if (rate_ <= 0 || !time.isNumeric()) return true;
    // The first picture passes because next_ is still invalid. At a cap of 30 a picture rounded to
    // 33 ms also passes, since 34 is not below 33.3.
    if (next_.isNumeric() && time + MediaTime::make(1, 1000) < next_) return false;
    next_ = time + MediaTime::make(1, rate_);
    return true;
}

namespace {

// A queue of at most `capacity` items between two stages. close() ends the input: what
// waits is still taken, then pop() gives nothing. cancel() drops everything and wakes
// every waiter.
template <class T>
class StageQueue {
public:
    explicit StageQueue(size_t capacity) : capacity_(capacity) {}

    // Blocks while the queue is full, which holds a fast stage back to the pace of the next one.
    // False means the queue was cancelled and the item dropped, so the caller should end its loop.
    bool push(T item) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return items_.size() < capacity_ || cancelled_; });
        if (cancelled_) return false;
        items_.push_back(std::move(item));
        // Producer and consumer wait on the same condition variable, hence notify_all.
        cv_.notify_all();
        return true;
    }
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !items_.empty() || closed_ || cancelled_; });
        // After close() the waiting items still come out one by one, and only an empty queue ends
        // the input. After cancel() nothing more is given.
        if (cancelled_ || items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        cv_.notify_all();
        return item;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        cv_.notify_all();
    }
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        items_.clear();
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<T> items_;
    size_t capacity_;
    bool closed_ = false, cancelled_ = false;
};

constexpr size_t kStageQueueSize = 2;

// The filtered picture as BGRA, in a buffer of `pool` (made anew for another size).
using PoolHolder = std::shared_ptr<std::unique_ptr<PixelBufferPool>>;
// Null when the pool has no buffer to give; the filter stage then fails the export.
PixelBufferPtr bgraOf(const filters::RgbaImage& image, const filters::Context& context, const PoolHolder& pool) {
    // A reference into the shared holder, so a pool made here for a new size also serves the
    // pictures after this one.
    auto& p = *pool;
    if (!p || p->width() != image.width() || p->height() != image.height())
        p = std::make_unique<PixelBufferPool>(image.width(), image.height(), 4);
    PixelBufferPtr out = p->makeBuffer();
    if (!out) return nullptr;
    context.renderBGRA(image, image.extent(), out->data(0), out->bytesPerRow(0));
    return out;
}

filters::RgbaImage rgbaOf(const PixelBuffer& picture) {
    return filters::RgbaImage::fromBGRA(picture.data(0), picture.width(), picture.height(), picture.bytesPerRow(0));
}

}  // namespace

// What the threads of one export share. It stays with the session after the end, so statistics()
// still works then, although closeReaders() has dropped the readers.
struct ExportSession::Pipeline {
    StageQueue<SampleBufferPtr> decoded{kStageQueueSize};
    StageQueue<SampleBufferPtr> filtered{kStageQueueSize};
    AssetReaderPtr videoReader, audioReader;
    std::shared_ptr<AssetReaderOutput> videoOutput, audioOutput;
    AssetWriterPtr writer;
    WriterInputPtr videoInput, audioInput;
    bool filterPath = false;
    MediaTime start = MediaTime::zero();
    // Atomics, because the stages count while statistics() may read from another thread.
    std::atomic<long> read{0}, capped{0}, filteredCount{0}, written{0}, readConversions{0};

    // The readers are made on the export's thread while a stop may come from any thread
    // at any moment, also before they exist: they are handed over under a lock, and one
    // handed over after a stop is cancelled at once.
    void addReader(const AssetReaderPtr& reader) {
        std::lock_guard lock(readersMutex);
        if (stopped) reader->cancelReading();
        readers.push_back(reader);
    }
    void stop() {
        // Cancelling the queues wakes stages blocked in push() or pop(); without that run() could
        // wait for ever in join().
        decoded.cancel();
        filtered.cancel();
        std::vector<AssetReaderPtr> toCancel;
        {
            std::lock_guard lock(readersMutex);
            stopped = true;
            // A copy, so the readers are cancelled without holding the lock and stay alive
            // meanwhile, even if closeReaders() empties the list.
            toCancel = readers;
        }
        for (const auto& reader : toCancel) reader->cancelReading();
    }
    // The readers and their decoders (a 4K one keeps 100 MB and more) close on the
    // export's thread as it ends, before the completion is told: not later on the thread
    // that lets the session go, nor beside what opens once the export is done.
    void closeReaders() {
        std::vector<AssetReaderPtr> closing;
        {
            std::lock_guard lock(readersMutex);
            // Swapped out under the lock but released after it, so closing a decoder does not hold
            // up a stop().
            closing.swap(readers);
        }
        videoOutput.reset();
        audioOutput.reset();
        videoReader.reset();
        audioReader.reset();
        closing.clear();
        // Given up last, when the readers have been let go, because the turn stands for their
        // decoders being open.
        turn = LargeDecoderTurn();
    }
    // A clip whose video may be above 1080p: from the start until the readers closed.
    LargeDecoderTurn turn;

private:
    std::mutex readersMutex;
    bool stopped = false;
    std::vector<AssetReaderPtr> readers;
};

std::shared_ptr<ExportSession> ExportSession::exportWithAsset(AssetPtr asset) {
    auto e = std::make_shared<ExportSession>();
    e->asset_ = std::move(asset);
    return e;
}

ExportSession::~ExportSession() {
    // A running export holds its session, so only a finished one (or one whose own
    // thread lets it go last) ends here.
    cancelled_ = true;
    if (pipeline_) pipeline_->stop();
}

void ExportSession::setFrameFilter(FrameFilter filter) { filter_ = std::move(filter); }

// Replaces whatever setFrameFilter() or setLook() set before; null removes the filter.
void ExportSession::setFilter(std::shared_ptr<filters::Filter> filter, int threads) {
    if (!filter) {
        filter_ = nullptr;
        return;
    }
    auto context = std::make_shared<filters::Context>(threads);
    auto pool = std::make_shared<std::unique_ptr<PixelBufferPool>>();
    // The captured filter object is used again for each picture and its inputImage overwritten, so
    // it must not serve two running exports at once. No lock is needed within one export, as a
    // single stage calls this.
    filter_ = [filter, context, pool](const PixelBufferPtr& picture, const MediaTime&) -> PixelBufferPtr {
        // run() asks the reader for BGRA whenever a filter is set. Null here fails the export.
        if (!picture || picture->format() != PixelFormat::BGRA) return nullptr;
        filter->setValue("inputImage", std::make_shared<filters::RgbaImage>(rgbaOf(*picture)));
        filters::ImagePtr out =
            filter->outputImage(filters::Region{0, 0, picture->width(), picture->height()}, *context);
        if (!out) return nullptr;
        return bgraOf(*out, *context, pool);
    };
}

void ExportSession::setLook(filters::LookGroup look, int threads) {
    auto context = std::make_shared<filters::Context>(threads);
    // Kept behind a shared_ptr, so copies of the std::function share one look instead of copying
    // it.
    auto group = std::make_shared<filters::LookGroup>(std::move(look));
    auto pool = std::make_shared<std::unique_ptr<PixelBufferPool>>();
    filter_ = [group, context, pool](const PixelBufferPtr& picture, const MediaTime&) -> PixelBufferPtr {
        if (!picture || picture->format() != PixelFormat::BGRA) return nullptr;
        return bgraOf(group->apply(rgbaOf(*picture), *context), *context, pool);
    };
}

MediaError ExportSession::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

ExportSession::Statistics ExportSession::statistics() const {
    Statistics s;
    // Also covers filterPath and videoInput, which run() sets under the same mutex. The counters
    // are loaded one after another, so during an export they may be a picture apart.
    std::lock_guard lock(mutex_);
    if (!pipeline_) return s;
    const Pipeline& p = *pipeline_;
    s.picturesRead = p.read.load();
    s.picturesCapped = p.capped.load();
    s.picturesFiltered = p.filteredCount.load();
    s.picturesWritten = p.written.load();
    s.conversions = p.readConversions.load() + (p.videoInput ? p.videoInput->conversions() : 0);
    s.passThroughPath = !p.filterPath;
    return s;
}

void ExportSession::fail(const MediaError& e) {
    {
        std::lock_guard lock(mutex_);
        // The first error is kept, because stopping the pipeline can make other stages fail in
        // turn and their errors would hide the cause.
        if (!error_.isError()) error_ = e;
    }
    // Outside the block above, since pipeline() takes the same mutex, which is not recursive.
    if (auto p = pipeline()) p->stop();
}

std::shared_ptr<ExportSession::Pipeline> ExportSession::pipeline() const {
    std::lock_guard lock(mutex_);
    return pipeline_;
}

// With 10 seconds in total, a picture at 2.5 gives 0.25. A total of zero means the length is
// unknown or nothing, and progress then stays put until completion.
void ExportSession::advance(double seconds) {
    if (total_ <= 0) return;
    float p = static_cast<float>(std::clamp(seconds / total_, 0.0, 1.0));
    float old = progress_.load();
    // A failed exchange reloads `old`, so the loop ends either with `p` stored or with another
    // value at least as high in place. Only in the first case is `p` still above `old` and the
    // handler called.
    while (p > old && !progress_.compare_exchange_weak(old, p)) {
    }
    if (p > old && progressHandler) progressHandler(p);
}

void ExportSession::exportAsynchronously(std::function<void()> completion) {
    // A session exports once. A further call returns here and its completion is not run.
    Status expected = Status::Unknown;
    if (!status_.compare_exchange_strong(expected, Status::Exporting)) return;
    {
        std::lock_guard lock(mutex_);
        // Created before the thread starts, so a cancelExport() from now on finds a pipeline to
        // stop.
        pipeline_ = std::make_shared<Pipeline>();
        // What waits for a turn of the large decoders waits for the export's reader too,
        // also before its thread opens it.
        if (videoEnabled && detail::mayOpenLargeDecoder(*asset_)) pipeline_->turn = LargeDecoderTurn::atOnce();
    }
    auto self = std::static_pointer_cast<ExportSession>(shared_from_this());
    AppContext::current().stopWhenEnding(self, &ExportSession::cancelExport);  // quitting cancels it
    // The captured `self` keeps the session alive while run() works.
    thread_.start([self] { self->run(); }, std::move(completion), outputURL);
}

void ExportSession::cancelExport() {
    // The flag is never cleared, so a cancel before exportAsynchronously() also counts: there is
    // no pipeline to stop yet, but the run then ends as Cancelled.
    if (cancelled_.exchange(true)) return;
    if (auto p = pipeline()) p->stop();
}

void ExportSession::run() {
    Pipeline& p = *pipeline_;
    auto self = std::static_pointer_cast<ExportSession>(shared_from_this());
    // The order matters: the readers close, progress reaches 1, the status is set, and only then
    // is the completion sent to the main queue, where it finds all of this done.
    auto complete = [this, self, &p](Status status) {
        p.closeReaders();
        if (status == Status::Completed) {
            // The exchange tells whether progress had already reached 1, so the handler is not
            // called twice for it.
            float old = progress_.exchange(1.0f);
            if (old < 1.0f && progressHandler) progressHandler(1.0f);
        }
        status_ = status;
        thread_.finishOnMain(self);
    };
    // For set-up only, while no stage thread exists yet. Cancelled wins over Failed, because a
    // stop during set-up can itself make a reader fail to start.
    auto failNow = [&](const MediaError& e) {
        fail(e);
        if (p.writer) p.writer->cancelWriting();
        complete(cancelled_.load() ? Status::Cancelled : Status::Failed);
    };

    // ---- set-up ----
    if (asset_->status() != Asset::Status::Loaded && asset_->load() != Asset::Status::Loaded)
        return failNow(asset_->error());
    files::removeFile(outputURL.rfind("file://", 0) == 0 ? outputURL.substr(7) : outputURL);
    MediaError refused;
    p.writer = AssetWriter::assetWriterWithURL(outputURL, outputFileType, &refused);
    if (!p.writer) return failNow(refused);
    p.writer->metadata = metadata;
    p.writer->shouldOptimizeForNetworkUse = shouldOptimizeForNetworkUse;

    auto videoTracks = asset_->tracksWithMediaType(MediaType::Video);
    auto audioTracks = asset_->tracksWithMediaType(MediaType::Audio);
    if (videoEnabled && !videoTracks.empty() && outputFileType != FileType::AppleM4A) {
        // A filter needs BGRA pictures; without one the decoder's I420 pictures go to the encoder
        // as they are.
        bool filterPath = filter_ || forcePixelBufferPath;
        p.videoReader = AssetReader::assetReaderWithAsset(asset_);
        p.videoReader->timeRange = timeRange;
        p.videoOutput = AssetReaderTrackOutput::videoOutput(
            videoTracks.front(), filterPath ? PixelFormat::BGRA : PixelFormat::I420);
        p.videoReader->addOutput(p.videoOutput);
        p.addReader(p.videoReader);
        auto input = WriterInput::videoInput(videoSettings);
        input->transform = videoTransform ? *videoTransform : videoTracks.front().preferredTransform;
        p.writer->addInput(input);
        std::lock_guard lock(mutex_);  // statistics() reads these from any thread
        p.filterPath = filterPath;
        p.videoInput = input;
    }
    if (audioEnabled && !audioTracks.empty()) {
        p.audioReader = AssetReader::assetReaderWithAsset(asset_);
        p.audioReader->timeRange = timeRange;
        // The reader always needs a concrete format, so unset values are filled in: a rate of
        // 48000 with 0 channels is read as 48000 and 2.
        AudioOutputSettings pcm{audioSettings.sampleRate > 0 ? audioSettings.sampleRate : 44100,
                                audioSettings.channels > 0 ? audioSettings.channels : 2, SampleFormat::Float32};
        if (audioMix)
            p.audioOutput = AssetReaderAudioMixOutput::make(asset_, *audioMix, pcm);
        else
            p.audioOutput = AssetReaderTrackOutput::audioOutput(audioTracks.front(), pcm);
        p.audioReader->addOutput(p.audioOutput);
        p.addReader(p.audioReader);
        p.audioInput = WriterInput::audioInput(audioSettings);
        p.writer->addInput(p.audioInput);
    }
    // Reached, for example, with an asset that has only video and an M4A output, which takes no
    // pictures.
    if (!p.videoInput && !p.audioInput)
        return failNow(MediaError::make(MediaErrorNoSuchTrack, "the asset has nothing to export"));
    if (p.videoReader && !p.videoReader->startReading()) return failNow(p.videoReader->error());
    if (p.audioReader && !p.audioReader->startReading()) return failNow(p.audioReader->error());
    if (!p.writer->startWriting()) return failNow(p.writer->error());
    p.start = timeRange.start.isNumeric() ? timeRange.start : MediaTime::zero();
    p.writer->startSessionAtSourceTime(p.start);
    MediaTime end = asset_->duration();
    // An open-ended range has no numeric end, so the duration of the asset stands. For a range
    // from 5 to 15 over an asset of 12 seconds, `end` becomes 12 and total_ 7.
    if (timeRange.end().isNumeric()) {
        end = minimum(end, timeRange.end());
        p.writer->endSessionAtSourceTime(timeRange.end());
    }
    total_ = end.isNumeric() ? (end - p.start).seconds() : 0;

    // ---- the stages ----
    std::vector<Thread> stages;
    if (p.videoInput) {
        stages.emplace_back("kit.export.stage", [this, &p] {
            // Lives on this thread alone, so it needs no lock.
            FrameRateCap cap(maxFrameRate);
            while (!cancelled_.load()) {
                SampleBufferPtr s = p.videoOutput->copyNextSampleBuffer();
                if (!s) break;
                ++p.read;
                if (p.filterPath) ++p.readConversions;
                // The cap is applied before the queue, so a dropped picture costs no filtering or
                // encoding.
                if (!cap.admit(s->presentationTimeStamp())) {
                    ++p.capped;
                    continue;
                }
                if (!p.decoded.push(std::move(s))) break;
            }
            // A null sample means either the end or a failure, and only the status tells which.
            // The error is recorded before close(), so the writing stage cannot take a failure for
            // a normal end and mark its input finished.
            if (p.videoReader->status() == AssetReader::Status::Failed) fail(p.videoReader->error());
            p.decoded.close();
        });
        if (p.filterPath) {
            stages.emplace_back("kit.export.stage", [this, &p] {
                while (auto s = p.decoded.pop()) {
                    // With forcePixelBufferPath and no filter the picture passes unchanged, and is
                    // still counted as filtered.
                    PixelBufferPtr out = filter_ ? filter_((*s)->imageBuffer(), (*s)->presentationTimeStamp())
                                                 : (*s)->imageBuffer();
                    if (!out) {
                        // fail() also cancels the queues, which frees a decoding stage blocked on
                        // a full one.
                        fail(MediaError::make(MediaErrorUnsupported, "the filter gave no picture"));
                        break;
                    }
                    ++p.filteredCount;
                    // The filter returns only a picture, so its time and duration are carried over
                    // from the decoded sample.
                    if (!p.filtered.push(SampleBuffer::makeVideo(out, (*s)->presentationTimeStamp(), (*s)->duration())))
                        break;
                }
                p.filtered.close();
            });
        }
        stages.emplace_back("kit.export.stage", [this, &p] {
            // Without the filter stage the writing stage takes straight from the decoder's queue.
            auto& from = p.filterPath ? p.filtered : p.decoded;
            while (auto s = from.pop()) {
                if (cancelled_.load()) break;
                if (!p.videoInput->appendSampleBuffer(*s)) {
                    if (p.writer->status() == AssetWriter::Status::Failed) {
                        fail(p.writer->error());
                        break;
                    }
                    continue;  // a picture the writer does not take (outside the session)
                }
                ++p.written;
                // Progress counts from the start of the range: with a start of 5 and a total of 7,
                // a picture at 8.5 gives 0.5.
                advance(((*s)->presentationTimeStamp() - p.start).seconds());
            }
            // Left out after a cancel or an error, since run() then cancels the writing.
            if (!cancelled_.load() && !error().isError()) p.videoInput->markAsFinished();
        });
    }
    if (p.audioInput) {
        // Reads and appends on one thread without a queue, so a stop reaches it through the
        // cancelled reader or the flag.
        stages.emplace_back("kit.export.stage", [this, &p] {
            while (!cancelled_.load()) {
                SampleBufferPtr s = p.audioOutput->copyNextSampleBuffer();
                if (!s) break;
                if (!p.audioInput->appendSampleBuffer(s) && p.writer->status() == AssetWriter::Status::Failed) {
                    fail(p.writer->error());
                    break;
                }
                // Sound drives the progress only when there is no video, so the two stages do not
                // both report.
                if (!p.videoInput) advance((s->presentationTimeStamp() - p.start).seconds());
            }
            if (p.audioReader->status() == AssetReader::Status::Failed) fail(p.audioReader->error());
            if (!cancelled_.load() && !error().isError()) p.audioInput->markAsFinished();
        });
    }
    // The stages hold references to the pipeline and append to the writer, so all must have ended
    // before the writer is finished or cancelled.
    for (auto& t : stages) t.join();

    // ---- the end ----
    if (cancelled_.load()) {
        p.writer->cancelWriting();
        return complete(Status::Cancelled);
    }
    if (error().isError()) {
        p.writer->cancelWriting();
        return complete(Status::Failed);
    }
    // Finishing can fail as well, so Completed is told only after it has succeeded.
    if (!p.writer->finishWriting()) {
        fail(p.writer->error());
        return complete(Status::Failed);
    }
    complete(Status::Completed);
}

}  // namespace kit::media
