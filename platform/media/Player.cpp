/*
 * Plays one item at a time on a clock worked out from a stored anchor position and either the
 * sound played or the host time passed since. A display link drives Player::update(), which polls
 * the item's decoding engine, publishes its state, shows the picture due, switches between playing
 * and waiting, and detects the end. A generation number, raised for each attached item and each
 * accepted seek, ties frames, sound and seek landings to the request they belong to. Play, pause
 * and seek change flags, re-anchor the clock, then bring the sound and the link in line through
 * syncAudio() and updateLink(). Listeners and FrameOutput objects get the frame last shown, told
 * apart by a serial number.
 */
#include "platform/media/Player.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/media/audio/AudioBus.h"
#include "platform/media/detail/FFmpeg.h"
#include "platform/media/detail/ItemEngine.h"
#include "platform/ui/DisplayLink.h"

namespace kit::media {

namespace {

// The strict mode of the application context.
struct StrictPlayback {
    std::atomic<bool> on{false};
    // Seconds allowed for one settle() call. A strict update() may call settle() many times, so
    // its total wait can be longer.
    std::atomic<double> maxWait{20};
};
StrictPlayback& strictPlayback() { return AppContext::current().get<StrictPlayback>(); }

// Times computed from the clock are expressed in 1/600 s. Times that must survive exactly are
// carried beside the seconds in anchorExact_.
constexpr int32_t kTimescale = 600;
// Slack in seconds for comparing times held as doubles, far below one timescale step (1/600 s is
// about 0.0017 s).
constexpr double kEpsilon = 1e-6;
// Loaded ahead of the play position, enough to play on.
constexpr double kKeepUpSeconds = 1.0;
// Less than this loaded ahead counts as nothing.
constexpr double kEmptySeconds = 0.02;

// Turns a seek tolerance into seconds for the engine. An infinite or invalid time means no limit;
// a negative one becomes 0, an exact seek. The invalid case is settled first, so it does not end
// up as 0.
double toleranceSeconds(const MediaTime& t) {
    if (t.isPositiveInfinity() || !t.isValid()) return INFINITY;
    double s = t.seconds();
    return std::isnan(s) || s < 0 ? 0 : s;
}

}  // namespace

// ---- PlayerItem ----------------------------------------------------------------------

std::shared_ptr<PlayerItem> PlayerItem::playerItemWithAsset(AssetPtr asset) {
    auto item = std::make_shared<PlayerItem>();
    item->asset_ = std::move(asset);
    return item;
}

std::shared_ptr<PlayerItem> PlayerItem::playerItemWithURL(const std::string& address) {
    return playerItemWithAsset(Asset::assetWithURL(address));
}

// Player::detach() has already cleared both members of an item that was taken out of its player,
// so this acts just on an item that still holds them.
PlayerItem::~PlayerItem() {
    if (engine_) engine_->stop();
    if (audio_) AudioBus::shared().removeSource(audio_);
}

MediaTime PlayerItem::duration() const { return duration_; }

// The weak player_ link alone is not enough: the player must also still have this item as its
// current one, otherwise the time is zero.
MediaTime PlayerItem::currentTime() const {
    auto player = player_.lock();
    return player && player->currentItem().get() == this ? player->currentTime() : MediaTime::zero();
}

Size PlayerItem::presentationSize() const { return presentationSize_; }

// The values are stored as well as forwarded, because the engine exists only while the item is
// attached; attach() passes them to each new engine before starting it.
void PlayerItem::setFillSize(Size pixels, bool crop) {
    fillSize_ = pixels;
    fillCrops_ = crop;
    if (engine_) engine_->setFillSize(pixels, crop);
}

Size PlayerItem::pictureSize(Size coded, const AffineTransform& transform, Size fill, bool crop) {
    if (coded.width <= 0 || coded.height <= 0) return {};
    const detail::FilledPicture filled = detail::filledPicture(coded, fill, crop, transform);
    return {double(filled.width), double(filled.height)};
}

// Reads from the live engine, so it is 0 before the item is attached and again after it is
// detached.
size_t PlayerItem::peakQueuedPictureBytes() const { return engine_ ? engine_->state().peakQueuedBytes : 0; }

void PlayerItem::addOutput(const std::shared_ptr<FrameOutput>& output) {
    if (!output || std::find(outputs_.begin(), outputs_.end(), output) != outputs_.end()) return;
    outputs_.push_back(output);
    output->item_ = std::static_pointer_cast<PlayerItem>(shared_from_this());
    // Forgets what the output took before, so a picture already on show can count as new to it:
    // frameAt() hands out the player's serial, which showFrame() raises for each picture.
    output->lastSerial_ = 0;
}

void PlayerItem::removeOutput(const std::shared_ptr<FrameOutput>& output) {
    auto it = std::find(outputs_.begin(), outputs_.end(), output);
    if (it == outputs_.end()) return;
    (*it)->item_.reset();
    outputs_.erase(it);
}

// ---- Player ----------------------------------------------------------------------------

void Player::setStrictMode(bool on, double maxWaitSeconds) {
    StrictPlayback& s = strictPlayback();
    s.on.store(on);
    s.maxWait.store(maxWaitSeconds);
}

bool Player::isStrictMode() { return strictPlayback().on.load(); }

// False at once without an item or engine; otherwise the engine's own answer after waiting up to
// maxSeconds.
bool Player::waitForDecoder(double maxSeconds) {
    auto engine = item_ ? item_->engine_ : nullptr;
    return engine && engine->settle(maxSeconds);
}

std::shared_ptr<Player> Player::make() {
    auto player = std::make_shared<Player>();
    // Set up outside the constructor because shared_from_this() works only once a shared_ptr owns
    // the player.
    player->setUpPlayer();
    return player;
}

void Player::setUpPlayer() {
    if (link_) return;
    // The player owns the link, so a strong reference in the callback would form a cycle and keep
    // the player alive for good.
    std::weak_ptr<Player> weak = std::static_pointer_cast<Player>(shared_from_this());
    link_ = DisplayLink::make([weak](double) {
        if (auto p = weak.lock()) p->update();
    });
    // A video pauses when the application goes to the background.
    backgroundToken_ = NotificationCenter::defaultCenter().addObserverForName(
        UIApplicationDidEnterBackgroundNotification, nullptr, [weak](const Notification&) {
            dispatch::runOnMain(
                [weak] {
                    auto p = weak.lock();
                    // hasVideo_ is filled in by update() when the engine reports ready. An item
                    // known to have sound only plays on in the background.
                    if (p && p->item_ && p->item_->hasVideo_) p->pause();
                },
                false);
        });
}

std::shared_ptr<Player> Player::playerWithPlayerItem(PlayerItemPtr item) {
    auto player = make();
    player->replaceCurrentItemWithPlayerItem(std::move(item));
    return player;
}

std::shared_ptr<Player> Player::playerWithURL(const std::string& address) {
    return playerWithPlayerItem(PlayerItem::playerItemWithURL(address));
}

Player::~Player() {
    if (link_) link_->stop();
    detach();
}

// The old item is detached before the new one is attached, and its unfinished seeks complete with
// false. Setting the current item again changes nothing, so it does not restart playback. Null
// leaves the player empty.
void Player::replaceCurrentItemWithPlayerItem(PlayerItemPtr item) {
    if (item == item_) return;
    detach();
    finishSeeks(false);
    if (item) attach(item);
    updateLink();
}

void Player::attach(const PlayerItemPtr& item) {
    // An item plays in one player at a time.
    if (auto other = item->player_.lock(); other && other.get() != this) other->replaceCurrentItemWithPlayerItem(nullptr);
    item_ = item;
    item->player_ = std::static_pointer_cast<Player>(shared_from_this());
    item->audio_ = std::make_shared<AudioSource>(0.5);
    // The source is new for each attachment, so the player's volume and mute have to be applied
    // again.
    item->audio_->setVolume(muted_ ? 0 : volume_);
    item->endPosted_ = false;
    AudioBus::shared().addSource(item->audio_);
    // A new generation keeps frames, sound and landings of the previous item from being taken for
    // this one's. The source and the engine get the same number.
    generation_ += 1;
    item->audio_->setWantedGeneration(generation_);
    item->engine_ = std::make_shared<detail::ItemEngine>(item->asset_, item->audio_, generation_);
    item->engine_->setFillSize(item->fillSize_, item->fillCrops_);
    item->engine_->start();
    seekPending_ = false;
    waiting_ = ended_ = audioClock_ = audioPlaying_ = false;
    loading_ = true;
    frame_.reset();
    // The position rests at 0 until the item is ready, even if rate_ is already 1; clockSeconds()
    // ignores passing time until then.
    anchorAt(0, MediaTime::zero());
    timeControlStatus = rate_ > 0 ? TimeControlStatus::WaitingToPlayAtSpecifiedRate : TimeControlStatus::Paused;
}

void Player::detach() {
    if (!item_) return;
    // The local reference keeps the item alive through the teardown, while item_ is already empty
    // for anything that asks the player.
    PlayerItemPtr item = std::move(item_);
    item_.reset();
    // The main thread does not wait for it; what opens another large decoder does (the
    // engine holds a turn of the large decoders until it has closed).
    if (item->engine_) item->engine_->stopElsewhere();
    item->engine_.reset();
    if (item->audio_) AudioBus::shared().removeSource(item->audio_);
    item->audio_.reset();
    item->player_.reset();
    if (frame_) {
        frame_.reset();
        ++frameSerial_;
    }
    audioPlaying_ = false;
}

void Player::setClosingsHeldForTesting(bool held) { detail::ItemEngine::setClosingsHeldForTesting(held); }

PlayerStatus Player::status() const {
    if (!item_) return PlayerStatus::Unknown;
    switch (item_->status.get()) {
    case PlayerItemStatus::ReadyToPlay: return PlayerStatus::ReadyToPlay;
    case PlayerItemStatus::Failed: return PlayerStatus::Failed;
    default: return PlayerStatus::Unknown;
    }
}

MediaError Player::error() const { return item_ ? item_->error_ : MediaError{}; }

// Starts a new stretch of the clock: position and host time are stored together. The exact time is
// kept beside the seconds so that a seek to 1/3 s reads back as that very time and not as a
// rounded one.
void Player::anchorAt(double seconds, const MediaTime& exact) {
    anchorSeconds_ = seconds;
    anchorExact_ = exact;
    anchorHost_ = Clock::monotonic();
}

// The one source of the play position. Whenever playback stands still it is the anchor, so code
// that changes rate_, waiting_ or the clock source must read the position first and anchor it
// afterwards.
double Player::clockSeconds() const {
    if (!item_ || seekPending_ || rate_ == 0 || waiting_ || ended_ ||
        item_->status.get() != PlayerItemStatus::ReadyToPlay)
        return anchorSeconds_;
    if (audioClock_) {
        double pos = 0;
        // The bus latency is taken off because sound handed over is heard later. The anchor is the
        // lower bound, so the time does not step back after a start: with anchor 10.00, sound at
        // 10.02 and latency 0.05 the result is 10.00, not 9.97.
        if (item_->audio_->position(generation_, &pos))
            return std::max(anchorSeconds_, pos - AudioBus::shared().latency());
        return anchorSeconds_;
    }
    return anchorSeconds_ + (Clock::monotonic() - anchorHost_);
}

MediaTime Player::currentTime() const {
    double t = clockSeconds();
    // While the clock still stands on the anchor the exact time is returned, which avoids rounding
    // a seek target or the duration to the timescale.
    if (t == anchorSeconds_ && anchorExact_.isNumeric()) return anchorExact_;
    return MediaTime::withSeconds(t, kTimescale);
}

MediaTime Player::itemTimeForHostTime(double hostTime) const {
    double t = clockSeconds();
    bool running = item_ && rate_ > 0 && !seekPending_ && !waiting_ && !ended_;
    // Shifts the present position by the distance to hostTime: at 5.000 s, a host time 0.016 s
    // ahead gives 5.016 s. When stopped, every host time maps to the same position.
    if (running) t += hostTime - Clock::monotonic();
    return MediaTime::withSeconds(t, kTimescale);
}

// Any positive rate plays at 1, since play() sets just that; zero or less pauses.
void Player::setRate(float rate) {
    if (rate > 0)
        play();
    else
        pause();
}

void Player::play() {
    if (rate_ > 0) return;
    double t = clockSeconds();
    rate_ = 1;
    // Restarts the host time from now. Without this the pause itself would count as played: 5 s
    // paused would jump the picture 5 s ahead.
    anchorAt(t, anchorExact_);
    bool ready = item_ && item_->status.get() == PlayerItemStatus::ReadyToPlay;
    timeControlStatus = ready && !seekPending_ && !waiting_ && !ended_ ? TimeControlStatus::Playing
                                                                       : TimeControlStatus::WaitingToPlayAtSpecifiedRate;
    // After the end, play() sets the rate but nothing moves until a seek clears ended_; that seek
    // then plays on by itself.
    if (ended_) timeControlStatus = TimeControlStatus::Paused;
    syncAudio();
    fireObservers(t, true);
    updateLink();
}

void Player::pause() {
    if (rate_ == 0) return;
    AudioBus::shared().catchUp();  // the sound played up to now counts
    // Read while rate_ is still 1; once it is 0, clockSeconds() returns the old anchor and the
    // progress since then would be lost.
    double t = clockSeconds();
    rate_ = 0;
    // If the clock has not moved, as when pausing while still waiting, the exact anchor stays;
    // otherwise it no longer describes t and is replaced.
    anchorAt(t, std::abs(t - anchorSeconds_) < kEpsilon ? anchorExact_ : MediaTime::withSeconds(t, kTimescale));
    timeControlStatus = TimeControlStatus::Paused;
    syncAudio();
    fireObservers(t, true);
    updateLink();
}

void Player::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    // The clamped volume is remembered even when muted or without an item, so unmuting or
    // attaching an item brings it back.
    if (item_ && item_->audio_) item_->audio_->setVolume(muted_ ? 0 : volume_);
}

