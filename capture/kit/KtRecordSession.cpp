/*
 * Records pictures and sound into a series of segment files and keeps the list of them.
 * initializeVideo and initializeAudio store the settings, beginSegment opens a writer with inputs
 * made from them, the append methods shift capture times to file times, and endSegmentWithInfo
 * closes the writer, whose completion adds the file to the list. Control steps run on the
 * recorder's session queue, sound is written on an audio queue of the session's own, and mutex_
 * guards the fields they share. Finished segments can be joined into one composition or saved as
 * JSON in the user defaults.
 */
#include "capture/kit/KtRecordSession.h"

#include <filesystem>
#include <random>

#include "UtilHelper/Other/QvUtil.h"
#include "capture/kit/KtRecorder.h"
#include "capture/kit/KtRecorderTools.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/sdk/PhotoAlbum.h"

using namespace kit;
using namespace kit::media;

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::string stripFileScheme(const std::string& url) {
    return startsWith(url, "file://") ? url.substr(7) : url;
}

void removeFile(const std::string& path) { files::remove(path); }

}  // namespace

// ---- segments ---------------------------------------------------------------------------

std::shared_ptr<KtRecordSessionSegment> KtRecordSessionSegment::segmentWithURL(const std::string& url,
                                                                               std::optional<nlohmann::json> info) {
    auto s = std::make_shared<KtRecordSessionSegment>();
    s->initWithURL(url, std::move(info));
    return s;
}

void KtRecordSessionSegment::initWithURL(const std::string& url, std::optional<nlohmann::json> info) {
    std::lock_guard lock(mutex_);
    url_ = url;
    info_ = std::move(info);
}

// The directory is one of three keywords or itself a path. An absolute filename would replace the
// base altogether, as std::filesystem joins paths, so callers pass a bare name.
std::string KtRecordSessionSegment::segmentURLForFilename(const std::string& filename, const std::string& directory) {
    std::string base;
    if (directory == "TemporaryDirectory")
        base = files::tempPath();
    else if (directory == "CacheDirectory")
        base = files::cachesPath();
    else if (directory == "DocumentDirectory")
        base = files::libraryPath();
    else
        base = directory;
    return (std::filesystem::path(base) / filename).string();
}

// True for an album URL and also for a plain file inside the album's folder. deleteFile relies on
// it to leave such files in place.
bool KtRecordSessionSegment::isAlbumItem() const {
    std::lock_guard lock(mutex_);
    return startsWith(url_, "assets-library:") ||
           (!url_.empty() && files::isInDataRoot(stripFileScheme(url_)) &&
            files::resolveInside(sdk::PhotoAlbum::folder(), stripFileScheme(url_)).has_value());
}

AssetPtr KtRecordSessionSegment::asset() {
    std::lock_guard lock(mutex_);
    // The asset is loaded on first use and then kept. Loading happens under the lock, so callers
    // arriving together wait and share one asset. After deleteFile the URL is empty and the result
    // is null.
    if (!asset_ && !url_.empty()) {
        std::string path = startsWith(url_, "assets-library:") ? sdk::PhotoAlbum::pathForAssetURL(url_) : url_;
        if (!path.empty()) {
            asset_ = Asset::assetWithURL(path);
            asset_->load();
        }
    }
    return asset_;
}

void KtRecordSessionSegment::useAsset(AssetPtr asset) {
    std::lock_guard lock(mutex_);
    // Ignored once deleteFile has cleared the URL, so that an asset delivered late does not bring
    // a deleted segment back.
    if (!url_.empty()) asset_ = std::move(asset);
}

MediaTime KtRecordSessionSegment::duration() {
    AssetPtr a = asset();
    // Without an asset the result is a default MediaTime; addSegment tests isNumeric before it
    // adds a duration to its sum.
    if (!a) return MediaTime{};
    return a->duration();
}

std::string KtRecordSessionSegment::url() const {
    std::lock_guard lock(mutex_);
    return url_;
}

// Ties the life of some other object to this segment: it is held until deleteFile, a further call
// or the segment's own end.
void KtRecordSessionSegment::keep(std::shared_ptr<const void> hold) {
    std::lock_guard lock(mutex_);
    hold_ = std::move(hold);
}

