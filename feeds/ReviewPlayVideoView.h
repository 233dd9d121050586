#pragma once
// The in-place player of the moderation screen: a movie player playing a stream without
// the platform's controls, under controls of its own: the poster, a centre play button,
// a bottom bar (play/pause, the buffered share, the play position) and a spinner while
// the stream stalls. Every second the bars follow the player; every half second a buffer
// check keeps the player paused until more than 4 % of the video lies loaded ahead of
// the play position, then starts it once. The controls fade 2.5 s after playback starts
// and come back at a touch. Loaded from the nib "ReviewPlayVideoView".

#include <memory>
#include <string>

#include "platform/foundation/Timer.h"
#include "platform/media/MoviePlayerController.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"

class ReviewVideoViewDelegate {
public:
    virtual ~ReviewVideoViewDelegate() = default;
    virtual void videoStartPlay(long tag) {}
};

class ReviewPlayVideoView : public kit::View {
public:
    static constexpr double kBufferedShare = 0.04;
    static constexpr double kProgressInterval = 1.0;
    static constexpr double kBufferCheckInterval = 0.5;
    static constexpr double kControlsFadeDelay = 2.5;

    std::string className() const override { return "ReviewPlayVideoView"; }
    static std::shared_ptr<ReviewPlayVideoView> loadFromXib();
    ~ReviewPlayVideoView() override;

    // The movie player (no controls, streaming, no autoplay, no repeat) behind the
    // controls, its notifications observed, the poster's fill, the slider's look.
    void awakeFromNib() override;

    // ---- used by the moderation screen, in the order of one play ----
    // Stops what plays, resets the controls and gives the player the address (an
    // address that is not http or https leaves it without content).
    void setVideoURL(const std::string& text);
    void setVideoImageUrl(const std::string& text);
    // startPlayVideo, then the bottom bar for 2.5 s.
    void startPlay();
    void stopVideo();
    // Stops observing and playing, releases the player and ends both timers.
    void destroy();

    // ---- the rest ----
    // Nothing while playing or without content; otherwise replaces both timers, shows
    // the spinner and prepares the player.
    void startPlayVideo();
    void pauseVideo();
    bool isPlaying() const;
    // Play was asked for and waits for the clip's buffer.
    bool isStarting() const;
    // Every second: the progress bar follows the buffered share, the slider the play
    // position. A time that is not a number skips the slider for this tick.
    void currentPlayableTime();
    // Every half second: buffered, the check ends and the player plays (the slider's
    // maximum becomes the duration); not yet, the player pauses.
    void playWhenBuffer();
    // More than 4 % of the video loaded ahead of the play position (never for a duration
    // of 0 or not a number).
    bool buffered() const;

    void hideControl();
    void hideContrlView();
    void showControl();
    void showLoadingView();
    void hideLoadingView();
    void resetControlsState();

    // Actions of the nib.
    void clickPageOperateBt(kit::Button* sender);
    void changeProgressValue(kit::Slider* slider);
    void videoSlierChangeValueEnd(kit::Slider* slider);

    void touchesEnded(const kit::Touches& touches, const kit::Event& event) override;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    std::shared_ptr<kit::Slider> horSlider;
    std::shared_ptr<kit::ImageView> videoIv;
    std::shared_ptr<kit::Button> playBt;
    std::shared_ptr<kit::Button> playInCenterBt;
    std::shared_ptr<kit::View> bottomBgView;
    std::shared_ptr<kit::ProgressView> progressView;
    std::shared_ptr<kit::ActivityIndicatorView> loadingView;

    bool isShowPlayControlBtn = false;
    long tag = 0;
    kit::media::MoviePlayerControllerPtr player;
    std::weak_ptr<ReviewVideoViewDelegate> delegate;
    std::shared_ptr<kit::Timer> checkLoadStatusTimer;
    bool pauseAsked = false;  // by pauseVideo (the user or the card's owner), until the next start
    std::shared_ptr<kit::Timer> currentPlayableTimer;

private:
    void observePlayer();
    void stopObserving();
    void moviePlaybackStateDidChange();
    void movieLoadStateDidChange();
    void moviePlayBackDidFinish(int reason);
    void scheduleControlsFade();
    void showPlayImage(const char* name);
    // Ignores a fade scheduled before the latest start.
    int fadeGeneration_ = 0;
};

using ReviewPlayVideoViewPtr = std::shared_ptr<ReviewPlayVideoView>;
