#pragma once
// Scroll views. The content offset is the origin of the bounds, so subviews placed in
// content coordinates scroll with it. Dragging (a pan recogniser of the view's own),
// deceleration, paging and animated offsets step on a DisplayLink, so everything runs
// on kit::Clock: tests synthesize touches and advance the virtual clock.
//
// The delegate hears scrolling, dragging, deceleration, scrolling animations, zooming
// and the status-bar scroll to top. Anyone may observe the content offset: an
// observation lasts while its token (or its observer object) lives.

#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "platform/ui/DisplayLink.h"
#include "platform/ui/Gestures.h"
#include "platform/ui/View.h"

namespace kit {

class ScrollView;
class RefreshHeader;
class RefreshFooter;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) {}
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) {}
    // `velocity` in points per second of the content; the target may be changed.
    virtual void scrollViewWillEndDragging(ScrollView& scrollView, Point velocity, Point& targetContentOffset) {}
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) {}
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) {}
    virtual bool scrollViewShouldScrollToTop(ScrollView& scrollView) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView& scrollView) {}
    virtual ViewPtr viewForZoomingInScrollView(ScrollView& scrollView) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ScrollView& scrollView, View* view) {}
    virtual void scrollViewDidZoom(ScrollView& scrollView) {}
    virtual void scrollViewDidEndZooming(ScrollView& scrollView, View* view, double scale) {}
};

// What the kit's own attachments (refresh controls, banners) follow.
class ScrollViewObserver {
public:
    virtual ~ScrollViewObserver() = default;
    virtual void scrollViewContentOffsetDidChange(ScrollView& scrollView) {}
    virtual void scrollViewContentSizeDidChange(ScrollView& scrollView) {}
    virtual void scrollViewPanStateDidChange(ScrollView& scrollView, GestureRecognizer::State state) {}
};

class ScrollView : public View {
public:
    static constexpr double kDecelerationNormal = 0.998;  // speed kept per millisecond
    static constexpr double kDecelerationFast = 0.99;
    static constexpr double kAnimationDuration = 0.3;     // animated offsets and paging

    ScrollView();
    ~ScrollView() override;
    std::string className() const override { return "ScrollView"; }
    static std::shared_ptr<ScrollView> make(const Rect& frame = {});
    void initWithFrame(const Rect& frame) override;

