#pragma once
// The movie player of the moderation screen: a stream played without the platform's
// controls, reported through playback and load states and three notifications (object:
// the controller), posted on the main queue:
//   MPMoviePlayerPlaybackStateDidChangeNotification  playbackState changed
//   MPMoviePlayerLoadStateDidChangeNotification      loadState changed
//   MPMoviePlayerPlaybackDidFinishNotification       the end, an error or stop(); user
//     info MPMoviePlayerPlaybackDidFinishReasonUserInfoKey: 0 ended, 1 error, 2 stopped
// Built on Player; its view is a PlayerView.

#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerView.h"

namespace kit::media {

enum MPMoviePlaybackState {
    MPMoviePlaybackStateStopped = 0,
    MPMoviePlaybackStatePlaying = 1,
    MPMoviePlaybackStatePaused = 2,
    MPMoviePlaybackStateInterrupted = 3,
    MPMoviePlaybackStateSeekingForward = 4,
    MPMoviePlaybackStateSeekingBackward = 5,
};

// Bits.
enum MPMovieLoadState {
    MPMovieLoadStateUnknown = 0,
    MPMovieLoadStatePlayable = 1,
    MPMovieLoadStatePlaythroughOK = 2,
    MPMovieLoadStateStalled = 4,
};

enum MPMovieFinishReason {
    MPMovieFinishReasonPlaybackEnded = 0,
    MPMovieFinishReasonPlaybackError = 1,
    MPMovieFinishReasonUserExited = 2,
};

enum MPMovieControlStyle { MPMovieControlStyleNone = 0, MPMovieControlStyleEmbedded = 1, MPMovieControlStyleFullscreen = 2 };
enum MPMovieSourceType { MPMovieSourceTypeUnknown = 0, MPMovieSourceTypeFile = 1, MPMovieSourceTypeStreaming = 2 };
enum MPMovieRepeatMode { MPMovieRepeatModeNone = 0, MPMovieRepeatModeOne = 1 };

class MoviePlayerController : public Object {
public:
    static std::shared_ptr<MoviePlayerController> make();
    static std::shared_ptr<MoviePlayerController> initWithContentURL(const std::string& address);
    ~MoviePlayerController() override;
    std::string className() const override { return "MoviePlayerController"; }

    // The address played; setting it stops what plays and loads nothing yet. An empty
    // text leaves the controller without content.
    const std::string& contentURL() const { return contentURL_; }
    void setContentURL(const std::string& address);

    // Playback starts by itself once the movie can play through.
    bool shouldAutoplay = true;
    MPMovieControlStyle controlStyle = MPMovieControlStyleEmbedded;
    MPMovieSourceType movieSourceType = MPMovieSourceTypeUnknown;
    MPMovieRepeatMode repeatMode = MPMovieRepeatModeNone;

    // The view that shows the movie, and a plain view behind it.
    const PlayerViewPtr& view();
    const ViewPtr& backgroundView();

    // Starts loading.
    void prepareToPlay();
    bool isPreparedToPlay() const;
    void play();
    void pause();
    // Stops and goes back to the start (the finish notification says "stopped").
    void stop();

    MPMoviePlaybackState playbackState() const { return playbackState_; }
    unsigned loadState() const { return loadState_; }
    // Seconds; not a number before the movie is ready.
    double currentPlaybackTime() const;
    void setCurrentPlaybackTime(double seconds);
    // Seconds; 0 while unknown.
    double duration() const;
    // Seconds loaded from the start; 0 while unknown.
    double playableDuration() const;

    const PlayerPtr& player() const { return player_; }

private:
    void load();
    void observeItem();
    void setPlaybackState(MPMoviePlaybackState state);
    void updateLoadState();
    void finish(MPMovieFinishReason reason);

    std::string contentURL_;
    PlayerPtr player_;
    PlayerViewPtr view_;
    ViewPtr background_;
    MPMoviePlaybackState playbackState_ = MPMoviePlaybackStateStopped;
    unsigned loadState_ = MPMovieLoadStateUnknown;
    bool wantsPlay_ = false;
    bool loadNoticePending_ = false;
    std::vector<std::shared_ptr<void>> tokens_;
};

using MoviePlayerControllerPtr = std::shared_ptr<MoviePlayerController>;

}  // namespace kit::media