void Player::setMuted(bool muted) {
    muted_ = muted;
    setVolume(volume_);
}

void Player::seekToTime(const MediaTime& time, SeekCompletion completion) {
    seekToTime(time, MediaTime::zero(), MediaTime::zero(), std::move(completion));
}

void Player::seekToTime(const MediaTime& time, const MediaTime& before, const MediaTime& after,
                        SeekCompletion completion) {
    // A refused seek leaves an earlier pending one alone. Its completion still arrives later on
    // the main queue, as for an accepted seek, and not inside this call.
    if (!item_ || !time.isNumeric() || item_->status.get() == PlayerItemStatus::Failed) {
        if (completion) dispatch::main().async([completion] { completion(false); });
        return;
    }
    // A new seek replaces the pending one, whose completions get false.
    finishSeeks(false);
    // The target is held within the item: with a duration of 10 s, a seek to 12 lands at 10 and
    // one to -1 at 0. An unknown duration sets no upper limit.
    double t = std::max(0.0, time.seconds());
    if (item_->duration_.isNumeric()) t = std::min(t, item_->duration_.seconds());
    ++generation_;
    seekPending_ = true;
    ended_ = false;
    waiting_ = false;
    item_->endPosted_ = false;
    // The position reads as the target at once, before the engine lands. The caller's exact time
    // is kept only if clamping left it unchanged.
    anchorAt(t, t == time.seconds() ? time : MediaTime::withSeconds(t, kTimescale));
    item_->audio_->setWantedGeneration(generation_);
    // With seekPending_ set this pauses the sound; update() starts it again once the seek has
    // landed.
    syncAudio();
    item_->engine_->seek(t, toleranceSeconds(before), toleranceSeconds(after), generation_);
    if (completion) seekCompletions_.push_back(std::move(completion));
    if (rate_ > 0) timeControlStatus = TimeControlStatus::WaitingToPlayAtSpecifiedRate;
    updateLink();
}

