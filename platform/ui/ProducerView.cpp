/*
 * Carries bitmaps from a producing thread to the main thread and draws the latest one scaled into
 * a view. The producer leaves a frame in a mutex-guarded slot, a task on the main loop moves it
 * into the current frame, and drawing reads only that, so drawing takes no lock. The wanted pixel
 * size travels the other way through atomics, written when the bounds change.
 */
#include "platform/ui/ProducerView.h"

#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Screen.h"

namespace kit {

void ProducerView::presentFrame(std::shared_ptr<const Bitmap> frame) {
    std::lock_guard<std::mutex> lock(pending_->mutex);
    pending_->frame = std::move(frame);
    if (pending_->posted) return;  // the main loop takes the newest when it gets there
    pending_->posted = true;
    // Weak, so a task still waiting in the loop does not keep the view alive.
    std::weak_ptr<Object> weak = weak_from_this();
    // Frame work: a stream of pictures never keeps the loop from being quiescent.
    RunLoop::main().post(
        [weak] {
            if (auto v = std::static_pointer_cast<ProducerView>(weak.lock())) v->takePending();
        },
        RunLoop::Kind::Frame);
}

void ProducerView::takePending() {
    std::shared_ptr<const Bitmap> frame;
    {
        std::lock_guard<std::mutex> lock(pending_->mutex);
        // Cleared under the same lock that takes the frame, so a frame arriving later posts a
        // fresh task instead of being left waiting.
        pending_->posted = false;
        frame = std::move(pending_->frame);
        pending_->frame.reset();
    }
    // clearFrame() can empty the slot while a task is queued; it leaves posted set, and the task
    // ends here.
    if (!frame) return;
    current_ = std::move(frame);
    if (shown_++ == 0) firstShownAt_ = Clock::monotonic();
    setNeedsDisplay();
    frameDidChange();
}

void ProducerView::clearFrame() {
    {
        std::lock_guard<std::mutex> lock(pending_->mutex);
        pending_->frame.reset();
    }
    if (!current_) return;
    current_.reset();
    setNeedsDisplay();
}

Size ProducerView::preferredFrameSize() const { return {double(pixelWidth_.load()), double(pixelHeight_.load())}; }

void ProducerView::boundsDidChange(const Rect& old) {
    View::boundsDidChange(old);
    double scale = Screen::scale() > 0 ? Screen::scale() : 1;
    pixelWidth_ = static_cast<int>(std::lround(bounds().width() * scale));
    pixelHeight_ = static_cast<int>(std::lround(bounds().height() * scale));
}

namespace {
Rect frameRect(const Bitmap& frame, ContentMode mode, const Rect& bounds) {
    // Converts pixels to points: at scale 2 a frame 750 pixels wide counts as 375.
    double scale = Screen::scale() > 0 ? Screen::scale() : 1;
    return contentRect(mode, {frame.width / scale, frame.height / scale}, bounds);
}
}  // namespace

void ProducerView::draw(Canvas& canvas, const Rect& rect) {
    if (!current_ || current_->width <= 0 || current_->height <= 0) return;
    canvas.drawBitmap(*current_, frameRect(*current_, contentMode(), rect));
}

bool ProducerView::fillsBounds(const Bitmap& frame, const Rect& drawn) const {
    // Within rounding of the picture's edges onto the device grid (1/256 of a pixel).
    return frame.opaque && frame.width > 0 && frame.height > 0 && drawn.insetBy(-1e-6, -1e-6).contains(bounds());
}

bool ProducerView::drawsOpaqueBounds() const {
    return current_ && fillsBounds(*current_, frameRect(*current_, contentMode(), bounds()));
}

}  // namespace kit
