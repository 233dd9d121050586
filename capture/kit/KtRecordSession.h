#pragma once
// One recording as an ordered list of segment files.
//
// KtRecordSessionSegment: one finished piece (a movie file, or an album item that a
// camera screen wraps) with an optional dictionary of information. A segment never
// deletes an album item, and deletes a file only when it lies inside the application's
// own folders.
//
// KtRecordSession: the recorder drives it while the camera runs (writer inputs made from
// the first buffers, a segment begun on record, pictures and sound appended, the segment
// ended on pause or at the maximum duration); each ended segment is one movie in the
// session's folder. The session never joins its files: assetRepresentingSegments()
// plays them back to back as one composition.
//
// Threads: beginning, picture appends, the list and the ending run on the recorder's
// session queue (calls from other threads wait for it); sound appends and the end of a
// segment run on the session's own audio queue, entered from the session queue, never
// the reverse. Completions of endSegmentWithInfo run on the main queue.
//
// KtRecordSessionManager: the list of finished sessions in the user defaults
// ("RecordSessions"), written and looked up by identifier.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/kit/KtError.h"
#include "capture/kit/KtMediaConfiguration.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/Composition.h"
#include "platform/media/MediaTime.h"

class KtRecorder;

class KtRecordSessionSegment : public kit::Object {
public:
    std::string className() const override { return "KtRecordSessionSegment"; }

    // A segment of a file path (or an album item's address) and optional information.
    static std::shared_ptr<KtRecordSessionSegment> segmentWithURL(const std::string& url,
                                                                  std::optional<nlohmann::json> info = std::nullopt);
    void initWithURL(const std::string& url, std::optional<nlohmann::json> info);

    // The path of `filename` in `directory`: "TemporaryDirectory", "CacheDirectory" and
    // "DocumentDirectory" (matched exactly) name the application's temporary, caches and
    // documents folders; any other text is taken as a folder path.
    static std::string segmentURLForFilename(const std::string& filename, const std::string& directory);

    // The media file opened once, on first use (null after deleteFile).
    kit::media::AssetPtr asset();
    // The media file as already opened and probed elsewhere (the album's check of a picked
    // clip, on a worker): asset() hands it out instead of opening the file (on whichever
    // thread asks first: the main thread as the segment is added).
    void useAsset(kit::media::AssetPtr asset);
    // The asset's duration; an invalid time without an asset.
    kit::media::MediaTime duration();
    std::string url() const;
    const std::optional<nlohmann::json>& info() const { return info_; }
    // An album item's address or a file of the photo album.
    bool isAlbumItem() const;

    // Keeps `hold` while the segment has its file: what keeps a picker's copy of an album
    // item (kit::sdk::PickHold) for as long as the segment reads it.
    void keep(std::shared_ptr<const void> hold);

    // Removes the segment's file (errors ignored) when it is the application's own: never
    // an album item, never a file outside the application's folders. Forgets the address,
    // the asset and what it kept either way.
    void deleteFile();

    // {"Filename": the file name only, "Info": info when present}.
    nlohmann::json dictionaryRepresentation() const;

private:
    mutable std::mutex mutex_;
    std::string url_;
    std::optional<nlohmann::json> info_;
    kit::media::AssetPtr asset_;
    std::shared_ptr<const void> hold_;
};

using KtRecordSessionSegmentPtr = std::shared_ptr<KtRecordSessionSegment>;

inline constexpr char KtRecordSessionDomain[] = "KtRecordSession";

class KtRecordSession : public kit::Object {
public:
    using EndCompletion = std::function<void(const KtRecordSessionSegmentPtr& segment, const KtError& error)>;
    using AppendCompletion = std::function<void(bool appended)>;

    std::string className() const override { return "KtRecordSession"; }

    // A new session: identifier of twelve random characters and "-", dated now, its
    // segments in the video folder.
    static std::shared_ptr<KtRecordSession> recordSession();
    KtRecordSession();
    ~KtRecordSession() override;

    // `count` characters drawn uniformly from letters and digits.
    static std::string newIdentifier(unsigned count);
    static KtError createError(const std::string& message);

    // ---- identity ----
    const std::string& identifier() const { return identifier_; }
    double date() const { return date_; }
    const std::string& segmentsDirectory() const { return segmentsDirectory_; }
    std::optional<kit::media::FileType> fileType() const;
    void setFileType(std::optional<kit::media::FileType> type);
    std::shared_ptr<KtRecorder> recorder() const { return recorder_.lock(); }
    // Set by KtRecorder::setSession.
    void setRecorder(const std::shared_ptr<KtRecorder>& recorder);

    // ---- segments ----
    std::vector<KtRecordSessionSegmentPtr> segments() const;
    void addSegment(const KtRecordSessionSegmentPtr& segment);
    // Removes the segments from the front, deleting their files first when asked.
    void removeAllSegments(bool deleteFiles = true);
    // Ends an open segment and removes every segment with its file; then `completion`.
    void cancelSession(std::function<void()> completion);
    kit::media::MediaTime segmentsDuration() const;

    // ---- writer inputs (the recorder, with the first buffer of each kind) ----
    bool initializeVideo(const kit::media::VideoSettings& settings, const kit::media::FormatDescription& format,
                         KtError* error);
    bool initializeAudio(const kit::media::AudioSettings& settings, const kit::media::FormatDescription& format,
                         KtError* error);