void KtRecordSessionSegment::deleteFile() {
    // Asked before the lock is taken, because isAlbumItem locks mutex_ itself.
    bool own = !isAlbumItem();
    // Declared outside the locked block, so that the held object is released after mutex_ is free
    // and its destructor does not run under the lock.
    std::shared_ptr<const void> hold;
    {
        std::lock_guard lock(mutex_);
        std::string path = stripFileScheme(url_);
        // A file is removed from disk only if it is no album item and lies under the data root. In
        // the other cases the segment merely forgets it.
        if (own && !path.empty() && files::isInDataRoot(path)) removeFile(path);
        url_.clear();
        asset_.reset();
        hold = std::move(hold_);
    }
}

nlohmann::json KtRecordSessionSegment::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    // The bare file name is stored; the folder is saved once for the whole session, in its own
    // dictionary.
    nlohmann::json d = {{"Filename", std::filesystem::path(stripFileScheme(url_)).filename().string()}};
    if (info_) d["Info"] = *info_;
    return d;
}

// ---- the session: identity -------------------------------------------------------------------

std::shared_ptr<KtRecordSession> KtRecordSession::recordSession() { return std::make_shared<KtRecordSession>(); }

KtRecordSession::KtRecordSession()
    : audioQueue_(dispatch::serial("KtRecordSession.audio")),
      identifier_(newIdentifier(12) + "-"),
      date_(Clock::now()),
      segmentsDirectory_(QvUtil::videoFolderPath()) {}

KtRecordSession::~KtRecordSession() {
    // A writer still open is abandoned with its file: nothing can complete it now.
    if (assetWriter_) {
        // The path is read while the writer is still at hand, and the file goes after the writer
        // has been cancelled.
        std::string path = assetWriter_->outputURL();
        assetWriter_->cancelWriting();
        removeFile(path);
    }
}

std::string KtRecordSession::newIdentifier(unsigned count) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 generator{std::random_device{}()};
    // The bounds are inclusive and match the 26 + 26 + 10 = 62 characters, so the terminating zero
    // at index 62 is never picked.
    std::uniform_int_distribution<int> pick(0, 61);
    std::string out;
    out.reserve(count);
    for (unsigned i = 0; i < count; ++i) out += kLetters[pick(generator)];
    return out;
}

KtError KtRecordSession::createError(const std::string& message) {
    return KtError::make(KtRecordSessionDomain, message);
}

std::optional<FileType> KtRecordSession::fileType() const {
    std::lock_guard lock(mutex_);
    return fileType_;
}

void KtRecordSession::setFileType(std::optional<FileType> type) {
    std::lock_guard lock(mutex_);
    fileType_ = type;
}

void KtRecordSession::setRecorder(const std::shared_ptr<KtRecorder>& recorder) {
    std::lock_guard lock(mutex_);
    recorder_ = recorder;
}

// Runs the task before returning, which is why callers may capture their locals by reference. On
// the session queue already, or without a recorder, it runs directly: the methods here nest such
// calls, and a sync onto the queue one is running on would wait for itself.
void KtRecordSession::dispatchSyncOnSessionQueue(const std::function<void()>& task) {
    auto r = recorder();
    if (!r || KtRecorder::isSessionQueue()) {
        task();
        return;
    }
    r->sessionQueue()->sync(task);
}

// ---- the segment list -----------------------------------------------------------------------------

std::vector<KtRecordSessionSegmentPtr> KtRecordSession::segments() const {
    std::lock_guard lock(mutex_);
    return segments_;
}

void KtRecordSession::addSegment(const KtRecordSessionSegmentPtr& segment) {
    dispatchSyncOnSessionQueue([&] {
        // Measured before the lock, since it may load the asset from disk.
        MediaTime d = segment->duration();
        std::lock_guard lock(mutex_);
        segments_.push_back(segment);
        // A segment whose duration is not numeric is still listed, but left out of the sum, which
        // it would otherwise spoil.
        if (d.isNumeric()) segmentsDuration_ = segmentsDuration_ + d;
    });
}

void KtRecordSession::removeAllSegments(bool deleteFiles) {
    dispatchSyncOnSessionQueue([&] {
        std::vector<KtRecordSessionSegmentPtr> removed;
        {
            std::lock_guard lock(mutex_);
            // The list is emptied together with its duration under one lock, so no reader sees one
            // without the other; the files are deleted afterwards, outside it.
            removed.swap(segments_);
            segmentsDuration_ = MediaTime::zero();
        }
        if (deleteFiles)
            for (const auto& s : removed) s->deleteFile();
    });
}

