/*
 * Feeds the current item's pictures to a renderer and reports playback to a delegate. Setting a
 * renderer creates a display link and puts a frame output on the item; the link then sleeps until
 * the output announces new media, which wakes it and draws at once. Replacing the item moves the
 * observers and the output to the new item and puts the link back to sleep. The callbacks hold the
 * player weakly, so none of them keeps it alive.
 */
#include "capture/kit/KtPlayer.h"

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"

using namespace kit;
using namespace kit::media;

std::shared_ptr<KtPlayer> KtPlayer::player() {
    auto p = std::make_shared<KtPlayer>();
    p->setUpPlayer();
    return p;
}

KtPlayer::~KtPlayer() {
    // The observer, the link and the output are registered with other objects, and the item may
    // outlive the player, so each is undone here.
    if (timeObserver_) removeTimeObserver(timeObserver_);
    if (displayLink_) displayLink_->stop();
    if (videoOutput_ && currentItem()) currentItem()->removeOutput(videoOutput_);
}

void KtPlayer::setItemByAsset(const AssetPtr& asset) {
    replaceCurrentItemWithPlayerItem(asset ? PlayerItem::playerItemWithAsset(asset) : nullptr);
}

// The base class switches first, so that itemChanged finds the new item in currentItem.
// suspendDisplay must come last, because attachOutput starts the link; it sends the link back to
// sleep until the new item announces its pictures.
void KtPlayer::replaceCurrentItemWithPlayerItem(PlayerItemPtr item) {
    Player::replaceCurrentItemWithPlayerItem(std::move(item));
    itemChanged();
    suspendDisplay();
}

void KtPlayer::itemChanged() {
    // The former item: no more observation, no output.
    statusToken_.reset();
    endToken_.reset();
    // currentItem is already the new item here, so the output has to be taken off the one
    // remembered in oldItem_.
    if (oldItem_ && videoOutput_) oldItem_->removeOutput(videoOutput_);
    videoOutput_.reset();
    oldItem_.reset();
    PlayerItemPtr item = currentItem();
    std::weak_ptr<KtPlayer> weak = std::static_pointer_cast<KtPlayer>(shared_from_this());
    if (item) {
        std::weak_ptr<PlayerItem> weakItem = item;
        statusToken_ = item->status.observe([weak](const PlayerItemStatus&) {
            dispatch::runOnMain(
                [weak] {
                    auto self = weak.lock();
                    if (!self) return;
                    if (auto d = self->delegate.lock()) d->playerItemReadyToPlay(*self, self->currentItem());
                },
                false);
        });
        endToken_ = NotificationCenter::defaultCenter().addObserverForName(
            AVPlayerItemDidPlayToEndTimeNotification, item, [weak, weakItem](const Notification&) {
                auto self = weak.lock();
                auto ended = weakItem.lock();
                // A notice from an item that has been replaced in the meantime is dropped.
                if (!self || !ended || ended != self->currentItem()) return;
                if (auto d = self->delegate.lock()) d->playerDidReachEndForItem(*self, ended);
            });
        oldItem_ = item;
        attachOutput();
    }
    if (auto d = delegate.lock()) d->playerDidChangeItem(*this, item);
}

void KtPlayer::attachOutput() {
    PlayerItemPtr item = currentItem();
    // Both itemChanged and setupDisplayLink call this, so item and renderer may come in either
    // order: the output is made once both an item and a link exist, and not a second time while
    // one is attached.
    if (!item || !displayLink_ || videoOutput_) return;
    videoOutput_ = FrameOutput::make();
    videoOutput_->delegate = std::static_pointer_cast<KtPlayer>(shared_from_this());
    videoOutput_->suppressesPlayerRendering = shouldSuppressPlayerRendering;
    item->addOutput(videoOutput_);
    linkPaused_ = false;
    displayLink_->start();
    rendererTransform_ = AffineTransform::identity();
    if (renderer_ && renderer_->takesPreferredCIImageTransform()) {
        auto tracks = item->asset()->tracksWithMediaType(MediaType::Video);
        if (!tracks.empty()) {
            AffineTransform t = tracks.front().preferredTransform;
            // A quarter turn one way is shown turned a half turn more.
            if (t.b == 1 && t.c == -1) t = t.concat(AffineTransform::rotation(M_PI));
            rendererTransform_ = t;
        }
    }
    // The transform belongs to this item, so the renderer must be given it again with the next
    // picture.
    rendererWasSetup_ = false;
}

void KtPlayer::detachOutput() {
    if (videoOutput_ && currentItem()) currentItem()->removeOutput(videoOutput_);
    videoOutput_.reset();
}

