#pragma once
// The edit screen: the step after recording or importing. The camera screens push it with
// the clip as a record session. It previews the clip (player, time slider and a strip of
// thumbnails), lets the user choose one of fourteen colour filters and a background
// song, re-encodes the clip with the filter, the song and metadata into one file, writes
// the file and the filter's name into the clip's upload task and pushes the cover page
// with the file and the thumbnails. Discarding throws the clip away after a question.
//
// Background music: the picked song is copied (as it is stored) into the music folder
// under a unique name keeping its container's extension, played at volume 0.2 beside
// the preview (following the video's seeks) and mixed under the clip's own sound at
// 0.05 by the export; a song shorter than the clip is mixed as far as it goes. A replaced
// song's file is deleted; the screens delete the song file with the task's other files
// (the task's musicPath stays unset).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/kit/KtAssetExportSession.h"
#include "capture/kit/KtPlayer.h"
#include "capture/kit/KtRecordSession.h"
#include "capture/kit/KtRenderingViews.h"
#include "capture/screens/QvClipCheck.h"
#include "capture/screens/QvFilter.h"
#include "capture/screens/QvThumbButton.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/Composition.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/LargeDecoders.h"
#include "platform/media/ExportSession.h"
#include "platform/media/PassThroughExport.h"
#include "platform/sdk/PhotoAlbum.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "shell/base/BaseViewController.h"