void KtRecordSession::cancelSession(std::function<void()> completion) {
    dispatchSyncOnSessionQueue([&] {
        // An open segment is ended first and the removal left to its completion, so that the file
        // just finished is already in the list and is deleted with the others.
        if (recordSegmentBegan()) {
            auto self = std::static_pointer_cast<KtRecordSession>(shared_from_this());
            bool ended = endSegmentWithInfo(std::nullopt, [self, completion](const KtRecordSessionSegmentPtr&,
                                                                             const KtError&) {
                self->removeAllSegments(true);
                if (completion) completion();
            });
            if (ended) return;
        }
        removeAllSegments(true);
        if (completion) completion();
    });
}

MediaTime KtRecordSession::segmentsDuration() const {
    std::lock_guard lock(mutex_);
    return segmentsDuration_;
}

// ---- state -------------------------------------------------------------------------------------------

bool KtRecordSession::videoInitialized() const {
    std::lock_guard lock(mutex_);
    return videoSettings_.has_value();
}
bool KtRecordSession::audioInitialized() const {
    std::lock_guard lock(mutex_);
    return audioSettings_.has_value();
}
bool KtRecordSession::videoInitializationFailed() const {
    std::lock_guard lock(mutex_);
    return videoInitializationFailed_;
}
bool KtRecordSession::audioInitializationFailed() const {
    std::lock_guard lock(mutex_);
    return audioInitializationFailed_;
}
bool KtRecordSession::recordSegmentBegan() const {
    std::lock_guard lock(mutex_);
    return assetWriter_ != nullptr;
}
// Turns false as soon as an end is accepted, whereas recordSegmentBegan stays true until the
// writer is dropped. In between, a new begin and a second end are both refused.
bool KtRecordSession::recordSegmentReady() const {
    std::lock_guard lock(mutex_);
    return recordSegmentReady_;
}
bool KtRecordSession::currentSegmentHasVideo() const {
    std::lock_guard lock(mutex_);
    return currentSegmentHasVideo_;
}
bool KtRecordSession::currentSegmentHasAudio() const {
    std::lock_guard lock(mutex_);
    return currentSegmentHasAudio_;
}
MediaTime KtRecordSession::currentSegmentDuration() const {
    std::lock_guard lock(mutex_);
    return currentSegmentDuration_;
}
MediaTime KtRecordSession::duration() const {
    std::lock_guard lock(mutex_);
    return segmentsDuration_ + currentSegmentDuration_;
}
int32_t KtRecordSession::currentSegmentCount() const {
    std::lock_guard lock(mutex_);
    return currentSegmentCount_;
}

// ---- files and writers --------------------------------------------------------------------------------

std::optional<FileType> KtRecordSession::suggestedFileType() const {
    // A type set by hand wins. Otherwise the recorder decides: MPEG-4 when video is ready, M4A for
    // sound alone. Without a recorder there is no suggestion, and no file can be started.
    if (auto t = fileType()) return t;
    auto r = recorder();
    if (r && r->videoEnabledAndReady()) return FileType::MPEG4;
    if (r && r->audioEnabledAndReady()) return FileType::AppleM4A;
    return std::nullopt;
}

std::optional<std::string> KtRecordSession::nextFileURL(KtError* error) {
    auto type = suggestedFileType();
    if (!type) {
        if (error) *error = createError("Unable to find an extension");
        return std::nullopt;
    }
    int32_t number;
    {
        std::lock_guard lock(mutex_);
        // The number is used up even if the writer then fails, so names do not repeat within a
        // session; the first file gets 0.
        number = currentSegmentCount_++;
    }
    std::string name = identifier_ + "quvela." + std::to_string(number) + "." + fileExtension(*type);
    std::string path = KtRecordSessionSegment::segmentURLForFilename(name, segmentsDirectory_);
    // Clears a leftover of the same name before a writer opens the path.
    removeFile(path);
    return path;
}