void Player::finishSeeks(bool finished) {
    if (seekCompletions_.empty()) return;
    // The list is emptied before the block is queued, so a completion that seeks again adds to a
    // fresh list and is not called with the old result.
    auto completions = std::move(seekCompletions_);
    seekCompletions_.clear();
    dispatch::main().async([completions, finished] {
        for (const auto& c : completions) c(finished);
    });
}

std::shared_ptr<TimeObserver> Player::addPeriodicTimeObserverForInterval(const MediaTime& interval,
                                                                          std::function<void(const MediaTime&)> block) {
    auto observer = std::make_shared<TimeObserver>();
    observer->interval_ = interval;
    double s = interval.seconds();
    // An unusable interval falls back to one second, which also rules out a division by zero
    // below.
    observer->seconds_ = std::isnan(s) || s <= 0 ? 1.0 : s;
    observer->block_ = std::move(block);
    // Time is cut into buckets of one interval, and an observer fires when the bucket changes.
    // Starting at 1.2 s with an interval of 0.5 s gives bucket 2, so the first periodic call comes
    // at 1.5 s.
    observer->lastBucket_ = static_cast<long>(std::floor(clockSeconds() / observer->seconds_ + kEpsilon));
    observers_.push_back(observer);
    return observer;
}

void Player::removeTimeObserver(const std::shared_ptr<TimeObserver>& observer) {
    if (!observer) return;
    // fireObservers() walks a copy of the list, so erasing alone would not stop a call in a round
    // already under way.
    observer->valid_ = false;
    std::erase(observers_, observer);
}

