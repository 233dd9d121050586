/*
 * Builds the video page's view in code, binds the built parts to members by name and runs the
 * playback controls on them. Registering the nib gives loadFromXib its builder; the builder
 * connects the parts through setOutlet, and awakeFromNib then sets the paused state. A tap on the
 * play button goes by its tag to playVideo or pauseVideo, which swap picture and tag and tell the
 * delegate. Starting and stopping are left to that delegate; the player is asked directly only for
 * seeks and its loaded range. Outlets may be null, so the methods check them before use.
 */
#include "feeds/VideoPlayView.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/foundation/IcuLibrary.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/Palette.h"

using namespace kit;
using kit::media::MediaTime;

std::shared_ptr<VideoPlayView> VideoPlayView::loadFromXib() { return kit::loadFromXib<VideoPlayView>("VideoPlayView"); }

// The chain stops at the first name that matches, and names it does not know go on to View. The
// strings must equal those the nib builder at the end passes to connect. The delegate is not an
// outlet: the owner sets it.
bool VideoPlayView::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "horSlider", horSlider) || bindOutlet(name, o, "headView", headView) ||
           bindOutlet(name, o, "bottomView", bottomView) || bindOutlet(name, o, "bactBt", bactBt) ||
           bindOutlet(name, o, "moreBt", moreBt) || bindOutlet(name, o, "playBt", playBt) ||
           bindOutlet(name, o, "loadingView", loadingView) || bindOutlet(name, o, "locationIcon", locationIcon) ||
           bindOutlet(name, o, "locationUl", locationUl) || bindOutlet(name, o, "giftCount", giftCount) ||
           bindOutlet(name, o, "giftBt", giftBt) || bindOutlet(name, o, "shareTimeCountUl", shareTimeCountUl) ||
           bindOutlet(name, o, "playTimeCountUl", playTimeCountUl) ||
           bindOutlet(name, o, "progressView", progressView) || bindOutlet(name, o, "slideView", slideView) ||
           bindOutlet(name, o, "playerView", playerView) || bindOutlet(name, o, "playCountIcon", playCountIcon) ||
           bindOutlet(name, o, "shareCountIcon", shareCountIcon) || View::setOutlet(name, o);
}

media::PlayerPtr VideoPlayView::player() const { return playerView ? playerView->player() : nullptr; }

// The player is kept by playerView alone, so a player set before that outlet is bound is dropped.
void VideoPlayView::setPlayer(const media::PlayerPtr& p) {
    if (playerView) playerView->setPlayer(p);
}

void VideoPlayView::awakeFromNib() {
    View::awakeFromNib();
    // Both flags start false to agree with the nib, where the play button carries kPlayTag and the
    // play picture.
    isPlayed = false;
    isReadyPlay = false;
    if (loadingView) loadingView->setHidesWhenStopped(true);
    if (auto slider = horSlider.lock()) {
        slider->setThumbImage(Image::named("video_slide"), ControlState::Normal);
        slider->setThumbImage(Image::named("video_slide"), ControlState::Highlighted);
        // Only the played part of the track is drawn: the buffer bar shows through on the right.
        slider->setMaximumTrackImage(Image::solid(Color::clear(), {1, 1}, Screen::scale()), ControlState::Normal);
    }
    // The handler holds the view weakly: the view keeps the recognizer, so a strong pointer here
    // would close a cycle and neither would be freed.
    std::weak_ptr<VideoPlayView> weak = self<VideoPlayView>();
    auto swipe = SwipeGestureRecognizer::make(
        [weak](GestureRecognizer& g) {
            if (auto me = weak.lock()) me->swipeToTop(g);
        },
        SwipeDirection::Up);
    addGestureRecognizer(swipe);
}

void VideoPlayView::playVideo() {
    // The guard makes repeated calls harmless to the delegate: the seek callbacks below call
    // playVideo without asking whether the video already plays.
    if (isPlayed) return;
    if (playBt) {
        // The tag names what the next tap does, not the present state, so it must change together
        // with the picture and isPlayed.
        playBt->setTag(kPauseTag);
        playBt->setImage(Image::named("video_pause"), ControlState::Normal);
        playBt->setImage(Image::named("video_pause"), ControlState::Highlighted);
    }
    // The flag changes after the delegate returns, so code running inside play() still reads
    // isPlayed as false. pauseVideo keeps the same order.
    if (auto d = delegate.lock()) d->play();
    isPlayed = true;
}

void VideoPlayView::pauseVideo() {
    if (!isPlayed) return;
    if (playBt) {
        playBt->setTag(kPlayTag);
        playBt->setImage(Image::named("video_play"), ControlState::Normal);
        playBt->setImage(Image::named("video_play"), ControlState::Highlighted);
    }
    if (auto d = delegate.lock()) d->pause();
    isPlayed = false;
}

