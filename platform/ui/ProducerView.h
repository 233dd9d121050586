#pragma once
// A view whose pixels come from outside the tree: a video decoder or a camera hands it
// frames at its own rate. A new frame damages only the view's rectangle, so the window
// draws again just that rectangle (with what lies over it: controls, a flying gift) and
// uploads just that part; the tree around it is neither laid out nor drawn again.
//
//   auto screen = kit::View::create<kit::ProducerView>({0, 0, 375, 211});
//   screen->setContentMode(kit::ContentMode::ScaleAspectFit);
//   screen->setBackgroundColor(kit::Color::black());
//   // on the decoder's thread, for each frame:
//   screen->presentFrame(std::move(bitmap));
//
// presentFrame may be called from any thread; the newest frame wins and the main loop
// shows it (frames replaced before the main loop got to them are never drawn). The frame
// is drawn scaled into the bounds by the content mode (aspect fit and fill leave the
// rest to the background colour). Frames are premultiplied ARGB32 pixels; the view keeps
// a reference to the bitmap, so a producer hands over a new bitmap for every frame rather
// than writing into one it gave before. Subclasses (the player, the camera preview) hear
// of each frame shown in frameDidChange().

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace kit {

class ProducerView : public View {
public:
    std::string className() const override { return "ProducerView"; }

    // Any thread.
    void presentFrame(std::shared_ptr<const Bitmap> frame);
    // Any thread: the view's size in pixels on screen. Frames of this size are copied
    // into the window as they are; others are scaled (a producer that can scale while it
    // converts, as a video decoder does, is cheaper when it hands over this size).
    Size preferredFrameSize() const;
    // Main thread: the frame shown now (null before the first and after clearFrame).
    std::shared_ptr<const Bitmap> currentFrame() const { return current_; }
    // Frames that became current so far.
    uint64_t framesShown() const { return shown_; }
    // Clock::monotonic() when the first frame became current, ready to be drawn (0
    // before; what the figures time a first picture by, apart from the display's ticks).
    double firstFrameTime() const { return firstShownAt_; }
    // Drops the frame shown and any waiting one: the view shows its background.
    void clearFrame();

    void draw(Canvas& canvas, const Rect& rect) override;
    bool drawsOpaqueBounds() const override;

protected:
    // Whether a picture known to be opaque, drawn over `drawn` (own coordinates), fills
    // the bounds.
    bool fillsBounds(const Bitmap& frame, const Rect& drawn) const;
    // On the main thread after a new frame became current.
    virtual void frameDidChange() {}
    void boundsDidChange(const Rect& old) override;

private:
    void takePending();
    // What the producer's thread and the main thread share.
    struct Pending {
        std::mutex mutex;
        std::shared_ptr<const Bitmap> frame;
        bool posted = false;
    };
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
    std::atomic<int> pixelWidth_{0}, pixelHeight_{0};
    std::shared_ptr<const Bitmap> current_;
    uint64_t shown_ = 0;
    double firstShownAt_ = 0;
};

using ProducerViewPtr = std::shared_ptr<ProducerView>;

}  // namespace kit