void Player::fireObservers(double seconds, bool jump) {
    if (observers_.empty()) return;
    MediaTime time = std::abs(seconds - anchorSeconds_) < kEpsilon && anchorExact_.isNumeric()
                         ? anchorExact_
                         : MediaTime::withSeconds(seconds, kTimescale);
    auto observers = observers_;  // a block may remove observers
    for (const auto& o : observers) {
        if (!o->valid_) continue;
        // The epsilon catches quotients just under a whole number: 0.3 / 0.1 is 2.9999999999999996
        // in doubles and would fall in bucket 2 instead of 3. A step over several buckets gives
        // one call. Jumps (seek, play, pause, end) fire whatever the bucket.
        long bucket = static_cast<long>(std::floor(seconds / o->seconds_ + kEpsilon));
        if (!jump && bucket == o->lastBucket_) continue;
        o->lastBucket_ = bucket;
        o->block_(time);
    }
}

PixelBufferPtr Player::currentPicture() const { return frame_ ? frame_->picture : nullptr; }

MediaTime Player::currentPictureTime() const {
    return frame_ ? MediaTime::withSeconds(frame_->pts, kTimescale) : MediaTime::invalid();
}

AffineTransform Player::pictureTransform() const { return item_ ? item_->transform_ : AffineTransform{}; }

