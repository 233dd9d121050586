/*
 * Lets a table cell's content slide left to uncover a strip of buttons lying behind it. A
 * horizontal pan drives the offset directly; on release moveTo picks the resting state, consults
 * the delegate and hands over to setOffset, which moves the content and shows or hides the strip.
 * The current offset is shared by panning, layout and animation, so a new layout keeps the cell
 * open. A tap recogniser, enabled while the cell rests open, closes it again.
 */
#include "platform/ui/SwipeableTableViewCell.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/TableView.h"

namespace kit {

namespace {
// Lets the pan begin only if the cell has buttons and the movement is more sideways than vertical,
// leaving vertical drags for scrolling. A translation of (-12, 5) begins, (6, -9) does not, and a
// tie does not either.
class HorizontalOnly : public GestureRecognizerDelegate {
public:
    std::weak_ptr<SwipeableTableViewCell> cell;
    bool gestureRecognizerShouldBegin(GestureRecognizer& g) override {
        auto c = cell.lock();
        auto* pan = dynamic_cast<PanGestureRecognizer*>(&g);
        if (!c || !pan || c->rightUtilityButtons().empty()) return false;
        Point t = pan->translationInView(c.get());
        return std::fabs(t.x) > std::fabs(t.y);
    }
};
}  // namespace

void SwipeableTableViewCell::initWithFrame(const Rect& frame) {
    TableViewCell::initWithFrame(frame);
    buttonsContainer_ = View::create(bounds());
    buttonsContainer_->setClipsToBounds(true);
    buttonsContainer_->setHidden(true);  // shown while the content slides away
    // Goes to the back, so that the content covers the buttons until it slides away.
    insertSubview(buttonsContainer_, 0);
    std::weak_ptr<SwipeableTableViewCell> weak = weakSelf<SwipeableTableViewCell>();
    pan_ = PanGestureRecognizer::make([weak](GestureRecognizer& g) {
        if (auto c = weak.lock()) c->onPan(static_cast<PanGestureRecognizer&>(g));
    });
    auto pd = std::make_shared<HorizontalOnly>();
    pd->cell = weak;
    // Held by the cell so that the recogniser's delegate lives as long as the cell does.
    panDelegate_ = pd;
    pan_->delegate = pd;
    addGestureRecognizer(pan_);
    tapToClose_ = TapGestureRecognizer::make([weak](GestureRecognizer&) {
        if (auto c = weak.lock()) c->hideUtilityButtons(true);
    });
    // Off while the cell is closed, so that this recogniser does not take ordinary taps on the
    // row; moveTo switches it.
    tapToClose_->setEnabled(false);
    addGestureRecognizer(tapToClose_);
}

void SwipeableTableViewCell::setRightUtilityButtons(const std::vector<UtilityButton>& buttons) {
    rightButtons_ = buttons;
    for (auto& b : buttonViews_) b->removeFromSuperview();
    buttonViews_.clear();
    std::weak_ptr<SwipeableTableViewCell> weak = weakSelf<SwipeableTableViewCell>();
    for (size_t i = 0; i < buttons.size(); ++i) {
        auto b = Button::make(ButtonType::Custom);
        b->setTitle(buttons[i].title, ControlState::Normal);
        b->setTitleColor(Color::white(), ControlState::Normal);
        b->setBackgroundColor(buttons[i].backgroundColor);
        // Captured by value; the delegate gets the button's position in the list passed in.
        int index = int(i);
        b->addAction([weak, index](Control&) {
            auto c = weak.lock();
            if (!c) return;
            if (auto d = c->delegate.lock()) d->didTriggerRightUtilityButtonWithIndex(*c, index);
        }, ControlEvent::TouchUpInside);
        buttonsContainer_->addSubview(b);
        buttonViews_.push_back(b);
    }
    // A shorter list can make the strip narrower than the current offset, which would leave a gap
    // beside the buttons.
    if (offset_ > buttonsWidth()) setOffset(buttonsWidth(), false);
    setNeedsLayout();
    layoutIfNeeded();
}

void SwipeableTableViewCell::layoutSubviews() {
    // The base layout goes first, because the content's x is then overwritten with the swipe
    // offset.
    TableViewCell::layoutSubviews();
    Rect b = bounds();
    double w = buttonsWidth();
    buttonsContainer_->setFrame({b.width() - w, 0, w, b.height()});
    for (size_t i = 0; i < buttonViews_.size(); ++i)
        buttonViews_[i]->setFrame({kButtonWidth * double(i), 0, kButtonWidth, b.height()});
    Rect c = contentView()->frame();
    contentView()->setFrame({-offset_, c.y(), c.width(), c.height()});
}

// The strip is revealed before the content moves and hidden only after it has come to rest, so the
// buttons stay visible through a closing animation.
void SwipeableTableViewCell::setOffset(double offset, bool animated) {
    offset_ = offset;
    if (offset > 0) buttonsContainer_->setHidden(false);
    auto apply = [this] {
        Rect c = contentView()->frame();
        contentView()->setFrame({-offset_, c.y(), c.width(), c.height()});
    };
    std::weak_ptr<SwipeableTableViewCell> weak = weakSelf<SwipeableTableViewCell>();
    auto done = [weak](bool) {
        // The offset is checked again at completion, as the cell may have been reopened while the
        // animation ran; the weak pointer covers a cell destroyed meanwhile.
        if (auto c = weak.lock(); c && c->offset_ <= 0) c->buttonsContainer_->setHidden(true);
    };
    if (animated) {
        ViewAnimation::animate(0.25, 0, AnimationOption::CurveEaseOut, apply, done);
    } else {
        apply();
        done(true);
    }
}

void SwipeableTableViewCell::moveTo(SwipeCellState state, bool animated) {
    if (auto d = delegate.lock()) {
        // The delegate may refuse an open state, which turns the move into a close; closing itself
        // is not put to it. It then hears the resulting state while state_ and offset_ still hold
        // the old values.
        if (state != SwipeCellState::Center && !d->canSwipeToState(*this, state)) state = SwipeCellState::Center;
        d->scrollingToState(*this, state);
    }
    if (state == SwipeCellState::Left) state = SwipeCellState::Center;  // no left buttons
    state_ = state;
    tapToClose_->setEnabled(state != SwipeCellState::Center);
    setOffset(state == SwipeCellState::Right ? buttonsWidth() : 0, animated);
}

void SwipeableTableViewCell::showRightUtilityButtons(bool animated) {
    if (rightButtons_.empty()) return;
    closeOtherCells();
    moveTo(SwipeCellState::Right, animated);
}

void SwipeableTableViewCell::hideUtilityButtons(bool animated) { moveTo(SwipeCellState::Center, animated); }

// Closes other open cells only if a delegate asks for it. Just the visible cells are searched; a
// cell that is reused is reset by prepareForReuse.
void SwipeableTableViewCell::closeOtherCells() {
    auto d = delegate.lock();
    if (!d || !d->shouldHideUtilityButtonsOnSwipe(*this)) return;
    auto table = tableView();
    if (!table) return;
    for (auto& c : table->visibleCells()) {
        auto other = std::dynamic_pointer_cast<SwipeableTableViewCell>(c);
        if (other && other.get() != this && !other->isUtilityButtonsHidden()) other->hideUtilityButtons(true);
    }
}

void SwipeableTableViewCell::onPan(PanGestureRecognizer& pan) {
    // Delegate calls below could release the cell, so it is kept alive until the handler returns.
    auto keep = self<SwipeableTableViewCell>();
    using State = GestureRecognizer::State;
    switch (pan.state()) {
    case State::Began:
        // Starting from the current offset lets a pan on an open cell carry on from where it
        // rests.
        panStart_ = offset_;
        closeOtherCells();
        break;
    case State::Changed: {
        double t = pan.translationInView(this).x;
        // Leftward movement is negative, so subtracting it opens the cell. With a strip 160 wide
        // and a start of 0, a translation of -50 gives 50, -250 stops at 160 and any rightward
        // drag stays at 0.
        double next = std::clamp(panStart_ - t, 0.0, buttonsWidth());
        if (auto d = delegate.lock(); d && next > 0 && !d->canSwipeToState(*this, SwipeCellState::Right)) next = 0;
        setOffset(next, false);
        break;
    }
    case State::Ended:
    case State::Cancelled: {
        double v = pan.velocityInView(this).x;
        bool open;
        // A fast flick decides by direction alone. At 300 or slower the position decides: with a
        // strip 160 wide, an offset of 90 opens and exactly 80 closes.
        if (v < -300) open = true;
        else if (v > 300) open = false;
        else open = offset_ > buttonsWidth() / 2;
        moveTo(open ? SwipeCellState::Right : SwipeCellState::Center, true);
        break;
    }
    default: break;
    }
}

// Resets the swipe directly instead of through moveTo, so the delegate is not notified and nothing
// animates. The buttons themselves stay in place for the next row.
void SwipeableTableViewCell::prepareForReuse() {
    TableViewCell::prepareForReuse();
    state_ = SwipeCellState::Center;
    tapToClose_->setEnabled(false);
    setOffset(0, false);
}

}  // namespace kit