class EditVideoViewController : public BaseViewController,
                                public KtPlayerDelegate,
                                public KtAssetExportSessionDelegate,
                                public kit::AlertViewDelegate,
                                public kit::sdk::MediaLibraryPickerDelegate,
                                public kit::media::AudioPlayerDelegate {
public:
    // Button tags.
    static constexpr int kDiscardTag = 4001;
    static constexpr int kFinishTag = 4002;
    static constexpr int kPlayTag = 4003;   // the play button while paused
    static constexpr int kPauseTag = 5003;  // the play button while playing
    static constexpr int kMusicTag = 4004;
    static constexpr int kOpenFilterTag = 4005;
    static constexpr int kCloseFilterTag = 4006;
    static constexpr int kFilterLogoTagBase = 8000;     // a filter row's logo button
    static constexpr int kFilterButtonTagBase = 88000;  // a filter row's whole button
    // The export's alert: its title, with "，请重试" only where trying again can help, and
    // the reason (QvClipCheck) as its message.
    static constexpr char kExportFailedTitle[] = "亲，保存视频失败";
    static constexpr char kExportRetryTitle[] = "亲，保存视频失败，请重试";
    static constexpr char kSongUnusableText[] = "背景音乐无法使用,请换一首歌曲";

    std::string className() const override { return "EditVideoViewController"; }
    ~EditVideoViewController() override;

    // Loads the screen from its nib; the flag (album or recording) does not change what
    // it does.
    void initWithDataWithIsAlbum(bool isAlbum);
    // The clip; set before the screen is shown.
    void setRecordSession(const std::shared_ptr<KtRecordSession>& session) { recordSession_ = session; }
    // The clip's first picture made before the screen (by the check of a clip picked from
    // the album, for previewPixels()): the preview shows it from the screen's first frame
    // until the player has a picture, and a clip above 1080p is not decoded again for it.
    // Set before the screen is shown.
    void setPreviewPicture(kit::media::PixelBufferPtr picture) { previewPicture_ = std::move(picture); }
    // The filter strip's rows made before the screen (filterRowsAhead(), on a worker), which
    // the preview takes instead of reading the filter files on the main thread as it loads.
    // Set before the screen is shown.
    void setFilterRows(std::vector<QvFilterPtr> rows) { preparedFilterRows_ = std::move(rows); }
    // The rows the preview shows through (QvFilter::builtInRows), where it shows the clip
    // through the filters (two cores or more, filters on), else none. Any thread.
    static std::vector<QvFilterPtr> filterRowsAhead();
    // The preview's size on this screen (the window's width, 3:4 of it high at most), in
    // points and in pixels.
    static kit::Size previewPoints();
    static kit::Size previewPixels();
    const std::shared_ptr<KtRecordSession>& recordSession() const { return recordSession_; }
    // The upload task the clip belongs to (its "videoUUID"), made by the camera screen when
    // recording started; handed on to the cover page. Without one the screen falls back
    // to the user-defaults value "QVCurrentVideoId".
    void setVideoUUID(const std::string& uuid) { videoUUID_ = uuid; }
    const std::string& videoUUID() const { return videoUUID_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool prefersStatusBarHidden() const override { return true; }
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    std::function<void(kit::Object&)> actionNamed(std::string_view name) override;

    // ---- actions ----
    void clickPageBt(kit::Button* sender);
    void didButtonSelect(QvThumbButton* sender);
    void changeProgressValue();
    void videoSlierChangeValueEnd();
    void cancelTapped() { cancelSaveToCameraRoll(); }
    void cancelSaveToCameraRoll();
    void saveToCameraRoll();

    // ---- playback ----
    void playVideo();
    void pauseVideo();
    // The export's video bit rate: the online definition when it is 1 or more, else by
    // the high-quality setting (1,024,000 or 800,000).
    static uint64_t videoBitrate();
    // The export the screen runs: `source` (the clip, or its mix with the song) through
    // `filter` into `output`, capped at 15 frames a second, at videoBitrate(), sound at
    // the highest quality (with the mix), and the location and make metadata.
    static KtAssetExportSessionPtr exportSessionFor(const kit::media::AssetPtr& source, KtFilterPtr filter,
                                                    std::optional<kit::media::AudioMix> mix,
                                                    const std::string& output);
    // "mm:ss" below an hour, "HH:mm:ss" from an hour on, in the whole seconds every label
    // of a clip shows (QvUtil::clipSeconds): the length and the place in the clip agree.
    static std::string convertTime(double seconds);

    // ---- filters ----
    void initViewFilter();
    static KtFilterPtr createFilterByTypeAndIdentity(int32_t type, const std::string& identity) {
        return QvFilter::createFilter(type, identity);
    }
    void openFilterView();
    void closeFilterView();
    void didFilterButton(kit::Button* sender);

    // ---- music ----
    void pickMusicFromSystem();
    void playMusic();
    void pauseMusic();
    // The song's player follows the video to `seconds`.
    void seekMusic(double seconds);
    // The composition of the clip and the song with the mix of their volumes (1.0 and
    // 0.05); nothing (and the error) when a piece cannot be placed: the clip's media
    // failure as it stands, or one whose userInfo has "song" true when the song fails.
    struct MixedSource {
        kit::media::CompositionPtr composition;
        kit::media::AudioMix audioMix;
    };
    std::optional<MixedSource> mixedExportSource(KtError* error) const;

    // ---- what tests read ----
    const std::vector<QvThumbImage>& thumbImageArray() const { return thumbImageArray_; }
    const std::vector<QvFilterPtr>& filterArray() const { return filterArray_; }
    int lastFilterIndex() const { return lastFilterIndex_; }
    const std::string& effectName() const { return effectName_; }
    const std::optional<std::string>& musicUrl() const { return musicUrl_; }
    const std::shared_ptr<kit::media::AudioPlayer>& backMusicPlayer() const { return myBackMusicPlayer_; }
    const KtPlayerPtr& player() const { return player_; }
    const KtAssetExportSessionPtr& exportSession() const { return mExportSession_; }
    const kit::media::AssetPtr& videoAsset() const { return videoAsset_; }
    std::shared_ptr<KtSwipeableFilterView> filterSwitcherView() const { return filterSwitcherView_.lock(); }
    bool filtersInPreview() const { return filtersInPreview_; }
    // The pictures of the clip the preview has put on screen so far.
    uint64_t previewPicturesDrawn() const;
    // Over the preview until the player has a picture (a clip above 1080p); null else.
    const std::shared_ptr<kit::ImageView>& previewStill() const { return previewStill_; }

    // ---- delegates ----
    void playerDidPlay(KtPlayer& player, const kit::media::MediaTime& time, long loopsCount) override;
    void playerItemReadyToPlay(KtPlayer& player, const kit::media::PlayerItemPtr& item) override;
    void playerDidSetupRenderer(KtPlayer& player, CIImageRenderer& renderer) override;
    void playerDidReachEndForItem(KtPlayer& player, const kit::media::PlayerItemPtr& item) override;
    void assetExportSessionDidProgress(KtAssetExportSession& session) override;
    void clickedButtonAtIndex(kit::AlertView& alert, int index) override;
    void mediaPicker(kit::sdk::MediaLibraryPicker& picker, const std::vector<kit::sdk::MediaItem>& items) override;
    void mediaPickerDidCancel(kit::sdk::MediaLibraryPicker& picker) override;

private:
    std::shared_ptr<EditVideoViewController> me();
    void initThumbImage();
    // Makes the pictures of the strip's buttons `indexes` (ascending; after the preview's
    // still, for a clip above 1080p).
    void generateThumbnails(std::vector<size_t> indexes);
    // The thumbnails' decoder is closed (their pictures made, or those left stopped).
    void thumbnailsDone();
    void removePreviewStill();  // the still shown while the player opened, if any
    void showPreviewStill(const kit::media::PixelBufferPtr& picture);  // over the preview
    // Makes the thumbnails `indexes` unless play or a seek was tapped meanwhile: the player
    // opens first then, and they wait for the clip's end.
    void thumbnailsUnlessPlayerFirst(std::vector<size_t> indexes);
    // A play or a seek while the player waits for the thumbnails: they stop for it.
    void giveWayToPlayer();
    // The thumbnails a tap on play stopped, made while the screen stands paused (a tap on
    // pause, the clip's end, the screen back from those pushed over it, an export that
    // failed or was cancelled): the player lets its item go meanwhile and opens again at its
    // place after them, or at a tap on play.
    void makeThumbnailsLeft();
    // For a clip above 1080p: the preview's still (unless the clip brought one), then the
    // thumbnails `indexes`, in `turn` of the large decoders.
    void stillThenThumbnails(std::vector<size_t> indexes, kit::media::LargeDecoderTurn turn);
    // The player takes the clip, its pictures made for the preview's size, in its turn of
    // the large decoders (after an item let go before, of this screen or another, closed).
    void openPlayerItem();
    void openPlayerItemNow();
    // The player's item goes (a clip above 1080p: one large decoder at a time); the time it
    // stood at is where it opens again.
    void letPlayerItemGo();
    // The play button as the player plays (pause icon) or stands (play icon).
    void showPlayState(bool playing);
    // The slider and the time beside it at `seconds`.
    void showPlayTime(double seconds);
    void initView();
    // The preview: through the filters (two cores or more, filters on), else the plain
    // player view; set up as the screen loads, so that it shows the player's first picture.
    void setUpPreview();
    // The preview's size in pixels: the player decodes its pictures for that size.
    kit::Size previewPixelSize() const;
    // The filter preview makes the memory of the clip's frames on a worker as the screen
    // loads, not at the first frame (the player's pictures are of a size known once the
    // clip is loaded).
    void preparePreviewPictures();
    // The export asked for (mExportSession_, into exportOutput_) starts; for a clip above
    // 1080p in its turn of the large decoders.
    void startExport();
    void exportAfterDecodersClosed();
    void exportFinished(const KtAssetExportSessionPtr& session, const std::string& output);
    void hideExportPanel();
    void showExportError(const QvClipProblem& problem);
    // Why a failure of the export keeps the clip from being saved, in the user's words.
    QvClipProblem exportProblemOf(const KtError& error) const;
    void onMainUpdateMusic(const std::string& path);
    // Copies the picked song's sound as it is (pass-through) to `path` in the music
    // folder, else encodes it there; then songCopied.
    void copySong(const kit::media::AssetPtr& asset, const std::string& path);
    void encodeSong(const kit::media::AssetPtr& asset, const std::string& path);
    void songCopied(const std::string& path, const std::optional<std::string>& failure);
    void initPlayerWithUrl(const std::string& path);
    void deleteMusicFile();

    std::shared_ptr<KtRecordSession> recordSession_;
    std::string videoUUID_;
    kit::media::AssetPtr videoAsset_;
    KtPlayerPtr player_;
    std::shared_ptr<void> playStateToken_;
    std::shared_ptr<KtVideoPlayerView> plainPreview_;
    bool filtersInPreview_ = false;
    std::vector<QvThumbImage> thumbImageArray_;
    std::shared_ptr<kit::media::ImageGenerator> thumbGenerator_;
    // A clip above 1080p: the player opens its decoder once the thumbnails' is closed
    // (one such decoder at a time); meanwhile the preview shows the clip's first picture.
    // A tap on play or a seek does not wait for the thumbnails: they stop (those left are
    // made once the clip stands at its start after its end) and the player opens at once,
    // playing once it is ready, at the time sought.
    bool playerWaitsForThumbnails_ = false;
    bool largeClip_ = false;      // above 1080p (media::isLargeVideo)
    bool playerOpening_ = false;  // openPlayerItem waits for the closing of an item let go
    bool thumbnailsGiveWay_ = false;
    std::vector<size_t> thumbnailsLeft_;
    std::optional<kit::media::MediaTime> pendingSeek_;
    std::shared_ptr<kit::ImageView> previewStill_;
    kit::media::PixelBufferPtr previewPicture_;  // given before the screen loads
    std::vector<QvFilterPtr> preparedFilterRows_;  // likewise
    std::vector<QvFilterPtr> filterArray_;
    int lastFilterIndex_ = 0;
    std::string effectName_ = "none";
    std::optional<std::string> musicUrl_;
    std::shared_ptr<kit::media::AudioPlayer> myBackMusicPlayer_;
    std::shared_ptr<kit::media::PassThroughExport> musicCopy_;
    std::shared_ptr<kit::media::ExportSession> musicEncode_;
    // The picker's copy of the song being copied into the music folder, kept until then.
    kit::sdk::PickHold musicPick_;
    std::shared_ptr<kit::sdk::MediaLibraryPicker> musicPicker_;
    bool isSlide_ = false;
    bool appeared_ = false;
    bool firstFrameAfterPlay_ = false;  // the tap on play's first picture is still to come
    KtAssetExportSessionPtr mExportSession_;
    std::string exportOutput_;
    // A clip above 1080p: 下一步 lets the player's item go and the export waits for the
    // decoders let go before (and the thumbnails under way, which stop for it) to close.
    bool exportWaits_ = false;
    std::shared_ptr<kit::AlertView> discardAlert_;

    // From the nib.
    std::weak_ptr<KtSwipeableFilterView> filterSwitcherView_;
    std::weak_ptr<kit::ScrollView> albumSelectImageScrollView_;
    std::weak_ptr<kit::Button> playBt_, backBt_, finishBt_, musicBt_, filterBt_, arrowBt_;
    std::weak_ptr<kit::Slider> playTimeSlider_;
    std::weak_ptr<kit::Label> beginTimeLabel_, endTimeLabel_;
    std::weak_ptr<kit::View> filterView_, exportView_, progressView_;
    std::weak_ptr<kit::ScrollView> filterScrollView_;
    std::shared_ptr<kit::Constraint> filterHeightConstrains_;
};