// Success is shown by the returned writer, not by an empty error: an input that the writer refuses
// is reported in error while the segment goes on with the other stream. Null means that no file is
// being written.
AssetWriterPtr KtRecordSession::createWriter(KtError* error) {
    auto type = suggestedFileType();
    if (!type) {
        if (error) *error = createError("No fileType has been set in the KtRecordSession");
        return nullptr;
    }
    auto path = nextFileURL(error);
    if (!path) return nullptr;
    files::createFolder(segmentsDirectory_);
    MediaError mediaError;
    auto writer = AssetWriter::assetWriterWithURL(*path, *type, &mediaError);
    if (!writer) {
        if (error) *error = KtError::fromMedia(mediaError);
        return nullptr;
    }
    writer->metadata = KtRecorderTools::assetWriterMetadata();
    writer->shouldOptimizeForNetworkUse = true;

    KtError inputError;
    WriterInputPtr video, audio;
    std::shared_ptr<PixelBufferAdaptor> adaptor;
    {
        std::lock_guard lock(mutex_);
        // The inputs' settings outlive segments; each writer gets inputs of its own.
        if (videoSettings_) {
            video = WriterInput::videoInput(*videoSettings_);
            // This is the transform copied by initializeVideo, so a later change to the
            // configuration's affineTransform waits for the next initialization.
            video->transform = videoTransform_;
            video->expectsMediaDataInRealTime = true;
        }
        if (audioSettings_) {
            audio = WriterInput::audioInput(*audioSettings_);
            audio->expectsMediaDataInRealTime = true;
        }
    }
    if (video) {
        if (writer->canAddInput(video)) {
            writer->addInput(video);
            adaptor = PixelBufferAdaptor::make(video, PixelFormat::BGRA);
        } else {
            inputError = createError("Cannot add videoInput to the assetWriter with the currently applied settings");
            // With the input gone, appends of this stream report false and leave the other stream
            // undisturbed.
            video.reset();
        }
    }
    if (audio) {
        if (writer->canAddInput(audio)) {
            writer->addInput(audio);
        } else {
            inputError = createError("Cannot add audioInput to the assetWriter with the currently applied settings");
            audio.reset();
        }
    }
    // The session's fields are set only after this succeeds, so a failed start leaves no half-made
    // inputs behind, and its file is removed.
    if (!writer->startWriting()) {
        if (error) *error = KtError::fromMedia(writer->error());
        removeFile(*path);
        return nullptr;
    }
    // The append methods shift their times so that the segment starts at zero, which must match
    // the start given here.
    writer->startSessionAtSourceTime(MediaTime::zero());
    {
        std::lock_guard lock(mutex_);
        videoInput_ = video;
        audioInput_ = audio;
        videoPixelBufferAdaptor_ = adaptor;
        // Invalid marks that no buffer has arrived yet; the first one, picture or sound, sets the
        // offset.
        timeOffset_ = MediaTime::invalid();
        recordSegmentReady_ = true;
    }
    if (error && inputError) *error = inputError;
    return writer;
}

// Takes no lock itself: callers hold mutex_. Zeroing the current duration matters because
// duration() adds it to the sum of the closed segments.
void KtRecordSession::destroyAssetWriter() {
    currentSegmentHasVideo_ = false;
    currentSegmentHasAudio_ = false;
    assetWriter_.reset();
    videoInput_.reset();
    audioInput_.reset();
    videoPixelBufferAdaptor_.reset();
    currentSegmentDuration_ = MediaTime::zero();
}

// ---- writer inputs ---------------------------------------------------------------------------------------

bool KtRecordSession::initializeVideo(const VideoSettings& settings, const FormatDescription& format,
                                      KtError* error) {
    auto r = recorder();
    // A session without a recorder works with a default configuration, whose time scale of 1
    // leaves durations alone.
    auto configuration = r ? r->videoConfiguration() : std::make_shared<KtVideoConfiguration>();
    std::lock_guard lock(mutex_);
    videoConfiguration_ = configuration;
    // A writer of H.264 only: any other codec is refused as the platform would refuse it.
    if (settings.codec != AVVideoCodecH264 || format.width <= 0 || format.height <= 0 || settings.width < 0 ||
        settings.height < 0) {
        videoInitializationFailed_ = true;
        // Dropping the settings makes createWriter leave out the video input, so older settings
        // are not used after a refusal.
        videoSettings_.reset();
        if (error)
            *error = createError(settings.codec != AVVideoCodecH264
                                     ? "The video codec " + settings.codec + " is not supported"
                                     : "The video settings have no valid size");
        return false;
    }
    videoSettings_ = settings;
    videoTransform_ = configuration->affineTransform;
    sourceWidth_ = format.width;
    sourceHeight_ = format.height;
    // The pool follows the source, not the output: for pictures of 1920 x 1080 written at 720 x
    // 720, it hands out buffers of 1920 x 1080.
    pool_ = std::make_unique<PixelBufferPool>(format.width, format.height, 4);
    videoInitializationFailed_ = false;
    return true;
}

