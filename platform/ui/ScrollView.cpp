/*
 * Scrolls content by moving the origin of the view's bounds. Drags arrive through Pan and onPan(),
 * wheel notches through scrollWheel(), and timed movement through one Motion that startMotion()
 * sets up, tick() advances on the display link and finishMotion() ends. Offsets are written by
 * applyOffset(); boundsDidChange() then tells the subclass, the delegate and the observers, in
 * that order. A new movement first stops the one in progress, and stopping by itself reports no
 * end to the delegate.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Refresh.h"

namespace kit {

namespace {

constexpr double kFlickVelocity = 300;    // points per second that turn a page
constexpr double kStopVelocity = 5;       // deceleration ends below this speed
constexpr double kMinDecelVelocity = 20;  // slower releases do not decelerate
constexpr double kIndicatorLinger = 0.5;    // seconds the indicators stay after scrolling
constexpr double kIndicatorThickness = 2.5;
constexpr double kIndicatorMargin = 3;      // from the edge

// Resistance of the rubber band: the further the pull, the less the content follows, and the
// result stays below `dimension`. With a dimension of 400, an overshoot of 100 moves the content
// about 48 points. The check keeps a view without extent from dividing by zero.
double rubber(double overshoot, double dimension) {
    if (dimension <= 0) return 0;
    return (1 - 1 / (overshoot * 0.55 / dimension + 1)) * dimension;
}

// One hidden or almost transparent ancestor is enough to make the view count as not shown. Whether
// the topmost view is a window is not looked at.
bool shownInTree(const View& v) {
    for (auto p = const_cast<View&>(v).self<View>(); p; p = p->superview())
        if (p->isHidden() || p->alpha() <= 0.01) return false;
    return true;
}

}  // namespace

// The scroll view's drag recogniser: a touch coming down stops scrolling in progress.
class ScrollView::Pan : public PanGestureRecognizer {
public:
    std::weak_ptr<ScrollView> owner;
    // Set by touchDown() when the touch interrupted a deceleration. A drag that begins clears it,
    // and so does a lift without a drag.
    bool stoppedMotion = false;
    std::string className() const override { return "ScrollViewPanGestureRecognizer"; }
    void touchesBegan(const Touches& touches, const Event& e) override {
        // Asked before the base class takes in the touches, so a second finger joining a drag does
        // not count as a new touch down.
        if (trackedTouches().empty())
            if (auto s = owner.lock()) s->touchDown();
        PanGestureRecognizer::touchesBegan(touches, e);
    }
    void touchesEnded(const Touches& touches, const Event& e) override {
        // The base class goes first: it may end a drag, and onPan() then clears dragging_ before
        // liftWithoutDrag() looks at it.
        PanGestureRecognizer::touchesEnded(touches, e);
        if (trackedTouches().empty()) liftWithoutDrag();
    }
    void touchesCancelled(const Touches& touches, const Event& e) override {
        PanGestureRecognizer::touchesCancelled(touches, e);
        if (trackedTouches().empty()) liftWithoutDrag();
    }

private:
    void liftWithoutDrag() {
        auto s = owner.lock();
        if (!s || s->dragging_) return;
        // Cleared before pagingTarget() is called, which would otherwise measure from the start of
        // an earlier drag instead of from the current offset.
        s->tracking_ = false;
        if (!stoppedMotion) return;
        stoppedMotion = false;
        // A touch stopped the scrolling and lifted without dragging.
        if (s->pagingEnabled) {
            // With no velocity this is the nearest page: stopped at 500 with pages 320 wide, 1.56
            // rounds to page 2 and the target is 640.
            Point target = s->pagingTarget({0, 0});
            if (!(target == s->contentOffset())) {
                Motion m;
                m.kind = Motion::Kind::Animate;
                m.from = s->contentOffset();
                m.to = target;
                m.duration = ScrollView::kAnimationDuration;
                // The delegate hears of the end from finishMotion() once the page has settled, not
                // here.
                m.endsDeceleration = true;
                s->decelerating_ = true;
                s->startMotion(m);
                return;
            }
        }
        // Nothing is left to settle. stopScrolling() did not report the end of the deceleration,
        // so it is reported here.
        if (auto d = s->scrollDelegate_.lock()) d->scrollViewDidEndDecelerating(*s);
    }
};

namespace {
class PanDelegate : public GestureRecognizerDelegate {
public:
    std::weak_ptr<ScrollView> owner;
    bool gestureRecognizerShouldBegin(GestureRecognizer& g) override {
        auto s = owner.lock();
        auto* pan = dynamic_cast<PanGestureRecognizer*>(&g);
        if (!s || !pan || !s->isScrollEnabled()) return false;
        // Only the larger component of the movement decides, with a tie going to the vertical
        // axis. A list that scrolls vertically therefore refuses a mostly sideways drag and leaves
        // it to other recognisers.
        Point t = pan->translationInView(s.get());
        Point mn = s->minimumContentOffset(), mx = s->maximumContentOffset();
        bool x = mx.x > mn.x || s->alwaysBounceHorizontal;
        bool y = mx.y > mn.y || s->alwaysBounceVertical;
        if (std::fabs(t.x) > std::fabs(t.y)) return x;
        return y;
    }
};
}  // namespace

namespace {

// The scroll views of the application context, for anyMovingByItself(): a scroll view is
// entered when it is made and leaves when it is destroyed, so the list never outlives
// what it names (a windowed run, which never settles, makes and drops views for hours).
struct ScrollViews {
    // Keyed by plain pointer, because a destructor can no longer obtain a shared pointer to its
    // own view but still has to find its entry.
    std::unordered_map<const ScrollView*, std::weak_ptr<ScrollView>> all;
};

}  // namespace

ScrollView::ScrollView() { setClipsToBounds(true); }

bool ScrollView::anyMovingByItself() {
    auto* views = AppContext::current().find<ScrollViews>();
    // No list yet means that no scroll view has been made in this context.
    if (!views) return false;
    for (const auto& [view, weak] : views->all)
        if (auto s = weak.lock(); s && s->isMovingByItself()) return true;
    return false;
}

size_t ScrollView::registeredCount() {
    auto* views = AppContext::current().find<ScrollViews>();
    return views ? views->all.size() : 0;
}

ScrollView::~ScrollView() {
    // The context that listed this view may have ended before it.
    if (auto list = std::static_pointer_cast<ScrollViews>(registry_.lock())) list->all.erase(this);
    // The link and the timer exist only after initWithFrame() and keepIndicators() have run, hence
    // the checks.
    if (link_) link_->stop();
    if (indicatorsTimer_) RunLoop::main().cancel(indicatorsTimer_);
}

std::shared_ptr<ScrollView> ScrollView::make(const Rect& frame) { return View::create<ScrollView>(frame); }

void ScrollView::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    // The recognisers and the display link belong to the view and hold callbacks into it.
    // Capturing it weakly avoids a cycle that would keep it alive for good.
    std::weak_ptr<ScrollView> weak = weakSelf<ScrollView>();
    auto pan = std::make_shared<Pan>();
    pan->owner = weak;
    pan->addAction([weak](GestureRecognizer& g) {
        if (auto s = weak.lock()) s->onPan(static_cast<PanGestureRecognizer&>(g));
    });
    auto pd = std::make_shared<PanDelegate>();
    pd->owner = weak;
    panDelegate_ = pd;
    pan->delegate = pd;
    pan_ = pan;
    addGestureRecognizer(pan_);
    pinch_ = PinchGestureRecognizer::make([weak](GestureRecognizer& g) {
        if (auto s = weak.lock()) s->onPinch(static_cast<PinchGestureRecognizer&>(g));
    });
    // Stays off until the zoom limits leave a range to zoom in; see setMinimumZoomScale().
    pinch_->setEnabled(false);
    addGestureRecognizer(pinch_);
    link_ = DisplayLink::make([weak](double now) {
        if (auto s = weak.lock()) s->tick(now);
    });
    auto list = AppContext::current().getShared<ScrollViews>();
    list->all[this] = weak;
    // Remembers the list this view was entered in, so the destructor removes it from that one even
    // if another context is current by then.
    registry_ = list;
}

// ---- content -------------------------------------------------------------------------

void ScrollView::setContentOffset(Point offset) {
    // Ends a running animation or deceleration, whose next tick would overwrite the new offset.
    // The offset is not clamped, so callers that need it within range use clampedOffset() first.
    stopScrolling();
    applyOffset(offset);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    if (!animated) return setContentOffset(offset);
    stopScrolling();
    // Already there: no motion starts, so scrollViewDidEndScrollingAnimation() is not called
    // either.
    if (offset == contentOffset()) return;
    Motion m;
    m.kind = Motion::Kind::Animate;
    m.from = contentOffset();
    m.to = offset;
    m.duration = kAnimationDuration;
    m.endsAnimation = true;
    startMotion(m);
}

void ScrollView::shiftContentOffset(Point delta) {
    if (delta.x == 0 && delta.y == 0) return;
    // Moves the reference points of a drag or motion in progress along with the offset, so it
    // carries on without a jump. When 200 points of content appear above, a drag that began at 50
    // and stands at 80 goes on as one that began at 250 and stands at 280.
    dragStart_ = {dragStart_.x + delta.x, dragStart_.y + delta.y};
    motion_.from = {motion_.from.x + delta.x, motion_.from.y + delta.y};
    motion_.to = {motion_.to.x + delta.x, motion_.to.y + delta.y};
    Point o = contentOffset();
    applyOffset({o.x + delta.x, o.y + delta.y});
}

void ScrollView::setContentSize(Size size) {
    if (size == contentSize_) return;
    // Keeps the view alive while the observers run, as one of them may drop its last owner.
    auto keep = self<ScrollView>();
    contentSize_ = size;
    positionRefreshControls();
    contentSizeDidChange();
    // Told from a copy, because an observer may add or remove observers while it is called. The
    // offset itself is left where it is, even if the content became shorter.
    auto list = observers_;
    for (auto& w : list)
        if (auto o = w.lock()) o->scrollViewContentSizeDidChange(*this);
    setNeedsDisplay();
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    // The insets move both ends of the scroll range, but the current offset is not adjusted to
    // them here.
    if (inset == contentInset_) return;
    contentInset_ = inset;
    positionRefreshControls();
    setNeedsLayout();
}

// A top inset of 64 lets the content rest 64 points lower, at an offset of -64.
Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maximumContentOffset() const {
    Point mn = minimumContentOffset();
    // Content of 1000 with a bottom inset of 49 in a view 667 high ends at 382. Content shorter
    // than the view would give a value below the minimum; taking the larger of the two leaves no
    // range and keeps the bounds of std::clamp in order.
    return {std::max(mn.x, contentSize_.width + contentInset_.right - bounds().width()),
            std::max(mn.y, contentSize_.height + contentInset_.bottom - bounds().height())};
}

Point ScrollView::clampedOffset(Point o) const {
    Point mn = minimumContentOffset(), mx = maximumContentOffset();
    return {std::clamp(o.x, mn.x, mx.x), std::clamp(o.y, mn.y, mx.y)};
}

void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
    Point o = contentOffset();
    Size s = bounds().size;
    // The far edge is handled before the near one, so the near edge wins for a rectangle larger
    // than the view. In a view 600 high, a rectangle from 700 to 1500 first asks for 900 and then
    // settles at 700.
    if (r.maxX() > o.x + s.width) o.x = r.maxX() - s.width;
    if (r.minX() < o.x) o.x = r.minX();
    if (r.maxY() > o.y + s.height) o.y = r.maxY() - s.height;
    if (r.minY() < o.y) o.y = r.minY();
    o = clampedOffset(o);
    if (!(o == contentOffset())) setContentOffset(o, animated);
}

void ScrollView::setScrollEnabled(bool on) {
    scrollEnabled_ = on;
    // The recogniser is switched off as well as the flag, so a touch no longer reaches touchDown()
    // through it.
    pan_->setEnabled(on);
}

bool ScrollView::canCancelContentTouches() const { return pan_->cancelsTouchesInView; }

void ScrollView::setCanCancelContentTouches(bool on) { pan_->cancelsTouchesInView = on; }

void ScrollView::flashScrollIndicators() { keepIndicators(kIndicatorLinger); }

bool ScrollView::scrollWheel(Point, double dx, double dy) {
    if (!isScrollEnabled()) return false;
    const bool across = std::fabs(dx) > std::fabs(dy);
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // Returning false reports the wheel as not taken. A view that has a range but stands at its
    // end still takes it.
    if (across ? hi.x <= lo.x : hi.y <= lo.y) return false;
    // Notches along the content's offset: wheel up shows what lies above (the offset falls).
    const double notches = across ? dx : -dy;
    const double amount = std::fabs(notches);
    if (amount == 0) return true;
    const int way = notches > 0 ? 1 : -1;
    const double now = Clock::now();
    const double since = now - wheelAt_;
    const double step = wheelStep();
    const double length = across ? contentSize_.width : contentSize_.height;
    // The cap on the speed: at this factor kWheelSpinNotches notches cross the whole content.
    // Short content keeps a factor of at least 1.
    const double fastest = std::max(1.0, length / (kWheelSpinNotches * step));
    // A change of direction or axis, or a long enough pause, starts again at normal speed.
    if (way != wheelWay_ || across != wheelAcross_ || since > kWheelSpinRest)
        wheelSpeed_ = 1;
    else if (amount >= kWheelSpinRate * since)  // spinning
        wheelSpeed_ = std::min(fastest, wheelSpeed_ * std::pow(kWheelSpinGrowth, amount));
    else
        wheelSpeed_ = std::max(1.0, wheelSpeed_ * std::pow(0.5, amount));
    wheelAt_ = now;
    wheelWay_ = way;
    wheelAcross_ = across;
    const double by = notches * step * wheelSpeed_;
    const Point o = contentOffset();
    // Goes through the plain setter, so a wheel notch also halts a deceleration or animation under
    // way.
    setContentOffset(clampedOffset(across ? Point{o.x + by, o.y} : Point{o.x, o.y + by}));
    flashScrollIndicators();
    return true;
}

// Shows the indicators for `seconds` more and redraws when they go.
void ScrollView::keepIndicators(double seconds) {
    // Takes the later of the two times, so a short request does not cut a longer one off.
    indicatorsUntil_ = std::max(indicatorsUntil_, Clock::now() + seconds);
    setNeedsDisplay();
    auto& loop = RunLoop::main();
    // One timer at a time: the new one replaces the old and fires at the extended deadline.
    if (indicatorsTimer_) loop.cancel(indicatorsTimer_);
    std::weak_ptr<ScrollView> weak = weakSelf<ScrollView>();
    indicatorsTimer_ = loop.schedule(indicatorsUntil_, [weak] {
        auto v = weak.lock();
        if (!v) return;
        // All of the view is drawn again: no indicator is left on screen.
        if (!v->indicatorsVisible()) v->indicatorsDrawn_ = false;
        v->setNeedsDisplay();
    });
}

namespace {

// One indicator along an axis: where it starts on its track and how long it is.
// `track` is the length the bar moves along, `viewport` the length of content on
// screen, `offset` how far the content is scrolled (negative or past the end while
// bouncing, which shortens the bar).
std::pair<double, double> indicatorSpan(double track, double viewport, double content, double offset) {
    constexpr double kMinLength = 36;
    // The bar is to its track what the viewport is to the content. With a track and viewport of
    // 600 and content of 2400 it is 150 long; at an offset of 900 out of 1800 it starts at 225.
    double length = std::max(kMinLength, track * viewport / content);
    const double range = content - viewport;
    double position = range > 0 ? offset / range : 0;
    // Past either end the bar stays at that end and loses the overshoot from its length, down to 9
    // points. The 150 bar above shrinks to 100 at an offset of -50.
    if (position < 0) {
        length = std::max(kMinLength / 4, length + offset);
        position = 0;
    } else if (position > 1) {
        length = std::max(kMinLength / 4, length - (offset - range));
        position = 1;
    }
    // A track shorter than the minimum length would otherwise give a negative start.
    length = std::min(length, track);
    return {position * (track - length), length};
}

}  // namespace

Rect ScrollView::indicatorFrame(bool vertical) const {
    // The frame is in the coordinates of the content, whose visible part begins at the bounds'
    // origin. Adding that origin below is what makes the bar stand still on screen while the
    // content moves.
    const Rect b = bounds();
    const EdgeInsets& in = scrollIndicatorInsets;
    auto pick = [vertical](auto v, auto h) { return vertical ? v : h; };
    const double origin = pick(b.origin.y, b.origin.x);
    const double lead = pick(contentInset_.top, contentInset_.left);
    // The content insets are taken off both ends, so the bar describes the part of the view
    // between them.
    const double viewport = pick(b.size.height, b.size.width) - lead - pick(contentInset_.bottom, contentInset_.right);
    const double indicatorLead = pick(in.top, in.left);
    const double track = viewport - indicatorLead - pick(in.bottom, in.right) - kIndicatorThickness;
    const double content = pick(contentSize_.height, contentSize_.width);
    // An empty rectangle stands for no indicator, and drawOverlay() skips it. Requiring content
    // longer than the viewport also keeps indicatorSpan() from being asked about a range of zero.
    if (!pick(showsVerticalScrollIndicator, showsHorizontalScrollIndicator) || !indicatorsVisible() || track <= 0 ||
        content <= viewport) {
        return {};
    }
    // The smallest offset is minus the leading inset, so adding the inset gives the distance
    // scrolled from the start.
    auto [start, length] = indicatorSpan(track, viewport, content, origin + lead);
    const double along = origin + lead + indicatorLead + kIndicatorMargin / 2 + start;
    if (vertical) {
        return {{b.origin.x + b.size.width - in.right - kIndicatorMargin - kIndicatorThickness, along},
                {kIndicatorThickness, length}};
    }
    return {{along, b.origin.y + b.size.height - in.bottom - kIndicatorMargin - kIndicatorThickness},
            {length, kIndicatorThickness}};
}

void ScrollView::drawOverlay(Canvas& canvas, const Rect&) {
    static const Color kIndicatorColor = Color::black().withAlpha(0.35);
    for (const Rect& r : {verticalIndicatorFrame(), horizontalIndicatorFrame()}) {
        if (r.size.width > 0 && r.size.height > 0) {
            canvas.fillRect(r, kIndicatorColor, CornerRadii(kIndicatorThickness / 2));
            // Remembered so that overlayExtent() still reports the tracks after the indicators
            // expire, until the timer of keepIndicators() has had them redrawn.
            indicatorsDrawn_ = true;
        }
    }
}

// The tracks along the right and bottom edges, a point wider for the edges' smoothing,
// while an indicator shows or may still be on screen.
std::vector<Rect> ScrollView::overlayExtent() const {
    const Rect b = bounds();
    const EdgeInsets& in = contentInset_;
    std::vector<Rect> tracks;
    if (!indicatorsDrawn_ && !indicatorsVisible()) return tracks;
    if (showsVerticalScrollIndicator) {
        double w = in.right + kIndicatorMargin + kIndicatorThickness + 1;
        tracks.push_back({b.maxX() - w, b.minY(), w, b.height()});
    }
    if (showsHorizontalScrollIndicator) {
        double h = in.bottom + kIndicatorMargin + kIndicatorThickness + 1;
        tracks.push_back({b.minX(), b.maxY() - h, b.width(), h});
    }
    return tracks;
}

bool ScrollView::indicatorsVisible() const {
    // Movement keeps the indicators up for as long as it lasts; the time limit covers the moments
    // after it.
    return dragging_ || decelerating_ || motion_.kind != Motion::Kind::None || Clock::now() < indicatorsUntil_;
}

// Settling on a page and returning from beyond an edge are Animate motions too, but they run with
// decelerating_ set and count as deceleration.
bool ScrollView::isScrollAnimating() const { return motion_.kind == Motion::Kind::Animate && !decelerating_; }

bool ScrollView::canScrollX() const {
    // An axis without range can still be dragged when it is set to bounce.
    return maximumContentOffset().x > minimumContentOffset().x || alwaysBounceHorizontal;
}

bool ScrollView::canScrollY() const {
    return maximumContentOffset().y > minimumContentOffset().y || alwaysBounceVertical;
}

// ---- offsets and notifications ---------------------------------------------------------

void ScrollView::applyOffset(Point offset) {
    Rect b = bounds();
    // An unchanged offset ends here and notifies nobody. For a changed one, setBounds() leads to
    // boundsDidChange(), so bounds set from elsewhere are announced in the same way.
    if (b.origin == offset) return;
    b.origin = offset;
    setBounds(b);
}

void ScrollView::boundsDidChange(const Rect& old) {
    View::boundsDidChange(old);
    if (!(old.origin == bounds().origin)) notifyOffsetChange(old.origin);
    // The refresh controls are placed again on a change of size, not on each step of scrolling.
    if (!(old.size == bounds().size)) positionRefreshControls();
}

void ScrollView::notifyOffsetChange(Point old) {
    auto keep = self<ScrollView>();
    contentOffsetDidChange(old);
    if (auto d = scrollDelegate_.lock()) d->scrollViewDidScroll(*this);
    // Read after the delegate was told: it may have moved the content again, and the observers
    // should get the latest offset.
    Point now = contentOffset();
    // Observers whose owner or token is gone are dropped here, at the next change of offset after
    // they expired.
    offsetObservers_.erase(std::remove_if(offsetObservers_.begin(), offsetObservers_.end(),
                                          [](const OffsetObs& o) { return o.life.expired(); }),
                           offsetObservers_.end());
    // The calls run over a copy, since an observer may register or remove others from inside its
    // callback.
    auto obs = offsetObservers_;
    for (auto& o : obs) {
        auto life = o.life.lock();  // the observer stays alive while it is told
        if (life && o.fn) o.fn(*this, now);
    }
    auto list = observers_;
    for (auto& w : list)
        if (auto o = w.lock()) o->scrollViewContentOffsetDidChange(*this);
}

void ScrollView::notifyPanState(GestureRecognizer::State state) {
    auto list = observers_;
    for (auto& w : list)
        if (auto o = w.lock()) o->scrollViewPanStateDidChange(*this, state);
}

std::shared_ptr<void> ScrollView::observeContentOffset(OffsetObserver observer) {
    // The token is the observer's lifetime: the caller must hold on to it, and letting it go ends
    // the observation. Having no owner, such an entry cannot be taken out through
    // removeOffsetObserver().
    auto token = std::make_shared<int>(0);
    offsetObservers_.push_back({token, nullptr, std::move(observer)});
    return token;
}

void ScrollView::observeContentOffset(const std::shared_ptr<Object>& owner, OffsetObserver observer) {
    if (!owner) return;
    // The weak pointer decides whether the observer is still told. The plain pointer next to it
    // serves for comparison in removeOffsetObserver() and is not followed.
    offsetObservers_.push_back({std::weak_ptr<void>(std::static_pointer_cast<void>(owner)), owner.get(),
                                std::move(observer)});
}

void ScrollView::removeOffsetObserver(const Object* owner) {
    offsetObservers_.erase(std::remove_if(offsetObservers_.begin(), offsetObservers_.end(),
                                          [&](const OffsetObs& o) { return o.owner && o.owner == owner; }),
                           offsetObservers_.end());
}

size_t ScrollView::offsetObserverCount() const {
    // Expired entries may still be in the list, so the living ones are counted instead of taking
    // its size.
    return size_t(std::count_if(offsetObservers_.begin(), offsetObservers_.end(),
                                [](const OffsetObs& o) { return !o.life.expired(); }));
}

void ScrollView::addObserver(const std::shared_ptr<ScrollViewObserver>& observer) {
    if (!observer) return;
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [](const std::weak_ptr<ScrollViewObserver>& w) { return w.expired(); }),
                     observers_.end());
    // Duplicates are not filtered: an observer added twice is told twice, and removeObserver()
    // takes out both entries.
    observers_.push_back(observer);
}

void ScrollView::removeObserver(const ScrollViewObserver* observer) {
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [&](const std::weak_ptr<ScrollViewObserver>& w) {
                                        auto o = w.lock();
                                        return !o || o.get() == observer;
                                    }),
                     observers_.end());
}

// ---- motion ------------------------------------------------------------------------------

void ScrollView::startMotion(const Motion& m) {
    motion_ = m;
    motion_.start = Clock::now();
    if (m.kind == Motion::Kind::Decelerate) {
        // The rate applies per millisecond, so this is the exponent per second. At a rate of 0.998
        // it is about -2, and a release at 1000 points per second takes about 2.65 seconds to fall
        // to kStopVelocity.
        double k = 1000 * std::log(decelerationRate);
        auto stopAfter = [&](double v) {
            // A rate of 1 or more would never slow the content down. A time of zero marks the axis
            // as stopped, so tick() does not divide by a `k` of zero.
            if (std::fabs(v) <= kStopVelocity || k >= 0) return 0.0;
            return std::log(kStopVelocity / std::fabs(v)) / k;
        };
        motion_.stopTime = {stopAfter(m.velocity.x), stopAfter(m.velocity.y)};
        motion_.stoppedX = motion_.stopTime.x <= 0;
        motion_.stoppedY = motion_.stopTime.y <= 0;
    }
    link_->start();
}

void ScrollView::stopScrolling() {
    // Nothing moves, so there is nothing to clear. Otherwise the motion is dropped without a word
    // to the delegate; a caller that owes it an end notice sends that itself.
    if (motion_.kind == Motion::Kind::None) return;
    motion_ = Motion{};
    decelerating_ = false;
    link_->stop();
}

void ScrollView::finishMotion() {
    auto keep = self<ScrollView>();
    // The motion is copied and cleared before the delegate is told, so the delegate sees the view
    // at rest and may start a new motion that nothing below wipes out.
    Motion m = motion_;
    motion_ = Motion{};
    link_->stop();
    decelerating_ = false;
    keepIndicators(kIndicatorLinger);
    auto d = scrollDelegate_.lock();
    if (m.endsDeceleration && d) d->scrollViewDidEndDecelerating(*this);
    if (m.endsAnimation && d) d->scrollViewDidEndScrollingAnimation(*this);
    if (m.scrollToTop && d) d->scrollViewDidScrollToTop(*this);
}

void ScrollView::tick(double now) {
    auto keep = self<ScrollView>();
    Motion& m = motion_;
    if (m.kind == Motion::Kind::None) {
        link_->stop();
        return;
    }
    double t = now - m.start;
    if (m.kind == Motion::Kind::Animate) {
        // A duration of zero goes straight to the end.
        double p = m.duration > 0 ? std::min(1.0, t / m.duration) : 1.0;
        // Settling after a release starts fast and slows down, carrying on from the finger's
        // speed. An animation asked for in code starts gently as well.
        double e = (m.endsDeceleration ? TimingFunction::easeOut() : TimingFunction::easeInEaseOut()).evaluate(p);
        Point to = m.to;
        // The last step uses the target itself, so no rounding error from the curve remains in the
        // offset.
        Point o = p >= 1 ? to : Point{m.from.x + (to.x - m.from.x) * e, m.from.y + (to.y - m.from.y) * e};
        applyOffset(o);
        if (p >= 1) finishMotion();
        return;
    }
    // Deceleration: the speed falls by decelerationRate per millisecond.
    double k = 1000 * std::log(decelerationRate);
    Point mn = minimumContentOffset(), mx = maximumContentOffset();
    Point o = contentOffset();
    auto axis = [&](double from, double v, double stopTime, bool& stopped, double lo, double hi, double cur) {
        // The axes stop independently; a stopped one keeps its present offset while the other runs
        // on.
        if (stopped) return cur;
        double tt = std::min(t, stopTime);
        // The position is worked out from the start of the motion, not from the previous frame, so
        // the frame rate does not alter the path. At 1000 points per second and a rate of 0.998,
        // the content has gone about 432 points after one second.
        double pos = from + v * (std::exp(k * tt) - 1) / k;
        if (t >= stopTime) stopped = true;
        // Deceleration that reaches an edge ends right there, without running past it.
        if (pos < lo || pos > hi) {
            pos = std::clamp(pos, lo, hi);
            stopped = true;
        }
        return pos;
    };
    o.x = axis(m.from.x, m.velocity.x, m.stopTime.x, m.stoppedX, mn.x, mx.x, o.x);
    o.y = axis(m.from.y, m.velocity.y, m.stopTime.y, m.stoppedY, mn.y, mx.y, o.y);
    applyOffset(o);
    // The motion is over once both axes have stopped. An axis that had no speed to begin with was
    // marked as stopped by startMotion().
    if (m.stoppedX && m.stoppedY) finishMotion();
}

// ---- dragging ------------------------------------------------------------------------------

bool ScrollView::touchStoppedScrolling() const { return static_cast<const Pan*>(pan_.get())->stoppedMotion; }

void ScrollView::touchDown() {
    tracking_ = true;
    auto* pan = static_cast<Pan*>(pan_.get());
    // Noted before stopScrolling(), which clears both values. An animation started in code is
    // halted too but does not count as a stopped deceleration.
    pan->stoppedMotion = motion_.kind != Motion::Kind::None && decelerating_;
    if (motion_.kind != Motion::Kind::None) stopScrolling();
}

Point ScrollView::rubberBand(Point raw) const {
    Point mn = minimumContentOffset(), mx = maximumContentOffset();
    // Inside the range the content follows the finger exactly; outside, the excess goes through
    // rubber(). In a view 400 high that starts at 0, a raw offset of -100 shows as about -48.
    // Without bouncing, the content stops at the edge.
    auto axis = [&](double v, double lo, double hi, double dim, bool bouncesAxis) {
        if (v < lo) return bounces && bouncesAxis ? lo - rubber(lo - v, dim) : lo;
        if (v > hi) return bounces && bouncesAxis ? hi + rubber(v - hi, dim) : hi;
        return v;
    };
    return {axis(raw.x, mn.x, mx.x, bounds().width(), bouncesHorizontally),
            axis(raw.y, mn.y, mx.y, bounds().height(), bouncesVertically)};
}

Point ScrollView::pagingTarget(Point velocity) const {
    Point off = contentOffset();
    Point mn = minimumContentOffset(), mx = maximumContentOffset();
    auto axis = [&](double o, double start, double v, double size, double lo, double hi) {
        // An axis with no range or no extent has no pages; this also avoids the division by zero
        // below.
        if (size <= 0 || hi <= lo) return std::clamp(o, lo, hi);
        double cur = o / size;
        double startPage = std::round(start / size);
        double page;
        // A flick goes to the next page boundary in its direction, a slow release to the nearest
        // page. With pages of 320 and an offset of 100, a velocity of 400 leads to page 1, while
        // one of 0 leads back to page 0. The small tolerance lets an offset a rounding error short
        // of a boundary count as being on it.
        if (v > kFlickVelocity) page = std::floor(cur + 1e-6) + 1;
        else if (v < -kFlickVelocity) page = std::ceil(cur - 1e-6) - 1;
        else page = std::round(cur);
        // One drag turns at most one page, counted from where it began.
        page = std::clamp(page, startPage - 1, startPage + 1);
        // The last page may be narrower than the view, so the target is held within the range.
        return std::clamp(page * size, lo, hi);
    };
    Point start = dragging_ || tracking_ ? dragStart_ : off;
    return {axis(off.x, start.x, velocity.x, bounds().width(), mn.x, mx.x),
            axis(off.y, start.y, velocity.y, bounds().height(), mn.y, mx.y)};
}

void ScrollView::onPan(PanGestureRecognizer& g) {
    auto keep = self<ScrollView>();
    using State = GestureRecognizer::State;
    switch (g.state()) {
    case State::Began: {
        stopScrolling();
        // The touch has become a drag. Its end is handled below, and liftWithoutDrag() must not
        // settle the content a second time.
        static_cast<Pan*>(pan_.get())->stoppedMotion = false;
        dragging_ = true;
        tracking_ = true;
        dragStart_ = contentOffset();
        // The finger has already travelled by the time the drag is recognised. Counting from here
        // keeps the content from jumping by that distance.
        g.setTranslation({0, 0}, this);
        if (auto d = scrollDelegate_.lock()) d->scrollViewWillBeginDragging(*this);
        notifyPanState(State::Began);
        break;
    }
    case State::Changed: {
        Point t = g.translationInView(this);
        // Decided anew at each movement from the whole translation so far, so the locked axis can
        // change within one drag.
        if (directionalLockEnabled) {
            if (std::fabs(t.x) > std::fabs(t.y)) t.y = 0;
            else t.x = 0;
        }
        // Worked out from the start of the drag and the whole translation, so the resistance at
        // the edges does not add up from step to step. A finger moving down lowers the offset.
        Point raw = dragStart_;
        if (canScrollX()) raw.x -= t.x;
        if (canScrollY()) raw.y -= t.y;
        applyOffset(rubberBand(raw));
        notifyPanState(State::Changed);
        break;
    }
    case State::Ended:
    case State::Cancelled: {
        // Observers (refresh controls) decide first: they may change the insets.
        notifyPanState(g.state());
        Point v = g.velocityInView(this);
        // The offset runs against the finger, hence the change of sign.
        Point cv{canScrollX() ? -v.x : 0, canScrollY() ? -v.y : 0};
        if (g.state() == State::Cancelled) cv = {0, 0};
        // Read after the observers were told, together with the range, so that insets they changed
        // already count.
        Point off = contentOffset();
        Point clamped = clampedOffset(off);
        bool outside = !(clamped == off);
        // Divided by this exponent, the velocity gives the distance a free deceleration would
        // cover: at a rate of 0.998, a release at 1000 points per second aims about 500 points
        // further on.
        double k = 1000 * std::log(decelerationRate);
        Point target;
        if (pagingEnabled) target = pagingTarget(cv);
        else if (outside) target = clamped;
        else target = clampedOffset({off.x - cv.x / k, off.y - cv.y / k});
        Point proposed = target;
        auto d = scrollDelegate_.lock();
        if (d) d->scrollViewWillEndDragging(*this, cv, target);
        // scrollViewWillEndDragging() may rewrite the target. Comparing it with the proposal tells
        // whether the content has to go to a particular place.
        bool changedByDelegate = !(target == proposed);
        // Cleared after pagingTarget() was called, which measures from dragStart_ while a drag is
        // on.
        dragging_ = false;
        tracking_ = false;
        keepIndicators(kIndicatorLinger);
        Motion m;
        // A fixed destination is reached by animation. Otherwise the content decelerates from its
        // release speed, and the projected target has served only to inform the delegate.
        if (pagingEnabled || outside || changedByDelegate) {
            // Already at the target: no motion is made, and the delegate is told that no
            // deceleration follows.
            if (!(target == off)) {
                m.kind = Motion::Kind::Animate;
                m.from = off;
                m.to = target;
                m.duration = kAnimationDuration;
                m.endsDeceleration = true;
            }
        } else if (std::fabs(cv.x) > kMinDecelVelocity || std::fabs(cv.y) > kMinDecelVelocity) {
            m.kind = Motion::Kind::Decelerate;
            m.from = off;
            m.velocity = cv;
            m.endsDeceleration = true;
        }
        bool decelerate = m.kind != Motion::Kind::None;
        if (d) d->scrollViewDidEndDragging(*this, decelerate);
        if (decelerate) {
            decelerating_ = true;
            if (d) d->scrollViewWillBeginDecelerating(*this);
            startMotion(m);
        }
        break;
    }
    default: break;
    }
}

// ---- zooming -------------------------------------------------------------------------------

void ScrollView::setMinimumZoomScale(double s) {
    minZoom_ = s;
    // Pinching needs a real range between the limits. The current zoom scale is not adjusted to
    // them here.
    pinch_->setEnabled(maxZoom_ > minZoom_);
}

void ScrollView::setMaximumZoomScale(double s) {
    maxZoom_ = s;
    pinch_->setEnabled(maxZoom_ > minZoom_);
}

ViewPtr ScrollView::zoomingView() const {
    // The view to zoom is asked of the delegate each time. Without a delegate there is none, and
    // applyZoom() and onPinch() do nothing.
    auto d = scrollDelegate_.lock();
    return d ? d->viewForZoomingInScrollView(const_cast<ScrollView&>(*this)) : nullptr;
}

void ScrollView::applyZoom(double scale, Point anchor) {
    auto zv = zoomingView();
    if (!zv || scale <= 0) return;
    double old = zoomScale_;
    Point off = contentOffset();
    // The content point under the anchor, in unzoomed units. It is put back under the anchor at
    // the end: with an offset of 100, an anchor at 50 and a zoom from 1 to 2, point 150 moves to
    // 300 and the offset becomes 250.
    Point contentPoint{(off.x + anchor.x) / old, (off.y + anchor.y) / old};
    zoomScale_ = scale;
    Size base = zv->bounds().size;
    zv->setTransform(AffineTransform::scale(scale, scale));
    zv->setCenter({base.width * scale / 2, base.height * scale / 2});
    // The new size has to be in place before clampedOffset() is called, which takes the range from
    // it.
    setContentSize({base.width * scale, base.height * scale});
    applyOffset(clampedOffset({contentPoint.x * scale - anchor.x, contentPoint.y * scale - anchor.y}));
    if (auto d = scrollDelegate_.lock()) d->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale, bool) {
    // The upper bound is raised to the minimum if the limits are crossed, as std::clamp needs them
    // in order.
    scale = std::clamp(scale, minZoom_, std::max(minZoom_, maxZoom_));
    auto zv = zoomingView();
    if (!zv) {
        // With no view to zoom, the scale is merely stored.
        zoomScale_ = scale;
        return;
    }
    if (scale == zoomScale_) return;
    applyZoom(scale, {bounds().width() / 2, bounds().height() / 2});
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
    if (rect.isEmpty()) return;
    // The smaller ratio makes the whole rectangle fit: for 100 x 100 in a view of 300 x 600 it is
    // 3.
    double s = std::min(bounds().width() / rect.width(), bounds().height() / rect.height());
    setZoomScale(s, animated);
    // Uses the stored scale, not `s`, because the limits may have held it back.
    Point o{rect.midX() * zoomScale_ - bounds().width() / 2, rect.midY() * zoomScale_ - bounds().height() / 2};
    setContentOffset(clampedOffset(o));
}

void ScrollView::onPinch(PinchGestureRecognizer& g) {
    auto keep = self<ScrollView>();
    auto zv = zoomingView();
    if (!zv) return;
    using State = GestureRecognizer::State;
    Point loc = g.locationInView(this);
    // The location is in content coordinates, which include the offset. Taking that off gives the
    // place within the visible area that applyZoom() expects.
    Point anchor{loc.x - contentOffset().x, loc.y - contentOffset().y};
    switch (g.state()) {
    case State::Began:
        stopScrolling();
        zooming_ = true;
        // The recogniser's scale counts from the start of the pinch, so it is multiplied by the
        // zoom in force at that moment.
        pinchStartScale_ = zoomScale_;
        if (auto d = scrollDelegate_.lock()) d->scrollViewWillBeginZooming(*this, zv.get());
        [[fallthrough]];
    case State::Changed: {
        double s = std::clamp(pinchStartScale_ * g.scale(), minZoom_, std::max(minZoom_, maxZoom_));
        // At a limit the scale no longer changes, and the content is left alone.
        if (s != zoomScale_) applyZoom(s, anchor);
        break;
    }
    case State::Ended:
    case State::Cancelled:
        zooming_ = false;
        if (auto d = scrollDelegate_.lock()) d->scrollViewDidEndZooming(*this, zv.get(), zoomScale_);
        break;
    default: break;
    }
}

// ---- status bar ------------------------------------------------------------------------------

bool ScrollView::scrollToTopForStatusBarTap(View& window) {
    auto found = window.findAll([](const View& v) {
        auto* s = dynamic_cast<const ScrollView*>(&v);
        return s && s->scrollsToTop && shownInTree(v);
    });
    // With several candidates it would be unclear which one is meant, so a tap acts only when
    // exactly one scroll view qualifies.
    if (found.size() != 1) return false;
    auto s = std::static_pointer_cast<ScrollView>(found.front());
    if (auto d = s->scrollDelegate_.lock(); d && !d->scrollViewShouldScrollToTop(*s)) return false;
    s->stopScrolling();
    // The horizontal position is kept; the top is the offset at which the top inset is fully
    // visible.
    Point top{s->contentOffset().x, -s->contentInset_.top};
    if (top == s->contentOffset()) {
        // No motion will run to report the arrival, so the delegate is told at once.
        if (auto d = s->scrollDelegate_.lock()) d->scrollViewDidScrollToTop(*s);
        return true;
    }
    Motion m;
    m.kind = Motion::Kind::Animate;
    m.from = s->contentOffset();
    m.to = top;
    m.duration = kAnimationDuration;
    m.scrollToTop = true;
    s->startMotion(m);
    return true;
}

// ---- refresh controls ----------------------------------------------------------------------

void ScrollView::setRefreshHeader(const std::shared_ptr<RefreshHeader>& header) {
    if (header == header_) return;
    auto keep = self<ScrollView>();
    // The member is emptied before the old header detaches, so calls back into this view during
    // that time do not find it. The new one is attached after the old has gone.
    if (auto old = std::exchange(header_, nullptr)) old->detachFromScrollView();
    header_ = header;
    if (header_) header_->attachToScrollView(*this);
}

void ScrollView::setRefreshFooter(const std::shared_ptr<RefreshFooter>& footer) {
    if (footer == footer_) return;
    auto keep = self<ScrollView>();
    if (auto old = std::exchange(footer_, nullptr)) old->detachFromScrollView();
    footer_ = footer;
    if (footer_) footer_->attachToScrollView(*this);
}

void ScrollView::positionRefreshControls() {
    // Runs after a change of content size, insets or view size and after layout, since the place
    // of the controls may depend on these.
    if (header_) header_->placeInScrollView();
    if (footer_) footer_->placeInScrollView();
}

void ScrollView::layoutSubviews() {
    View::layoutSubviews();
    positionRefreshControls();
}

}  // namespace kit
