/*
 * Drives one Player from a stored address and turns the state of its current item into playback
 * and load states with matching notices. The item is made late, by prepareToPlay or play, and
 * observeItem then ties its status, buffer values and end notice to updateLoadState and finish.
 * The state fields change at once, while the notices go out in a later main-queue block, so a
 * listener reads the state as it is on delivery. Callbacks and queued blocks hold the controller
 * weakly and do nothing once it is gone.
 */
#include "platform/media/MoviePlayerController.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"

namespace kit::media {

std::shared_ptr<MoviePlayerController> MoviePlayerController::make() {
    auto c = std::make_shared<MoviePlayerController>();
    c->player_ = Player::make();
    return c;
}

std::shared_ptr<MoviePlayerController> MoviePlayerController::initWithContentURL(const std::string& address) {
    auto c = make();
    c->setContentURL(address);
    return c;
}

MoviePlayerController::~MoviePlayerController() {
    tokens_.clear();
    if (player_) player_->replaceCurrentItemWithPlayerItem(nullptr);
}

const PlayerViewPtr& MoviePlayerController::view() {
    if (!view_) {
        view_ = View::create<PlayerView>();
        view_->setPlayer(player_);
    }
    return view_;
}

const ViewPtr& MoviePlayerController::backgroundView() {
    if (!background_) background_ = View::create<View>();
    return background_;
}

// Order matters: stop() runs while the old item is still in place, so that it can rewind it and
// queue the "stopped" finish notice. The old observers go before the item does, and loadState_ is
// reset directly, without a load notice.
void MoviePlayerController::setContentURL(const std::string& address) {
    if (playbackState_ != MPMoviePlaybackStateStopped) stop();
    tokens_.clear();
    player_->replaceCurrentItemWithPlayerItem(nullptr);
    contentURL_ = address;
    wantsPlay_ = false;
    loadState_ = MPMovieLoadStateUnknown;
}

bool MoviePlayerController::isPreparedToPlay() const {
    auto item = player_->currentItem();
    return item && item->status.get() == PlayerItemStatus::ReadyToPlay;
}

// Does nothing without an address or when an item is already there, so repeated calls don't
// restart the loading.
void MoviePlayerController::prepareToPlay() {
    if (contentURL_.empty() || player_->currentItem()) return;
    load();
}

// Both callers check that there is no current item first, so observers of two items never pile up
// in tokens_. The item must be in the player before observeItem, which fetches it from there.
void MoviePlayerController::load() {
    auto item = PlayerItem::playerItemWithURL(contentURL_);
    player_->replaceCurrentItemWithPlayerItem(item);
    observeItem();
}

void MoviePlayerController::observeItem() {
    auto item = player_->currentItem();
    if (!item) return;
    std::weak_ptr<MoviePlayerController> weak = std::static_pointer_cast<MoviePlayerController>(shared_from_this());
    // A generic parameter lets one lambda serve observed values of different types; the value
    // passed is ignored because updateLoadState reads them all afresh.
    auto refresh = [weak](const auto&) {
        if (auto c = weak.lock()) c->updateLoadState();
    };
    tokens_.push_back(item->status.observe([weak](const PlayerItemStatus& s) {
        auto c = weak.lock();
        if (!c) return;
        // A failed item ends playback here and skips updateLoadState, so the load state keeps its
        // last value.
        if (s == PlayerItemStatus::Failed) {
            c->setPlaybackState(MPMoviePlaybackStateStopped);
            c->finish(MPMovieFinishReasonPlaybackError);
            return;
        }
        c->updateLoadState();
    }));
    tokens_.push_back(item->playbackLikelyToKeepUp.observe(refresh));
    tokens_.push_back(item->playbackBufferEmpty.observe(refresh));
    tokens_.push_back(item->loadedTimeRanges.observe(refresh));
    tokens_.push_back(NotificationCenter::defaultCenter().addObserverForName(
        AVPlayerItemDidPlayToEndTimeNotification, item, [weak](const Notification&) {
            auto c = weak.lock();
            if (!c) return;
            // Repeating rewinds and plays on without touching playbackState_, so listeners get
            // neither a state change nor a finish notice between rounds.
            if (c->repeatMode == MPMovieRepeatModeOne) {
                c->player_->seekToTime(MediaTime::zero());
                c->player_->play();
                return;
            }
            c->wantsPlay_ = false;
            c->setPlaybackState(MPMoviePlaybackStateStopped);
            c->finish(MPMovieFinishReasonPlaybackEnded);
        }));
}

// Loads on demand, so prepareToPlay is optional. The state becomes Playing as soon as playback is
// asked for, even if the item is still loading.
void MoviePlayerController::play() {
    if (contentURL_.empty()) return;
    if (!player_->currentItem()) load();
    wantsPlay_ = true;
    player_->play();
    setPlaybackState(MPMoviePlaybackStatePlaying);
}

void MoviePlayerController::pause() {
    if (!player_->currentItem()) return;
    wantsPlay_ = false;
    player_->pause();
    setPlaybackState(MPMoviePlaybackStatePaused);
}

void MoviePlayerController::stop() {
    // Must be read before the state changes below. A stop() on a stopped controller still pauses
    // and rewinds but sends no second finish notice.
    bool wasActive = playbackState_ != MPMoviePlaybackStateStopped;
    wantsPlay_ = false;
    player_->pause();
    if (player_->currentItem()) player_->seekToTime(MediaTime::zero());
    setPlaybackState(MPMoviePlaybackStateStopped);
    if (wasActive) finish(MPMovieFinishReasonUserExited);
}

double MoviePlayerController::currentPlaybackTime() const {
    if (!isPreparedToPlay()) return std::numeric_limits<double>::quiet_NaN();
    return player_->currentTime().seconds();
}

void MoviePlayerController::setCurrentPlaybackTime(double seconds) {
    if (!player_->currentItem() || std::isnan(seconds)) return;
    // At 600 ticks a second the position is rounded to the nearest tick: 1.2345 s is 740.7 ticks
    // and becomes 741/600, or 1.235 s.
    player_->seekToTime(MediaTime::withSeconds(seconds, 600));
}

double MoviePlayerController::duration() const {
    auto item = player_->currentItem();
    if (!item || !item->duration().isNumeric()) return 0;
    return item->duration().seconds();
}

// Gives the position where the first loaded range ends, not the sum of what is loaded: with ranges
// 0 to 4 s and 10 to 15 s the result is 4.
double MoviePlayerController::playableDuration() const {
    auto item = player_->currentItem();
    if (!item) return 0;
    auto ranges = item->loadedTimeRanges.get();
    return ranges.empty() ? 0 : ranges.front().end().seconds();
}

// Setting the same state again is silent. Two different changes in one turn queue two notices, and
// both listeners' reads then see the later state.
void MoviePlayerController::setPlaybackState(MPMoviePlaybackState state) {
    if (state == playbackState_) return;
    playbackState_ = state;
    std::weak_ptr<Object> weak = shared_from_this();
    dispatch::main().async([weak] {
        if (auto c = weak.lock()) NotificationCenter::defaultCenter().post(MPMoviePlayerPlaybackStateDidChangeNotification, c);
    });
}

// Works out the load state from the item. An empty buffer wins over the keep-up value, and an item
// that isn't ready counts as unknown. A ready item with data that is likely to keep up gives 1 | 2
// = 3.
void MoviePlayerController::updateLoadState() {
    auto item = player_->currentItem();
    unsigned state = MPMovieLoadStateUnknown;
    if (item && item->status.get() == PlayerItemStatus::ReadyToPlay) {
        if (item->playbackBufferEmpty.get())
            state = MPMovieLoadStateStalled;
        else if (item->playbackLikelyToKeepUp.get())
            state = MPMovieLoadStatePlayable | MPMovieLoadStatePlaythroughOK;
        else
            state = MPMovieLoadStatePlayable;
    }
    if (state == loadState_) return;
    // Taken before loadState_ is overwritten, so that autoplay below reacts only when the
    // playthrough bit newly appears, not at each refresh that keeps it.
    bool wasThrough = loadState_ & MPMovieLoadStatePlaythroughOK;
    loadState_ = state;
    // One notice per change that lasts to the next turn of the loop.
    if (!loadNoticePending_) {
        loadNoticePending_ = true;
        std::weak_ptr<MoviePlayerController> weak =
            std::static_pointer_cast<MoviePlayerController>(shared_from_this());
        dispatch::main().async([weak] {
            auto c = weak.lock();
            if (!c) return;
            // Cleared before posting, so that a change made by a listener during the post queues a
            // notice of its own.
            c->loadNoticePending_ = false;
            NotificationCenter::defaultCenter().post(MPMoviePlayerLoadStateDidChangeNotification, c);
        });
    }
    // Autoplay starts the movie once it can play through.
    if (shouldAutoplay && (state & MPMovieLoadStatePlaythroughOK) && !wasThrough && !wantsPlay_) play();
}

// Callers set the playback state first, so its notice is queued ahead of this one. The reason
// travels as a plain int in the user info.
void MoviePlayerController::finish(MPMovieFinishReason reason) {
    std::weak_ptr<Object> weak = shared_from_this();
    dispatch::main().async([weak, reason] {
        if (auto c = weak.lock())
            NotificationCenter::defaultCenter().post(MPMoviePlayerPlaybackDidFinishNotification, c,
                                                     {{MPMoviePlayerPlaybackDidFinishReasonUserInfoKey, int(reason)}});
    });
}

}  // namespace kit::media