void KtPlayer::setupDisplayLink() {
    // A further renderer reuses the running link; only the flag below is cleared, so that the new
    // one gets its setup as well.
    if (!displayLink_) {
        std::weak_ptr<KtPlayer> weakSelf = std::static_pointer_cast<KtPlayer>(shared_from_this());
        weakTarget_ = KtWeakSelectorTarget::initWithTarget(
            shared_from_this(), [](Object& target, const std::any& now) {
                // The cast matches the double the link's closure passes on; a std::any holding
                // another type would throw here.
                static_cast<KtPlayer&>(target).willRenderFrame(std::any_cast<double>(now));
            });
        auto handle = weakTarget_->handleSelector();
        displayLink_ = DisplayLink::make([handle](double now) { handle(now); });
        // The link must be stored before attachOutput, which does nothing without one. It also
        // starts the link, hence the suspension afterwards.
        attachOutput();
        suspendDisplay();
    }
    rendererWasSetup_ = false;
}

void KtPlayer::teardownDisplayLink() {
    if (displayLink_) displayLink_->stop();
    displayLink_.reset();
    weakTarget_.reset();
    detachOutput();
}

void KtPlayer::suspendDisplay() {
    if (!displayLink_) return;
    linkPaused_ = true;
    displayLink_->stop();
    if (videoOutput_) videoOutput_->requestNotificationOfMediaDataChangeWithAdvanceInterval(0.1);
}

void KtPlayer::outputMediaDataWillChange(FrameOutput&) {
    if (!displayLink_) return;
    linkPaused_ = false;
    displayLink_->start();
    // The picture announced goes to the renderer now, not a refresh later: a new item's
    // first picture is in the frame drawn with it.
    willRenderFrame(Clock::monotonic());
}

void KtPlayer::setCIImageRenderer(std::shared_ptr<CIImageRenderer> renderer) {
    renderer_ = std::move(renderer);
    if (renderer_)
        setupDisplayLink();
    else
        teardownDisplayLink();
}

void KtPlayer::willRenderFrame(double now) {
    if (!videoOutput_) return;
    // A picture drawn now is seen at the next refresh, so the item is asked for its time one frame
    // interval ahead.
    MediaTime itemTime = videoOutput_->itemTimeForHostTime(now + DisplayLink::kFrameInterval);
    if (!videoOutput_->hasNewPixelBufferForItemTime(itemTime)) return;
    if (!renderer_) return;
    // Setup waits for the first new picture and runs once for each attached output or newly set
    // renderer, since attachOutput and setupDisplayLink clear the flag.
    if (!rendererWasSetup_) {
        if (renderer_->takesPreferredCIImageTransform()) renderer_->setPreferredCIImageTransform(rendererTransform_);
        if (auto d = delegate.lock()) d->playerDidSetupRenderer(*this, *renderer_);
        rendererWasSetup_ = true;
    }
    MediaTime shown;
    PixelBufferPtr picture = videoOutput_->copyPixelBufferForItemTime(itemTime, &shown);
    if (!picture) return;
    // The time goes first, so that the renderer already has it when the picture arrives.
    renderer_->setCIImageTime(itemTime.seconds());
    renderer_->setCIImage(picture);
}

void KtPlayer::beginSendingPlayMessages() {
    if (timeObserver_) return;
    std::weak_ptr<KtPlayer> weak = std::static_pointer_cast<KtPlayer>(shared_from_this());
    timeObserver_ = addPeriodicTimeObserverForInterval(MediaTime::make(1, 24), [weak](const MediaTime& time) {
        auto self = weak.lock();
        if (!self) return;
        auto item = self->currentItem();
        double total = item ? item->duration().seconds() : NAN;
        // With an item of 4 s, a time of 9 s gives 2 loops. An unknown duration is NaN and, like
        // 0, gives 0 loops instead of a bad division.
        long loops = std::isfinite(total) && total > 0 ? long(std::floor(time.seconds() / total)) : 0;
        if (auto d = self->delegate.lock()) d->playerDidPlay(*self, time, loops);
    });
}

void KtPlayer::endSendingPlayMessages() {
    if (!timeObserver_) return;
    removeTimeObserver(timeObserver_);
    timeObserver_.reset();
}

// ---- the player view -------------------------------------------------------------------------------

std::shared_ptr<KtVideoPlayerView> KtVideoPlayerView::initWithPlayer(const KtPlayerPtr& player) {
    auto v = std::make_shared<KtVideoPlayerView>();
    v->initWithFrame({});
    v->setClipsToBounds(true);
    v->playerLayer_ = std::make_shared<PlayerView>();
    v->playerLayer_->initWithFrame({});
    v->playerLayer_->setVideoGravity(ContentMode::ScaleAspectFill);
    v->insertSubview(v->playerLayer_, 0);
    // setPlayer hands the player to playerLayer_, so the layer has to exist by now.
    v->setPlayer(player);
    return v;
}

void KtVideoPlayerView::setPlayer(const KtPlayerPtr& player) {
    if (player == player_) return;
    if (player_) player_->setCIImageRenderer(nullptr);
    if (player) player->setCIImageRenderer(nullptr);
    player_ = player;
    playerLayer_->setPlayer(player);
}

void KtVideoPlayerView::layoutSubviews() { playerLayer_->setFrame({{0, 0}, bounds().size}); }