// Only the bottom bar is affected; the top bar stays as it is.
void VideoPlayView::showControlWithState(bool show) {
    if (!bottomView) return;
    if (!show) {
        bottomView->setHidden(true);
    } else if (isReadyPlay) {
        bottomView->setHidden(false);
    }
}

void VideoPlayView::showLoading() {
    // A spinner that already turns is left alone, so this may be called again for each stall.
    if (!loadingView || loadingView->isAnimating()) return;
    loadingView->setHidden(false);
    loadingView->startAnimating();
}

void VideoPlayView::hiddenLoading() {
    // Stopping also hides the spinner, because awakeFromNib set hidesWhenStopped.
    if (loadingView && loadingView->isAnimating()) loadingView->stopAnimating();
}

void VideoPlayView::customVideoSlider(const MediaTime& duration) {
    auto slider = horSlider.lock();
    if (!slider) return;
    double seconds = duration.seconds();
    // A duration that is NaN or infinite in seconds leaves the slider's former maximum in place.
    if (std::isfinite(seconds)) slider->setMaximumValue(seconds);
}

void VideoPlayView::updateVideoSlider(double seconds) {
    if (auto slider = horSlider.lock()) slider->setValue(seconds, true);
}

// The result is a position on the item's timeline, not an amount of buffer ahead: a first range
// starting at 10 s and lasting 5 s gives 15.
double VideoPlayView::availableDuration() const {
    auto p = player();
    auto item = p ? p->currentItem() : nullptr;
    if (!item) return 0;
    std::vector<media::TimeRange> ranges = item->loadedTimeRanges.get();
    if (ranges.empty()) return 0;
    float start = float(ranges.front().start.seconds());
    float duration = float(ranges.front().duration.seconds());
    return double(start + duration);
}

// One handler serves the four buttons, told apart by tag. The play button alternates between two
// tags, so successive taps reach playVideo and pauseVideo in turn; those two change the button
// even without a delegate, while the other taps then do nothing.
void VideoPlayView::clickPageOperateBt(Button* sender) {
    if (!sender) return;
    auto d = delegate.lock();
    switch (sender->tag()) {
    case kBackTag:
        if (d) d->clickOperateBt(1);
        break;
    case kMoreTag:
        if (d) d->clickOperateBt(2);
        break;
    case kPlayTag:
        playVideo();
        break;
    case kPauseTag:
        pauseVideo();
        break;
    case kGiftTag:
        if (d) d->clickOperateBt(4);
        break;
    default:
        break;
    }
}

// Runs for every movement of the slider. Only a value of exactly 0 seeks at once and then plays;
// any other position waits for the release, so dragging to 37.8 merely reports sliding here.
void VideoPlayView::changeProgressValue(Slider* slider) {
    if (auto d = delegate.lock()) d->changeSlideStatus(true);
    auto p = player();
    if (!slider || slider->value() != 0 || !p) return;
    std::weak_ptr<VideoPlayView> weak = self<VideoPlayView>();
    p->seekToTime(MediaTime::zero(), [weak](bool) {
        if (auto me = weak.lock()) me->playVideo();
    });
}

// Runs when the finger leaves the slider. A release at 37.8 seeks to 37 s.
void VideoPlayView::videoSlierChangeValueEnd(Slider* slider) {
    auto p = player();
    if (!slider || !p) return;
    // Whole seconds, as the slider's value truncated to a time scale of 1.
    MediaTime target = MediaTime::make(int64_t(slider->value()), 1);
    std::weak_ptr<VideoPlayView> weak = self<VideoPlayView>();
    // The delegate hears that sliding has ended only after the seek, and before playVideo, so a
    // play() call that follows finds sliding already over.
    p->seekToTime(target, [weak](bool) {
        auto me = weak.lock();
        if (!me) return;
        if (auto d = me->delegate.lock()) d->changeSlideStatus(false);
        me->playVideo();
    });
}

void VideoPlayView::swipeToTop(GestureRecognizer& recognizer) {
    auto* swipe = dynamic_cast<SwipeGestureRecognizer*>(&recognizer);
    // Directions are bit flags, hence the mask test rather than a comparison.
    if (!swipe || !(swipe->recognizedDirection() & SwipeDirection::Up)) return;
    if (auto d = delegate.lock()) d->swipeToTop();
}

void VideoPlayView::touchesBegan(const Touches& touches, const Event& event) {
    if (touches.empty()) return;
    switch (touches.front()->tapCount) {
    case 1:
        // A hidden bar asks to be shown and a visible one to be hidden. Going through
        // showControlWithState keeps the rule that the bar cannot appear before isReadyPlay.
        showControlWithState(bottomView && bottomView->isHidden());
        break;
    case 2:
        if (auto d = delegate.lock()) d->doubleClickVideoEvent();
        break;
    default:
        break;
    }
}

