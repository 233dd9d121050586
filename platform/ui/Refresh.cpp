/*
 * Lets a user pull a scroll view to refresh it or to load more. A shared base holds the state, its
 * titles and the action, and remembers how much inset the control has added so that exactly that
 * much can be taken off. Offset changes during a drag move the header and the back footer between
 * Idle and Pulling, and releasing in Pulling starts the refresh; the auto footer starts straight
 * from Idle. Placing and inset changes need an attached scroll view, and the owner must call
 * endRefreshing(), as nothing here calls it.
 */
#include "platform/ui/Refresh.h"

#include <algorithm>

namespace kit {

// ---- component ---------------------------------------------------------------------------

void RefreshComponent::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    setAutoresizingMask(Autoresizing::FlexibleWidth);
    label_ = Label::make("", Font::system(14));
    label_->setTextColor(Color::rgb(90, 90, 90));
    label_->setTextAlignment(TextAlignment::Center);
    label_->setFrame(bounds());
    label_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    addSubview(label_);
    // Subclasses fill titles_ before calling this method, so their idle text is already found
    // here.
    label_->setText(titleForState(RefreshState::Idle));
}

void RefreshComponent::layoutSubviews() { label_->setFrame(bounds()); }

void RefreshComponent::setTitle(const std::string& title, RefreshState state) {
    titles_[state] = title;
    if (state == state_) label_->setText(title);
}

// A state without a title gives an empty text, as NoMoreData does for the header.
std::string RefreshComponent::titleForState(RefreshState state) const {
    auto it = titles_.find(state);
    return it == titles_.end() ? "" : it->second;
}

void RefreshComponent::setState(RefreshState state) {
    // Setting the same state again does nothing, so stateDidChange() hears real changes only.
    // Offset handlers rely on this, as they set a state on every move of a drag.
    if (state == state_) return;
    RefreshState old = state_;
    state_ = state;
    label_->setText(titleForState(state));
    stateDidChange(old);
}

void RefreshComponent::runAction() {
    ++refreshCount_;
    if (refreshingAction) {
        auto action = refreshingAction;  // the action may replace this control
        action();
    }
}

void RefreshComponent::beginRefreshing() {
    if (isRefreshing()) return;
    // The action may drop the last reference to this control, so it is held until the call
    // returns. The state is set before the action runs, so an action that finishes at once can
    // call endRefreshing() itself.
    auto keep = self<RefreshComponent>();
    setState(RefreshState::Refreshing);
    runAction();
}

void RefreshComponent::endRefreshing() {
    // The no-more-data state outlasts the end of a refresh; only resetNoMoreData leaves it.
    if (state_ == RefreshState::NoMoreData) return;
    setState(RefreshState::Idle);
}

// With a top inset of 118 of which this control added 54, the original is 64. Only this control's
// own share is taken off; what a header or footer beside it added still counts.
EdgeInsets RefreshComponent::originalInset() const {
    auto s = scroll_.lock();
    if (!s) return {};
    EdgeInsets e = s->contentInset();
    e.top -= topDelta_;
    e.bottom -= bottomDelta_;
    return e;
}

void RefreshComponent::setTopInsetDelta(double delta) {
    auto s = scroll_.lock();
    if (!s || delta == topDelta_) {
        topDelta_ = s ? delta : 0;
        return;
    }
    EdgeInsets e = s->contentInset();
    // Applies only the difference from the last delta: 0 to 54 adds 54, and back to 0 removes 54.
    // Changes made to the inset by others in between survive.
    e.top += delta - topDelta_;
    // Recorded before the inset is set, so code reacting to the new inset already gets the right
    // originalInset().
    topDelta_ = delta;
    s->setContentInset(e);
}

void RefreshComponent::setBottomInsetDelta(double delta) {
    auto s = scroll_.lock();
    if (!s || delta == bottomDelta_) {
        bottomDelta_ = s ? delta : 0;
        return;
    }
    EdgeInsets e = s->contentInset();
    e.bottom += delta - bottomDelta_;
    bottomDelta_ = delta;
    s->setContentInset(e);
}