std::shared_ptr<void> Player::addPictureListener(std::function<void()> changed) {
    // The list holds weak references, so the returned token is the registration: when the caller
    // drops it, the listener is no longer called and showFrame() removes the entry.
    auto token = std::make_shared<std::function<void()>>(std::move(changed));
    listeners_.push_back(token);
    return token;
}

void Player::showFrame(std::shared_ptr<const detail::DecodedFrame> frame) {
    if (firstDecodedAt_ == 0 && frame) firstDecodedAt_ = frame->decodedAt;
    frame_ = std::move(frame);
    ++frameSerial_;
    std::erase_if(listeners_, [](const auto& w) { return w.expired(); });
    // Walks a copy, since a listener may register another one and so reallocate the list.
    auto listeners = listeners_;
    for (const auto& weak : listeners) {
        if (auto l = weak.lock()) (*l)();
    }
    if (item_) {
        for (const auto& out : item_->outputs_)
            if (out->notifyWanted_) out->announceMediaDataChange();
    }
}

void Player::syncAudio() {
    if (!item_ || !item_->audio_) return;
    bool play = rate_ > 0 && !seekPending_ && !waiting_ && !ended_ &&
                item_->status.get() == PlayerItemStatus::ReadyToPlay;
    // The bus is told only about changes. attach() and detach() reset audioPlaying_ to false, so
    // the first start of each new source gets through.
    if (play == audioPlaying_) return;
    audioPlaying_ = play;
    AudioBus::shared().setPaused(item_->audio_, !play);
}

void Player::setWaiting(bool waiting) {
    if (waiting == waiting_) return;
    // Taken before waiting_ changes, so the position freezes where it stood when the data ran out
    // and goes on from there.
    double t = clockSeconds();
    waiting_ = waiting;
    anchorAt(t, MediaTime::withSeconds(t, kTimescale));
    timeControlStatus = waiting ? TimeControlStatus::WaitingToPlayAtSpecifiedRate : TimeControlStatus::Playing;
    syncAudio();
}