    // ---- recording (the recorder, on its session queue) ----
    bool beginSegment(KtError* error);
    void appendVideoPixelBuffer(const kit::media::PixelBufferPtr& picture, const kit::media::MediaTime& time,
                                const kit::media::MediaTime& duration, const AppendCompletion& completion);
    void appendAudioSampleBuffer(const kit::media::SampleBufferPtr& sound, AppendCompletion completion);
    bool endSegmentWithInfo(std::optional<nlohmann::json> info, EndCompletion completion);
    void deinitialize();
    // A picture from the video input's pool to draw a filtered frame into.
    kit::media::PixelBufferPtr createPixelBuffer();

    // ---- state ----
    bool videoInitialized() const;
    bool audioInitialized() const;
    bool videoInitializationFailed() const;
    bool audioInitializationFailed() const;
    bool recordSegmentBegan() const;
    bool recordSegmentReady() const;
    bool currentSegmentHasVideo() const;
    bool currentSegmentHasAudio() const;
    kit::media::MediaTime currentSegmentDuration() const;
    // The finished segments' total plus the current segment's length.
    kit::media::MediaTime duration() const;
    int32_t currentSegmentCount() const;

    // ---- one asset of all segments ----
    // The only segment's own asset, or a new composition of every segment in order.
    kit::media::AssetPtr assetRepresentingSegments();
    void appendSegmentsToComposition(const kit::media::CompositionPtr& composition);
    // The mix is accepted and not used.
    void appendSegmentsToCompositionAudioMix(const kit::media::CompositionPtr& composition,
                                             const std::optional<kit::media::AudioMix>& audioMix);

    // The saved form (see KtRecordSessionManager).
    nlohmann::json dictionaryRepresentation() const;

    // Runs `task` on the recorder's session queue and waits (at once without recorder or
    // when already there).
    void dispatchSyncOnSessionQueue(const std::function<void()>& task);

private:
    std::optional<kit::media::FileType> suggestedFileType() const;
    std::optional<std::string> nextFileURL(KtError* error);
    kit::media::AssetWriterPtr createWriter(KtError* error);
    void destroyAssetWriter();  // the caller holds mutex_
    void appendRecordSegmentUrl(const std::string& url, std::optional<nlohmann::json> info, const KtError& error,
                                const EndCompletion& completion);
    static kit::media::MediaTime appendTrack(const kit::media::AssetTrack& track, const kit::media::AssetPtr& asset,
                                             const kit::media::CompositionTrackPtr& compositionTrack,
                                             kit::media::MediaTime insertionTime, const kit::media::MediaTime& bound);
    static void completeOnMain(const EndCompletion& completion, KtRecordSessionSegmentPtr segment, KtError error);

    mutable std::mutex mutex_;  // the fields below
    kit::media::AssetWriterPtr assetWriter_;
    // The writer inputs' settings, made from the first buffers and kept across segments
    // until deinitialize(); every segment's writer gets inputs of its own made from them.
    std::optional<kit::media::VideoSettings> videoSettings_;
    std::optional<kit::media::AudioSettings> audioSettings_;
    kit::AffineTransform videoTransform_;
    int sourceWidth_ = 0, sourceHeight_ = 0;
    // Pictures of the source size for filtered or mirrored frames.
    std::unique_ptr<kit::media::PixelBufferPool> pool_;
    kit::media::WriterInputPtr videoInput_, audioInput_;
    std::vector<KtRecordSessionSegmentPtr> segments_;
    bool audioInitializationFailed_ = false, videoInitializationFailed_ = false;
    bool recordSegmentReady_ = false;
    bool currentSegmentHasVideo_ = false, currentSegmentHasAudio_ = false;
    int32_t currentSegmentCount_ = 0;
    kit::media::MediaTime timeOffset_ = kit::media::MediaTime::zero();
    kit::media::MediaTime currentSegmentDuration_ = kit::media::MediaTime::zero();
    std::shared_ptr<KtVideoConfiguration> videoConfiguration_;
    std::shared_ptr<kit::media::PixelBufferAdaptor> videoPixelBufferAdaptor_;
    std::shared_ptr<kit::dispatch::Queue> audioQueue_;
    std::string identifier_;
    double date_ = 0;
    std::string segmentsDirectory_;
    std::optional<kit::media::FileType> fileType_;
    std::weak_ptr<KtRecorder> recorder_;
    kit::media::MediaTime segmentsDuration_ = kit::media::MediaTime::zero();
};

using KtRecordSessionPtr = std::shared_ptr<KtRecordSession>;

class KtRecordSessionManager {
public:
    static constexpr char kDefaultsKey[] = "RecordSessions";

    static KtRecordSessionManager& sharedInstance();

    // The saved list, or nothing.
    std::optional<nlohmann::json> savedRecordSessions() const;
    // Hands a copy of the list (empty when there is none) to `modify` and stores it.
    void modifyMetadatas(const std::function<void(nlohmann::json& list)>& modify);
    // Replaces the entry of the session's identifier, or appends one.
    void saveRecordSession(const KtRecordSession& session);
    bool isSaved(const KtRecordSession& session) const;

private:
    friend struct kit::ContextAccess;
    KtRecordSessionManager() = default;
};
