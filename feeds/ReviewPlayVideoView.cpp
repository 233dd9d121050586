#include "feeds/ReviewPlayVideoView.h"

#include <cmath>

#include "feeds/FeedSupport.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Nib.h"
#include "shell/base/Palette.h"

using namespace kit;
using namespace kit::media;

namespace {

constexpr double kReviewPlayBarHeight = 40;
constexpr unsigned kReviewPlayMargins = Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin |
                                        Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin;

// A transparent image of 1 by 1 point.
Image reviewPlayClearImage() {
    Bitmap bitmap;
    bitmap.width = bitmap.height = 2;
    bitmap.pixels.assign(4, 0);
    return Image::fromBitmap(std::move(bitmap), 2.0);
}

}  // namespace

// The poster filling the view, the centre button, the bottom bar (play/pause, the
// buffered bar under the slider) and the spinner.
static const bool reviewPlayVideoViewNib = Nib::registerNib("ReviewPlayVideoView", [](NibContext& nib) {
    const double w = 300, h = 400;
    auto root = View::create<ReviewPlayVideoView>({0, 0, w, h});
    root->setBackgroundColor(Color::black());
    auto poster = ImageView::make();
    poster->setFrame({0, 0, w, h});
    poster->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto center = Button::make();
    center->setImage(Image::named("video_play"));
    center->setFrame({(w - 60) / 2, (h - 60) / 2, 60, 60});
    center->setAutoresizingMask(kReviewPlayMargins);
    center->setUserInteractionEnabled(false);
    auto bar = View::create({0, h - kReviewPlayBarHeight, w, kReviewPlayBarHeight});
    bar->setBackgroundColor(Color::black().withAlpha(0.4));
    bar->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    auto play = Button::make();
    play->setImage(Image::named("video_play"));
    play->setFrame({4, 4, 32, 32});
    auto progress = ProgressView::make();
    progress->setFrame({44, 19, w - 56, 2});
    progress->setAutoresizingMask(Autoresizing::FlexibleWidth);
    progress->progressTintColor = Color::white().withAlpha(0.7);
    progress->trackTintColor = Color::white().withAlpha(0.2);
    auto slider = Slider::make({40, 5, w - 48, 30});
    slider->setAutoresizingMask(Autoresizing::FlexibleWidth);
    slider->minimumTrackTintColor = palette::accent;
    bar->addSubview(play);
    bar->addSubview(progress);
    bar->addSubview(slider);
    auto spinner = ActivityIndicatorView::make(ActivityIndicatorStyle::WhiteLarge);
    spinner->setCenter({w / 2, h / 2});
    spinner->setAutoresizingMask(kReviewPlayMargins);
    root->addSubview(poster);
    root->addSubview(center);
    root->addSubview(bar);
    root->addSubview(spinner);
    nib.connect(root, "videoIv", poster);
    nib.connect(root, "playInCenterBt", center);
    nib.connect(root, "bottomBgView", bar);
    nib.connect(root, "playBt", play);
    nib.connect(root, "progressView", progress);
    nib.connect(root, "horSlider", slider);
    nib.connect(root, "loadingView", spinner);
    std::weak_ptr<ReviewPlayVideoView> weak = root;
    play->addAction(
        [weak](Control& c) {
            if (auto v = weak.lock()) v->clickPageOperateBt(dynamic_cast<Button*>(&c));
        },
        ControlEvent::TouchUpInside);
    slider->addAction(
        [weak](Control& c) {
            if (auto v = weak.lock()) v->changeProgressValue(dynamic_cast<Slider*>(&c));
        },
        ControlEvent::ValueChanged);
    slider->addAction(
        [weak](Control& c) {
            if (auto v = weak.lock()) v->videoSlierChangeValueEnd(dynamic_cast<Slider*>(&c));
        },
        ControlEvent::TouchUpInside | ControlEvent::TouchUpOutside);
    return std::vector<ObjectPtr>{root};
});

std::shared_ptr<ReviewPlayVideoView> ReviewPlayVideoView::loadFromXib() {
    return Nib::loadFirst<ReviewPlayVideoView>("ReviewPlayVideoView");
}

ReviewPlayVideoView::~ReviewPlayVideoView() {
    NotificationCenter::defaultCenter().removeObserver(static_cast<const Object*>(this));
    if (player) player->stop();
    for (auto* timer : {&checkLoadStatusTimer, &currentPlayableTimer})
        if (*timer) (*timer)->invalidate();
}

