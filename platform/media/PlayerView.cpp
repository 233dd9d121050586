/*
 * Puts a player's current picture on screen. A listener token ties the view to its player: each
 * picture change lands in pixelsChanged, which counts it and presents the picture's bitmap as the
 * view's frame, and draw later works from that frame. No placement is stored; rectFor derives it
 * on demand from the pixel size, the player's transform, the gravity and the bounds, so drawing,
 * the opacity test and videoRect agree.
 */
#include "platform/media/PlayerView.h"

#include "platform/media/detail/FFmpeg.h"
#include "platform/ui/Canvas.h"

namespace kit::media {

void PlayerView::setPlayer(PlayerPtr player) {
    if (player == player_) return;
    listener_.reset();
    player_ = std::move(player);
    if (player_) {
        // Captured weakly because the view owns the token that keeps this callback alive; a strong
        // capture would make the view keep itself alive.
        std::weak_ptr<PlayerView> weak = std::static_pointer_cast<PlayerView>(shared_from_this());
        listener_ = player_->addPictureListener([weak] {
            if (auto view = weak.lock()) view->pixelsChanged();
        });
    }
    // Runs for a null player too, which clears the frame the old player left.
    pixelsChanged();
}

void PlayerView::setVideoGravity(ContentMode gravity) {
    if (gravity == gravity_) return;
    gravity_ = gravity;
    ++pixelChanges_;
    setNeedsDisplay();  // the same picture, placed anew
}

void PlayerView::pixelsChanged() {
    ++pixelChanges_;
    auto picture = shownPicture();
    if (!picture) {
        clearFrame();
        return;
    }
    // Shared with the decoder's picture (a copy only for rows with padding).
    auto bitmap = picture->bitmap();
    if (!bitmap) bitmap = picture->image().bitmap();
    if (bitmap) presentFrame(std::move(bitmap));
}

PixelBufferPtr PlayerView::shownPicture() const {
    if (!player_) return nullptr;
    if (auto item = player_->currentItem()) {
        // One suppressing output is enough to hide the picture, which also makes isReadyForDisplay
        // false and videoRect empty.
        for (const auto& out : item->outputs()) {
            if (out->suppressesPlayerRendering) return nullptr;
        }
    }
    return player_->currentPicture();
}

bool PlayerView::isReadyForDisplay() const { return shownPicture() != nullptr; }

Rect PlayerView::videoRect() const {
    auto picture = shownPicture();
    return picture ? rectFor(picture->size()) : Rect{};
}

Rect PlayerView::rectFor(Size size) const {
    if (!player_) return {};
    // Fitted by its upright shape: 1920x1080 under a quarter turn is placed as 1080x1920.
    Size shown = detail::transformedSize(size, player_->pictureTransform());
    ContentMode mode = gravity_ == ContentMode::ScaleAspectFill || gravity_ == ContentMode::ScaleToFill
                           ? gravity_
                           : ContentMode::ScaleAspectFit;
    return contentRect(mode, shown, bounds());
}

bool PlayerView::drawsOpaqueBounds() const {
    auto frame = currentFrame();
    return frame && player_ && fillsBounds(*frame, rectFor({double(frame->width), double(frame->height)}));
}

void PlayerView::draw(Canvas& canvas, const Rect&) {
    auto frame = currentFrame();
    if (!frame || !player_) return;
    Rect dest = rectFor({double(frame->width), double(frame->height)});
    if (dest.isEmpty()) return;
    Image image = Image::fromBitmap(frame);
    canvas.save();
    // With aspect fill, dest reaches past the bounds.
    canvas.clip(bounds());
    AffineTransform t = player_->pictureTransform();
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1) {
        canvas.drawImage(image, dest);
    } else {
        // Turn about the centre of the destination; a quarter turn swaps the sides.
        canvas.translate(dest.midX(), dest.midY());
        // The transform's translation is dropped, since the origin already sits at the centre of
        // dest.
        canvas.concat({t.a, t.b, t.c, t.d, 0, 0});
        bool quarter = t.b != 0;
        // For a dest of 270x480 and a quarter turn, the image is drawn 480x270 from (-240, -135),
        // and the turn makes it cover dest.
        double w = quarter ? dest.height() : dest.width(), h = quarter ? dest.width() : dest.height();
        canvas.drawImage(image, {-w / 2, -h / 2, w, h});
    }
    canvas.restore();
}

}  // namespace kit::media