bool KtRecordSession::initializeAudio(const AudioSettings& settings, const FormatDescription& format,
                                      KtError* error) {
    std::lock_guard lock(mutex_);
    // Refuses the "unsupported" codec that KtAudioConfiguration reports for formats other than
    // AAC, as well as rates and channel counts of 0 or less.
    if (settings.codec != "aac" || settings.sampleRate <= 0 || settings.channels <= 0) {
        audioInitializationFailed_ = true;
        audioSettings_.reset();
        if (error) *error = createError("The audio settings are not supported");
        return false;
    }
    audioSettings_ = settings;
    audioInitializationFailed_ = false;
    return true;
}

// ---- recording ----------------------------------------------------------------------------------------------

bool KtRecordSession::beginSegment(KtError* error) {
    bool began = false;
    dispatchSyncOnSessionQueue([&] {
        // There is one writer at a time. This also holds while the former segment is still
        // finishing, so a new one can begin only after its completion has dropped the writer.
        if (recordSegmentBegan()) {
            if (error) *error = createError("A record segment has already began.");
            return;
        }
        KtError e;
        auto writer = createWriter(&e);
        {
            std::lock_guard lock(mutex_);
            assetWriter_ = writer;
            currentSegmentDuration_ = MediaTime::zero();
            currentSegmentHasVideo_ = false;
            currentSegmentHasAudio_ = false;
        }
        // Also set on success, where it clears an old error or names an input that was refused;
        // the return value tells whether the segment began.
        if (error) *error = e;
        began = writer != nullptr;
    });
    return began;
}

void KtRecordSession::appendVideoPixelBuffer(const PixelBufferPtr& picture, const MediaTime& time,
                                             const MediaTime& duration, const AppendCompletion& completion) {
    std::shared_ptr<PixelBufferAdaptor> adaptor;
    WriterInputPtr input;
    MediaTime fileTime, frameDuration = duration;
    {
        std::lock_guard lock(mutex_);
        // The first buffer fixes the offset for both streams. A first picture at 100 s in an empty
        // segment gives an offset of 100 s and file time 0, and one at 100.5 s then lands at 0.5
        // s.
        if (!timeOffset_.isValid()) timeOffset_ = time - currentSegmentDuration_;
        fileTime = time - timeOffset_;
        double s = videoConfiguration_ ? videoConfiguration_->timeScale : 1.0;
        if (s != 1.0 && frameDuration.isNumeric()) {
            MediaTime scaled = MediaTime::withSeconds(frameDuration.seconds() * s, 600000);
            // fileTime is already computed, so the shift affects the buffers that follow. With
            // timeScale 0.5 and pictures of 0.04 s, an offset of 10 s grows to 10.02 s, and a
            // picture at 10.08 s lands at 0.06 s. The first picture of a segment shifts nothing,
            // as the duration is still zero.
            if (currentSegmentDuration_.isNumeric() && currentSegmentDuration_ > MediaTime::zero())
                timeOffset_ = timeOffset_ + (frameDuration - scaled);
            frameDuration = scaled;
        }
        // Copied under the lock and used outside it, so that writing a picture does not hold up
        // readers of the state; the shared pointers keep both objects alive meanwhile.
        adaptor = videoPixelBufferAdaptor_;
        input = videoInput_;
    }
    // There is no waiting: a missing or busy input, or a failed append, drops the picture, and the
    // segment's duration stays as it was.
    if (!adaptor || !input || !input->isReadyForMoreMediaData() ||
        !adaptor->appendPixelBuffer(picture, fileTime, frameDuration)) {
        if (completion) completion(false);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // The segment ends where its latest picture ends, whatever the sound says.
        currentSegmentDuration_ = fileTime + frameDuration;
        currentSegmentHasVideo_ = true;
    }
    if (completion) completion(true);
}

