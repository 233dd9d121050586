/*
 * Keeps the held cards in a vector whose front is the top card, and turns a pan or a call from
 * code into a throw. Both ways of throwing meet in throwCard, which takes the card out of the
 * vector, animates it away, tells the delegate and then refills from the data source. A pan keeps
 * hold of the card it began on in dragged_, so moves and the decision at the end concern that
 * card.
 */
#include "platform/ui/CardStackView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"

namespace kit {

// Bits are tested from the lowest up, so a mask with several set gives one direction: 6 (Left and
// Up) gives Left.
CardDirection cardDirectionFromSwipe(unsigned d) {
    if (d & 1u) return CardDirection::Right;
    if (d & 2u) return CardDirection::Left;
    if (d & 4u) return CardDirection::Up;
    if (d & 8u) return CardDirection::Down;
    return CardDirection::Right;
}

std::shared_ptr<CardStackView> CardStackView::make(const Rect& frame) { return View::create<CardStackView>(frame); }

void CardStackView::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    // The view owns the recogniser, so a strong pointer in its handler would form a cycle and keep
    // the view alive.
    std::weak_ptr<CardStackView> weak = weakSelf<CardStackView>();
    pan_ = PanGestureRecognizer::make([weak](GestureRecognizer& g) {
        if (auto s = weak.lock()) s->onPan(static_cast<PanGestureRecognizer&>(g));
    });
    addGestureRecognizer(pan_);
}

void CardStackView::setDataSource(const std::weak_ptr<CardStackViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    loadViewsIfNeeded();
}

void CardStackView::loadViewsIfNeeded() {
    // The data source receives the stack and may call back into it; a nested load returns here
    // instead of running a second loop.
    if (loading_) return;
    auto ds = dataSource_.lock();
    if (!ds) return;
    auto keep = self<CardStackView>();
    loading_ = true;
    while (int(cards_.size()) < kMaxCards) {
        auto card = ds->nextViewForCardStack(*this);
        if (!card) break;
        // Cleared before the frame is set, since a card handed out again may still carry the
        // rotation and offset of a throw.
        card->setTransform(AffineTransform::identity());
        card->setFrame(bounds());
        insertSubview(card, 0);  // behind the cards held
        cards_.push_back(card);
    }
    loading_ = false;
}

void CardStackView::discardAllViews() {
    auto cards = std::move(cards_);
    cards_.clear();
    dragged_.reset();
    for (auto& c : cards) c->removeFromSuperview();
}

// Only cards at rest are resized. The dragged card and cards with a transform keep their place, so
// a layout pass does not disturb a drag.
void CardStackView::layoutSubviews() {
    for (auto& c : cards_)
        if (c != dragged_ && c->transform().isIdentity()) c->setFrame(bounds());
}

void CardStackView::swipeTopView(CardDirection direction) {
    auto top = topView();
    if (!top) return;
    // The rest of a running pan then finds no dragged card and returns early.
    if (top == dragged_) dragged_.reset();
    throwCard(top, direction);
}

void CardStackView::throwCard(const ViewPtr& card, CardDirection direction) {
    auto keep = self<CardStackView>();
    // Erased before the delegate call and the refill, so topView already gives the next card and
    // the load sees a free place.
    cards_.erase(std::remove(cards_.begin(), cards_.end(), card), cards_.end());
    // Off the stack: far enough that the card leaves the screen.
    double w = bounds().width(), h = bounds().height();
    double dx = 0, dy = 0, angle = 0;
    switch (direction) {
    case CardDirection::Left: dx = -2 * w; angle = -0.3; break;
    case CardDirection::Right: dx = 2 * w; angle = 0.3; break;
    case CardDirection::Up: dy = -2 * h; break;
    case CardDirection::Down: dy = 2 * h; break;
    }
    AffineTransform from = card->transform();
    std::weak_ptr<View> weakCard = card;
    // The card stays a subview until the animation completes. The throw adds to the drag: on a
    // stack 320 wide, a card let go at 100 to the right ends at 740.
    ViewAnimation::animate(kThrowDuration, 0, AnimationOption::CurveEaseOut,
                           [card, from, dx, dy, angle] {
                               card->setTransform(AffineTransform::rotation(angle).concat(
                                   AffineTransform::translation(from.tx + dx, from.ty + dy)));
                           },
                           [weakCard](bool) {
                               if (auto c = weakCard.lock()) c->removeFromSuperview();
                           });
    if (auto d = delegate.lock()) d->didSwipeView(*this, card, direction);
    loadViewsIfNeeded();
}

void CardStackView::snapBack(const ViewPtr& card) {
    ViewAnimation::animateWithSpring(0.4, 0, 0.7, 0, 0, [card] { card->setTransform(AffineTransform::identity()); });
}

void CardStackView::onPan(PanGestureRecognizer& pan) {
    auto keep = self<CardStackView>();
    using State = GestureRecognizer::State;
    Point location = pan.locationInView(this);
    switch (pan.state()) {
    case State::Began: {
        dragged_ = topView();
        if (!dragged_) return;
        if (auto d = delegate.lock()) d->didStartSwipingView(*this, dragged_, location);
        break;
    }
    case State::Changed: {
        if (!dragged_) return;
        Point t = pan.translationInView(this);
        // At least 1, so a stack without width does not divide by zero. The tilt grows with the
        // drag: 80 of 320 gives 0.075 radians.
        double w = std::max(1.0, bounds().width());
        dragged_->setTransform(AffineTransform::rotation(t.x / w * 0.3).concat(AffineTransform::translation(t.x, t.y)));
        if (auto d = delegate.lock()) d->swipingView(*this, dragged_, location, t);
        break;
    }
    case State::Ended:
    case State::Cancelled: {
        auto card = dragged_;
        dragged_.reset();
        if (!card) return;
        Point t = pan.translationInView(this);
        Point v = pan.velocityInView(this);
        // The longer axis of the drag decides the direction; a tie counts as horizontal.
        bool horizontal = std::fabs(t.x) >= std::fabs(t.y);
        double along = horizontal ? t.x : t.y;
        double speed = horizontal ? v.x : v.y;
        double size = horizontal ? bounds().width() : bounds().height();
        bool far = std::fabs(along) > size * relativeDisplacementThreshold;
        // The release must move the same way as the drag: 30 to the right let go at -900 is not a
        // throw.
        bool fast = std::fabs(speed) > escapeVelocityThreshold && speed * along > 0;
        auto d = delegate.lock();
        if (pan.state() == State::Ended && (far || fast) && along != 0) {
            CardDirection dir = horizontal ? (along > 0 ? CardDirection::Right : CardDirection::Left)
                                           : (along > 0 ? CardDirection::Down : CardDirection::Up);
            throwCard(card, dir);
        } else {
            snapBack(card);
            if (d) d->didCancelSwipe(*this, card);
        }
        // Locked again, as the callbacks above may have released or replaced the delegate.
        if ((d = delegate.lock())) d->didEndSwipingView(*this, card, location);
        break;
    }
    default: break;
    }
}

}  // namespace kit