// Returns an empty string when ICU is not available, the pattern is rejected or formatting fails.
std::string VideoPlayView::decimalwithFormat(const std::string& format, double number) {
    const kit::IcuCalls* icu = kit::icuCalls(kit::IcuLibrary::i18n);
    if (!icu) return {};
    const std::u16string pattern = kit::utf16FromUtf8(format);
    // ICU calls do nothing when handed a status that already holds a failure, so it must start as
    // U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    // The default locale's symbols.
    std::unique_ptr<UNumberFormat, decltype(kit::IcuCalls::unum_close)> formatter(
        icu->unum_open(UNUM_PATTERN_DECIMAL, pattern.data(), static_cast<int32_t>(pattern.size()), nullptr, nullptr, &status),
        icu->unum_close);
    if (U_FAILURE(status)) return {};
    const auto text = kit::icuText([&](UChar* out, int32_t capacity, UErrorCode* s) {
        // Rounding to float comes first and shows in large numbers: 16777217 with the pattern "0"
        // is written as 16777216.
        return icu->unum_formatDouble(formatter.get(), double(float(number)), out, capacity, nullptr, s);
    });
    return text ? kit::utf8FromUtf16(*text) : std::string();
}

// The picture fills the view; the top bar (64 points) holds back and more, the bottom bar
// (70 points) a row with play/pause and the slider over the buffer bar, and below it the
// place of capture on the left and the play, share and gift counts on the right.
void VideoPlayView::layoutSubviews() {
    View::layoutSubviews();
    const double W = width(), H = height();
    if (playerView) playerView->setFrame(bounds());
    if (headView) headView->setFrame({0, 0, W, 64});
    if (bactBt) bactBt->setFrame({6, 20, 44, 44});
    if (moreBt) moreBt->setFrame({W - 50, 20, 44, 44});
    if (bottomView) bottomView->setFrame({0, H - 70, W, 70});
    if (playBt) playBt->setFrame({6, 2, 36, 36});
    // With W = 375 the slider is 313 wide from x = 48 and the buffer bar 309 wide from x = 50.
    // Both are centred on y = 20, which puts the bar right behind the slider's track. The clamps
    // keep widths from going negative in a very narrow view.
    const double trackX = 48, trackW = std::max(0.0, W - trackX - 14);
    if (progressView) progressView->setFrame({trackX + 2, 19, std::max(0.0, trackW - 4), 2});
    if (auto slider = horSlider.lock()) slider->setFrame({trackX, 4, trackW, 32});
    if (slideView) slideView->setFrame({trackX, 4, trackW, 32});
    if (locationIcon) locationIcon->setFrame({12, 45, 14, 14});
    // The pin marks a place: without one it is not shown.
    if (locationIcon && locationUl) locationIcon->setHidden(locationUl->text().empty());
    // From the right: the gift count and button, the share count and the play count (as
    // wide as its number needs), each count after its mark; the place takes what is left.
    double x = W - 10;
    // Walks x leftwards: the view's right edge lands on x, then x moves past the view and its gap.
    // A null view takes no room. Views are centred on y = 52, so a 20-point label starts at 42 and
    // a 14-point mark at 45, level with the place and its pin.
    auto placeRight = [&x](const std::shared_ptr<View>& v, double w, double h, double gap) {
        if (!v) return;
        x -= w;
        v->setFrame({x, 52 - h / 2, w, h});
        x -= gap;
    };
    placeRight(giftCount, 40, 20, 2);
    placeRight(giftBt, 24, 20, 12);
    placeRight(shareTimeCountUl, 44, 20, 3);
    placeRight(shareCountIcon, 14, 14, 12);
    // The null check is needed here because the width is computed before placeRight can test the
    // view.
    placeRight(playTimeCountUl, playTimeCountUl ? std::max(52.0, std::ceil(playTimeCountUl->sizeThatFits({}).width)) : 52,
               20, 3);
    placeRight(playCountIcon, 14, 14, 0);
    // For W = 375 and a play count 52 wide, x ends at 145: the place gets min(131.25, 109) = 109
    // points and stops 6 short of the play mark.
    if (locationUl) locationUl->setFrame({30, 42, std::min(W * 0.35, x - 36), 20});
    if (loadingView) loadingView->setCenter({W / 2, H / 2});
}