void RefreshComponent::attachToScrollView(ScrollView& s) {
    // Set first, because placing looks the scroll view up through it. The deltas restart at 0
    // since nothing has been added to this scroll view yet.
    scroll_ = s.weakSelf<ScrollView>();
    topDelta_ = bottomDelta_ = 0;
    s.insertSubview(self<View>(), 0);
    s.addObserver(std::dynamic_pointer_cast<ScrollViewObserver>(self<Object>()));
    placeInScrollView();
}

void RefreshComponent::detachFromScrollView() {
    auto keep = self<RefreshComponent>();
    auto s = scroll_.lock();
    scroll_.reset();  // from here on the scroll view's changes no longer reach this control
    if (s) {
        s->removeObserver(this);
        // Undone by hand: with scroll_ already reset, the delta setters would no longer reach the
        // scroll view.
        EdgeInsets e = s->contentInset();
        e.top -= topDelta_;
        e.bottom -= bottomDelta_;
        topDelta_ = bottomDelta_ = 0;
        s->setContentInset(e);
    }
    removeFromSuperview();
}

// ---- header --------------------------------------------------------------------------------

std::shared_ptr<RefreshHeader> RefreshHeader::make(Action action) {
    auto h = View::create<RefreshHeader>({0, 0, 320, kHeight});
    h->refreshingAction = std::move(action);
    return h;
}

void RefreshHeader::initWithFrame(const Rect& frame) {
    titles_[RefreshState::Idle] = "下拉刷新";
    titles_[RefreshState::Pulling] = "松开即可刷新";
    titles_[RefreshState::Refreshing] = "正在刷新...";
    RefreshComponent::initWithFrame(frame);
}

void RefreshHeader::placeInScrollView() {
    auto s = scrollView();
    if (!s) return;
    // Sits just above the content's origin, from y -54 to 0, so it is out of view until the
    // content is pulled down.
    setFrame({0, -kHeight, s->bounds().width(), kHeight});
}

void RefreshHeader::beginRefreshing() {
    if (isRefreshing()) return;
    auto keep = self<RefreshHeader>();
    if (auto s = scrollView()) {
        // The inset grows before the target is read, so the target includes the header: a top
        // inset of 64 becomes 118 and the target y is -118. A list already pulled further than
        // that is not scrolled.
        setTopInsetDelta(kHeight);
        Point target{s->contentOffset().x, -s->contentInset().top};
        if (!s->isDragging() && s->contentOffset().y > target.y) s->setContentOffset(target, true);
    }
    // Comes last because it runs the action: if that ends the refresh at once, endRefreshing()
    // finds the inset change in place to undo.
    RefreshComponent::beginRefreshing();
}

void RefreshHeader::endRefreshing() {
    if (!isRefreshing()) return;
    auto keep = self<RefreshHeader>();
    setState(RefreshState::Idle);
    if (auto s = scrollView()) {
        if (s->isScrollAnimating()) s->stopScrolling();  // still on its way to show the header
        setTopInsetDelta(0);
        // Read after the inset has shrunk, so this is the resting top without the header. The list
        // scrolls back only if it now lies beyond that and no finger holds it.
        Point mn = s->minimumContentOffset();
        if (!s->isDragging() && s->contentOffset().y < mn.y) s->setContentOffset({s->contentOffset().x, mn.y}, true);
    }
}

void RefreshHeader::scrollViewContentOffsetDidChange(ScrollView& s) {
    if (isRefreshing() || isHidden()) return;
    // Distance pulled past the resting top: with an original top inset of 64, an offset of -118
    // gives 54, just enough for Pulling.
    double pulled = -(s.contentOffset().y + originalInset().top);
    // Outside a drag the state stays as it is, so Pulling is still there for the pan's end to
    // read.
    if (s.isDragging()) setState(pulled >= kHeight ? RefreshState::Pulling : RefreshState::Idle);
}

