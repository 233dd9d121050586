/*
 * Draws the focus target over the camera preview and turns taps and pinches into focus and zoom
 * requests. Gestures go from the tools view to the recorder; the recorder's adjusting flags come
 * back through observers, are moved to the main thread, and show or hide the target. Positions
 * pass through three spaces: this view, the preview view and the recorder's point of interest. The
 * target keeps no flag of its own for whether it is active, but reads that from the animations
 * attached to its two images. A plain touch recognizer at the end reports fingers going down and
 * up.
 */
#include "capture/kit/KtRecorderToolsView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Dispatch.h"
#include "platform/ui/Animation.h"

using namespace kit;

// ---- the focus target ------------------------------------------------------------------------

std::shared_ptr<KtRecorderFocusTargetView> KtRecorderFocusTargetView::make(const Rect& frame) {
    auto v = std::make_shared<KtRecorderFocusTargetView>();
    v->initWithFrame(frame);
    return v;
}

void KtRecorderFocusTargetView::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    double side = frame.size.width;
    // These are only starting frames, a square as wide as the view and centred in its height;
    // layoutSubviews replaces them from the real bounds.
    Rect square{{(frame.size.width - side) / 2, (frame.size.height - side) / 2}, {side, side}};
    outsideCircle_ = ImageView::make();
    outsideCircle_->setFrame(square);
    insideCircle_ = ImageView::make();
    insideCircle_->setFrame(square);
    insideCircle_->setContentMode(ContentMode::Center);
    addSubview(outsideCircle_);
    addSubview(insideCircle_);
}

Image KtRecorderFocusTargetView::outsideFocusTargetImage() const { return outsideCircle_->image(); }
void KtRecorderFocusTargetView::setOutsideFocusTargetImage(const Image& image) { outsideCircle_->setImage(image); }
Image KtRecorderFocusTargetView::insideFocusTargetImage() const { return insideCircle_->image(); }
void KtRecorderFocusTargetView::setInsideFocusTargetImage(const Image& image) { insideCircle_->setImage(image); }

void KtRecorderFocusTargetView::layoutSubviews() {
    Size s = bounds().size;
    outsideCircle_->setFrame({{0, 0}, s});
    // The inside image is scaled by the ratio and centred: a ratio of 0.5 in 100 x 100 bounds
    // gives 50 x 50 at (25, 25).
    double w = s.width * insideFocusTargetImageSizeRatio, h = s.height * insideFocusTargetImageSizeRatio;
    insideCircle_->setFrame({{(s.width - w) / 2, (s.height - h) / 2}, {w, h}});
}

bool KtRecorderFocusTargetView::isTargeting() const {
    // Both animations must be present, so start and stop treat the pair as one state.
    return animationForKey(*insideCircle_, insideCircleAnimationKey) &&
           animationForKey(*outsideCircle_, outsideCircleAnimationKey);
}

void KtRecorderFocusTargetView::startTargeting() {
    // A repeated start leaves the running pulse alone instead of beginning it again.
    if (isTargeting()) return;
    if (animationForKey(*insideCircle_, removeCircleAnimationKey) &&
        animationForKey(*outsideCircle_, removeCircleAnimationKey)) {
        // A finished vanish animation still holds scale and opacity at 0. The pulse drives only
        // opacity and the breathing only scale, so with the old ones left on, the inside image
        // would stay at no size and the outside one transparent.
        removeAnimation(*insideCircle_, removeCircleAnimationKey);
        removeAnimation(*outsideCircle_, removeCircleAnimationKey);
    }
    // The inside image pulses between opacity 1 and 0.5 (0.5 s each way); the outside one
    // breathes between scale 1 and 0.85 (the default duration each way); both from 0.1 s
    // on, without end.
    auto pulse = BasicAnimation::make("opacity");
    pulse->fromValue = 1.0;
    pulse->toValue = 0.5;
    pulse->beginTime = mediaTime() + 0.1;
    pulse->duration = 0.5;
    pulse->autoreverses = true;
    pulse->repeatCount = LayerAnimation::kForever;
    pulse->timingFunction = TimingFunction::linear();
    addAnimation(*insideCircle_, pulse, insideCircleAnimationKey);
    auto breathe = BasicAnimation::make("transform.scale");
    breathe->fromValue = 1.0;
    breathe->toValue = 0.85;
    breathe->beginTime = mediaTime() + 0.1;
    breathe->autoreverses = true;
    breathe->repeatCount = LayerAnimation::kForever;
    breathe->timingFunction = TimingFunction::linear();
    addAnimation(*outsideCircle_, breathe, outsideCircleAnimationKey);
}