// The constant exists for its initializer, which registers the builder under the name loadFromXib
// asks for.
static const bool videoPlayViewNib = Nib::registerNib("VideoPlayView", [](NibContext& nib) {
    const double w = Screen::width();
    // Only a starting size, 375 x 500 on a screen 375 wide; layoutSubviews places the parts from
    // whatever size the view has later.
    auto view = View::create<VideoPlayView>({0, 0, w, w * 4 / 3});
    view->setBackgroundColor(Color::black());
    view->setClipsToBounds(true);
    auto surface = View::create<media::PlayerView>();
    surface->setVideoGravity(ContentMode::ScaleAspectFit);
    // Touches fall through the picture to the view itself, whose taps and swipe depend on them.
    surface->setUserInteractionEnabled(false);

    const Color bar = Color::black().withAlpha(0.35);
    auto head = View::create();
    head->setBackgroundColor(bar);
    auto back = Button::make();
    back->setImage(Image::named("video_back"));
    back->setTag(VideoPlayView::kBackTag);
    auto more = Button::make();
    more->setImage(Image::named("video_more"));
    more->setTag(VideoPlayView::kMoreTag);
    head->addSubview(back);
    head->addSubview(more);

    auto bottom = View::create();
    bottom->setBackgroundColor(bar);
    auto play = Button::make();
    play->setImage(Image::named("video_play"));
    play->setImage(Image::named("video_play"), ControlState::Highlighted);
    play->setTag(VideoPlayView::kPlayTag);
    auto buffer = ProgressView::make(ProgressViewStyle::Bar);
    buffer->trackTintColor = Color::white().withAlpha(0.25);
    buffer->progressTintColor = Color::white().withAlpha(0.6);
    auto slider = Slider::make();
    slider->minimumTrackTintColor = palette::accent;
    auto unused = Slider::make();
    unused->setHidden(true);
    auto caption = [](const std::string& text, TextAlignment alignment) {
        auto l = Label::make(text, Font::system(12));
        l->setTextColor(Color::white());
        l->setTextAlignment(alignment);
        return l;
    };
    auto placeIcon = ImageView::make(Image::named("video_location"));
    placeIcon->setContentMode(ContentMode::ScaleAspectFit);
    auto place = caption("", TextAlignment::Left);
    auto playsMark = ImageView::make(Image::named("video_watch"));
    playsMark->setContentMode(ContentMode::ScaleAspectFit);
    auto plays = caption("", TextAlignment::Left);
    auto sharesMark = ImageView::make(Image::named("video_share_count"));
    sharesMark->setContentMode(ContentMode::ScaleAspectFit);
    auto shares = caption("", TextAlignment::Left);
    auto gift = Button::make();
    gift->setImage(Image::named("video_gift"));
    gift->setTag(VideoPlayView::kGiftTag);
    auto gifts = caption("0", TextAlignment::Left);
    // Order is depth: the buffer bar goes in before the slider, so the slider draws over it and
    // its clear right track lets the bar show.
    for (ViewPtr v : std::vector<ViewPtr>{play, buffer, slider, unused, placeIcon, place, playsMark, plays, sharesMark,
                                          shares, gift, gifts})
        bottom->addSubview(v);

    auto spinner = ActivityIndicatorView::make(ActivityIndicatorStyle::WhiteLarge);
    spinner->setFrame({0, 0, 37, 37});

    // The picture goes in first, beneath the bars, and the spinner last, above everything.
    view->addSubview(surface);
    view->addSubview(head);
    view->addSubview(bottom);
    view->addSubview(spinner);

    for (const auto& bt : {back, more, play, gift})
        bt->addTarget(view, &VideoPlayView::clickPageOperateBt, ControlEvent::TouchUpInside);
    // A release outside the slider must count as well, or the delegate would never hear that such
    // a drag ended.
    slider->addTarget(view, &VideoPlayView::changeProgressValue, ControlEvent::ValueChanged);
    slider->addTarget(view, &VideoPlayView::videoSlierChangeValueEnd,
                      ControlEvent::TouchUpInside | ControlEvent::TouchUpOutside);

    nib.connect(view, "playerView", surface);
    nib.connect(view, "headView", head);
    nib.connect(view, "bottomView", bottom);
    nib.connect(view, "bactBt", back);
    nib.connect(view, "moreBt", more);
    nib.connect(view, "playBt", play);
    nib.connect(view, "progressView", buffer);
    // horSlider is a weak pointer: the slider stays alive as a subview of the bottom bar, not
    // through this outlet.
    nib.connect(view, "horSlider", slider);
    nib.connect(view, "slideView", unused);
    nib.connect(view, "locationIcon", placeIcon);
    nib.connect(view, "locationUl", place);
    nib.connect(view, "playTimeCountUl", plays);
    nib.connect(view, "shareTimeCountUl", shares);
    nib.connect(view, "playCountIcon", playsMark);
    nib.connect(view, "shareCountIcon", sharesMark);
    nib.connect(view, "giftBt", gift);
    nib.connect(view, "giftCount", gifts);
    nib.connect(view, "loadingView", spinner);
    return std::vector<ObjectPtr>{view};
});
