#pragma once
// The video surface of the video page: the player's pictures (a PlayerView filling the
// view), a top bar (back and more), a bottom bar (play/pause, the progress slider over the
// buffer bar, the gift button and count, share and play counts), a loading spinner, and the
// tap, double-tap and upward-swipe gestures of the video area. It plays nothing by
// itself: it keeps the state of its play button, turns the user's actions into calls of
// its delegate, seeks the player when the slider is moved, and offers its owner ways to
// show progress, buffering and loading. Loaded from the nib "VideoPlayView".

#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/MediaTime.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerView.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Gestures.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class VideoPlayViewDelegate {
public:
    virtual ~VideoPlayViewDelegate() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void fullScreen() {}
    virtual void exitFullScreen() {}
    // 1 back, 2 more, 4 gift.
    virtual void clickOperateBt(int32_t index) {}
    virtual void doubleClickVideoEvent() {}
    // YES on every slider movement, NO once a seek after the release has finished.
    virtual void changeSlideStatus(bool sliding) {}
    virtual void swipeToTop() {}
};

class VideoPlayView : public kit::View {
public:
    // Button tags.
    enum : int { kBackTag = 2001, kMoreTag = 2002, kPlayTag = 2004, kPauseTag = 2005, kGiftTag = 2006 };

    std::string className() const override { return "VideoPlayView"; }
    // The view of the nib "VideoPlayView".
    static std::shared_ptr<VideoPlayView> loadFromXib();

    bool isPlayed = false;     // the button shows "pause" (playing)
    bool isReadyPlay = false;  // set by the owner once the video can play

    std::weak_ptr<kit::Slider> horSlider;  // the play position in seconds
    std::shared_ptr<kit::View> headView;
    std::shared_ptr<kit::View> bottomView;
    std::shared_ptr<kit::Button> bactBt;
    std::shared_ptr<kit::Button> moreBt;
    std::shared_ptr<kit::Button> playBt;
    std::shared_ptr<kit::ActivityIndicatorView> loadingView;
    std::shared_ptr<kit::ImageView> locationIcon;
    std::shared_ptr<kit::Label> locationUl;
    std::shared_ptr<kit::Label> giftCount;
    std::shared_ptr<kit::Button> giftBt;
    std::shared_ptr<kit::Label> shareTimeCountUl;
    std::shared_ptr<kit::Label> playTimeCountUl;
    // The marks before the play and share counts.
    std::shared_ptr<kit::ImageView> playCountIcon, shareCountIcon;
    std::shared_ptr<kit::ProgressView> progressView;  // the buffered part
    std::shared_ptr<kit::Slider> slideView;           // no code uses it
    std::weak_ptr<VideoPlayViewDelegate> delegate;
    // The surface the player draws into (the view's backing).
    std::shared_ptr<kit::media::PlayerView> playerView;

    // The player whose pictures the view shows.
    kit::media::PlayerPtr player() const;
    void setPlayer(const kit::media::PlayerPtr& player);

    // Paused state, the slider's thumb and transparent right track, the upward swipe.
    void awakeFromNib() override;

    // Shows "pause" (tag 2005) and tells the delegate `play`; nothing while playing.
    void playVideo();
    // Shows "play" (tag 2004) and tells the delegate `pause`; nothing while paused.
    void pauseVideo();
    // YES shows the bottom bar once the video is ready (else nothing changes); NO hides it.
    void showControlWithState(bool show);
    void showLoading();
    void hiddenLoading();
    // The slider's maximum becomes the duration in seconds.
    void customVideoSlider(const kit::media::MediaTime& duration);
    // The slider moves to `seconds`, animated.
    void updateVideoSlider(double seconds);
    // The end of the first loaded range of the player's item (start and duration each in
    // single precision); 0 without one.
    double availableDuration() const;

    // Actions of the nib.
    void clickPageOperateBt(kit::Button* sender);
    void changeProgressValue(kit::Slider* slider);
    void videoSlierChangeValueEnd(kit::Slider* slider);
    void swipeToTop(kit::GestureRecognizer& recognizer);
    // One tap toggles the bottom bar, two taps are a double tap.
    void touchesBegan(const kit::Touches& touches, const kit::Event& event) override;

    // The number (single precision) written with the ICU decimal pattern (e.g. "0.0").
    static std::string decimalwithFormat(const std::string& format, double number);

    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;
    void layoutSubviews() override;
};

using VideoPlayViewPtr = std::shared_ptr<VideoPlayView>;
