/*
 * Plays the page's clip and answers the player's controls. setVideoInfoWithUrl makes a new item
 * and player for an address and subscribes to the item's state; those callbacks drive the spinner,
 * the buffer bar and the first automatic start. Starting and stopping go through videoPlayView,
 * while play and pause here act on the player itself. The flags isFirst, isSlide and
 * shouldResumePlaying carry decisions between callbacks: whether to start by itself, whether a
 * drag is under way, and whether to resume after an interruption.
 */
#include "feeds/VideoDetailViewController.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/user/QvCurrentUserInfo.h"
#include "feeds/FeedSupport.h"
#include "feeds/VideoDetailParts.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/media/audio/AudioRoute.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"

using namespace kit;
using nlohmann::json;
using namespace video_detail;

// ---- playback ------------------------------------------------------------------------------

void VideoDetailViewController::setVideoInfoWithUrl(const std::string& address) {
    // The time observer belongs to the player that made it, so it is removed before that player is
    // replaced. The reset matters too: monitoringPlayback returns early while an observer is set
    // and would leave the new player without one.
    if (player && playbackTimeObserver) player->removeTimeObserver(playbackTimeObserver);
    playbackTimeObserver.reset();
    // Drops the previous item's subscriptions before the new item's are collected in the same
    // list.
    observations_.clear();
    playerItem = media::PlayerItem::playerItemWithURL(address);
    // The page owns the item and the item holds these callbacks, so they keep the page weakly to
    // avoid a cycle.
    std::weak_ptr<VideoDetailViewController> weak = me();
    observations_.push_back(playerItem->status.observe([weak](const media::PlayerItemStatus& status) {
        auto p = weak.lock();
        if (!p) return;
        if (status == media::PlayerItemStatus::ReadyToPlay) {
            if (p->videoPlayView) {
                p->videoPlayView->customVideoSlider(p->playerItem->duration());
                p->monitoringPlayback();
                p->videoPlayView->hiddenLoading();
                p->videoPlayView->isReadyPlay = true;
            }
            // The automatic start is spent the first time the clip is ready, even if the page is
            // covered then; in that case viewWillAppear starts the clip when the page comes back.
            if (p->isFirst) {
                p->isFirst = false;
                if (p->isCurrentViewShow && p->videoPlayView) p->videoPlayView->playVideo();
            }
        } else if (status == media::PlayerItemStatus::Failed) {
            // The clip cannot play (refused, damaged, not a video, cut short while playing):
            // the spinner stops, the play button shows it stands still, and the rest of the
            // page stays usable.
            if (p->videoPlayView) {
                p->videoPlayView->hiddenLoading();
                p->videoPlayView->pauseVideo();
                p->videoPlayView->isReadyPlay = false;
            }
            feeds::toast(p->toastView(), std::string("视频无法播放,请重试"));
        }
    }));
    observations_.push_back(playerItem->loadedTimeRanges.observe([weak](const std::vector<media::TimeRange>&) {
        auto p = weak.lock();
        if (!p || !p->videoPlayView || !p->videoPlayView->progressView) return;
        const double duration = p->playerItem->duration().seconds();
        // The length can be unknown (not finite) or zero before the item is read, and a ratio made
        // from it would mean nothing.
        if (!std::isfinite(duration) || duration <= 0) return;
        p->videoPlayView->progressView->setProgress(
            video_detail::bufferProgress(p->videoPlayView->availableDuration(), duration), true);
    }));
    // A stall (the clip's bytes or pictures come slower than it plays) shows the spinner
    // while the player waits for them by itself, and it plays on once they are there: the
    // stall is not a pause of the user's, which would leave the clip standing under the
    // spinner once loaded. Only a stall once the clip has played: a new item (and one
    // rewound to its start) is empty until its first seconds are read.
    observations_.push_back(playerItem->playbackBufferEmpty.observe([weak](const bool& empty) {
        auto p = weak.lock();
        if (!p || !p->videoPlayView || !empty || !p->hasPlayedPastStart()) return;
        p->videoPlayView->showLoading();
    }));
    observations_.push_back(playerItem->playbackLikelyToKeepUp.observe([weak](const bool& likely) {
        auto p = weak.lock();
        if (!p || !p->videoPlayView) return;
        if (!likely) {
            if (p->hasPlayedPastStart()) p->videoPlayView->showLoading();
        } else if (p->videoPlayView->isReadyPlay) {
            p->videoPlayView->hiddenLoading();  // played on, or paused by the user meanwhile
        }
    }));
    observations_.push_back(NotificationCenter::defaultCenter().addObserverForName(
        AVPlayerItemDidPlayToEndTimeNotification, playerItem, [weak](const Notification&) {
            if (auto p = weak.lock()) p->moviePlayDidEnd();
        }));
    // Made after the subscriptions, so they are in place before a player begins to load the item.
    player = media::Player::playerWithPlayerItem(playerItem);
    if (videoPlayView) videoPlayView->setPlayer(player);
    // Play tapped before the details came (no player then): it plays once ready.
    if (videoPlayView && videoPlayView->isPlayed) player->play();
}

