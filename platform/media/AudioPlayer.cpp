/*
 * Plays one local sound file by driving a Player that exists only between prepareToPlay() and
 * stop(). While it exists, it holds the playback position; otherwise position_ does, and the next
 * prepareToPlay() seeks there. The volume is kept here too, so it outlives each Player. The item's
 * end notification leads to onEnd(), which either starts another loop or tells the delegate.
 */
#include "platform/media/AudioPlayer.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/media/MediaAccess.h"

namespace kit::media {

std::shared_ptr<AudioPlayer> AudioPlayer::initWithContentsOfURL(const std::string& address, MediaError* error) {
    MediaError local;
    // Stands in when the caller passes no error, so the failure branches can write to err without
    // a check.
    MediaError& err = error ? *error : local;
    auto resolved = MediaAccess::resolve(address, &err);
    if (!resolved) return nullptr;
    if (resolved->kind != MediaAccess::Kind::File) {
        err = MediaError::make(MediaErrorNotAllowed, "a sound player plays local files only: " + address);
        return nullptr;
    }
    auto asset = Asset::assetWithURL(address);
    if (asset->load() != Asset::Status::Loaded) {
        err = asset->error();
        return nullptr;
    }
    if (asset->tracksWithMediaType(MediaType::Audio).empty()) {
        err = MediaError::make(MediaErrorNoSuchTrack, "the file holds no sound: " + address);
        return nullptr;
    }
    auto p = std::make_shared<AudioPlayer>();
    p->url_ = address;
    p->asset_ = asset;
    return p;
}

AudioPlayer::~AudioPlayer() {
    endToken_.reset();
    if (player_) player_->replaceCurrentItemWithPlayerItem(nullptr);
}

bool AudioPlayer::prepareToPlay() {
    if (player_) return true;
    player_ = Player::playerWithPlayerItem(PlayerItem::playerItemWithAsset(asset_));
    player_->setVolume(volume_);
    if (position_ > 0) player_->seekToTime(MediaTime::withSeconds(position_, 44100));
    // Captured weakly so that the observer does not keep this object alive; shared_from_this()
    // needs the object to be owned by a shared_ptr.
    std::weak_ptr<AudioPlayer> weak = std::static_pointer_cast<AudioPlayer>(shared_from_this());
    endToken_ = NotificationCenter::defaultCenter().addObserverForName(
        AVPlayerItemDidPlayToEndTimeNotification, player_->currentItem(), [weak](const Notification&) {
            if (auto p = weak.lock()) p->onEnd();
        });
    return true;
}

bool AudioPlayer::play() {
    if (!prepareToPlay()) return false;
    // Only a start from the non-playing state reloads the count; play() during playback leaves the
    // remaining loops alone.
    if (!playing_) loopsLeft_ = numberOfLoops;
    playing_ = true;
    player_->play();
    return true;
}

void AudioPlayer::pause() {
    playing_ = false;
    if (player_) player_->pause();
}

void AudioPlayer::stop() {
    // Must be read before player_ is reset, because currentTime() falls back to the old position_
    // without a player.
    position_ = currentTime();
    playing_ = false;
    endToken_.reset();
    if (player_) player_->replaceCurrentItemWithPlayerItem(nullptr);
    player_.reset();
}

double AudioPlayer::currentTime() const { return player_ ? player_->currentTime().seconds() : position_; }

void AudioPlayer::setCurrentTime(double seconds) {
    seconds = std::max(0.0, seconds);
    if (player_)
        player_->seekToTime(MediaTime::withSeconds(seconds, 44100));
    else
        position_ = seconds;
}

double AudioPlayer::duration() const {
    MediaTime d = asset_->duration();
    return d.isNumeric() ? d.seconds() : 0;
}

void AudioPlayer::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (player_) player_->setVolume(volume_);
}

void AudioPlayer::onEnd() {
    player_->seekToTime(MediaTime::zero());
    if (playing_ && loopsLeft_ != 0) {
        // With numberOfLoops 2 the count goes 2, 1, 0, giving three plays in all; a negative count
        // is never lowered, so it repeats for ever.
        if (loopsLeft_ > 0) --loopsLeft_;
        player_->play();
        return;
    }
    // Cleared before the delegate is called, so a play() from the callback reloads the loops.
    playing_ = false;
    auto self = std::static_pointer_cast<AudioPlayer>(shared_from_this());
    if (auto d = delegate.lock()) d->audioPlayerDidFinishPlaying(*self, true);
}

}  // namespace kit::media