void KtRecorderFocusTargetView::stopTargeting() {
    // Only a running target can vanish, so a second hide does not replay the shrinking.
    if (!isTargeting()) return;
    removeAnimation(*insideCircle_, insideCircleAnimationKey);
    removeAnimation(*outsideCircle_, outsideCircleAnimationKey);
    // Both shrink to nothing and fade out over 0.3 s from 0.3 s on, and stay so.
    auto vanish = [] {
        auto scale = BasicAnimation::make("transform.scale");
        scale->fromValue = 1.0;
        scale->toValue = 0.0;
        scale->duration = 0.3;
        auto fade = BasicAnimation::make("opacity");
        fade->fromValue = 1.0;
        fade->toValue = 0.0;
        fade->duration = 0.3;
        auto group = AnimationGroup::make({scale, fade});
        group->beginTime = mediaTime() + 0.3;
        group->duration = 0.3;
        group->timingFunction = TimingFunction::easeInEaseOut();
        // Holding the end values and staying attached belong together: the animation never changes
        // the images' own scale and opacity, so without both they would jump back to full size
        // when it ends.
        group->fillMode = FillMode::Forwards;
        group->removedOnCompletion = false;
        return group;
    };
    // Each image gets a group of its own from a separate call. Counting the wait, both are gone
    // 0.6 s after the stop.
    addAnimation(*insideCircle_, vanish(), removeCircleAnimationKey);
    addAnimation(*outsideCircle_, vanish(), removeCircleAnimationKey);
}

// ---- the tools view ---------------------------------------------------------------------------

std::shared_ptr<KtRecorderToolsView> KtRecorderToolsView::make(const Rect& frame) {
    // The shared pointer must exist before initWithFrame, which calls shared_from_this.
    auto v = std::make_shared<KtRecorderToolsView>();
    v->initWithFrame(frame);
    return v;
}

void KtRecorderToolsView::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    target_ = KtRecorderFocusTargetView::make({{0, 0}, {100, 100}});
    target_->setHidden(true);
    addSubview(target_);
    // The view holds its recognizers, so strong captures in their handlers would form a cycle and
    // keep the view alive.
    std::weak_ptr<KtRecorderToolsView> weak = std::static_pointer_cast<KtRecorderToolsView>(shared_from_this());
    tap_ = TapGestureRecognizer::make([weak](GestureRecognizer& g) {
        if (auto self = weak.lock(); self && g.state() == GestureRecognizer::Recognized)
            self->tapToAutoFocus(g.locationInView(self.get()));
    });
    doubleTap_ = TapGestureRecognizer::make(
        [weak](GestureRecognizer& g) {
            if (auto self = weak.lock(); self && g.state() == GestureRecognizer::Recognized)
                self->tapToContinouslyAutoFocus();
        },
        2);
    // The single tap waits until a double tap is ruled out; otherwise the first tap of a double
    // tap would already focus at that point.
    tap_->requireToFail(doubleTap_);
    pinch_ = PinchGestureRecognizer::make([weak](GestureRecognizer& g) {
        // Every state is passed on, unlike with the taps, because pinchToZoom needs the start of
        // the pinch to remember the zoom.
        if (auto self = weak.lock()) self->pinchToZoom(g.state(), static_cast<PinchGestureRecognizer&>(g).scale());
    });
    addGestureRecognizer(tap_);
    addGestureRecognizer(doubleTap_);
    addGestureRecognizer(pinch_);
}

void KtRecorderToolsView::setRecorder(const KtRecorderPtr& recorder) {
    // The old recorder's observations are let go before the new one is stored, also when the new
    // one is null, which leaves the view without a recorder.
    observations_.clear();
    recorder_ = recorder;
    if (!recorder) return;
    std::weak_ptr<KtRecorderToolsView> weak = std::static_pointer_cast<KtRecorderToolsView>(shared_from_this());
    // The flags may change off the main thread, while views are touched only on it. The weak
    // pointer is checked when the block runs, as the view may be gone by then.
    auto onMain = [weak](std::function<void(KtRecorderToolsView&)> f) {
        dispatch::runOnMain(
            [weak, f] {
                if (auto self = weak.lock()) f(*self);
            },
            false);
    };
    observations_.push_back(recorder->isAdjustingFocus.observe([onMain](const bool& on) {
        onMain([on](KtRecorderToolsView& v) {
            if (!v.showsFocusAnimationAutomatically) return;
            on ? v.showFocusAnimation() : v.hideFocusAnimation();
        });
    }));
    observations_.push_back(recorder->isAdjustingExposure.observe([onMain](const bool& on) {
        onMain([on](KtRecorderToolsView& v) {
            // Exposure drives the target only on cameras that cannot focus; otherwise the end of
            // an exposure change would hide it while focusing still runs. The recorder is checked
            // again because it may have been cleared since the block was queued.
            if (!v.showsFocusAnimationAutomatically || !v.recorder_ || v.recorder_->focusSupported()) return;
            on ? v.showFocusAnimation() : v.hideFocusAnimation();
        });
    }));
    observations_.push_back(recorder->device.observe([onMain](const int64_t&) {
        // A change of camera hides the target even when automatic showing is off, since its place
        // belonged to the former camera.
        onMain([](KtRecorderToolsView& v) { v.hideFocusAnimation(); });
    }));
}

