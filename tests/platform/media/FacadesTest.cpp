/*
 * Exercises the player view, the movie player controller and the song player on real clips, from
 * loading to the end of playback. Tests move time with tick() and advance(), and call drain()
 * before they look at notifications still under way. The view tests follow a picture from the
 * player through the view into a rendered frame, where the number drawn into the picture is read
 * back. The controller tests record notifications in order and compare the whole lists, so a
 * missing or repeated one shows. Positions are compared within about a display frame where
 * playback is running.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/MoviePlayerController.h"
#include "platform/media/PlayerView.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tests/platform/media/MediaTestSupport.h"

namespace kit::media {
namespace {

using test::clipPath;

class FacadesTest : public test::MediaTest {};

// The frame number in the index band of a rendered frame whose picture fills
// `picture` (in pixels of the frame), upright.
int renderedIndex(const render::Frame& frame, const Rect& picture) {
    // The band is eight cells, each 40 pixels wide in the 320 × 240 picture, with bit 0 leftmost.
    // Each cell is sampled at its centre, x = 40 · bit + 20 and y = 16, scaled to where the
    // picture lies in the frame.
    int index = 0;
    double sx = picture.width() / 320.0, sy = picture.height() / 240.0;
    for (int bit = 0; bit < 8; ++bit) {
        int x = static_cast<int>(picture.x() + (bit * 40 + 20) * sx), y = static_cast<int>(picture.y() + 16 * sy);
        int green = (frame.pixel(x, y) >> 8) & 0xff;
        // Above 200 the bit is set and up to 55 it is clear. Anything between gives -1, so a
        // blurred or misplaced band fails the comparison instead of passing as some other number.
        if (green > 200)
            index |= 1 << bit;
        else if (green > 55)
            return -1;
    }
    return index;
}

TEST_F(FacadesTest, APlayerViewDrawsTheShownPictureScaledIntoItsGravity) {
    auto player = Player::playerWithURL(clipPath("frames-noaudio.mov"));
    auto view = View::create<PlayerView>(Rect{0, 0, 200, 100});
    view->setPlayer(player);
    EXPECT_FALSE(view->isReadyForDisplay());
    tick();
    ASSERT_TRUE(view->isReadyForDisplay());
    // 320 × 240 fitted into 200 × 100 points, and filling them (cut).
    Rect fit = view->videoRect();
    // Height limits the fit: 100 / 240 is less than 200 / 320, so the width is 320 · 100 / 240 =
    // 133.3 and the left edge (200 - 133.3) / 2 = 33.3.
    EXPECT_NEAR(fit.x(), 100 - 200.0 / 3, 1e-9);
    EXPECT_EQ(fit.y(), 0);
    EXPECT_NEAR(fit.width(), 400.0 / 3, 1e-9);
    view->setVideoGravity(ContentMode::ScaleAspectFill);
    // Filling takes the larger scale, 200 / 320: the picture is 200 × 150, and the 50 points too
    // many are shared above and below, hence y = -25.
    EXPECT_EQ(view->videoRect(), Rect(0, -25, 200, 150));

    // A headless render at scale 2 shows the frame's index band.
    view->setVideoGravity(ContentMode::ScaleAspectFit);
    view->setFrame({0, 0, 160, 120});
    // 160 × 120 points at scale 2 are 320 × 240 pixels, one for each pixel of the movie, so the
    // band is read without any scaling.
    render::Renderer renderer({160, 120}, 2);
    render::Frame frame;
    renderer.renderView(*view, frame, Color::black());
    EXPECT_EQ(renderedIndex(frame, {0, 0, 320, 240}), 0);

    uint64_t changes = view->pixelChanges();
    player->play();
    advance(0.5);
    // One change per new picture (30 a second), not one per display tick.
    EXPECT_NEAR(double(view->pixelChanges() - changes), 15, 1);
    renderer.renderView(*view, frame, Color::black());
    EXPECT_NEAR(renderedIndex(frame, {0, 0, 320, 240}), 15, 1);
    player->pause();
    // Counted afresh after the pause: half a second of display ticks without a new picture must
    // leave the count alone.
    changes = view->pixelChanges();
    advance(0.5);
    EXPECT_EQ(view->pixelChanges(), changes);
}

// A new picture damages the view's own rectangle and nothing else: the window draws
// again just that part (with what lies over it), and the frame equals a full redraw.
TEST_F(FacadesTest, AFrameUpdateDamagesOnlyTheViewsRectangle) {
    render::install();
    auto window = Window::make();
    window->setBackgroundColor(Color::white());
    window->makeKeyAndVisible();
    auto view = View::create<PlayerView>(Rect{0, 100, 375, 211});
    window->addSubview(view);
    auto caption = Label::make("正在播放");
    caption->setFrame({20, 400, 200, 30});
    window->addSubview(caption);
    auto player = Player::playerWithURL(clipPath("frames-noaudio.mov"));
    view->setPlayer(player);
    tick();
    ASSERT_EQ(view->framesShown(), 1u);
    render::Renderer renderer;
    render::Frame frame;
    // The first call brings the frame up to date with the whole window. Without it, the damage
    // returned below would cover more than the new picture.
    renderer.renderChanges(frame);

    player->play();
    tick(3);  // 30 pictures a second: a new one within three display frames
    // Playback stops here so that the partial redraw and the full one below draw the same picture
    // and can be compared pixel by pixel.
    player->pause();
    ASSERT_GT(view->framesShown(), 1u);
    Region damage = renderer.renderChanges(frame);
    EXPECT_EQ(damage, Region(view->frame()).scaledOut(Screen::scale()));
    // A fresh renderer has no earlier frame to build on, so what it draws is the reference for the
    // frame that was only redrawn in part.
    render::Renderer full;
    render::Frame expected;
    full.renderApplication(expected);
    int differ = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) differ += expected.pixel(x, y) != frame.pixel(x, y);
    EXPECT_EQ(differ, 0);

    // Nothing new, nothing drawn.
    tick(3);
    EXPECT_TRUE(renderer.renderChanges(frame).isEmpty());
    // The window was made key in the shared application, which outlives this test, so that state
    // is reset for the tests that follow.
    Application::shared().reset();
}

TEST_F(FacadesTest, APlayerViewTurnsAPortraitMovieUpright) {
    auto player = Player::playerWithURL(clipPath("frames-rot90.mov"));
    auto view = View::create<PlayerView>(Rect{0, 0, 120, 160});
    view->setPlayer(player);
    // 5/30 s is frame 5, binary 101: only bits 0 and 2 are lit, a pattern that reads differently
    // from the other end.
    player->seekToTime(MediaTime::make(5, 30));
    tick();
    EXPECT_EQ(view->videoRect(), Rect(0, 0, 120, 160));
    render::Renderer renderer({120, 160}, 2);
    render::Frame frame;
    renderer.renderView(*view, frame, Color::black());
    // The band runs down the right edge: bit i at (239 - 16, 40 i + 20).
    int index = 0;
    // A quarter turn clockwise takes the top edge to the right and left-to-right to top-to-bottom,
    // so the cells are now walked down the frame.
    for (int bit = 0; bit < 8; ++bit) {
        if (((frame.pixel(239 - 16, bit * 40 + 20) >> 8) & 0xff) > 200) index |= 1 << bit;
    }
    EXPECT_EQ(index, 5);
    EXPECT_LT((frame.pixel(16, 20) >> 8) & 0xff, 200);  // no band on the left
}

// Records a movie's notifications in the order they arrive. Observers are registered for that one
// movie, so two recorders in a test do not mix. The callbacks hold this object and the movie as
// plain pointers: the recorder must stay where it was built, and both must be alive whenever a
// notification is delivered.
class MovieEvents {
public:
    explicit MovieEvents(const MoviePlayerControllerPtr& movie) {
        auto& center = NotificationCenter::defaultCenter();
        tokens.push_back(center.addObserverForName(MPMoviePlayerPlaybackStateDidChangeNotification, movie,
                                                   [this, m = movie.get()](const Notification&) {
                                                       // The state is asked of the movie on delivery, not
                                                       // taken from the notification, so the list holds
                                                       // what an observer would see at that moment.
                                                       playback.push_back(m->playbackState());
                                                   }));
        tokens.push_back(center.addObserverForName(MPMoviePlayerLoadStateDidChangeNotification, movie,
                                                   [this, m = movie.get()](const Notification&) {
                                                       load.push_back(m->loadState());
                                                   }));
        tokens.push_back(center.addObserverForName(
            MPMoviePlayerPlaybackDidFinishNotification, movie, [this](const Notification& n) {
                // Unlike the states, the reason comes with the notification, as a number in its
                // user info.
                finished.push_back(n.userInfo()[MPMoviePlayerPlaybackDidFinishReasonUserInfoKey].get<int>());
            }));
    }
    std::vector<int> playback;
    std::vector<unsigned> load;
    std::vector<int> finished;
    std::vector<std::shared_ptr<Object>> tokens;
};

TEST_F(FacadesTest, TheMoviePlayerReportsItsStates) {
    auto movie = MoviePlayerController::initWithContentURL(clipPath("frames.mov"));
    // With autoplay off, preparing leaves the movie stopped, so the playback list below holds just
    // what play() and pause() cause.
    movie->shouldAutoplay = false;
    MovieEvents events(movie);
    EXPECT_TRUE(std::isnan(movie->currentPlaybackTime()));
    EXPECT_EQ(movie->loadState(), MPMovieLoadStateUnknown);
    EXPECT_EQ(movie->duration(), 0);
    movie->prepareToPlay();
    tick();
    EXPECT_TRUE(movie->isPreparedToPlay());
    // Comparing the whole list also checks that loading is told once, with both flags together,
    // and not in two steps.
    EXPECT_EQ(events.load, std::vector<unsigned>{MPMovieLoadStatePlayable | MPMovieLoadStatePlaythroughOK});
    EXPECT_EQ(movie->currentPlaybackTime(), 0);
    EXPECT_NEAR(movie->duration(), 3.0, 0.05);
    EXPECT_NEAR(movie->playableDuration(), 3.0, 0.05);
    EXPECT_EQ(movie->playbackState(), MPMoviePlaybackStateStopped);

    movie->play();
    advance(0.5);
    EXPECT_NEAR(movie->currentPlaybackTime(), 0.5, 1.0 / 60);
    movie->pause();
    drain();
    EXPECT_EQ(events.playback, (std::vector<int>{MPMoviePlaybackStatePlaying, MPMoviePlaybackStatePaused}));

    // Played to its end: stopped, and the end is the reason.
    movie->setCurrentPlaybackTime(2.8);
    // From 2.8 s in a 3 s movie, the half second that follows runs past the end.
    movie->play();
    advance(0.5);
    EXPECT_EQ(events.finished, std::vector<int>{MPMovieFinishReasonPlaybackEnded});
    EXPECT_EQ(movie->playbackState(), MPMoviePlaybackStateStopped);
    movie->stop();  // already stopped: no second finish
    drain();
    EXPECT_EQ(events.finished.size(), 1u);

    // A stop while playing finishes with "stopped"; a new address starts afresh.
    movie->play();
    // Well short of the end, so the finish that follows can only come from stop().
    tick(5);
    movie->stop();
    drain();
    EXPECT_EQ(events.finished.back(), MPMovieFinishReasonUserExited);
    movie->setContentURL(clipPath("clip.mp4"));
    // The new address has not been prepared yet, so the time is NaN and the load state unknown,
    // just as for a new controller.
    EXPECT_TRUE(std::isnan(movie->currentPlaybackTime()));
    EXPECT_EQ(movie->loadState(), MPMovieLoadStateUnknown);
}

TEST_F(FacadesTest, TheMoviePlayerAutoplaysAndReportsErrors) {
    auto movie = MoviePlayerController::initWithContentURL(clipPath("clip.mp4"));
    MovieEvents events(movie);
    // No play() follows: shouldAutoplay is left at its default, and preparing alone has to start
    // the movie.
    movie->prepareToPlay();
    tick();
    drain();
    EXPECT_EQ(movie->playbackState(), MPMoviePlaybackStatePlaying);
    EXPECT_EQ(movie->player()->rate(), 1);

    auto broken = MoviePlayerController::initWithContentURL("concat:a|b");
    MovieEvents brokenEvents(broken);
    broken->play();
    tick();
    drain();
    EXPECT_EQ(brokenEvents.finished, std::vector<int>{MPMovieFinishReasonPlaybackError});
    EXPECT_EQ(broken->playbackState(), MPMoviePlaybackStateStopped);
    EXPECT_TRUE(std::isnan(broken->currentPlaybackTime()));

    // Without an address nothing plays.
    auto empty = MoviePlayerController::make();
    empty->play();
    EXPECT_EQ(empty->player()->currentItem(), nullptr);
    EXPECT_EQ(empty->playbackState(), MPMoviePlaybackStateStopped);
}

class FinishCounter : public AudioPlayerDelegate {
public:
    // A good finish adds 1 and a bad one 100, so one number tells both: 2 is two good ends, 101
    // one of each.
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool ok) override { finished += ok ? 1 : 100; }
    int finished = 0;
};

TEST_F(FacadesTest, TheSongPlayerPausesRewindsLoopsAndFinishes) {
    MediaError error;
    auto song = AudioPlayer::initWithContentsOfURL(clipPath("song.m4a"), &error);
    ASSERT_TRUE(song) << error;
    auto delegate = std::make_shared<FinishCounter>();
    song->delegate = delegate;
    song->setVolume(0.2f);
    EXPECT_NEAR(song->duration(), 3.0, 0.05);
    ASSERT_TRUE(song->prepareToPlay());
    tick();
    EXPECT_FALSE(song->isPlaying());
    song->play();
    advance(1.0);
    EXPECT_NEAR(song->currentTime(), 1.0, 1.0 / 60);
    // The edit screen's pause: back to the start, then pause.
    song->setCurrentTime(0);
    song->pause();
    tick();
    EXPECT_EQ(song->currentTime(), 0);
    song->play();
    // 3.2 s is more than the song's 3 s, so it ends within this step; it finishes once and goes
    // back to 0.
    advance(3.2);
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_FALSE(song->isPlaying());
    EXPECT_EQ(song->currentTime(), 0);

    // One loop means two passes, about 6 s. After 3.2 s the song is in its second pass and nothing
    // more is told; after 6.4 s it has finished, once for both passes.
    song->numberOfLoops = 1;
    song->play();
    advance(3.2);
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_TRUE(song->isPlaying());
    advance(3.2);
    EXPECT_EQ(delegate->finished, 2);
}

TEST_F(FacadesTest, TheSongPlayerOpensOnlyLocalSound) {
    // One error serves all three calls. Each expected code differs from the one before it, so a
    // code left over from the previous call would not pass.
    MediaError error;
    EXPECT_FALSE(AudioPlayer::initWithContentsOfURL("http://127.0.0.1:9/song.m4a", &error));
    EXPECT_EQ(error.code, MediaErrorNotAllowed);
    EXPECT_FALSE(AudioPlayer::initWithContentsOfURL(clipPath("frames-noaudio.mov"), &error));
    EXPECT_EQ(error.code, MediaErrorNoSuchTrack);
    EXPECT_FALSE(AudioPlayer::initWithContentsOfURL("/nowhere/song.m4a", &error));
    EXPECT_EQ(error.code, MediaErrorNotAllowed);
}

}  // namespace
}  // namespace kit::media
