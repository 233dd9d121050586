#pragma once
// A view that shows what a capture session's camera sees: the newest picture, left in a
// mailbox by the camera's thread and read on the main thread when the view draws, so a
// slow screen skips pictures instead of queueing them. Drawn like PlayerView: the
// picture (BGRA at the camera's size, shared, not copied) fitted by the video gravity
// and scaled by the canvas; the front camera mirrored, as a mirror shows one's face.
// What it tells the view tree when a new picture is there goes through one function,
// pixelsChanged().

#include <memory>
#include <mutex>

#include "platform/media/capture/CaptureSession.h"
#include "platform/ui/View.h"

namespace kit::media {

class PreviewView : public View {
public:
    std::string className() const override { return "PreviewView"; }
    ~PreviewView() override;

    // The session whose camera is shown (held strongly, as a preview layer holds it).
    void setSession(CaptureSessionPtr session);
    const CaptureSessionPtr& session() const { return session_; }

    // ScaleAspectFill (the default), ScaleAspectFit or ScaleToFill.
    ContentMode videoGravity() const { return gravity_; }
    void setVideoGravity(ContentMode gravity);

    // The preview's own connection: mirroring (automatic by default) and orientation.
    const CaptureConnectionPtr& connection() const { return connection_; }

    // The newest picture (null before the first) and whether it is shown mirrored.
    PixelBufferPtr latestPicture() const;
    // Forgets the picture (its camera failed): the view shows its background until the
    // session's next picture.
    void clearPicture();
    bool isMirrored() const;
    // Where the picture lands in the view's own coordinates (empty without one).
    Rect videoRect() const;

    // A point of the view to the camera's point of interest ((0, 0) the picture's top
    // left, (1, 1) its bottom right, as the camera sees it), and back.
    Point captureDevicePointOfInterestForPoint(Point viewPoint) const;
    Point pointForCaptureDevicePointOfInterest(Point pointOfInterest) const;

    // Times the view told the tree that its pixels changed (tests).
    uint64_t pixelChanges() const { return pixelChanges_; }

    void draw(Canvas& canvas, const Rect& rect) override;

    struct Mailbox;

private:
    // The one place that tells the view tree this view's pixels changed.
    void pixelsChanged();

    CaptureSessionPtr session_;
    std::shared_ptr<void> tap_;
    std::shared_ptr<Mailbox> mailbox_;
    CaptureConnectionPtr connection_;
    ContentMode gravity_ = ContentMode::ScaleAspectFill;
    uint64_t pixelChanges_ = 0;
};

using PreviewViewPtr = std::shared_ptr<PreviewView>;

}  // namespace kit::media