void KtRecordSession::appendAudioSampleBuffer(const SampleBufferPtr& sound, AppendCompletion completion) {
    MediaTime offset;
    {
        std::lock_guard lock(mutex_);
        // Sound uses the same offset as the pictures, which keeps the two in step; if it arrives
        // first, it sets the offset for both.
        if (!timeOffset_.isValid()) timeOffset_ = sound->presentationTimeStamp() - currentSegmentDuration_;
        offset = timeOffset_;
    }
    // With an offset of 100 s, sound at 100.2 s moves to 0.2 s, and sound at 99.9 s moves to -0.1
    // s and is refused below.
    SampleBufferPtr moved = SampleBuffer::makeRetimed(*sound, -offset);
    // Captured before the segment began: refused at once.
    if (moved->presentationTimeStamp() < MediaTime::zero()) {
        if (completion) completion(false);
        return;
    }
    MediaTime end = moved->presentationTimeStamp() + moved->duration();
    auto self = std::static_pointer_cast<KtRecordSession>(shared_from_this());
    // Written on the audio queue so that the caller does not wait. The closure holds the session,
    // and endSegmentWithInfo passes through the same queue, so sound queued before it still
    // reaches the file.
    audioQueue_->async([self, moved, end, completion] {
        WriterInputPtr input;
        {
            std::lock_guard lock(self->mutex_);
            // Read when the task runs, not when it was queued: if the writer has been dropped by
            // then, the input is null and the append reports false.
            input = self->audioInput_;
        }
        bool ok = input && input->isReadyForMoreMediaData() && input->appendSampleBuffer(moved);
        if (ok) {
            std::lock_guard lock(self->mutex_);
            // Sound sets the duration only while the segment has no picture; from then on the
            // pictures do.
            if (!self->currentSegmentHasVideo_) self->currentSegmentDuration_ = end;
            self->currentSegmentHasAudio_ = true;
        }
        if (completion) completion(ok);
    });
}

PixelBufferPtr KtRecordSession::createPixelBuffer() {
    std::lock_guard lock(mutex_);
    // Null until initializeVideo has succeeded, and again after deinitialize.
    return pool_ ? pool_->makeBuffer() : nullptr;
}

// Posts to the main queue even when called there, so a completion does not run inside the call
// that caused it. A null completion is allowed; deinitialize passes one.
void KtRecordSession::completeOnMain(const EndCompletion& completion, KtRecordSessionSegmentPtr segment,
                                     KtError error) {
    if (!completion) return;
    dispatch::main().async([completion, segment = std::move(segment), error = std::move(error)] {
        completion(segment, error);
    });
}

// The result says whether the end was accepted, not whether a file came of it. The completion then
// gets the new segment, null without an error for a segment dropped as empty, or null with an
// error. Its queues are entered in a fixed order, session first and then audio, so work on the
// audio queue must not wait for the session queue.
bool KtRecordSession::endSegmentWithInfo(std::optional<nlohmann::json> info, EndCompletion completion) {
    bool result = false;
    dispatchSyncOnSessionQueue([&] {
        // Sound appends queued before the end are written first.
        audioQueue_->sync([&] {
            AssetWriterPtr writer;
            bool empty = false;
            {
                std::lock_guard lock(mutex_);
                // The flag is tested and cleared under one lock, so two ends cannot both take the
                // writer.
                if (!recordSegmentReady_) {
                    result = false;
                    writer = nullptr;
                } else {
                    recordSegmentReady_ = false;
                    result = true;
                    writer = assetWriter_;
                }
            }
            if (!result) {
                completeOnMain(completion, nullptr,
                               createError("The current record segment is not ready for this operation"));
                return;
            }
            auto r = recorder();
            {
                std::lock_guard lock(mutex_);
                // A segment counts as empty if a stream that the recorder has enabled and ready
                // delivered nothing. With video and sound both on, one that holds sound alone is
                // dropped. Without a recorder, either stream is enough.
                empty = (r && !currentSegmentHasVideo_ && r->videoEnabledAndReady()) ||
                        (r && !currentSegmentHasAudio_ && r->audioEnabledAndReady()) ||
                        (!currentSegmentHasVideo_ && !currentSegmentHasAudio_);
            }
            if (empty) {
                std::string path = writer->outputURL();
                // Nothing is worth finishing: the writer is cancelled and dropped and its file
                // removed, while the method still returns true.
                writer->cancelWriting();
                {
                    std::lock_guard lock(mutex_);
                    destroyAssetWriter();
                }
                removeFile(path);
                completeOnMain(completion, nullptr, {});
                return;
            }
            MediaTime end;
            {
                std::lock_guard lock(mutex_);
                end = currentSegmentDuration_;
            }
            writer->endSessionAtSourceTime(end);
            auto self = std::static_pointer_cast<KtRecordSession>(shared_from_this());
            // Finishing goes on after this method returns. The closure keeps session and writer
            // alive, and assetWriter_ stays set until appendRecordSegmentUrl clears it.
            writer->finishWritingWithCompletion([self, writer, info, completion] {
                KtError error = KtError::fromMedia(writer->error());
                self->appendRecordSegmentUrl(writer->outputURL(), info, error, completion);
            });
        });
    });
    return result;
}