void KtRecorderToolsView::setFocusTargetSize(Size size) {
    Rect f = target_->frame();
    // The origin is kept only for the moment: placeTarget centres the new size on the point of
    // interest, or leaves the origin when there is no recorder.
    target_->setFrame({f.origin, size});
    placeTarget();
}

void KtRecorderToolsView::placeTarget() {
    if (!recorder_) return;
    // Focus comes before exposure, and the middle of the picture stands in when the camera
    // supports neither.
    Point poi{0.5, 0.5};
    if (recorder_->focusSupported())
        poi = recorder_->focusPointOfInterest();
    else if (recorder_->exposureSupported())
        poi = recorder_->exposurePointOfInterest();
    Point inPreview = recorder_->convertPointOfInterestToViewCoordinates(poi);
    auto preview = recorder_->previewView();
    Point here = preview ? convertPointFrom(inPreview, preview.get()) : inPreview;
    // A point that could not be converted leaves the target where it was, rather than giving it an
    // unusable frame.
    if (std::isnan(here.x) || std::isnan(here.y)) return;
    Size s = target_->frame().size;
    // The frame starts half a size before the point: (160, 240) with a 100 x 100 target gives the
    // origin (110, 190).
    target_->setFrame({{here.x - s.width / 2, here.y - s.height / 2}, s});
}

void KtRecorderToolsView::showFocusAnimation() {
    // Placing comes before unhiding, so the target does not appear at its old spot. If it is
    // already pulsing, the call only moves it.
    placeTarget();
    target_->setHidden(false);
    target_->startTargeting();
}

// The view itself is not hidden; its images shrink away and the next start brings them back.
void KtRecorderToolsView::hideFocusAnimation() { target_->stopTargeting(); }

// A new size of this view can move the point of interest on screen, so the target is placed again.
void KtRecorderToolsView::layoutSubviews() { placeTarget(); }

void KtRecorderToolsView::tapToAutoFocus(Point location) {
    if (!recorder_) return;
    auto preview = recorder_->previewView();
    // This is placeTarget's path in reverse: this view, then the preview, then the point of
    // interest. Without a preview view the location is used as it is.
    Point inPreview = preview ? convertPointTo(location, preview.get()) : location;
    recorder_->autoFocusAtPoint(recorder_->convertToPointOfInterestFromViewCoordinates(inPreview));
}

void KtRecorderToolsView::tapToContinouslyAutoFocus() {
    if (!recorder_ || !recorder_->focusSupported()) return;
    Size s = target_->frame().size;
    // The target moves to the middle at once, without waiting for the recorder to report that
    // focusing began.
    target_->setFrame({{bounds().size.width / 2 - s.width / 2, bounds().size.height / 2 - s.height / 2}, s});
    recorder_->continuousFocusAtPoint({0.5, 0.5});
}

void KtRecorderToolsView::pinchToZoom(GestureRecognizer::State state, double scale) {
    if (!recorder_) return;
    // The scale is applied to the zoom at the start of the pinch; applying it to the current zoom
    // would multiply it again at every change.
    if (state == GestureRecognizer::State::Began) zoomAtStart_ = recorder_->videoZoomFactor();
    if (state != GestureRecognizer::State::Began && state != GestureRecognizer::State::Changed) return;
    // A pinch begun at zoom 2 with scale 1.5 gives 3; with a maximum of 4, scale 2.5 would give 5
    // and is held at 4. The minimum must not exceed the maximum, which std::clamp requires.
    double factor = std::clamp(scale * zoomAtStart_, minZoomFactor, maxZoomFactor);
    recorder_->setVideoZoomFactor(factor);
}

// ---- touch detector ---------------------------------------------------------------------------------

void KtTouchDetector::touchesBegan(const Touches&, const Event&) {
    // The touch counts as begun at once, with no minimum time or movement; a disabled recognizer
    // keeps its state.
    if (isEnabled()) setState(State::Began);
}
void KtTouchDetector::touchesEnded(const Touches&, const Event&) {
    if (isEnabled()) setState(State::Ended);
}
void KtTouchDetector::touchesCancelled(const Touches&, const Event&) {
    // A cancelled touch ends like a lifted finger, so a handler that waits for the end hears it in
    // both cases.
    if (isEnabled()) setState(State::Ended);
}