void Player::reachEnd(double seconds, bool failed) {
    double end = seconds;
    if (item_->duration_.isNumeric()) end = std::min(std::max(end, 0.0), item_->duration_.seconds());
    ended_ = true;
    // A position within the epsilon of the duration becomes the duration itself, so currentTime()
    // equals it exactly; 9.9999995 of 10 s counts as the end.
    anchorAt(end, item_->duration_.isNumeric() && std::abs(end - item_->duration_.seconds()) < kEpsilon
                      ? item_->duration_
                      : MediaTime::withSeconds(end, kTimescale));
    // With another action the rate stays up while ended_ holds the clock, so a seek back resumes
    // without a call to play().
    if (actionAtItemEnd == ActionAtItemEnd::Pause) rate_ = 0;
    timeControlStatus = TimeControlStatus::Paused;
    syncAudio();
    fireObservers(end, true);
    // One end notification for each run to the end; a seek or a new attachment allows the next.
    if (!item_->endPosted_) {
        item_->endPosted_ = true;
        std::weak_ptr<PlayerItem> weak = item_;
        const char* name = failed ? AVPlayerItemFailedToPlayToEndTimeNotification : AVPlayerItemDidPlayToEndTimeNotification;
        dispatch::main().async([weak, name] {
            if (auto item = weak.lock()) NotificationCenter::defaultCenter().post(name, item);
        });
    }
}

void Player::updateItemProperties(double t) {
    auto& item = *item_;
    detail::EngineState st = item.engine_->state();
    std::vector<TimeRange> ranges;
    if (st.loadedEnd > st.loadedStart + kEpsilon)
        ranges.push_back(TimeRange::fromTimeToTime(MediaTime::withSeconds(st.loadedStart, kTimescale),
                                                   MediaTime::withSeconds(st.loadedEnd, kTimescale)));
    item.loadedTimeRanges = ranges;
    // Between the two limits neither flag is set: at 4.0 s with data up to 4.5 s, 0.5 s is not
    // empty but too little to promise smooth playback. Once the file is read to its end there is
    // nothing to wait for, so the item counts as able to keep up.
    double ahead = st.loadedEnd - t;
    item.playbackBufferEmpty = !st.demuxEnded && ahead < kEmptySeconds;
    item.playbackLikelyToKeepUp = st.demuxEnded || ahead >= kKeepUpSeconds;
    item.playbackBufferFull = st.bufferFull || st.demuxEnded;
    loading_ = !st.demuxEnded && !st.bufferFull;
}

// Ticks are the link's way to poll the engine, so they go on even when paused as long as the item
// is opening, a seek is pending, data is loading or a picture is due.
bool Player::wantsTicks() const {
    if (!item_) return false;
    PlayerItemStatus s = item_->status.get();
    if (s == PlayerItemStatus::Failed) return false;
    return s == PlayerItemStatus::Unknown || seekPending_ || (rate_ > 0 && !ended_) || loading_ || pictureDue_;
}

void Player::updateLink() {
    if (!link_) return;
    if (wantsTicks())
        link_->start();
    else
        link_->stop();
}