void KtRecordSession::appendRecordSegmentUrl(const std::string& url, std::optional<nlohmann::json> info,
                                             const KtError& error, const EndCompletion& completion) {
    KtRecordSessionSegmentPtr segment;
    dispatchSyncOnSessionQueue([&] {
        if (!error) {
            segment = KtRecordSessionSegment::segmentWithURL(url, info);
            // Called before the lock below is taken, because addSegment locks mutex_ itself.
            addSegment(segment);
        }
        std::lock_guard lock(mutex_);
        // Done after a failure too, as beginSegment would otherwise stay refused.
        destroyAssetWriter();
    });
    completeOnMain(completion, segment, error);
}

void KtRecordSession::deinitialize() {
    dispatchSyncOnSessionQueue([&] {
        // The open segment, if there is one, is ended before the settings go; its file may finish
        // later and still join the list. Segments already recorded stay, but a new one needs both
        // streams initialized again.
        endSegmentWithInfo(std::nullopt, nullptr);
        std::lock_guard lock(mutex_);
        videoConfiguration_.reset();
        videoSettings_.reset();
        audioSettings_.reset();
        audioInitializationFailed_ = false;
        videoInitializationFailed_ = false;
        pool_.reset();
    });
}

// ---- one asset of all segments --------------------------------------------------------------------------------

AssetPtr KtRecordSession::assetRepresentingSegments() {
    AssetPtr result;
    dispatchSyncOnSessionQueue([&] {
        auto list = segments();
        // A single segment is returned as its own asset, with no composition around it. An empty
        // list gives an empty composition, not null.
        if (list.size() == 1) {
            result = list.front()->asset();
            return;
        }
        auto composition = Composition::composition();
        appendSegmentsToComposition(composition);
        result = composition;
    });
    return result;
}

void KtRecordSession::appendSegmentsToComposition(const CompositionPtr& composition) {
    appendSegmentsToCompositionAudioMix(composition, std::nullopt);
}

// Inserts one track and returns the time at which the next may follow. If the range is invalid or
// the bound leaves no room, nothing is inserted.
MediaTime KtRecordSession::appendTrack(const AssetTrack& track, const AssetPtr& asset,
                                       const CompositionTrackPtr& compositionTrack, MediaTime insertionTime,
                                       const MediaTime& bound) {
    TimeRange range = track.timeRange;
    if (!range.isValid()) return insertionTime;
    // A track that starts late in its file keeps that delay in the composition, so picture and
    // sound stay in step.
    insertionTime = insertionTime + range.start;
    MediaTime duration = range.duration;
    // Cuts off what would pass the bound: inserting 2 s at 4 s with a bound of 5 s overshoots by 1
    // s, so 1 s is inserted and 5 s returned.
    if (bound.isValid() && insertionTime + duration > bound) duration = duration - (insertionTime + duration - bound);
    if (duration > MediaTime::zero()) {
        compositionTrack->insertTimeRange(TimeRange::make(range.start, duration), track, asset, insertionTime);
        return insertionTime + duration;
    }
    return insertionTime;
}