bool ReviewPlayVideoView::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "horSlider", horSlider) || bindOutlet(name, object, "videoIv", videoIv) ||
           bindOutlet(name, object, "playBt", playBt) || bindOutlet(name, object, "playInCenterBt", playInCenterBt) ||
           bindOutlet(name, object, "bottomBgView", bottomBgView) ||
           bindOutlet(name, object, "progressView", progressView) ||
           bindOutlet(name, object, "loadingView", loadingView) || View::setOutlet(name, object);
}

void ReviewPlayVideoView::awakeFromNib() {
    View::awakeFromNib();
    if (loadingView) loadingView->setHidesWhenStopped(true);
    isShowPlayControlBtn = true;

    player = MoviePlayerController::make();
    player->controlStyle = MPMovieControlStyleNone;
    player->movieSourceType = MPMovieSourceTypeStreaming;
    player->shouldAutoplay = false;
    player->repeatMode = MPMovieRepeatModeNone;
    player->backgroundView()->setBackgroundColor(Color::white());
    auto movieView = player->view();
    movieView->setFrame(bounds());
    movieView->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    insertSubview(movieView, 0);
    observePlayer();

    if (videoIv) {
        videoIv->setContentMode(ContentMode::ScaleAspectFill);
        videoIv->setClipsToBounds(true);
    }
    if (horSlider) {
        horSlider->setThumbImage(Image::named("video_slide"), ControlState::Normal);
        horSlider->setThumbImage(Image::named("video_slide"), ControlState::Highlighted);
        horSlider->setMaximumTrackImage(reviewPlayClearImage(), ControlState::Normal);
    }
    layer().borderColor = Color::white();
    layer().borderWidth = 1;
    layer().cornerRadius = 8;
    setClipsToBounds(true);
}

void ReviewPlayVideoView::observePlayer() {
    if (!player) return;
    std::weak_ptr<ReviewPlayVideoView> weak = std::static_pointer_cast<ReviewPlayVideoView>(shared_from_this());
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, MPMoviePlayerPlaybackStateDidChangeNotification, player, [weak](const Notification&) {
        if (auto me = weak.lock()) me->moviePlaybackStateDidChange();
    });
    center.addObserver(this, MPMoviePlayerLoadStateDidChangeNotification, player, [weak](const Notification&) {
        if (auto me = weak.lock()) me->movieLoadStateDidChange();
    });
    center.addObserver(this, MPMoviePlayerPlaybackDidFinishNotification, player, [weak](const Notification& n) {
        auto me = weak.lock();
        if (!me) return;
        const auto& info = n.userInfo();
        int reason = MPMovieFinishReasonPlaybackEnded;
        if (info.is_object() && info.contains(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey) &&
            info[MPMoviePlayerPlaybackDidFinishReasonUserInfoKey].is_number_integer())
            reason = info[MPMoviePlayerPlaybackDidFinishReasonUserInfoKey].get<int>();
        me->moviePlayBackDidFinish(reason);
    });
}

void ReviewPlayVideoView::stopObserving() {
    NotificationCenter::defaultCenter().removeObserver(static_cast<const Object*>(this));
}

void ReviewPlayVideoView::showPlayImage(const char* name) {
    if (!playBt) return;
    playBt->setImage(Image::named(name), ControlState::Normal);
    playBt->setImage(Image::named(name), ControlState::Highlighted);
}

void ReviewPlayVideoView::setVideoURL(const std::string& text) {
    stopVideo();
    stopObserving();
    resetControlsState();
    observePlayer();
    if (player) {
        player->setContentURL(shell_text::webAddress(text));
        player->shouldAutoplay = false;
    }
}

void ReviewPlayVideoView::setVideoImageUrl(const std::string& text) {
    if (videoIv) setImageWithURL(videoIv, shell_text::trimmed(text), Image::named("default_reviewvideo"));
}

void ReviewPlayVideoView::startPlay() {
    startPlayVideo();
    if (bottomBgView) bottomBgView->setHidden(false);
    scheduleControlsFade();
}

