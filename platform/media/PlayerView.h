#pragma once
// A view that shows a player's pictures: the latest decoded picture (BGRA at its source
// size, shared, not copied) drawn into the view in its video gravity, turned upright by
// the video's transform and scaled by the canvas. It is a producer view: each new
// picture is handed over with presentFrame and damages only the view's own rectangle,
// so the window draws again just that part (with what lies over it). What it tells the
// view tree goes through one function, pixelsChanged().

#include <memory>

#include "platform/media/Player.h"
#include "platform/ui/ProducerView.h"

namespace kit::media {

class PlayerView : public ProducerView {
public:
    std::string className() const override { return "PlayerView"; }

    // The player whose pictures are shown (held strongly, as a player layer does).
    void setPlayer(PlayerPtr player);
    const PlayerPtr& player() const { return player_; }

    // How the picture fits: ScaleAspectFit (the default), ScaleAspectFill (cut to the
    // bounds) or ScaleToFill.
    ContentMode videoGravity() const { return gravity_; }
    void setVideoGravity(ContentMode gravity);

    // A picture is there to show.
    bool isReadyForDisplay() const;
    // Where the picture lands in the view's own coordinates (empty without one).
    Rect videoRect() const;
    // Times the view told the tree that its pixels changed (tests).
    uint64_t pixelChanges() const { return pixelChanges_; }

    void draw(Canvas& canvas, const Rect& rect) override;
    bool drawsOpaqueBounds() const override;

private:
    // The one place that tells the view tree this view's pixels changed: hands the
    // player's picture over as the view's frame.
    void pixelsChanged();
    // Where a picture of `size` (pixels, as decoded) lands in the view's coordinates.
    Rect rectFor(Size size) const;
    PixelBufferPtr shownPicture() const;

    PlayerPtr player_;
    std::shared_ptr<void> listener_;
    ContentMode gravity_ = ContentMode::ScaleAspectFit;
    uint64_t pixelChanges_ = 0;
};

using PlayerViewPtr = std::shared_ptr<PlayerView>;

}  // namespace kit::media