void KtRecordSession::appendSegmentsToCompositionAudioMix(const CompositionPtr& composition,
                                                          const std::optional<AudioMix>&) {
    dispatchSyncOnSessionQueue([&] {
        // New segments go after what the composition already holds; a duration that is not numeric
        // counts as an empty composition.
        MediaTime start = composition->duration();
        if (!start.isNumeric()) start = MediaTime::zero();
        CompositionTrackPtr videoTrack, audioTrack;
        // Looks for a track the composition already has, so that the segments continue it and a
        // new one is added only when none exists.
        auto firstOfType = [&](MediaType type) -> CompositionTrackPtr {
            for (const auto& t : composition->compositionTracks())
                if (t->mediaType() == type) return t;
            return nullptr;
        };
        for (const auto& segment : segments()) {
            AssetPtr asset = segment->asset();
            // A segment without an asset is skipped, and the next one follows without a gap.
            if (!asset) continue;
            MediaTime bound = MediaTime::invalid();
            MediaTime videoTime = start;
            for (const auto& track : asset->tracksWithMediaType(MediaType::Video)) {
                if (!videoTrack) {
                    videoTrack = firstOfType(MediaType::Video);
                    if (!videoTrack) {
                        // The first segment's transform; a later segment of another
                        // orientation is redrawn upright into it when read.
                        videoTrack = composition->addMutableTrack(MediaType::Video);
                        videoTrack->setPreferredTransform(track.preferredTransform);
                    }
                }
                videoTime = appendTrack(track, asset, videoTrack, videoTime, bound);
                // The end of the pictures limits the sound below: with 4.0 s of pictures and 4.1 s
                // of sound, the last 0.1 s is cut, so the next segment's sound is not pushed late.
                // A segment without video leaves the bound invalid and its sound whole.
                bound = videoTime;
            }
            MediaTime audioTime = start;
            for (const auto& track : asset->tracksWithMediaType(MediaType::Audio)) {
                if (!audioTrack) {
                    audioTrack = firstOfType(MediaType::Audio);
                    if (!audioTrack) audioTrack = composition->addMutableTrack(MediaType::Audio);
                }
                audioTime = appendTrack(track, asset, audioTrack, audioTime, bound);
            }
            // Both streams of the next segment start together at the composition's new end, even
            // if one of them stopped earlier.
            start = composition->duration();
        }
    });
}

// ---- saved form ---------------------------------------------------------------------------------------------------

nlohmann::json KtRecordSession::dictionaryRepresentation() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : segments()) list.push_back(s->dictionaryRepresentation());
    MediaTime total = segmentsDuration();
    // A total that is not numeric is saved as 0, which keeps the JSON value a plain number.
    return {{"Segments", list},
            {"Duration", total.isNumeric() ? total.seconds() : 0.0},
            {"Identifier", identifier_},
            {"Date", date_},
            {"Directory", QvUtil::storedFilePath(segmentsDirectory_)}};  // kept relative to the data root
}

KtRecordSessionManager& KtRecordSessionManager::sharedInstance() {
    return kit::AppContext::current().get<KtRecordSessionManager>();
}

std::optional<nlohmann::json> KtRecordSessionManager::savedRecordSessions() const {
    return UserDefaults::standard().arrayForKey(kDefaultsKey);
}

// Reads the whole list, lets the callback edit it in place and writes it all back. A missing
// value, or one that is not an array, is replaced by an empty list first, so callbacks can rely on
// an array.
void KtRecordSessionManager::modifyMetadatas(const std::function<void(nlohmann::json& list)>& modify) {
    nlohmann::json list = savedRecordSessions().value_or(nlohmann::json::array());
    if (!list.is_array()) list = nlohmann::json::array();
    modify(list);
    UserDefaults::standard().setObject(list, kDefaultsKey);
}

void KtRecordSessionManager::saveRecordSession(const KtRecordSession& session) {
    nlohmann::json entry = session.dictionaryRepresentation();
    modifyMetadatas([&](nlohmann::json& list) {
        for (auto& e : list) {
            // is_object is tested first because value() throws on any other JSON type. A match is
            // replaced where it stands, so saving a session again neither moves nor doubles its
            // entry.
            if (e.is_object() && e.value("Identifier", std::string()) == session.identifier()) {
                e = entry;
                return;
            }
        }
        list.push_back(entry);
    });
}

bool KtRecordSessionManager::isSaved(const KtRecordSession& session) const {
    auto list = savedRecordSessions();
    // Nothing saved yet, or a value of another type, counts as not saved, and the stored value is
    // left as it is.
    if (!list || !list->is_array()) return false;
    for (const auto& e : *list)
        if (e.is_object() && e.value("Identifier", std::string()) == session.identifier()) return true;
    return false;
}
