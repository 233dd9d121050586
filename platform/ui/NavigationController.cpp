/*
 * Keeps a stack of view controllers, shows the view of the top one and keeps a bar above it in
 * step with that controller's navigation item. Push, pop and replacement first finish the running
 * transition, then change stack_, and then call transitionTo(), which swaps the views and pairs
 * the parent, appearance and delegate calls around a timed Transition. The container view and the
 * bar can come into being at different times, so most steps check which of them exists.
 * contentFrame() is the one place that decides how much room the bar leaves for content.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/ui/Screen.h"

namespace kit {

namespace {

// Sends each layout pass back to the controller, so the bar and the top view follow the
// container's size. The link is weak because the controller holds this view.
class NavigationContainerView : public View {
public:
    std::string className() const override { return "NavigationContainerView"; }
    std::weak_ptr<NavigationController> nav;
    void layoutSubviews() override {
        if (auto n = nav.lock()) n->layoutContent();
    }
};

// Gives null for no item and the item's own view when it has one; otherwise it builds a new button
// on each call. The title is read now but the action only at the tap, so an action replaced later
// still takes effect. The button does not keep the item alive, and a tap after the item is gone
// does nothing.
ViewPtr barItemView(const std::shared_ptr<BarButtonItem>& item) {
    if (!item) return nullptr;
    if (item->customView) return item->customView;
    auto b = Button::make(ButtonType::System);
    b->setTitle(item->title);
    b->titleLabel()->setFont(Font::system(17));
    b->sizeToFit();
    std::weak_ptr<BarButtonItem> w = item;
    b->addAction([w](Control&) {
        if (auto i = w.lock(); i && i->action) i->action();
    }, ControlEvent::TouchUpInside);
    return b;
}

}  // namespace

// ---- NavigationBar -------------------------------------------------------------------

void NavigationBar::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    setBackgroundColor(Color::white(0.97, 1));
    title_ = Label::make("", Font::boldSystem(17));
    title_->setTextAlignment(TextAlignment::Center);
    title_->setOutletName("navigationTitle");
    addSubview(title_);
    back_ = Button::make(ButtonType::System);
    back_->setTitle("返回");
    back_->setOutletName("navigationBack");
    // Hidden until showItem() learns that there is something to go back to.
    back_->setHidden(true);
    addSubview(back_);
}

void NavigationBar::showItem(const NavigationItem& item, const std::string& fallback, bool canGoBack) {
    title_->setText(item.title.empty() ? fallback : item.title);
    // The old title view is taken out only when the new item brings a different one; the bar item
    // views below are always taken out and fetched again.
    if (titleView_ && titleView_ != item.titleView) titleView_->removeFromSuperview();
    titleView_ = item.titleView;
    if (titleView_) addSubview(titleView_);
    title_->setHidden(titleView_ != nullptr);
    if (left_) left_->removeFromSuperview();
    if (right_) right_->removeFromSuperview();
    left_ = barItemView(item.leftBarButtonItem);
    right_ = barItemView(item.rightBarButtonItem);
    if (left_) addSubview(left_);
    if (right_) addSubview(right_);
    // A left item replaces the back button, since both are placed from x = 8.
    back_->setHidden(!canGoBack || item.hidesBackButton || left_ != nullptr);
    setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
    // The bar also spans the status bar, so its contents sit in the bottom kBarHeight points. The
    // title leaves 80 points free on each side: in a bar 320 wide it runs from 80 to 240, clear of
    // the back button, which ends at 72. Below a width of 160 the title shrinks to nothing instead
    // of getting a negative width.
    double top = height() - kBarHeight, w = width();
    title_->setFrame({80, top, std::max(0.0, w - 160), kBarHeight});
    if (titleView_) titleView_->setCenter({w / 2, top + kBarHeight / 2});
    back_->setFrame({8, top, 64, kBarHeight});
    if (left_) left_->setCenter({8 + left_->width() / 2, top + kBarHeight / 2});
    if (right_) right_->setCenter({w - 8 - right_->width() / 2, top + kBarHeight / 2});
}

// ---- NavigationController ------------------------------------------------------------

NavigationController::NavigationController() { popGesture_ = std::make_shared<GestureRecognizer>(); }

std::shared_ptr<NavigationController> NavigationController::make(const ViewControllerPtr& root) {
    auto nav = std::make_shared<NavigationController>();
    nav->initWithRootViewController(root);
    return nav;
}

void NavigationController::initWithRootViewController(const ViewControllerPtr& root) {
    init();
    // A null root, or a stack that already has controllers, leaves everything after init() undone.
    if (!root || !stack_.empty()) return;
    addChildViewController(root);
    stack_.push_back(root);
    root->didMoveToParentViewController(this);
    if (isViewLoaded()) {
        auto v = root->view();
        v->setFrame(contentFrame());
        view()->insertSubviewBelow(v, bar_);
    }
    updateBar();
}

// Builds the bar at first use, so it can be set up before the view loads. barHidden_ carries over
// a hidden state chosen earlier. The back action holds the controller weakly, as the controller
// owns the bar and a strong capture would keep both alive.
std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    if (!bar_) {
        bar_ = View::create<NavigationBar>({0, 0, Screen::width(), Screen::statusBarHeight() + NavigationBar::kBarHeight});
        bar_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleBottomMargin);
        bar_->setHidden(barHidden_);
        std::weak_ptr<NavigationController> me = std::static_pointer_cast<NavigationController>(self<ViewController>());
        bar_->backButton()->addAction([me](Control&) {
            if (auto n = me.lock()) n->popViewControllerAnimated(true);
        }, ControlEvent::TouchUpInside);
    }
    return bar_;
}

void NavigationController::loadView() {
    auto container = View::create<NavigationContainerView>(Screen::bounds());
    container->nav = std::static_pointer_cast<NavigationController>(self<ViewController>());
    container->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    container->setBackgroundColor(Color::white());
    // The container is set before contentFrame() is asked, so that the frame comes from the
    // container's bounds and not from the screen's.
    setView(container);
    auto bar = navigationBar();
    container->addSubview(bar);
    if (auto top = topViewController()) {
        auto v = top->view();
        v->setFrame(contentFrame());
        v->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        container->insertSubviewBelow(v, bar);
    }
    updateBar();
}

// Only a visible, opaque bar takes room from the content: a 320x480 container with a bar 64 high
// gives a frame at y = 64 that is 416 high. Under a translucent or hidden bar the content fills
// the whole bounds.
Rect NavigationController::contentFrame() {
    Rect b = isViewLoaded() ? viewIfLoaded()->bounds() : Screen::bounds();
    if (!barHidden_ && bar_ && !bar_->translucent) {
        double h = bar_->height();
        b.origin.y += h;
        b.size.height -= h;
    }
    return b;
}

void NavigationController::layoutContent() {
    if (!isViewLoaded()) return;
    auto v = viewIfLoaded();
    if (bar_) bar_->setFrame({0, 0, v->width(), bar_->height()});
    if (auto top = topViewController(); top && top->isViewLoaded()) {
        auto tv = top->viewIfLoaded();
        // The top controller changes before its view is put in, so a view that is not yet directly
        // in the container is left alone.
        if (tv->superview() == v) tv->setFrame(contentFrame());
    }
}

// Reports the top controller only while its view is really inside the container; controllers lower
// in the stack are not reported.
std::vector<ViewControllerPtr> NavigationController::childrenForAppearance() const {
    auto top = topViewController();
    if (top && top->isViewLoaded() && isViewLoaded() && top->viewIfLoaded()->isDescendantOf(viewIfLoaded().get()))
        return {top};
    return {};
}

ViewControllerPtr NavigationController::visibleViewController() const {
    auto top = topViewController();
    if (auto p = presentedViewController()) {
        // Follows the chain of presented controllers to its last one; the q != p test ends the
        // loop if a controller names itself.
        for (auto q = p->presentedViewController(); q && q != p; q = p->presentedViewController()) p = q;
        return p;
    }
    return top;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    // The flag is stored even without a bar, because navigationBar() applies it later and
    // contentFrame() reads it in the layout below.
    barHidden_ = hidden;
    if (bar_) bar_->setHidden(hidden);
    layoutContent();
}

void NavigationController::updateBar() {
    if (!bar_) return;
    auto top = topViewController();
    if (!top) return;
    bar_->showItem(top->navigationItem(), top->title, stack_.size() > 1);
}

// Expects stack_ to hold its new content already and a pushed controller to be a child by now. The
// controllers in `removed` are told at once that they will leave, but stay children until the
// transition ends.
void NavigationController::transitionTo(const ViewControllerPtr& from, const ViewControllerPtr& to, bool animated,
                                        bool push, std::vector<ViewControllerPtr> removed) {
    for (auto& r : removed) r->willMoveToParentViewController(nullptr);
    updateBar();
    // With no view to change, or the same controller on top, the parent bookkeeping is completed
    // on the spot, without animation, appearance calls or delegate calls.
    if (!isViewLoaded() || from == to) {
        for (auto& r : removed) {
            if (r->isViewLoaded()) r->viewIfLoaded()->removeFromSuperview();
            r->removeFromParentViewController();
        }
        if (push && to) to->didMoveToParentViewController(this);
        return;
    }
    auto container = viewIfLoaded();
    // Taken once and captured below, so each begun appearance transition gets its matching end
    // even if this controller's own appearance changes meanwhile.
    bool visible = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
    auto tv = to->view();
    tv->setFrame(contentFrame());
    tv->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto fv = from && from->isViewLoaded() ? from->viewIfLoaded() : nullptr;
    // On a pop the incoming view goes beneath the outgoing one; otherwise it goes above the old
    // content but still under the bar.
    if (!push && fv && fv->superview() == container) container->insertSubviewBelow(tv, fv);
    else if (bar_ && bar_->superview() == container) container->insertSubviewBelow(tv, bar_);
    else container->addSubview(tv);

    if (auto d = delegate.lock()) d->willShowViewController(*this, *to, animated);
    if (visible) {
        if (from) {
            from->setMoving(false, !push);
            from->beginAppearanceTransition(false, animated);
        }
        to->setMoving(push, false);
        to->beginAppearanceTransition(true, animated);
    }
    std::weak_ptr<NavigationController> me = std::static_pointer_cast<NavigationController>(self<ViewController>());
    // The completion holds `from`, `to` and `removed` strongly, so they live until it has run, but
    // the controller only weakly, since the controller keeps the transition. If the controller is
    // gone, the views and appearance calls are still settled and only the calls that need it are
    // skipped.
    navTransition_ = Transition::start(Transition::duration(animated, kPushDuration),
                                       [me, from, to, removed, visible, push, animated] {
        auto nav = me.lock();
        if (from && from->isViewLoaded() && from != to) {
            auto v = from->viewIfLoaded();
            // A controller that is on top again by now keeps its view in the container.
            bool stillTop = nav && nav->topViewController() == from;
            if (!stillTop) v->removeFromSuperview();
        }
        for (auto& r : removed)
            if (r->isViewLoaded() && r != to) r->viewIfLoaded()->removeFromSuperview();
        if (visible) {
            if (from) from->endAppearanceTransition();
            to->endAppearanceTransition();
        }
        if (from) from->setMoving(false, false);
        to->setMoving(false, false);
        // Children are detached only after their appearance calls have ended.
        for (auto& r : removed) r->removeFromParentViewController();
        if (push && nav) to->didMoveToParentViewController(nav.get());
        if (nav)
            if (auto d = nav->delegate.lock()) d->didShowViewController(*nav, *to, animated);
    });
}

void NavigationController::pushViewController(const ViewControllerPtr& vc, bool animated) {
    if (!vc || vc.get() == this) return;
    if (std::find(stack_.begin(), stack_.end(), vc) != stack_.end() || vc->parentViewController()) return;
    // The running transition is finished before the stack changes, because its completion compares
    // `from` with the current top.
    if (navTransition_) navTransition_->finish();
    auto from = topViewController();
    addChildViewController(vc);
    stack_.push_back(vc);
    transitionTo(from, vc, animated, true, {});
}

ViewControllerPtr NavigationController::popViewControllerAnimated(bool animated) {
    if (navTransition_) navTransition_->finish();
    // The root is never popped. The size is tested after finish(), so it reflects any change made
    // while the earlier transition ended.
    if (stack_.size() <= 1) return nullptr;
    auto popped = stack_.back();
    stack_.pop_back();
    transitionTo(popped, stack_.back(), animated, false, {popped});
    return popped;
}

std::vector<ViewControllerPtr> NavigationController::popToViewController(const ViewControllerPtr& vc, bool animated) {
    if (navTransition_) navTransition_->finish();
    auto it = std::find(stack_.begin(), stack_.end(), vc);
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    // The leaving controllers are copied before the erase. With a stack of A, B, C, D, popping to
    // B returns C and D, and the transition runs from D to B. An unknown controller, or the one
    // already on top, returns an empty list.
    std::vector<ViewControllerPtr> popped(it + 1, stack_.end());
    auto from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    transitionTo(from, stack_.back(), animated, false, popped);
    return popped;
}

std::vector<ViewControllerPtr> NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front(), animated);
}

void NavigationController::setViewControllers(const std::vector<ViewControllerPtr>& list, bool animated) {
    if (navTransition_) navTransition_->finish();
    auto from = topViewController();
    std::vector<ViewControllerPtr> removed;
    for (auto& old : stack_)
        if (std::find(list.begin(), list.end(), old) == list.end()) removed.push_back(old);
    // Controllers that stay keep their parent link; only those new to this controller are added.
    // Replacing A, B by A, C removes B, adds C and runs from B to C. Null entries are skipped.
    for (auto& n : list)
        if (n && n->parentViewController().get() != this) addChildViewController(n);
    stack_.clear();
    for (auto& n : list)
        if (n) stack_.push_back(n);
    auto to = topViewController();
    if (!to) {
        // An empty list leaves nothing to show, so the old controllers are taken off directly,
        // without a transition.
        for (auto& r : removed) {
            r->willMoveToParentViewController(nullptr);
            if (r->isViewLoaded()) r->viewIfLoaded()->removeFromSuperview();
            r->removeFromParentViewController();
        }
        return;
    }
    // The lower controllers get no transition and are told of their parent here; the top one is
    // told by transitionTo(), which is called as a push even when the list got shorter.
    for (auto& n : stack_)
        if (n != to) n->didMoveToParentViewController(this);
    transitionTo(from, to, animated, true, removed);
}

bool NavigationController::performInteractivePop() {
    if (stack_.size() < 2 || !popGesture_->isEnabled()) return false;
    // The gesture's delegate can refuse the pop; having no delegate counts as consent.
    if (auto d = popGesture_->delegate.lock(); d && !d->gestureRecognizerShouldBegin(*popGesture_)) return false;
    return popViewControllerAnimated(true) != nullptr;
}

}  // namespace kit