void ReviewPlayVideoView::scheduleControlsFade() {
    const int generation = ++fadeGeneration_;
    std::weak_ptr<ReviewPlayVideoView> weak = std::static_pointer_cast<ReviewPlayVideoView>(shared_from_this());
    dispatch::main().after(kControlsFadeDelay, [weak, generation] {
        auto me = weak.lock();
        if (me && me->fadeGeneration_ == generation) me->hideContrlView();
    });
}

void ReviewPlayVideoView::stopVideo() {
    if (player) player->stop();
    showPlayImage("video_play");
}

void ReviewPlayVideoView::pauseVideo() {
    pauseAsked = true;  // before the pause's notice: it is not a stall to resume from
    if (player) {
        player->pause();
        player->shouldAutoplay = false;
    }
    // A start still waiting for the buffer is called off too.
    if (checkLoadStatusTimer) checkLoadStatusTimer->invalidate();
    hideLoadingView();
    showPlayImage("video_play");
}

bool ReviewPlayVideoView::isStarting() const { return checkLoadStatusTimer && checkLoadStatusTimer->isValid(); }

bool ReviewPlayVideoView::isPlaying() const {
    return player && player->playbackState() == MPMoviePlaybackStatePlaying;
}

void ReviewPlayVideoView::destroy() {
    stopObserving();
    stopVideo();
    player.reset();
    for (auto* timer : {&checkLoadStatusTimer, &currentPlayableTimer}) {
        if (*timer && (*timer)->isValid()) (*timer)->invalidate();
    }
}

void ReviewPlayVideoView::startPlayVideo() {
    if (!player || isPlaying() || player->contentURL().empty()) return;
    for (auto* timer : {&checkLoadStatusTimer, &currentPlayableTimer}) {
        if (*timer) (*timer)->invalidate();
        timer->reset();
    }
    pauseAsked = false;
    showPlayImage("video_pause");
    scheduleControlsFade();
    showLoadingView();
    player->prepareToPlay();
    std::weak_ptr<ReviewPlayVideoView> weak = std::static_pointer_cast<ReviewPlayVideoView>(shared_from_this());
    currentPlayableTimer = Timer::scheduled(kProgressInterval, true, [weak](Timer&) {
        if (auto me = weak.lock()) me->currentPlayableTime();
    });
    checkLoadStatusTimer = Timer::scheduled(kBufferCheckInterval, true, [weak](Timer&) {
        if (auto me = weak.lock()) me->playWhenBuffer();
    });
    if (auto d = delegate.lock()) d->videoStartPlay(tag);
    hideControl();
}

void ReviewPlayVideoView::currentPlayableTime() {
    if (!player) return;
    const double now = player->currentPlaybackTime();
    const double duration = player->duration();
    if (progressView) {
        double share = duration > 0 && std::isfinite(duration) ? player->playableDuration() / duration : 0;
        progressView->setProgress(std::isfinite(share) ? share : 0);
    }
    if (!std::isnan(now) && horSlider) horSlider->setValue(now, true);
}

bool ReviewPlayVideoView::buffered() const {
    if (!player) return false;
    const double duration = player->duration();
    const double now = player->currentPlaybackTime();
    if (!(duration > 0) || !std::isfinite(duration)) return false;
    const double ahead = player->playableDuration() - (std::isnan(now) ? 0 : now);
    return ahead / duration > kBufferedShare;
}

void ReviewPlayVideoView::playWhenBuffer() {
    if (!player) return;
    if (buffered()) {
        if (checkLoadStatusTimer) checkLoadStatusTimer->invalidate();
        player->play();
        if (horSlider) horSlider->setMaximumValue(player->duration());
    } else {
        player->pause();
    }
}

void ReviewPlayVideoView::hideControl() {
    isShowPlayControlBtn = false;
    std::weak_ptr<View> center = playInCenterBt;
    ViewAnimation::animate(0.25, [center] {
        if (auto c = center.lock()) c->setAlpha(0);
    });
}

void ReviewPlayVideoView::hideContrlView() {
    std::weak_ptr<View> bar = bottomBgView;
    ViewAnimation::animate(0.25, [bar] {
        if (auto b = bar.lock()) b->setHidden(true);
    });
}