// True once the clip is ready and its position is beyond zero. Rewinding in moviePlayDidEnd makes
// it false again, which keeps the spinner away from a clip standing at its start.
bool VideoDetailViewController::hasPlayedPastStart() const {
    return videoPlayView && videoPlayView->isReadyPlay && player && player->currentTime().seconds() > 0;
}

void VideoDetailViewController::monitoringPlayback() {
    // Keeps it to one observer per player, however often the item reports that it is ready.
    if (!player || playbackTimeObserver) return;
    std::weak_ptr<VideoDetailViewController> weak = me();
    // One unit at a timescale of one is a second, so the slider moves about once a second.
    playbackTimeObserver = player->addPeriodicTimeObserverForInterval(
        media::MediaTime::make(1, 1), [weak](const media::MediaTime&) {
            auto p = weak.lock();
            // While the user drags the slider, updates from playback would pull it away from the
            // finger.
            if (!p || p->isSlide || !p->playerItem || !p->videoPlayView) return;
            const media::MediaTime now = p->playerItem->currentTime();
            // Whole seconds by integer division: value 1500 at timescale 600 gives 2. A timescale
            // of zero, as in a time not yet known, gives 0 instead of a division by zero.
            const int64_t seconds = now.timescale > 0 ? now.value / now.timescale : 0;
            p->videoPlayView->updateVideoSlider(double(seconds));
        });
}

void VideoDetailViewController::moviePlayDidEnd() {
    if (!player) return;
    std::weak_ptr<VideoDetailViewController> weak = me();
    // The slider and the button change after the seek has ended, so the view shows the start when
    // the player is really there.
    player->seekToTime(media::MediaTime::zero(), [weak](bool) {
        auto p = weak.lock();
        if (!p || !p->videoPlayView) return;
        p->videoPlayView->updateVideoSlider(0);
        p->videoPlayView->pauseVideo();
    });
}

void VideoDetailViewController::play() {
    if (videoPlayView) videoPlayView->hiddenLoading();
    if (player) player->play();
    // Counted on every call, so resuming after a pause counts as well.
    videoDetailCount("quvela_play_count", "视频播放次数");
}

void VideoDetailViewController::pause() {
    if (player) player->pause();
    // Paused on screen before the clip was ready: it does not start by itself once ready.
    if (isCurrentViewShow && !(videoPlayView && videoPlayView->isReadyPlay)) isFirst = false;
}

void VideoDetailViewController::changeSlideStatus(bool sliding) { isSlide = sliding; }

void VideoDetailViewController::swipeToTop() {
    // With no comments the row below would be -1.
    if (commentsArray.empty() || !videoTableView) return;
    videoTableView->scrollToRow({0, int(commentsArray.size()) - 1}, TableViewScrollPosition::Bottom, true);
}

void VideoDetailViewController::applicationWillResignActive() {
    if (videoPlayView && videoPlayView->isPlayed) {
        // Only a clip that was playing is marked, so one the user had paused stays paused.
        // Resigning comes before entering the background, which clears the mark: a short
        // interruption resumes by itself, a real trip to the background does not.
        shouldResumePlaying = true;
        videoPlayView->pauseVideo();
    }
}

void VideoDetailViewController::applicationDidEnterBackground() { shouldResumePlaying = false; }

void VideoDetailViewController::applicationDidBecomeActive() {
    if (!shouldResumePlaying) return;
    // Cleared before playing, so one interruption leads to one resume.
    shouldResumePlaying = false;
    if (videoPlayView) videoPlayView->playVideo();
}

void VideoDetailViewController::audioSessionRouteChange() {
    const auto route = media::AudioRoute::shared().currentRoute();
    // Looks at the route now in use, not at why it changed: pulling out the headphones pauses a
    // playing clip.
    if (route.firstPortType() != media::AVAudioSessionPortHeadphones && videoPlayView && videoPlayView->isPlayed)
        videoPlayView->pauseVideo();
}

// Numbers without a case do nothing. Number 4 also comes from the gift button in the bar, through
// actionNamed.
void VideoDetailViewController::clickOperateBt(int32_t index) {
    switch (index) {
    case 1:
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
        break;
    case 2:
        if (isMyVideo()) {
            popOperateActionSheet();
        } else {
            // Names what is being reported, and is set before the sheet opens.
            report = "video";
            reportToServerActionSheet();
        }
        break;
    case 4:
        if (!QvCurrentUserInfo::sharedInstance().isLogined()) {
            toLogin();
        } else {
            showGiftView();
        }
        break;
    default:
        break;
    }
}

void VideoDetailViewController::clickPageBt(Button* sender) {
    // actionNamed passes null when the sender is not a button.
    if (!sender) return;
    if (sender->tag() == kShareTag) {
        // The share sheet is made on first use and kept for later taps.
        if (!shareVc) {
            shareVc = std::make_shared<ShareViewController>();
            shareVc->initWithNibName("ShareViewController");
            shareVc->setDelegate(std::static_pointer_cast<ShareViewControllerDelegate>(me()));
            shareVc->view()->setBackgroundColor(Color::clear());
        }
        presentPopupViewController(shareVc, PopupAnimation::SlideFromBottom);
        videoDetailCount("quvela_video_share_count", "播放页分享按钮点击次数");
    } else if (sender->tag() == kSendTag) {
        sendCommentWithContent(contentTf ? contentTf->text() : "");
    }
}
