/*
 * Carries the newest camera picture from the device's thread to the main thread and draws it
 * there. The session's tap overwrites the mailbox and posts at most one pending redraw; draw() and
 * the geometry methods read the mailbox under its lock. Each setSession() call with a different
 * session makes a new mailbox, which also tells late redraws of the former session apart. Drawing
 * and point conversion both rest on videoRect(), so touches and pixels agree.
 */
#include "platform/media/capture/PreviewView.h"

#include "platform/foundation/Dispatch.h"
#include "platform/ui/Canvas.h"

namespace kit::media {

// Written by the camera's thread, read by the main thread.
struct PreviewView::Mailbox {
    std::mutex mutex;
    PixelBufferPtr picture;
    bool mirrored = false;
    bool announced = false;  // a redraw is already on its way to the main queue
};

PreviewView::~PreviewView() = default;

void PreviewView::setSession(CaptureSessionPtr session) {
    if (session == session_) return;
    tap_.reset();
    session_ = std::move(session);
    // Made once and kept when the session changes, so the caller's mirroring settings survive. It
    // is null until the first call.
    if (!connection_) {
        connection_ = std::make_shared<CaptureConnection>(MediaType::Video);
        connection_->automaticallyAdjustsVideoMirroring = true;
    }
    mailbox_ = std::make_shared<Mailbox>();
    if (session_) {
        // The tap must not own the view, which itself holds the session and the token.
        // shared_from_this() needs a view already held by a shared_ptr.
        std::weak_ptr<PreviewView> weak = std::static_pointer_cast<PreviewView>(shared_from_this());
        auto mailbox = mailbox_;
        auto connection = connection_;
        tap_ = session_->addPreviewTap([weak, mailbox, connection](const PixelBufferPtr& picture,
                                                                    const CaptureDevice& device) {
            bool announce;
            {
                std::lock_guard lock(mailbox->mutex);
                mailbox->picture = picture;
                mailbox->mirrored = connection->mirrors(device);
                // Three pictures arriving before the main queue runs post one redraw, which shows
                // the third.
                announce = !mailbox->announced;
                mailbox->announced = true;
            }
            if (!announce) return;
            dispatch::main().async([weak, mailbox] {
                {
                    std::lock_guard lock(mailbox->mutex);
                    // Cleared before the redraw, so a picture arriving from now on posts its own.
                    mailbox->announced = false;
                }
                if (auto view = weak.lock(); view && view->mailbox_ == mailbox) view->pixelsChanged();
            });
        });
    }
    pixelsChanged();
}

void PreviewView::setVideoGravity(ContentMode gravity) {
    if (gravity == gravity_) return;
    gravity_ = gravity;
    pixelsChanged();
}

void PreviewView::pixelsChanged() {
    ++pixelChanges_;
    setNeedsDisplay();
}

PixelBufferPtr PreviewView::latestPicture() const {
    if (!mailbox_) return nullptr;
    std::lock_guard lock(mailbox_->mutex);
    return mailbox_->picture;
}

void PreviewView::clearPicture() {
    if (!mailbox_) return;
    {
        std::lock_guard lock(mailbox_->mutex);
        if (!mailbox_->picture) return;
        mailbox_->picture.reset();
    }
    pixelsChanged();
}

bool PreviewView::isMirrored() const {
    if (!mailbox_) return false;
    std::lock_guard lock(mailbox_->mutex);
    return mailbox_->mirrored;
}

Rect PreviewView::videoRect() const {
    auto picture = latestPicture();
    if (!picture) return {};
    // Any other content mode is treated as ScaleAspectFill.
    ContentMode mode = gravity_ == ContentMode::ScaleAspectFit || gravity_ == ContentMode::ScaleToFill
                           ? gravity_
                           : ContentMode::ScaleAspectFill;
    return contentRect(mode, picture->size(), bounds());
}

// With the picture at x -50 and 400 wide, view x 50 gives 100 / 400 = 0.25, or 0.75 when mirrored.
// Points outside the picture give values outside 0 to 1.
Point PreviewView::captureDevicePointOfInterestForPoint(Point p) const {
    Rect r = videoRect();
    if (r.isEmpty()) return {0.5, 0.5};
    double x = (p.x - r.minX()) / r.width(), y = (p.y - r.minY()) / r.height();
    if (isMirrored()) x = 1 - x;
    return {x, y};
}

Point PreviewView::pointForCaptureDevicePointOfInterest(Point poi) const {
    Rect r = videoRect();
    if (r.isEmpty()) return {bounds().midX(), bounds().midY()};
    double x = isMirrored() ? 1 - poi.x : poi.x;
    return {r.minX() + x * r.width(), r.minY() + poi.y * r.height()};
}

void PreviewView::draw(Canvas& canvas, const Rect&) {
    PixelBufferPtr picture;
    bool mirror = false;
    if (mailbox_) {
        // Only the pointer is copied under the lock; videoRect() below locks the same mutex, so it
        // must be free by then.
        std::lock_guard lock(mailbox_->mutex);
        picture = mailbox_->picture;
        mirror = mailbox_->mirrored;
    }
    if (!picture) return;
    Rect dest = videoRect();
    if (dest.isEmpty()) return;
    canvas.save();
    canvas.clip(bounds());
    if (mirror) {
        // Left for right about the middle of the picture's rectangle.
        canvas.translate(dest.midX(), 0);
        // Together the three steps map x to 2 * midX - x: with the middle at 150, 50 lands on 250.
        canvas.concat({-1, 0, 0, 1, 0, 0});
        canvas.translate(-dest.midX(), 0);
    }
    canvas.drawImage(picture->image(), dest);
    canvas.restore();
}

}  // namespace kit::media