void ReviewPlayVideoView::showControl() {
    isShowPlayControlBtn = true;
    const bool playing = isPlaying();
    std::weak_ptr<View> center = playInCenterBt;
    std::weak_ptr<View> bar = bottomBgView;
    ViewAnimation::animate(0.5, [center, bar, playing] {
        if (auto c = center.lock(); c && !playing) c->setAlpha(1);
        if (auto b = bar.lock()) b->setHidden(false);
    });
}

void ReviewPlayVideoView::showLoadingView() {
    if (loadingView && !isShowPlayControlBtn) loadingView->startAnimating();
}

void ReviewPlayVideoView::hideLoadingView() {
    if (loadingView) loadingView->stopAnimating();
}

void ReviewPlayVideoView::resetControlsState() {
    if (videoIv) videoIv->setHidden(false);
    if (loadingView) {
        loadingView->stopAnimating();
        loadingView->setHidden(true);
    }
    if (playInCenterBt) playInCenterBt->setAlpha(1);
    if (bottomBgView) bottomBgView->setHidden(true);
    isShowPlayControlBtn = true;
    if (horSlider) horSlider->setValue(0);
    if (progressView) progressView->setProgress(0);
}

void ReviewPlayVideoView::clickPageOperateBt(Button*) {
    // The button shows pause from the tap on play on, while the clip still loads too.
    if (isPlaying() || isStarting()) {
        pauseVideo();
        return;
    }
    startPlayVideo();
    if (bottomBgView) bottomBgView->setHidden(false);
    scheduleControlsFade();
}

void ReviewPlayVideoView::changeProgressValue(Slider* slider) {
    if (!slider || !player || slider->value() != 0) return;
    player->setCurrentPlaybackTime(0);
    slider->setValue(0);
}

void ReviewPlayVideoView::videoSlierChangeValueEnd(Slider* slider) {
    if (slider && player) player->setCurrentPlaybackTime(slider->value());
}

void ReviewPlayVideoView::touchesEnded(const Touches& touches, const Event& event) {
    View::touchesEnded(touches, event);
    if (isShowPlayControlBtn) {
        hideControl();
        hideContrlView();
    } else {
        showControl();
    }
}

void ReviewPlayVideoView::moviePlaybackStateDidChange() {
    if (!player) return;
    const unsigned load = player->loadState();
    const unsigned ready = MPMovieLoadStatePlayable | MPMovieLoadStatePlaythroughOK;
    switch (player->playbackState()) {
        case MPMoviePlaybackStatePaused:
            if (load == ready) {
                showControl();
            } else if (!pauseAsked) {
                // Paused while it loads (waiting for the buffer, a stall): it goes on once
                // loaded.
                showLoadingView();
                player->shouldAutoplay = true;
            }
            break;
        case MPMoviePlaybackStatePlaying:
            if (load == ready) {
                if (videoIv) videoIv->setHidden(true);
                hideLoadingView();
            } else {
                showLoadingView();
            }
            hideControl();
            break;
        case MPMoviePlaybackStateStopped:
            stopVideo();
            resetControlsState();
            break;
        default:
            break;
    }
}

void ReviewPlayVideoView::movieLoadStateDidChange() {
    if (!player) return;
    const unsigned load = player->loadState();
    // A stopped player keeps its poster: after the end the rewound clip's buffer refills in
    // the decoder's own time, and its notices come after the poster came back.
    const bool stopped = player->playbackState() == MPMoviePlaybackStateStopped;
    if (load == MPMovieLoadStatePlaythroughOK || load == (MPMovieLoadStatePlayable | MPMovieLoadStatePlaythroughOK)) {
        if (videoIv && !stopped) videoIv->setHidden(true);
        hideLoadingView();
    } else if (load == MPMovieLoadStateStalled) {
        if (videoIv) videoIv->setHidden(false);
        showLoadingView();
    }
}

void ReviewPlayVideoView::moviePlayBackDidFinish(int reason) {
    // Ended or stopped: the buffer check no longer starts the clip again.
    for (auto* timer : {&checkLoadStatusTimer, &currentPlayableTimer}) {
        if (*timer && (*timer)->isValid()) (*timer)->invalidate();
    }
    showControl();
    if (videoIv) videoIv->setHidden(false);
    if (horSlider) horSlider->setValue(0);
    if (progressView) progressView->setProgress(0);
    if (reason == MPMovieFinishReasonPlaybackEnded) {
        stopVideo();
        if (player) player->shouldAutoplay = false;
    }
}