void Player::update() {
    // Blocks and listeners called from here may come back, for instance through
    // FrameOutput::frameAt(), so a nested call returns at once. Every exit below must clear
    // updating_, or the player would stop updating.
    if (updating_ || !item_) return;
    updating_ = true;
    auto self = std::static_pointer_cast<Player>(shared_from_this());  // a block may drop the last reference
    // Local references keep the item and engine of this round alive if a callback replaces the
    // item.
    auto item = item_;
    auto engine = item->engine_;
    const StrictPlayback& mode = strictPlayback();
    const bool strict = mode.on.load();
    const double wait = mode.maxWait.load();
    engine->tick();
    if (strict) engine->settle(wait);
    detail::EngineState st = engine->state();

    if (item->status.get() == PlayerItemStatus::Unknown) {
        if (st.phase == detail::EngineState::Phase::Failed) {
            // Set before the status, because assigning the status runs observers, which may read
            // the error.
            item->error_ = st.error;
            item->status = PlayerItemStatus::Failed;
            timeControlStatus = TimeControlStatus::Paused;
            finishSeeks(false);
            updating_ = false;
            updateLink();
            return;
        }
        if (st.phase == detail::EngineState::Phase::Ready) {
            item->hasVideo_ = st.hasVideo;
            item->hasAudio_ = st.hasAudio;
            item->transform_ = st.transform;
            item->presentationSize_ = detail::transformedSize(st.videoSize, st.transform);
            if (st.info) item->duration_ = st.info->duration;
            // The buffer states are right when the status says ready.
            updateItemProperties(anchorSeconds_);
            item->status = PlayerItemStatus::ReadyToPlay;
            if (item_ != item) {  // an observer replaced the item
                updating_ = false;
                return;
            }
            // With a seek pending, the clock and the sound wait for its landing instead. Otherwise
            // the anchor is renewed so that the time spent opening does not count as played.
            if (!seekPending_) {
                anchorAt(anchorSeconds_, anchorExact_);
                if (rate_ > 0 && !ended_) timeControlStatus = TimeControlStatus::Playing;
                syncAudio();
            }
        }
    }
    if (item->status.get() != PlayerItemStatus::ReadyToPlay) {
        pictureDue_ = false;
        updating_ = false;
        updateLink();
        return;
    }

    // Only the landing of the newest seek counts. After two quick seeks with generations 5 and 6,
    // landing 5 is ignored.
    if (seekPending_ && st.hasLanded && st.landed == generation_) {
        seekPending_ = false;
        anchorAt(anchorSeconds_, anchorExact_);
        if (rate_ > 0 && !ended_) timeControlStatus = TimeControlStatus::Playing;
        syncAudio();
        finishSeeks(true);
        fireObservers(anchorSeconds_, true);
    }

    // The silent sink plays what it owes up to now; the clock follows the sound while
    // there is sound of this generation to follow.
    AudioBus::shared().catchUp();
    bool soundLeft = st.hasAudio && !(st.audioEnded && item->audio_->availableFrames() == 0);
    if (soundLeft != audioClock_) {
        // The position is read from the old source before the switch and anchored for the new one,
        // so a sound track shorter than the video hands over to the host clock without a jump.
        double t = clockSeconds();
        audioClock_ = soundLeft;
        anchorAt(t, MediaTime::withSeconds(t, kTimescale));
    }
    double t = clockSeconds();
    engine->setPlayhead(t);

    bool later = false;
    if (st.hasVideo && !seekPending_) {
        auto frame = engine->takeFrame(t, generation_, &later);
        // Strict: the frame for t is certain only once a later one (or the end) is there.
        for (int i = 0; strict && !later && i < 1000; ++i) {
            detail::EngineState now = engine->state();
            if (now.videoEnded || now.starved || now.readFailed || now.generation != generation_) break;
            if (!engine->settle(wait)) break;
            auto more = engine->takeFrame(t, generation_, &later);
            if (more) frame = more;
            if (!more && !later) {
                now = engine->state();
                if (now.videoEnded || now.starved || now.demuxEnded || now.bufferFull) break;
            }
        }
        if (frame) showFrame(frame);
        st = engine->state();
        // A paused item shows its picture too: until one of this generation is shown the
        // link keeps ticking, unless the track has nothing more to give.
        const bool shown = frame_ && frame_->generation == generation_;
        pictureDue_ = !shown && !st.readFailed && !(st.videoEnded && !later);
    } else {
        pictureDue_ = false;
    }

    if (!seekPending_ && rate_ > 0 && !ended_) {
        double ahead = st.loadedEnd - t;
        // Waiting starts below 0.02 s of data but ends only at 1 s or the end of the file. The gap
        // keeps playback from flickering between the two: after a stall, 0.5 s loaded still waits.
        if (!waiting_ && !st.demuxEnded && ahead < kEmptySeconds) {
            setWaiting(true);
        } else if (waiting_ && (st.demuxEnded || ahead >= kKeepUpSeconds)) {
            setWaiting(false);
        }
        if (!waiting_) {
            // The end of the track, or the item's duration if that is unknown, is cut to the end
            // of the frame on show. With an end of 10 s and a last frame at 9.96 lasting 0.03, the
            // video is done at 9.99.
            double videoEnd = st.videoEnd > 0 ? st.videoEnd : st.duration;
            if (frame_ && frame_->generation == generation_)
                videoEnd = std::min(videoEnd > 0 ? videoEnd : INFINITY, frame_->pts + frame_->duration);
            bool videoDone = !st.hasVideo || (st.videoEnded && !later && t + kEpsilon >= videoEnd);
            bool soundDone = !st.hasAudio || (st.audioEnded && item->audio_->availableFrames() == 0);
            // The longer of sound and video decides, and reading must have finished, so a track
            // that ends early does not end the item.
            if (videoDone && soundDone && st.demuxEnded) {
                reachEnd(t, st.readFailed);
                if (st.readFailed) {
                    // A damaged file played as far as it could be read: the item fails.
                    item->error_ = st.error;
                    item->status = PlayerItemStatus::Failed;
                    if (item_ != item) {  // an observer replaced the item
                        updating_ = false;
                        return;
                    }
                }
            }
        }
    }

    updateItemProperties(clockSeconds());
    // Periodic calls come only while the clock runs; seeks, pauses and the end have already
    // reported their own jumps.
    if (rate_ > 0 && !waiting_ && !ended_ && !seekPending_) fireObservers(clockSeconds(), false);
    updating_ = false;
    updateLink();
}

