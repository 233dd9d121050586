#pragma once
// The player: plays one item (an asset opened for playing) on the main run loop.
//
// - PlayerItem: its status (unknown, ready, failed), the loaded time ranges and the
//   buffer states are observable properties, set on the main thread; its end is posted
//   as AVPlayerItemDidPlayToEndTimeNotification (object: the item), a read failure
//   before the end as AVPlayerItemFailedToPlayToEndTimeNotification, and the item then
//   fails (so does one that cannot be read at all, or whose video is larger than the
//   media layer decodes, see MediaLimits.h).
// - Player: play, pause, rate, seeking with a completion, volume, periodic time
//   observers (on the main queue), the frame shown now, and what happens at the end.
//   It pauses a video when the application goes to the background.
// - FrameOutput: pictures pulled by item time (a renderer's display link asks for them).
//
// Time comes from kit::Clock. While sound plays, the player's clock is the sound
// played (the sink's frames, less its latency); otherwise host time anchored at the
// last play or seek. A kit::DisplayLink drives the player while something is to be
// done (playing, a seek or the first picture pending, data still loading): on each
// tick the silent sink renders what it owes, the clock is read, and the newest decoded
// picture with a time at or before the clock is shown. Decoding runs on one thread per
// item (detail/ItemEngine).
//
// Strict mode (tests, tools): each tick first waits, for a bounded real time, until the
// item's decoder has done what it can for that moment, so that what a tick shows
// depends only on the clock. A setting of the application context (kit::AppContext).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Observable.h"
#include "platform/media/Asset.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"

namespace kit {
class DisplayLink;
}

namespace kit::media {

namespace detail {
class ItemEngine;
struct DecodedFrame;
}  // namespace detail

class AudioSource;
class FrameOutput;
class Player;

enum class PlayerItemStatus { Unknown = 0, ReadyToPlay = 1, Failed = 2 };
enum class PlayerStatus { Unknown = 0, ReadyToPlay = 1, Failed = 2 };
enum class TimeControlStatus { Paused = 0, WaitingToPlayAtSpecifiedRate = 1, Playing = 2 };
// What the player does when its item ends: pause there, or nothing (it stays there
// with its rate).
enum class ActionAtItemEnd { Pause = 1, None = 2 };

class PlayerItem : public Object {
public:
    static std::shared_ptr<PlayerItem> playerItemWithAsset(AssetPtr asset);
    static std::shared_ptr<PlayerItem> playerItemWithURL(const std::string& address);
    ~PlayerItem() override;
    std::string className() const override { return "PlayerItem"; }

    const AssetPtr& asset() const { return asset_; }

    // Observable on the main thread.
    Observable<PlayerItemStatus> status{PlayerItemStatus::Unknown, Notify::OnChange};
    // From the play position (or the last seek) to the last packet read.
    Observable<std::vector<TimeRange>> loadedTimeRanges{{}, Notify::OnChange};
    // Nothing is loaded past the play position (and the item is not loaded to its end).
    Observable<bool> playbackBufferEmpty{true, Notify::OnChange};
    // Enough is loaded to play on (a second ahead, or all of it).
    Observable<bool> playbackLikelyToKeepUp{false, Notify::OnChange};
    // Reading paused: the read-ahead is full or everything is read.
    Observable<bool> playbackBufferFull{false, Notify::OnChange};

    // Why the status is Failed.
    MediaError error() const { return error_; }
    // Indefinite until the item is ready.
    MediaTime duration() const;
    // The play position, through the player that plays the item (zero without one).
    MediaTime currentTime() const;
    // The video's size as shown (its transform applied); zero without video.
    Size presentationSize() const;
    bool hasVideo() const { return hasVideo_; }
    bool hasAudio() const { return hasAudio_; }
    // The item's sound on the bus while a player plays it (null otherwise).
    std::shared_ptr<AudioSource> audioSource() const { return audio_; }

    // The size in pixels of the view that shows the item's pictures, filled (turned
    // upright as the track's transform turns them): each picture is scaled down at once,
    // as it is decoded, to the smallest size that covers it, so that no picture of the
    // source's size is kept. With `crop` (a view that fills itself with the picture and
    // cuts off the rest, aspect fill) only what the view shows of each picture is kept:
    // its middle, in the view's shape. Empty (the default): pictures at the source size.
    // Applies from the next picture decoded.
    void setFillSize(Size pixels, bool crop = false);
    Size fillSize() const { return fillSize_; }
    bool fillCrops() const { return fillCrops_; }
    // The size of the pictures an item hands out of a video track of `coded` pixels
    // turned by `transform` (an AssetTrack's naturalSize and preferredTransform) with
    // that fill size, in the pictures' own axes: what a view that shows them may make
    // ready for before the item opens.
    static Size pictureSize(Size coded, const AffineTransform& transform, Size fill, bool crop);
    // The most bytes of decoded pictures that waited at once in the item's queue while a
    // player played it (0 before).
    size_t peakQueuedPictureBytes() const;

