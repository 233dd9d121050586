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
        pending_->posted = false;
        frame = std::move(pending_->frame);
        pending_->frame.reset();
    }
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

void ProducerView::draw(Canvas& canvas, const Rect& rect) {
    if (!current_ || current_->width <= 0 || current_->height <= 0) return;
    double scale = Screen::scale() > 0 ? Screen::scale() : 1;
    Size natural{current_->width / scale, current_->height / scale};
    canvas.drawBitmap(*current_, contentRect(contentMode(), natural, rect));
}

}  // namespace kit