// ---- FrameOutput ---------------------------------------------------------------------

std::shared_ptr<FrameOutput> FrameOutput::make() { return std::make_shared<FrameOutput>(); }

std::shared_ptr<const detail::DecodedFrame> FrameOutput::frameAt(const MediaTime& itemTime, uint64_t* serial) {
    auto item = item_.lock();
    auto player = item ? item->player_.lock() : nullptr;
    if (!player) return nullptr;
    // Brings the player up to date first, so an output that polls between link ticks sees the
    // picture for the present position.
    player->update();
    const auto& frame = player->frame_;
    // The answer is the frame on show now, not a search by time; a frame that starts after
    // itemTime is withheld.
    if (!frame || frame->pts > itemTime.seconds() + kEpsilon) return nullptr;
    *serial = player->frameSerial_;
    return frame;
}

bool FrameOutput::hasNewPixelBufferForItemTime(const MediaTime& itemTime) {
    uint64_t serial = 0;
    // Just a look: lastSerial_ stays as it is, so the answer remains true until the picture is
    // copied out.
    return frameAt(itemTime, &serial) && serial != lastSerial_;
}

PixelBufferPtr FrameOutput::copyPixelBufferForItemTime(const MediaTime& itemTime, MediaTime* displayTime) {
    uint64_t serial = 0;
    auto frame = frameAt(itemTime, &serial);
    if (!frame) return nullptr;
    // Marks the picture as taken. Asking again still returns it, with its pixels shared, but
    // hasNewPixelBufferForItemTime() then reports nothing new until another is shown.
    lastSerial_ = serial;
    if (displayTime) *displayTime = MediaTime::withSeconds(frame->pts, kTimescale);
    return frame->picture;
}

MediaTime FrameOutput::itemTimeForHostTime(double hostTime) const {
    auto item = item_.lock();
    auto player = item ? item->player_.lock() : nullptr;
    return player ? player->itemTimeForHostTime(hostTime) : MediaTime::invalid();
}

void FrameOutput::requestNotificationOfMediaDataChangeWithAdvanceInterval(double) {
    // A picture this output has not taken is there already (a paused item shows one and
    // brings no other): it is announced at once.
    auto item = item_.lock();
    auto player = item ? item->player_.lock() : nullptr;
    if (player && player->frame_ && player->frameSerial_ != lastSerial_) {
        announceMediaDataChange();
        return;
    }
    // Left for showFrame(), which announces the next picture. The request serves once and must be
    // repeated for the one after.
    notifyWanted_ = true;
}

void FrameOutput::announceMediaDataChange() {
    notifyWanted_ = false;
    std::weak_ptr<FrameOutput> weak = std::static_pointer_cast<FrameOutput>(shared_from_this());
    dispatch::main().async([weak] {
        auto o = weak.lock();
        if (!o) return;
        if (auto d = o->delegate.lock()) d->outputMediaDataWillChange(*o);
    });
}

}  // namespace kit::media