    void addOutput(const std::shared_ptr<FrameOutput>& output);
    void removeOutput(const std::shared_ptr<FrameOutput>& output);
    std::vector<std::shared_ptr<FrameOutput>> outputs() const { return outputs_; }

    PlayerItem() = default;

private:
    friend class Player;
    friend class FrameOutput;
    AssetPtr asset_;
    std::weak_ptr<Player> player_;
    std::shared_ptr<detail::ItemEngine> engine_;
    std::shared_ptr<AudioSource> audio_;
    std::vector<std::shared_ptr<FrameOutput>> outputs_;
    MediaError error_;
    MediaTime duration_ = MediaTime::indefinite();
    Size presentationSize_;
    Size fillSize_;
    bool fillCrops_ = false;
    AffineTransform transform_;
    bool hasVideo_ = false;
    bool hasAudio_ = false;
    bool endPosted_ = false;
};

using PlayerItemPtr = std::shared_ptr<PlayerItem>;

// The handle of a periodic time observer; pass it to Player::removeTimeObserver.
class TimeObserver {
public:
    MediaTime interval() const { return interval_; }
    bool isValid() const { return valid_; }

private:
    friend class Player;
    MediaTime interval_;
    double seconds_ = 1;
    std::function<void(const MediaTime&)> block_;
    long lastBucket_ = -1;
    bool valid_ = true;
};

class Player : public Object {
public:
    using SeekCompletion = std::function<void(bool finished)>;

    static std::shared_ptr<Player> make();
    static std::shared_ptr<Player> playerWithPlayerItem(PlayerItemPtr item);
    static std::shared_ptr<Player> playerWithURL(const std::string& address);
    ~Player() override;
    std::string className() const override { return "Player"; }

    PlayerItemPtr currentItem() const { return item_; }
    // The item this player plays from now on (null: none). The old item stops reading;
    // its decoder closes on its own thread, which a worker joins (the main thread does
    // not wait for it).
    // An item let go holds a turn of the large decoders until then (LargeDecoders.h), unless
    // its video is known to be small: what opens another large decoder waits for it.
    void replaceCurrentItemWithPlayerItem(PlayerItemPtr item);
    // Tests: while held (a setting of the application context), an item let go keeps its
    // decoders open until it is let go, so that a test looks at what opens meanwhile
    // whatever the machine's speed. The context's end lets go.
    static void setClosingsHeldForTesting(bool held);

    PlayerStatus status() const;
    MediaError error() const;

    void play();
    void pause();
    // 0 is paused; any other rate plays at normal speed.
    float rate() const { return rate_; }
    void setRate(float rate);
    Observable<TimeControlStatus> timeControlStatus{TimeControlStatus::Paused, Notify::OnChange};
    ActionAtItemEnd actionAtItemEnd = ActionAtItemEnd::Pause;

    float volume() const { return volume_; }
    void setVolume(float volume);
    bool isMuted() const { return muted_; }
    void setMuted(bool muted);

    // The play position of the current item.
    MediaTime currentTime() const;
    // Seeks the current item; `completion` runs on the main queue with true once the
    // picture (or sound) at the time is ready, with false when another seek or a new
    // item came first. The default tolerance takes the exact frame as well.
    void seekToTime(const MediaTime& time, SeekCompletion completion = {});
    void seekToTime(const MediaTime& time, const MediaTime& toleranceBefore, const MediaTime& toleranceAfter,
                    SeekCompletion completion = {});

    // Calls `block` on the main queue each time the play position passes a multiple of
    // `interval` while playing, and whenever the position jumps or playback starts or
    // stops.
    std::shared_ptr<TimeObserver> addPeriodicTimeObserverForInterval(const MediaTime& interval,
                                                                    std::function<void(const MediaTime&)> block);
    void removeTimeObserver(const std::shared_ptr<TimeObserver>& observer);

    // The picture shown now (null before the first), its item time and how to turn it.
    PixelBufferPtr currentPicture() const;
    MediaTime currentPictureTime() const;
    // Clock::monotonic() when the first picture this player showed came out of its
    // decoder (0 before one was shown; what the figures time a first picture by).
    double firstPictureDecodedTime() const { return firstDecodedAt_; }
    AffineTransform pictureTransform() const;
    // Something shows the player's pictures: `changed` runs on the main thread whenever
    // the picture changes, while the returned token lives.
    [[nodiscard]] std::shared_ptr<void> addPictureListener(std::function<void()> changed);

