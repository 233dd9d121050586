#pragma once
// One large video decoder at a time. A decoder of pictures above 1080p (isLargeVideo,
// MediaLimits.h) keeps reference pictures of 100 MB and more, so what opens one holds a
// turn (LargeDecoderTurn) from before its decoder opens until it has closed, and what
// would open another waits for the turns held to end (LargeDecoderTurn::wait): the
// screens that decode a large clip (the album's check, the edit screen's still,
// thumbnails, player and export, the cover page's pictures) open theirs one after the
// other, and not beside the decoder of a screen that went, still closing on its thread.
//
// A turn is a move-only hold: its end (destruction, or a turn moved over it) lets the
// next waiting go; nothing has to be called. Who holds one:
// - what waits for a turn, from its `then` until it lets it go (it hands over to what it
//   opens by letting that take its own first);
// - a reader of a large picture stream (detail::StreamReader: the image generator's
//   pictures, the readers of exports, the check of a clip) while it is open;
// - a batch of pictures (ImageGenerator::generateImagesAsynchronouslyForTimes) of a clip
//   not known to be small, from the call until its decoder has closed;
// - an export (ExportSession) of such a clip, from its start until its readers closed;
// - a player's item of such a clip from the moment it is let go until its decoders have
//   closed on its thread (an open item holds none: a player plays beside what opens, and
//   the screens let theirs go before they open another).
//
// The owner of the turns is the process's, as the memory is (never destroyed: a turn may
// end as the process ends); it also counts the large decoders open, of any opener, which
// the tests read. What waits is of the application context that asked. Any thread,
// unless said.

#include <cstdint>
#include <functional>

namespace kit::media {

class Asset;

namespace detail {
class LargeDecoderOwner;
}

class LargeDecoderTurn {
public:
    LargeDecoderTurn() = default;  // holds none
    LargeDecoderTurn(LargeDecoderTurn&& other) noexcept;
    LargeDecoderTurn& operator=(LargeDecoderTurn&& other) noexcept;
    LargeDecoderTurn(const LargeDecoderTurn&) = delete;
    LargeDecoderTurn& operator=(const LargeDecoderTurn&) = delete;
    // The next waiting goes once no other turn is held.
    ~LargeDecoderTurn();

    explicit operator bool() const { return held_; }

    // Main thread: runs `then` on the main thread with a turn, at once when no turn is
    // held and nothing waits, else once every turn held has ended and what asked before
    // has had its turn: in the order asked, one at a time (what one starts with its turn
    // holds the next back until it is over). The first waiting that has waited
    // kTurnBoundSeconds of real time waits no longer for the turns held then: those are
    // waited for by nobody from then on (the log says so), and the waiting go on as if
    // they had ended, in order, one at a time. Of the application context: what waits
    // when it ends is dropped.
    static void wait(std::function<void(LargeDecoderTurn)> then);
    // A turn at once, beside those held: for what opens without waiting (a reader, a
    // batch, an export, a player's item let go). What waits waits for it too.
    static LargeDecoderTurn atOnce();

private:
    friend class detail::LargeDecoderOwner;
    explicit LargeDecoderTurn(uint64_t epoch) : held_(true), epoch_(epoch) {}
    void end();

    bool held_ = false;
    uint64_t epoch_ = 0;  // turns of an earlier epoch were given up on (the bound)
};

constexpr double kTurnBoundSeconds = 10;

// What the tests read, from the same owner: the large decoders open now and the most open
// at once since the last reset, the turns held (not given up on) and what waits for one.
struct LargeDecoderCount {
    int open = 0;
    int peak = 0;
};
LargeDecoderCount largeVideoDecoders();
int largeDecoderTurnsHeld();
int largeDecoderTurnsWaiting();
// Tests: the peak starts again from the decoders open now.
void resetLargeVideoDecoderPeakForTesting();
// Tests: the bound of the first waiting, in seconds of real time (kTurnBoundSeconds
// unless set; the context's end puts it back).
void setTurnBoundForTesting(double seconds);

namespace detail {
// A decoder of large pictures opened (+1) or closed (-1).
void countLargeDecoder(int change);
// Whether reading `asset` may open a large video decoder: a video track above 1080p, or
// not probed yet.
bool mayOpenLargeDecoder(const Asset& asset);
}  // namespace detail

}  // namespace kit::media
