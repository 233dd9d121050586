/*
 * Runs a controller's life: it loads the view on first demand, moves the controller through its
 * appearance states, keeps the tree of parents and children, and shows other controllers modally
 * or as a popup over a dimmed background. Ownership runs downward: children, the presented
 * controller and the popup are held strongly, while links to the parent, the presenter and from a
 * view to its controller are weak. Modal state sits on the root ancestor, so a whole tree shares
 * one presentation. Presenting and dismissing change state and begin the appearance calls at once;
 * the completion of a Transition ends those calls and takes views out.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/ui/Control.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenBound.h"
#include "platform/ui/TabBarController.h"

namespace kit {

ViewController::ViewController() = default;

ViewController::~ViewController() {
    if (view_) view_->controller_.reset();
}

// ---- the view ------------------------------------------------------------------------

ViewPtr ViewController::view() {
    // loadingView_ stops recursion: a call to view() from inside loadView returns what is there so
    // far, perhaps null. A view given through setView before the first call skips this block,
    // viewDidLoad included.
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        if (!view_) {
            auto v = View::create(Screen::bounds());
            v->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
            setView(v);
        }
        loadingView_ = false;
        // By now view_ is set, so viewDidLoad can call view() without loading again.
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(const ViewPtr& v) {
    if (v == view_) return;
    // The old view is unlinked first, so that it no longer names this controller as its own.
    if (view_) view_->controller_.reset();
    view_ = v;
    if (v) v->controller_ = weakSelf<ViewController>();
}

void ViewController::loadView() {
    if (nibName_.empty() || !Nib::has(nibName_)) return;
    // The nib gets this controller as owner and may bind the view through setOutlet while it is
    // instantiated. If it does not, the first top-level object that is a View is taken. With no
    // nib, or none of that name, view_ stays null and view() makes a plain one.
    auto objects = Nib::instantiate(nibName_, self());
    if (view_) return;  // bound through the "view" outlet
    for (auto& o : objects) {
        if (auto v = std::dynamic_pointer_cast<View>(o)) {
            setView(v);
            return;
        }
    }
}

void ViewController::didReceiveMemoryWarning() {}

// Binds only "view", and only to an object that is a View; false tells the caller that nothing was
// bound.
bool ViewController::setOutlet(std::string_view name, const std::shared_ptr<Object>& object) {
    if (name != "view") return false;
    auto v = std::dynamic_pointer_cast<View>(object);
    if (!v) return false;
    setView(v);
    return true;
}

// ---- appearance ----------------------------------------------------------------------

std::vector<ViewControllerPtr> ViewController::childrenForAppearance() const {
    // A child counts only while its loaded view lies inside this controller's view, so a child
    // that is kept but not shown gets no forwarded calls. No view is loaded here. The list is a
    // copy, which lets hooks change children_ while a caller walks it.
    std::vector<ViewControllerPtr> out;
    if (!view_) return out;
    for (auto& c : children_)
        if (c->view_ && c->view_->isDescendantOf(view_.get())) out.push_back(c);
    return out;
}

// Repeated calls in the same direction do nothing, but a transition may turn round halfway:
// Appearing followed by a begin with false goes to Disappearing, and viewDidAppear is skipped. The
// state is set before the hook runs, so a nested call from the hook sees the new state. The
// controller's own hook comes before its children's.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // Keeps the controller alive should a hook drop the last other reference to it.
    auto keep = self<ViewController>();
    if (appearing) {
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
        loadViewIfNeeded();
        appearance_ = Appearance::Appearing;
        appearingAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
        appearance_ = Appearance::Disappearing;
        appearingAnimated_ = animated;
        screen_bound::disappearing(*this);
        viewWillDisappear(animated);
    }
    if (shouldAutomaticallyForwardAppearanceMethods())
        for (auto& c : childrenForAppearance()) c->beginAppearanceTransition(appearing, animated);
}

// Completes whichever transition is under way, with the animated flag its begin stored. In a
// settled state it returns at once, so a second end reaches neither hooks nor children.
void ViewController::endAppearanceTransition() {
    auto keep = self<ViewController>();
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        screen_bound::appeared(*this);
        viewDidAppear(appearingAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearingAnimated_);
    } else {
        return;
    }
    if (shouldAutomaticallyForwardAppearanceMethods()) {
        for (auto& c : children_) {
            if (c->appearance_ == Appearance::Appearing || c->appearance_ == Appearance::Disappearing) {
                // Looked up anew for each child, since hooks of earlier ones may have moved views.
                // An appearing child must still be inside this view; a disappearing one is ended
                // even if its view has already been taken out, or it would stay in Disappearing.
                auto list = childrenForAppearance();
                if (std::find(list.begin(), list.end(), c) != list.end() ||
                    c->appearance_ == Appearance::Disappearing)
                    c->endAppearanceTransition();
            }
        }
    }
}

// Leaving is inherited: a child counts as leaving when an ancestor is being dismissed, though its
// own flags are unset.
bool ViewController::isLeaving() const {
    if (movingFrom_ || leaving_) return true;
    auto parent = parentViewController();
    return parent && parent->isLeaving();
}

ViewControllerPtr ViewController::statusBarController() const {
    ViewControllerPtr vc = const_cast<ViewController*>(this)->self<ViewController>();
    // Each step prefers a presented controller that is not leaving, then the child the current
    // controller names. The guard ends the walk after 100 steps should the answers form a cycle.
    for (int guard = 0; guard < 100; ++guard) {
        if (auto p = vc->presentedViewController(); p && p != vc && !p->leaving_) {
            vc = p;
            continue;
        }
        auto child = vc->childViewControllerForStatusBarHidden();
        if (!child || child == vc) break;
        vc = child;
    }
    return vc;
}

void ViewController::setNeedsStatusBarAppearanceUpdate() { Application::shared().updateStatusBarAppearance(); }

// ---- containment ---------------------------------------------------------------------

void ViewController::addChildViewController(const ViewControllerPtr& child) {
    // Null, the controller itself and a present child are ignored, so no child is listed twice. A
    // child of another parent is removed there first. Only willMoveToParentViewController is
    // called here; the caller calls didMoveToParentViewController once the view is in place, as
    // presentPopupViewController does.
    if (!child || child.get() == this) return;
    if (child->parent_.lock().get() == this) return;
    if (child->parent_.lock()) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = weakSelf<ViewController>();
}

void ViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) return;
    // The parent's list may hold the last reference, so this one must outlast the erase and the
    // hook below. Here the caller is the one to send willMoveToParentViewController(nullptr)
    // beforehand, as dismissPopupViewController does.
    auto keep = self<ViewController>();
    auto& c = parent->children_;
    c.erase(std::remove(c.begin(), c.end(), keep), c.end());
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // The search starts at the parent, so a navigation controller does not find itself; the
    // nearest one wins.
    for (auto p = parent_.lock(); p; p = p->parent_.lock())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
    for (auto p = parent_.lock(); p; p = p->parent_.lock())
        if (auto tab = std::dynamic_pointer_cast<TabBarController>(p)) return tab;
    return nullptr;
}

ViewControllerPtr ViewController::rootAncestor() const {
    auto me = const_cast<ViewController*>(this)->self<ViewController>();
    while (auto p = me->parent_.lock()) me = p;
    return me;
}

// The chain goes on from the view's superview, or from the parent while the view is unloaded or
// unattached. The raw pointer owns nothing and is good only while something else holds the
// responder.
Responder* ViewController::nextResponder() const {
    if (view_) {
        if (auto s = view_->superview()) return s.get();
    }
    return parent_.lock().get();
}

// ---- modal presentation --------------------------------------------------------------

void ViewController::finishPendingTransition() {
    if (transition_ && !transition_->isFinished()) {
        // The local copy keeps the transition alive while its completion runs, as that may start
        // another and replace transition_.
        auto t = transition_;
        t->finish();
    }
}

ViewControllerPtr ViewController::presentedViewController() const { return rootAncestor()->presented_; }

ViewControllerPtr ViewController::presentingViewController() const { return rootAncestor()->presenting_.lock(); }

bool ViewController::presentViewController(const ViewControllerPtr& vc, bool animated, std::function<void()> completion) {
    auto host = rootAncestor();
    // A controller with a parent is refused because modal state is kept on roots, and one that
    // already has a presenter cannot be presented twice.
    if (!vc || vc == host || vc->parent_.lock() || vc->presenting_.lock()) return false;
    // Finishing a dismissal still under way clears presented_; without this, presenting straight
    // after dismissing would be refused below.
    host->finishPendingTransition();
    if (host->presented_) return false;
    if (auto up = host->presenting_.lock()) up->finishPendingTransition();

    host->presented_ = vc;
    vc->presenting_ = host;
    // Null when the host's view is not loaded or not in a window. The presentation is still
    // recorded and its appearance calls run, but the view is put into no window.
    auto window = host->isViewLoaded() ? host->view_->window() : nullptr;
    auto v = vc->view();
    v->setFrame(window ? window->bounds() : Screen::bounds());
    v->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    bool covers = vc->modalPresentationStyle == ModalPresentationStyle::FullScreen;
    // Remembered for the completion, so that the host gets an end only if it got a begin. Under a
    // style other than FullScreen the host stays visible and gets neither.
    bool hostShown = host->appearance_ == Appearance::Appeared || host->appearance_ == Appearance::Appearing;

    screen_bound::presentedOver(*host);
    vc->beingPresented_ = true;
    vc->beginAppearanceTransition(true, animated);
    if (covers && hostShown) host->beginAppearanceTransition(false, animated);
    if (window) window->addPresentationView(v);

    // Weak, because the host holds the transition and the transition holds this closure; strong
    // references would form a cycle.
    std::weak_ptr<ViewController> hostW = host, vcW = vc;
    host->transition_ = Transition::start(Transition::duration(animated, kModalDuration), [hostW, vcW, covers, hostShown,
                                                                                           completion] {
        auto h = hostW.lock();
        auto p = vcW.lock();
        if (p) {
            p->endAppearanceTransition();
            p->beingPresented_ = false;
        }
        if (h && covers && hostShown) h->endAppearanceTransition();
        // A fully covered host leaves the window once the transition is over. coveredIn_ remembers
        // that window so the dismissal can put the view back.
        if (h && p && covers && h->presented_ == p && h->view_) {
            if (auto win = std::dynamic_pointer_cast<Window>(h->view_->superview())) {
                h->coveredIn_ = win;
                h->view_->removeFromSuperview();
            }
        }
        if (completion) completion();
    });
    return true;
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    // A host that presents something dismisses all above it; otherwise it is dismissed itself. If
    // A presents B and B presents C, a call on A removes B and C, while a call on B or on C
    // removes only C.
    auto host = rootAncestor();
    ViewControllerPtr base;
    if (host->presented_) base = host;
    else base = host->presenting_.lock();
    if (!base) return;
    base->finishPendingTransition();
    // The transition just finished may have been a dismissal, which leaves nothing to do;
    // completion is not called then.
    if (!base->presented_) return;
    // The stack above `base`.
    std::vector<ViewControllerPtr> chain;
    for (auto p = base->presented_; p; p = p->presented_) {
        // Finished before the loop reads p->presented_, so a controller whose own dismissal was
        // pending is not collected.
        p->finishPendingTransition();
        chain.push_back(p);
    }
    // All are marked before any hook runs, so isLeaving and statusBarController already treat the
    // whole stack as going.
    for (auto& p : chain) p->leaving_ = true;
    auto top = chain.back();
    if (auto win = std::dynamic_pointer_cast<Window>(base->coveredIn_.lock()); win && base->view_) {
        // Back into the window, under what is leaving.
        auto above = chain.front()->view_;
        if (above && above->superview() == win) win->insertSubviewBelow(base->view_, above);
        else win->insertSubview(base->view_, 0);
    }
    base->coveredIn_.reset();
    // Must follow the reinsertion above, as it asks whether the base's view is in a window. A base
    // that was not fully covered is still Appeared and gets no calls.
    bool baseReappears = chain.front()->modalPresentationStyle == ModalPresentationStyle::FullScreen &&
                         base->appearance_ != Appearance::Appeared && base->isViewLoaded() && base->view_->window();
    top->beingDismissed_ = true;
    std::vector<ViewControllerPtr> leaving;
    for (auto& p : chain) {
        // Controllers already covered have disappeared before and are skipped. Only the top one
        // leaves animated.
        if (p->appearance_ == Appearance::Appeared || p->appearance_ == Appearance::Appearing) {
            p->beginAppearanceTransition(false, p == top ? animated : false);
            leaving.push_back(p);
        }
    }
    if (baseReappears) base->beginAppearanceTransition(true, animated);

    std::weak_ptr<ViewController> baseW = base;
    // The closure holds the chain strongly, so the controllers live until the end although the
    // links between them are cut inside.
    base->transition_ = Transition::start(Transition::duration(animated, kModalDuration), [baseW, chain, leaving,
                                                                                           baseReappears, completion] {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            auto& p = *it;
            if (p->view_) p->view_->removeFromSuperview();
            p->presented_.reset();
            p->presenting_.reset();
            p->leaving_ = false;
        }
        auto b = baseW.lock();
        if (b) b->presented_.reset();
        // Ended only after views and links are gone, so viewDidDisappear finds no presenter;
        // beingDismissed_ still holds during that call.
        for (auto& p : leaving) p->endAppearanceTransition();
        chain.back()->beingDismissed_ = false;
        if (b && baseReappears) b->endAppearanceTransition();
        if (completion) completion();
    });
}

// ---- popup ---------------------------------------------------------------------------

void ViewController::presentPopupViewController(const ViewControllerPtr& vc, PopupAnimation animation,
                                                std::function<void()> dismissed) {
    if (!vc || popup_ || vc.get() == this) return;
    // The overlay goes into the root ancestor's view, so it covers bars and siblings too, although
    // the popup becomes a child of this controller.
    auto source = rootAncestor()->view();
    Rect b = source->bounds();
    auto overlay = View::create(b);
    overlay->setOutletName("popupOverlay");
    overlay->setModalLayer(true);
    overlay->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto dim = View::create<Control>(overlay->bounds());
    dim->setOutletName("popupBackground");
    dim->setBackgroundColor(Color::black().withAlpha(0.5));
    dim->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    // Weak, since this controller holds the overlay, which holds the dim view and its action.
    std::weak_ptr<ViewController> me = weakSelf<ViewController>();
    dim->addAction([me, animation](Control&) {
        if (auto m = me.lock()) m->dismissPopupViewController(animation);
    }, ControlEvent::TouchUpInside);
    overlay->addSubview(dim);

    auto pv = vc->view();
    Size s = pv->frame().size;
    // An empty size takes the whole bounds, and a larger one is cut to them. In bounds of 320 by
    // 480 at the origin, a popup of 280 by 200 lands at (20, 140), or at (20, 280) when it slides
    // from the bottom.
    if (s.isEmpty()) s = b.size;
    s.width = std::min(s.width, b.width());
    s.height = std::min(s.height, b.height());
    Rect target{b.x() + (b.width() - s.width) / 2, b.y() + (b.height() - s.height) / 2, s.width, s.height};
    if (animation == PopupAnimation::SlideFromBottom) target.origin.y = b.maxY() - s.height;
    pv->setFrame(target);

    addChildViewController(vc);
    overlay->addSubview(pv);
    source->addSubview(overlay);
    vc->didMoveToParentViewController(this);
    popup_ = vc;
    popupOverlay_ = overlay;
    popupDismissed_ = std::move(dismissed);
    vc->beginAppearanceTransition(true, true);
    std::weak_ptr<ViewController> vcW = vc;
    popupTransition_ = Transition::start(kPopupDuration, [vcW] {
        if (auto p = vcW.lock()) p->endAppearanceTransition();
    });
}

void ViewController::dismissPopupViewController(PopupAnimation) {
    if (!popup_) return;
    // Ends an opening still under way, so viewDidAppear comes before viewWillDisappear.
    if (popupTransition_) popupTransition_->finish();
    auto vc = popup_;
    auto overlay = popupOverlay_;
    // The members are emptied before any hook runs, so a repeated dismissal returns at once and
    // the dismissed callback may present another popup.
    auto done = std::move(popupDismissed_);
    popup_.reset();
    popupOverlay_.reset();
    popupDismissed_ = nullptr;
    overlay->setUserInteractionEnabled(false);  // no second tap while it leaves
    vc->willMoveToParentViewController(nullptr);
    vc->leaving_ = true;
    vc->beginAppearanceTransition(false, true);
    // With the members emptied, the closure keeps controller and overlay alive until the end. The
    // child leaves its parent after viewDidDisappear, and the callback runs last, when everything
    // is detached.
    popupTransition_ = Transition::start(kPopupDuration, [vc, overlay, done] {
        if (vc->view_) vc->view_->removeFromSuperview();
        overlay->removeFromSuperview();
        vc->leaving_ = false;
        vc->endAppearanceTransition();
        vc->removeFromParentViewController();
        if (done) done();
    });
}

}  // namespace kit
