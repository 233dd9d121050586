/*
 * Hosts a root controller's view, presented views above it and overlays above those, and turns raw
 * touches into calls on gesture recognisers and views. When a touch begins, dispatch stores a
 * record of the hit view and its recognisers, and later phases with the same id follow that record
 * instead of testing again. Recognisers hear a phase before the view does, so a recognised gesture
 * can take the touch away from it. Showing or hiding the window, or swapping the root of a shown
 * one, is wrapped in paired appearance calls. The key window is kept by the application.
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScreenBound.h"
#include "platform/ui/ViewController.h"

namespace kit {

// ---- Window ---------------------------------------------------------------------------

Window::Window() { isWindow_ = true; }

std::shared_ptr<Window> Window::make(const std::optional<Rect>& frame) {
    auto w = std::make_shared<Window>();
    w->initWithFrame(frame ? *frame : Screen::bounds());
    Application::shared().add(w);
    return w;
}

Window::~Window() {
    // The controllers and views still change what they show as they go (a player view
    // drops its picture): that must not reach this window's damage, which is gone first.
    isWindow_ = false;
    root_.reset();
}

// Adds up the movement per view: deltas (0, 5) and (0, 3) for one view leave a single entry with
// delta (0, 8) and moves 2. An entry whose view has gone locks to null, so a new view at the same
// address never matches it.
bool Window::addScroll(View& view, Point delta) {
    for (auto& s : scrolls_) {
        if (s.view.lock().get() != &view) continue;
        s.delta = {s.delta.x + delta.x, s.delta.y + delta.y};
        ++s.moves;
        return true;
    }
    // A view that no shared pointer owns cannot be held weakly, so nothing is recorded for it and
    // the caller gets false.
    auto owned = std::static_pointer_cast<View>(view.weak_from_this().lock());
    if (!owned) return false;
    scrolls_.push_back({owned, delta, 1});
    return true;
}

void Window::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    // Calls the base version on purpose: the override below would also run appearance transitions
    // and hand over the key.
    View::setHidden(true);  // windows start hidden, as on the platform
    setBackgroundColor(Color::white());
}

// The old root is taken out completely before the new one goes in, so the two transitions never
// overlap. On a hidden window no appearance calls are made here; setHidden makes them when the
// window is shown. A null controller just leaves the window without a root.
void Window::setRootViewController(const std::shared_ptr<ViewController>& vc) {
    if (vc == root_) return;
    auto old = root_;
    bool visible = !isHidden();
    if (old && visible) old->beginAppearanceTransition(false, false);
    if (old && old->isViewLoaded()) {
        // The view may have been moved elsewhere in the meantime; it is removed only while it is
        // still a direct child of this window.
        if (auto v = old->viewIfLoaded(); v && v->superview().get() == this) v->removeFromSuperview();
    }
    if (old && visible) old->endAppearanceTransition();
    root_ = vc;
    if (!vc) return;
    auto v = vc->view();
    v->setFrame(bounds());
    v->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    if (visible) vc->beginAppearanceTransition(true, false);
    // Index 0 keeps the root beneath presented views and overlays that are already in the window.
    insertSubview(v, 0);
    if (visible) vc->endAppearanceTransition();
    scheduleLayout();
}

// An unchanged value returns early, so the controller never gets a second appearance call for the
// same state. The visibility changes between begin and end, so the controller's first call still
// sees the old state.
void Window::setHidden(bool hidden) {
    if (hidden == isHidden()) return;
    if (root_ && root_->isViewLoaded() && root_->view()->superview().get() == this) {
        root_->beginAppearanceTransition(!hidden, false);
        View::setHidden(hidden);
        root_->endAppearanceTransition();
    } else {
        View::setHidden(hidden);
    }
    // A hidden window takes no keys: the key goes to the top-most window still shown
    // (a page left open over the application must not keep it when it goes away).
    if (hidden && isKeyWindow()) {
        auto shown = Application::shared().shownWindows();
        // With no other window shown, the key stays with this one.
        if (!shown.empty()) shown.back()->makeKeyWindow();
    }
}

void Window::makeKeyWindow() { Application::shared().key_ = weakSelf<Window>(); }

void Window::makeKeyAndVisible() {
    makeKeyWindow();
    setHidden(false);
    layoutIfNeeded();
}

bool Window::isKeyWindow() const { return Application::shared().key_.lock().get() == this; }

std::shared_ptr<Window> Window::keyWindow() { return Application::shared().keyWindow(); }

// Presented views stack in order of arrival, but under the overlays: with subviews root, A and
// overlay, a new view goes in at index 2, above A. Without an overlay it goes on top.
void Window::addPresentationView(const ViewPtr& view) {
    view->setModalLayer(true);
    // Below the first overlay still in the window.
    size_t index = subviews().size();
    for (size_t i = 0; i < subviews().size(); ++i) {
        auto& s = subviews()[i];
        bool overlay = std::any_of(overlays_.begin(), overlays_.end(), [&](const ViewWeak& w) { return w.lock() == s; });
        if (overlay) {
            index = i;
            break;
        }
    }
    insertSubview(view, index);
}

void Window::addOverlay(const ViewPtr& view) {
    // Drops entries for views that are gone or have left this window, so they no longer count as
    // overlays.
    overlays_.erase(std::remove_if(overlays_.begin(), overlays_.end(),
                                   [&](const ViewWeak& w) {
                                       auto v = w.lock();
                                       return !v || v->superview().get() != this;
                                   }),
                    overlays_.end());
    overlays_.push_back(view);
    view->setModalLayer(true);
    addSubview(view);
}

void Window::layoutSubviews() {
    if (root_ && root_->isViewLoaded()) {
        auto v = root_->viewIfLoaded();
        if (v->superview().get() == this && !(v->frame() == bounds())) v->setFrame(bounds());
    }
}

// Requests made before the posted pass runs share that one pass. The task holds the window weakly,
// so a pending pass does not keep it alive.
void Window::scheduleLayout() {
    if (layoutScheduled_) return;
    layoutScheduled_ = true;
    std::weak_ptr<Window> w = weakSelf<Window>();
    RunLoop::main().post([w] {
        if (auto win = w.lock()) {
            // Cleared before the layout, so a request made during it posts a new pass instead of
            // being lost.
            win->layoutScheduled_ = false;
            win->layoutIfNeeded();
        }
    });
}

// ---- touches -----------------------------------------------------------------------

void Window::touchBegan(int id, Point p) { dispatch(TouchPhase::Began, id, p); }
void Window::touchMoved(int id, Point p) { dispatch(TouchPhase::Moved, id, p); }
void Window::touchEnded(int id, Point p) { dispatch(TouchPhase::Ended, id, p); }
void Window::touchCancelled(int id) {
    auto it = touches_.find(id);
    if (it == touches_.end()) return;
    // A cancel carries no position of its own, so the last known one is used.
    dispatch(TouchPhase::Cancelled, id, it->second.touch->windowLocation);
}

bool Window::wheel(Point location, double dx, double dy) {
    if (dx == 0 && dy == 0) return false;
    auto keep = self<Window>();
    // Offers the movement to the deepest view first, then to its ancestors, each in its own
    // coordinates, until one takes it.
    for (ViewPtr v = viewAt(location); v; v = v->superview())
        if (v->scrollWheel(v->convertPointFrom(location, nullptr), dx, dy)) return true;
    return false;
}

// Gives the view a single touchesCancelled once an active recogniser claims the touch;
// viewCancelled then keeps later phases from it. The Touch object is shared with the recognisers,
// so its phase is changed only for this call and then put back.
void Window::cancelViewTouchesIfRecognized(TouchRecord& rec, const Event& event) {
    if (rec.viewCancelled || !rec.viewBegan) return;
    for (auto& w : rec.recognizers) {
        auto g = w.lock();
        if (g && g->cancelsTouchesInView && g->isActive()) {
            rec.viewCancelled = true;
            if (auto v = rec.view.lock()) {
                auto t = rec.touch;
                TouchPhase saved = t->phase;
                t->phase = TouchPhase::Cancelled;
                v->touchesCancelled({t}, event);
                t->phase = saved;
            }
            return;
        }
    }
}

void Window::dispatch(TouchPhase phase, int id, Point p) {
    // Handlers may release the last outside reference to the window; this one keeps it alive until
    // dispatch returns.
    auto keep = self<Window>();
    double now = Clock::now();
    if (phase == TouchPhase::Began) {
        // Only new touches are turned away here. Those already under way still get their moves and
        // their end.
        if (Application::shared().isIgnoringInteractionEvents() || isHidden()) return;
        screen_bound::userTouched();
        // An id that begins again without having ended first cancels its earlier touch, so that
        // view is not left waiting for an end.
        if (touches_.count(id)) dispatch(TouchPhase::Cancelled, id, touches_[id].touch->windowLocation);
        // Pending layout is done first, so the hit test uses current frames.
        layoutIfNeeded();
        ViewPtr hit = hitTest(p);
        if (!hit) return;
        auto touch = std::make_shared<Touch>();
        touch->id = id;
        touch->phase = TouchPhase::Began;
        touch->windowLocation = touch->previousWindowLocation = p;
        touch->timestamp = now;
        touch->view = hit;
        touch->window = weakSelf<Window>();
        double dx = p.x - lastTapPoint_.x, dy = p.y - lastTapPoint_.y;
        // Time and distance run from where and when the last touch ended to where this one begins.
        // After an end at (100, 100), a start at (112, 116) is exactly 20 away and still raises
        // the count; (112, 117) starts again at 1.
        bool repeat = lastTapTime_ >= 0 && now - lastTapTime_ <= TapGestureRecognizer::kMaxTapInterval &&
                      std::sqrt(dx * dx + dy * dy) <= 20;
        touch->tapCount = repeat ? lastTapCount_ + 1 : 1;

        TouchRecord rec;
        rec.touch = touch;
        rec.view = hit;
        // Recognisers of the view and its ancestors, nearest first.
        auto* control = dynamic_cast<Control*>(hit.get());
        bool controlTakesTaps = control && control->isEnabled();
        std::vector<std::shared_ptr<GestureRecognizer>> list;
        for (ViewPtr v = hit; v; v = v->superview()) {
            for (auto& g : v->gestureRecognizers()) {
                if (!g->isEnabled()) continue;
                // An enabled control keeps its taps from yielding recognisers of its ancestors;
                // recognisers on the control itself still take part.
                if (controlTakesTaps && v != hit && g->yieldsToControls()) continue;
                if (auto d = g->delegate.lock(); d && !d->gestureRecognizerShouldReceiveTouch(*g, *touch)) continue;
                if (g->isTerminal()) g->reset();
                list.push_back(g);
            }
        }
        std::vector<std::weak_ptr<GestureRecognizer>> weakList(list.begin(), list.end());
        for (auto& g : list) g->setPeers(weakList);
        rec.recognizers = weakList;
        auto& slot = touches_[id] = rec;

        Event event{now, {touch}};
        for (auto& g : list) {
            if (g->state() == GestureRecognizer::State::Failed || g->state() == GestureRecognizer::State::Cancelled) continue;
            g->touchesBegan({touch}, event);
        }
        cancelViewTouchesIfRecognized(slot, event);
        if (!slot.viewCancelled) {
            slot.viewBegan = true;
            hit->touchesBegan({touch}, event);
        }
        return;
    }

    auto it = touches_.find(id);
    if (it == touches_.end()) return;
    TouchRecord rec = it->second;
    auto touch = rec.touch;
    touch->previousWindowLocation = touch->windowLocation;
    touch->windowLocation = p;
    touch->phase = phase;
    touch->timestamp = now;
    Event event{now, {touch}};
    bool last = phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;
    // Removed before any handler runs, so the touch no longer counts as down; the copied record
    // serves the rest of this call.
    if (last) touches_.erase(it);

    std::vector<std::shared_ptr<GestureRecognizer>> list;
    for (auto& w : rec.recognizers)
        if (auto g = w.lock()) list.push_back(g);
    for (auto& g : list) {
        auto st = g->state();
        // The state is read just before each call, since a handler earlier in the list may have
        // changed it.
        if (st == GestureRecognizer::State::Failed || st == GestureRecognizer::State::Cancelled) continue;
        if (st == GestureRecognizer::State::Ended && !g->trackedTouches().size()) continue;
        switch (phase) {
        case TouchPhase::Moved: g->touchesMoved({touch}, event); break;
        case TouchPhase::Ended: g->touchesEnded({touch}, event); break;
        case TouchPhase::Cancelled: g->touchesCancelled({touch}, event); break;
        default: break;
        }
    }
    if (!last) touches_[id] = rec;
    auto& r = last ? rec : touches_[id];
    // Must come after the recognisers and before the view: if one becomes active on the lift and
    // cancels touches, the view gets touchesCancelled instead of touchesEnded.
    cancelViewTouchesIfRecognized(r, event);
    if (!r.viewCancelled && r.viewBegan) {
        if (auto v = r.view.lock()) {
            switch (phase) {
            case TouchPhase::Moved: v->touchesMoved({touch}, event); break;
            case TouchPhase::Ended: v->touchesEnded({touch}, event); break;
            case TouchPhase::Cancelled: v->touchesCancelled({touch}, event); break;
            default: break;
            }
        }
    }
    if (phase == TouchPhase::Ended) {
        lastTapTime_ = now;
        lastTapPoint_ = p;
        lastTapCount_ = touch->tapCount;
    }
    // Waits until no finger is left on the window, so a recogniser that finished while another
    // touch was down keeps its state until then.
    if (last && touches_.empty()) {
        for (auto& g : list)
            if (g->isTerminal() && g->trackedTouches().empty()) g->reset();
    }
}

}  // namespace kit