void RefreshHeader::scrollViewPanStateDidChange(ScrollView&, GestureRecognizer::State st) {
    if (st == GestureRecognizer::State::Ended && state() == RefreshState::Pulling) beginRefreshing();
    else if (st == GestureRecognizer::State::Cancelled && state() == RefreshState::Pulling) setState(RefreshState::Idle);
}

// ---- footers -------------------------------------------------------------------------------

void RefreshFooter::endRefreshingWithNoMoreData() { setState(RefreshState::NoMoreData); }

void RefreshFooter::resetNoMoreData() {
    // Leaves any other state alone, so a refresh under way is not cut short.
    if (state() == RefreshState::NoMoreData) setState(RefreshState::Idle);
}

std::shared_ptr<RefreshAutoFooter> RefreshAutoFooter::make(Action action) {
    auto f = View::create<RefreshAutoFooter>({0, 0, 320, kHeight});
    f->refreshingAction = std::move(action);
    return f;
}

void RefreshAutoFooter::initWithFrame(const Rect& frame) {
    titles_[RefreshState::Idle] = "点击或上拉加载更多";
    titles_[RefreshState::Refreshing] = "正在加载...";
    titles_[RefreshState::NoMoreData] = "没有更多数据了";
    RefreshComponent::initWithFrame(frame);
}

void RefreshAutoFooter::placeInScrollView() {
    auto s = scrollView();
    if (!s) return;
    setFrame({0, s->contentSize().height, s->bounds().width(), kHeight});
    // The footer keeps its 44 points of inset in every state while visible, so the list can always
    // scroll far enough to show it.
    setBottomInsetDelta(isHidden() ? 0 : kHeight);
}

void RefreshAutoFooter::setHidden(bool hidden) {
    bool was = isHidden();
    View::setHidden(hidden);
    if (was == hidden) return;
    if (scrollView()) setBottomInsetDelta(hidden ? 0 : kHeight);
}

void RefreshAutoFooter::stateDidChange(RefreshState) {}

void RefreshAutoFooter::touchesEnded(const Touches& touches, const Event& event) {
    // Only Idle reacts to a tap, so a tap while loading or after the last data does not start
    // another load.
    if (state() == RefreshState::Idle) beginRefreshing();
}

void RefreshAutoFooter::scrollViewContentSizeDidChange(ScrollView&) { placeInScrollView(); }

void RefreshAutoFooter::scrollViewContentOffsetDidChange(ScrollView& s) {
    if (state() != RefreshState::Idle || !automaticallyRefresh || isHidden()) return;
    double contentH = s.contentSize().height;
    if (contentH <= 0) return;
    EdgeInsets orig = originalInset();
    double visibleH = s.bounds().height();
    if (orig.top + contentH <= visibleH) return;  // short content: only a pull up starts it
    // Content 1000 high in a 600 high view with no original bottom inset puts the footer's bottom
    // at 1044, so loading starts from offset 443.5. With a percent of 0.5 the line is 1022 and the
    // offset 421.5. No drag is needed here: a scroll made by code can trigger it too.
    double footerBottom = contentH + kHeight * triggerAutomaticallyRefreshPercent + orig.bottom;
    if (s.contentOffset().y + visibleH >= footerBottom - 0.5) beginRefreshing();
}

void RefreshAutoFooter::scrollViewPanStateDidChange(ScrollView& s, GestureRecognizer::State st) {
    // Does not look at automaticallyRefresh, so with that off, releasing a drag at the end still
    // loads more.
    if (st != GestureRecognizer::State::Ended || state() != RefreshState::Idle || isHidden()) return;
    double contentH = s.contentSize().height;
    EdgeInsets orig = originalInset();
    double visibleH = s.bounds().height();
    if (orig.top + contentH <= visibleH) {
        if (s.contentOffset().y > -orig.top + 0.5) beginRefreshing();  // pulled up
    } else if (s.contentOffset().y >= contentH + s.contentInset().bottom - visibleH - 0.5) {
        beginRefreshing();
    }
}