    // ---- content ----
    Point contentOffset() const { return bounds().origin; }
    // Sets the offset as given (no clamping); stops any scrolling in progress.
    void setContentOffset(Point offset);
    // Animated: moves there over kAnimationDuration and then tells the delegate
    // scrollViewDidEndScrollingAnimation.
    void setContentOffset(Point offset, bool animated);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    const EdgeInsets& contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& inset);
    // The offsets at which the content's edges meet the insets.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    // The nearest offset within those limits.
    Point clampedOffset(Point offset) const;
    // Scrolls the least needed to show `rect` (content coordinates).
    void scrollRectToVisible(const Rect& rect, bool animated);

    // ---- behaviour ----
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on);
    bool pagingEnabled = false;
    bool bounces = true;
    // Per axis (with `bounces`): whether dragging may go past that axis's edges.
    bool bouncesHorizontally = true;
    bool bouncesVertically = true;
    bool alwaysBounceHorizontal = false;
    bool alwaysBounceVertical = false;
    bool showsHorizontalScrollIndicator = true;
    bool showsVerticalScrollIndicator = true;
    EdgeInsets scrollIndicatorInsets;
    bool scrollsToTop = true;
    bool directionalLockEnabled = false;
    bool delaysContentTouches = true;
    bool canCancelContentTouches() const;
    // When on, a drag that starts on a subview cancels that subview's touches.
    void setCanCancelContentTouches(bool on);
    double decelerationRate = kDecelerationNormal;
    // Shows the indicators for a moment. They are drawn while the user drags, while
    // the view decelerates or animates its offset, and for half a second after.
    void flashScrollIndicators();
    bool indicatorsVisible() const;
    // Where the indicators are drawn now (bounds coordinates); empty when an
    // indicator is hidden, switched off or the content fits on that axis.
    Rect verticalIndicatorFrame() const { return indicatorFrame(true); }
    Rect horizontalIndicatorFrame() const { return indicatorFrame(false); }
    void drawOverlay(Canvas& canvas, const Rect& rect) override;
    std::vector<Rect> overlayExtent() const override;
    // The mouse wheel, when the view scrolls along the wheel's main axis: a notch moves the
    // content wheelStep() points (kWheelPoints, three lines; a table, three rows), never
    // past its edges, with the indicators shown for a moment. Notches that come quickly
    // (a spin, kWheelSpinRate a second or more) each go kWheelSpinGrowth times further than
    // the last, until one notch crosses a kWheelSpinNotches-th of the content; slower
    // notches come back down by half each, and a pause of kWheelSpinRest or a turn the
    // other way starts again at one step. A slow turn moves three rows a notch; a spin
    // crosses a list of 5,000 rows in about fifty notches.
    static constexpr double kWheelPoints = 60;
    static constexpr double kWheelSpinRate = 8;        // notches a second
    static constexpr double kWheelSpinGrowth = 1.2;
    static constexpr double kWheelSpinRest = 0.4;      // seconds
    static constexpr double kWheelSpinNotches = 25;
    bool scrollWheel(Point location, double dx, double dy) override;
    // What one notch moves, before a spin speeds it up.
    virtual double wheelStep() const { return kWheelPoints; }

    bool isTracking() const { return tracking_; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isScrollAnimating() const;
    // Moving by itself: decelerating, bouncing back or scrolling to an offset.
    bool isMovingByItself() const { return decelerating_ || motion_.kind != Motion::Kind::None; }
    // Some scroll view of the application is moving by itself: settling waits for it as it
    // waits for animations (its display link's ticks do not keep the loop from quiet).
    static bool anyMovingByItself();
    // The scroll views of the application context that anyMovingByItself() looks at: each
    // is in the list from its creation to its destruction, no longer.
    static size_t registeredCount();
    // Stops deceleration or an offset animation where it is (no delegate calls).
    void stopScrolling();

    // ---- zooming ----
    double minimumZoomScale() const { return minZoom_; }
    double maximumZoomScale() const { return maxZoom_; }
    void setMinimumZoomScale(double s);
    void setMaximumZoomScale(double s);
    double zoomScale() const { return zoomScale_; }
    // Clamped to the limits; zooms around the middle of the visible area.
    void setZoomScale(double scale, bool animated = false);
    // Zooms so that `rect` (in the zooming view's coordinates) fills the view.
    void zoomToRect(const Rect& rect, bool animated);
    bool bouncesZoom = true;
    bool isZooming() const { return zooming_; }
    // The view the delegate names for zooming.
    ViewPtr zoomingView() const;

    // ---- delegate and observation ----
    void setDelegate(const std::weak_ptr<ScrollViewDelegate>& d) { scrollDelegate_ = d; }
    std::shared_ptr<ScrollViewDelegate> scrollViewDelegate() const { return scrollDelegate_.lock(); }

    using OffsetObserver = std::function<void(ScrollView& scrollView, Point offset)>;
    // Observes every change of the content offset while the returned token lives.
    [[nodiscard]] std::shared_ptr<void> observeContentOffset(OffsetObserver observer);
    // Observes while `owner` lives (held weakly).
    void observeContentOffset(const std::shared_ptr<Object>& owner, OffsetObserver observer);
    // Ends the observations of `owner`.
    void removeOffsetObserver(const Object* owner);
    size_t offsetObserverCount() const;

    void addObserver(const std::shared_ptr<ScrollViewObserver>& observer);
    void removeObserver(const ScrollViewObserver* observer);

    std::shared_ptr<PanGestureRecognizer> panGestureRecognizer() const { return pan_; }
    std::shared_ptr<PinchGestureRecognizer> pinchGestureRecognizer() const { return pinch_; }

    // ---- refresh controls (see Refresh.h) ----
    std::shared_ptr<RefreshHeader> refreshHeader() const { return header_; }
    // Installs `header` (replacing and removing the previous one); null removes it.
    void setRefreshHeader(const std::shared_ptr<RefreshHeader>& header);
    std::shared_ptr<RefreshFooter> refreshFooter() const { return footer_; }
    void setRefreshFooter(const std::shared_ptr<RefreshFooter>& footer);

    // A tap on the status bar: scrolls the one visible scroll view of `window` whose
    // scrollsToTop is on to its top. Nothing happens when there are several (or none).
    static bool scrollToTopForStatusBarTap(View& window);

    void layoutSubviews() override;

protected:
    // The offset changed (after the delegate and observers heard of it): tables and
    // grids update their visible cells here.
    virtual void contentOffsetDidChange(Point old) {}
    virtual void contentSizeDidChange() {}
    // The touch now coming down stopped the view's flick: it is no tap on the content
    // (a list selects nothing for it).
    bool touchStoppedScrolling() const;
    // Moves the offset by `delta` as the content moved under it (rows added above what
    // is shown): a drag or a deceleration in progress goes on from the moved place.
    void shiftContentOffset(Point delta);
    void boundsDidChange(const Rect& old) override;

private:
    class Pan;
    friend class Pan;
    struct Motion {
        enum class Kind { None, Decelerate, Animate } kind = Kind::None;
        double start = 0;
        Point from, to;
        double duration = 0;
        Point velocity;  // deceleration: content points per second
        bool stoppedX = false, stoppedY = false;
        Point stopTime;  // per axis
        bool endsDeceleration = false;  // tell the delegate didEndDecelerating
        bool endsAnimation = false;     // tell the delegate didEndScrollingAnimation
        bool scrollToTop = false;       // tell the delegate didScrollToTop
    };

    void onPan(PanGestureRecognizer& g);
    void onPinch(PinchGestureRecognizer& g);
    void touchDown();
    void tick(double now);
    void startMotion(const Motion& m);
    void finishMotion();
    void applyOffset(Point offset);
    Point rubberBand(Point raw) const;
    bool canScrollX() const;
    bool canScrollY() const;
    Point pagingTarget(Point velocity) const;
    void applyZoom(double scale, Point anchor);
    void notifyOffsetChange(Point old);
    void notifyPanState(GestureRecognizer::State state);
    void positionRefreshControls();

    Size contentSize_;
    EdgeInsets contentInset_;
    bool scrollEnabled_ = true;
    bool tracking_ = false, dragging_ = false, decelerating_ = false, zooming_ = false;
    bool internalChange_ = false;
    Point dragStart_;
    double minZoom_ = 1, maxZoom_ = 1, zoomScale_ = 1, pinchStartScale_ = 1;
    void keepIndicators(double seconds);
    Rect indicatorFrame(bool vertical) const;
    double indicatorsUntil_ = 0;
    // An indicator was drawn since the view was last drawn whole without one.
    bool indicatorsDrawn_ = false;
    uint64_t indicatorsTimer_ = 0;
    Motion motion_;
    // The wheel's last notch (kit::Clock), its way and axis, and how many steps a notch
    // moves now.
    double wheelAt_ = -std::numeric_limits<double>::infinity();
    int wheelWay_ = 0;
    bool wheelAcross_ = false;
    double wheelSpeed_ = 1;
    DisplayLinkPtr link_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<PinchGestureRecognizer> pinch_;
    std::shared_ptr<GestureRecognizerDelegate> panDelegate_;
    std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
    // The context's list of scroll views this one is in (it leaves it when destroyed).
    std::weak_ptr<void> registry_;
    struct OffsetObs {
        std::weak_ptr<void> life;
        const void* owner = nullptr;
        OffsetObserver fn;
    };
    std::vector<OffsetObs> offsetObservers_;
    std::vector<std::weak_ptr<ScrollViewObserver>> observers_;
    std::shared_ptr<RefreshHeader> header_;
    std::shared_ptr<RefreshFooter> footer_;
};

using ScrollViewPtr = std::shared_ptr<ScrollView>;

}  // namespace kit