    // The item time shown at `hostTime` (a kit::Clock::monotonic() reading), as the
    // clock runs now.
    MediaTime itemTimeForHostTime(double hostTime) const;
    // Brings the player up to the clock now (the display link calls it; so does a frame
    // output asked for a picture).
    void update();

    static void setStrictMode(bool on, double maxWaitSeconds = 20);
    static bool isStrictMode();
    // Waits, for up to `maxSeconds` of real time, until the current item's decoder has
    // done all it can for now (its queue of pictures full, the item read to its end, or
    // waiting for bytes), as a strict-mode tick does: a benchmark lets the decoder catch
    // up before it times the main thread's part alone. False when the bound ran out or
    // there is no item.
    bool waitForDecoder(double maxSeconds);

    Player() = default;

protected:
    // What make() does after creating the player: its display link and the pause on
    // going to the background. A subclass made with make_shared calls it once.
    void setUpPlayer();

private:
    friend class FrameOutput;
    void attach(const PlayerItemPtr& item);
    void detach();
    double clockSeconds() const;
    void anchorAt(double seconds, const MediaTime& exact);
    void setWaiting(bool waiting);
    void syncAudio();
    void fireObservers(double seconds, bool jump);
    void finishSeeks(bool finished);
    void reachEnd(double seconds, bool failed);
    void updateItemProperties(double seconds);
    void showFrame(std::shared_ptr<const detail::DecodedFrame> frame);
    void updateLink();
    bool wantsTicks() const;

    PlayerItemPtr item_;
    std::shared_ptr<DisplayLink> link_;
    std::shared_ptr<void> backgroundToken_;
    float rate_ = 0;
    float volume_ = 1;
    bool muted_ = false;
    uint32_t generation_ = 0;
    bool seekPending_ = false;
    std::vector<SeekCompletion> seekCompletions_;
    double anchorSeconds_ = 0;
    MediaTime anchorExact_ = MediaTime::zero();
    double anchorHost_ = 0;
    bool waiting_ = false;
    bool ended_ = false;
    bool audioClock_ = false;  // the clock follows the sound
    bool audioPlaying_ = false;
    bool loading_ = true;
    bool pictureDue_ = false;  // the item has a picture to show that is not shown yet
    std::vector<std::shared_ptr<TimeObserver>> observers_;
    std::vector<std::weak_ptr<std::function<void()>>> listeners_;
    std::shared_ptr<const detail::DecodedFrame> frame_;
    uint64_t frameSerial_ = 0;
    double firstDecodedAt_ = 0;
    bool updating_ = false;
};

using PlayerPtr = std::shared_ptr<Player>;

class FrameOutputDelegate {
public:
    virtual ~FrameOutputDelegate() = default;
    // New pictures are about to come (after requestNotificationOfMediaDataChange).
    virtual void outputMediaDataWillChange(FrameOutput& output) {}
};

// Pictures of an item pulled by item time: packed BGRA at the source size.
class FrameOutput : public Object {
public:
    static std::shared_ptr<FrameOutput> make();
    std::string className() const override { return "FrameOutput"; }

    // Whether a picture newer than the last one copied is there for `itemTime`.
    bool hasNewPixelBufferForItemTime(const MediaTime& itemTime);
    // The newest picture at or before `itemTime` (null when none); its own time goes to
    // `displayTime`.
    PixelBufferPtr copyPixelBufferForItemTime(const MediaTime& itemTime, MediaTime* displayTime = nullptr);
    MediaTime itemTimeForHostTime(double hostTime) const;
    // Tells the delegate, on the main queue, when the next new picture arrives.
    void requestNotificationOfMediaDataChangeWithAdvanceInterval(double seconds);

    std::weak_ptr<FrameOutputDelegate> delegate;
    // The player's own view then draws nothing of this item.
    bool suppressesPlayerRendering = false;

private:
    friend class PlayerItem;
    friend class Player;
    // The player's picture, brought up to now, when it is at or before `itemTime`.
    std::shared_ptr<const detail::DecodedFrame> frameAt(const MediaTime& itemTime, uint64_t* serial);
    std::weak_ptr<PlayerItem> item_;
    uint64_t lastSerial_ = 0;
    bool notifyWanted_ = false;
    // Tells the delegate, on the main loop, that a picture it has not taken is there; the
    // wish is used up.
    void announceMediaDataChange();
};

}  // namespace kit::media