std::shared_ptr<RefreshBackFooter> RefreshBackFooter::make(Action action) {
    auto f = View::create<RefreshBackFooter>({0, 0, 320, kHeight});
    f->refreshingAction = std::move(action);
    return f;
}

void RefreshBackFooter::initWithFrame(const Rect& frame) {
    titles_[RefreshState::Idle] = "上拉加载更多";
    titles_[RefreshState::Pulling] = "松开即可加载更多";
    titles_[RefreshState::Refreshing] = "正在加载...";
    titles_[RefreshState::NoMoreData] = "没有更多数据了";
    RefreshComponent::initWithFrame(frame);
}

// The offset at which the content's end meets the view's bottom: content 1000 in a 600 high view
// gives 400. Content of 300 under a top inset of 64 would give -300, so the resting offset -64 is
// used instead.
double RefreshBackFooter::happenOffsetY(const ScrollView& s) const {
    EdgeInsets orig = originalInset();
    double h = s.contentSize().height + orig.bottom - s.bounds().height();
    return std::max(h, -orig.top);
}

void RefreshBackFooter::placeInScrollView() {
    auto s = scrollView();
    if (!s) return;
    EdgeInsets orig = originalInset();
    // Below the content, or at the bottom of the visible area when the content is short: 600 high
    // with a top inset of 64 and content of 300 gives y 536. The original inset is used so that
    // the footer's own delta does not move it.
    double y = std::max(s->contentSize().height, s->bounds().height() - orig.top - orig.bottom);
    setFrame({0, y, s->bounds().width(), kHeight});
}

void RefreshBackFooter::stateDidChange(RefreshState) {}

void RefreshBackFooter::beginRefreshing() {
    if (isRefreshing()) return;
    auto keep = self<RefreshBackFooter>();
    if (auto s = scrollView()) {
        // Keep the footer in view while refreshing: content shorter than the view
        // needs more room than the footer's own height.
        EdgeInsets orig = originalInset();
        // For a 600 high view, top inset 64 and content 300, shortBy is 236 and the delta 280. The
        // list can then rest at offset -20, showing content down to 580, the bottom of a footer
        // placed at 536.
        double shortBy = std::max(0.0, s->bounds().height() - orig.top - orig.bottom - s->contentSize().height);
        setBottomInsetDelta(kHeight + shortBy);
    }
    RefreshComponent::beginRefreshing();
}

void RefreshBackFooter::endRefreshing() {
    if (!isRefreshing()) return;
    auto keep = self<RefreshBackFooter>();
    setState(RefreshState::Idle);
    if (auto s = scrollView()) {
        if (s->isScrollAnimating()) s->stopScrolling();
        setBottomInsetDelta(0);
        // Read after the delta is gone, so it is the normal end of the list; an offset left beyond
        // it is scrolled back.
        Point mx = s->maximumContentOffset();
        if (!s->isDragging() && s->contentOffset().y > mx.y) s->setContentOffset({s->contentOffset().x, mx.y}, true);
    }
}

void RefreshBackFooter::scrollViewContentSizeDidChange(ScrollView&) { placeInScrollView(); }

void RefreshBackFooter::scrollViewContentOffsetDidChange(ScrollView& s) {
    if (isRefreshing() || state() == RefreshState::NoMoreData || isHidden()) return;
    if (!s.isDragging()) return;
    // Measured from where the footer starts to show: if that is offset 400, Pulling begins at 444,
    // and dragging back below it returns to Idle.
    double pulled = s.contentOffset().y - happenOffsetY(s);
    setState(pulled >= kHeight ? RefreshState::Pulling : RefreshState::Idle);
}

void RefreshBackFooter::scrollViewPanStateDidChange(ScrollView&, GestureRecognizer::State st) {
    // Release past the threshold starts loading; a cancelled pan only drops back to Idle.
    if (st == GestureRecognizer::State::Ended && state() == RefreshState::Pulling) beginRefreshing();
    else if (st == GestureRecognizer::State::Cancelled && state() == RefreshState::Pulling) setState(RefreshState::Idle);
}

}  // namespace kit
