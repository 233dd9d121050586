#include "platform/ui/View.h"

#include <algorithm>
#include <atomic>

#include "platform/foundation/Checks.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace kit {

namespace {
std::atomic<uint64_t> g_displayGeneration{1};
View::PropertyWillChangeHook g_willChange = nullptr;
View::PresentationHook g_presentation = nullptr;
const View* g_drawingPresented = nullptr;  // the view render() is drawing with presented values

// Where a shadow of the layer's reaches, cast by what lies in `r` (own coordinates).
Rect shadowReach(const Layer& l, const Rect& r) {
    const double spread = 2 * l.shadowRadius + 1;
    return r.offsetBy(l.shadowOffset.width, l.shadowOffset.height).insetBy(-spread, -spread);
}

bool castsShadow(const Layer& l) { return l.shadowOpacity > 0 && l.shadowColor.a > 0; }

// The view's own shared pointer, null while none holds it. A view knows it is a view: no
// run-time type check is needed, as the general Object::self makes (it was most of the
// cost of moving cells in and out of a table).
ViewPtr sharedView(const View& v) {
    return std::static_pointer_cast<View>(const_cast<View&>(v).weak_from_this().lock());
}

// Where the view's own drawing lands with bounds `b` (inside them when it clips them).
Rect drawingArea(const View& v, const Rect& b) {
    return v.layer().masksToBounds ? b : b.unionWith(v.drawnExtent(b));
}

// Where the view and its shadow draw with bounds `b`, its subviews left out.
Rect ownExtentFor(const View& v, const Rect& b) {
    Rect r = drawingArea(v, b);
    return castsShadow(v.layer()) ? r.unionWith(shadowReach(v.layer(), r)) : r;
}

// A view with a clear ground casts the shadow of what it draws, its subviews included
// (see drawContent): their changes change the shadow around them.
bool castsContentShadow(const Layer& l, const Color& background) { return castsShadow(l) && background.isClear(); }

void notifyWindowChange(View* v, Window* newWindow, bool before) {
    if (before) v->willMoveToWindow(newWindow);
    auto subs = v->subviews();
    for (auto& s : subs) notifyWindowChange(s.get(), newWindow, before);
    if (!before) v->didMoveToWindow();
}
}  // namespace

Rect contentRect(ContentMode mode, Size content, const Rect& b) {
    if (content.width <= 0 || content.height <= 0) return b;
    double w = content.width, h = content.height;
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        double sx = b.width() / w, sy = b.height() / h;
        double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        w *= s;
        h *= s;
        return {b.midX() - w / 2, b.midY() - h / 2, w, h};
    }
    case ContentMode::Center: return {b.midX() - w / 2, b.midY() - h / 2, w, h};
    case ContentMode::Top: return {b.midX() - w / 2, b.minY(), w, h};
    case ContentMode::Bottom: return {b.midX() - w / 2, b.maxY() - h, w, h};
    case ContentMode::Left: return {b.minX(), b.midY() - h / 2, w, h};
    case ContentMode::Right: return {b.maxX() - w, b.midY() - h / 2, w, h};
    case ContentMode::TopLeft: return {b.minX(), b.minY(), w, h};
    case ContentMode::TopRight: return {b.maxX() - w, b.minY(), w, h};
    case ContentMode::BottomLeft: return {b.minX(), b.maxY() - h, w, h};
    case ContentMode::BottomRight: return {b.maxX() - w, b.maxY() - h, w, h};
    }
    return b;
}

CornerRadii Layer::cornerRadii() const {
    if (cornerRadius <= 0) return {};
    auto r = [&](unsigned c) { return (maskedCorners & c) ? cornerRadius : 0.0; };
    return {r(Corner::TopLeft), r(Corner::TopRight), r(Corner::BottomLeft), r(Corner::BottomRight)};
}

View::View() = default;

View::~View() {
    for (auto& s : subviews_) s->parent_ = nullptr;
}

void View::initWithFrame(const Rect& f) { setFrame(f); }

// ---- geometry -------------------------------------------------------------------------

AffineTransform View::toSuperview() const {
    Point bc{bounds_.midX(), bounds_.midY()};
    if (transform_.isIdentity()) return AffineTransform::translation(center_.x - bc.x, center_.y - bc.y);
    return AffineTransform::translation(-bc.x, -bc.y).concat(transform_).concat(
        AffineTransform::translation(center_.x, center_.y));
}

Rect View::frame() const {
    if (transform_.isIdentity())
        return {center_.x - bounds_.width() / 2, center_.y - bounds_.height() / 2, bounds_.width(), bounds_.height()};
    return toSuperview().apply(bounds_);
}

void View::setPropertyWillChangeHook(PropertyWillChangeHook hook) { g_willChange = hook; }

// Damages where the view's subtree draws before a change of its geometry and after it
// (once for nested changes: a frame that sets the bounds).
struct View::GeometryChange {
    View& view;
    explicit GeometryChange(View& v) : view(v) {
        if (view.geometryChanges_++ == 0) view.damageExtent();
    }
    ~GeometryChange() {
        if (--view.geometryChanges_ == 0) view.damageExtent();
    }
    GeometryChange(const GeometryChange&) = delete;
    GeometryChange& operator=(const GeometryChange&) = delete;
};

void View::setFrame(const Rect& f) {
    // The same frame again (a layout pass placing what has not moved) changes nothing, in
    // an animation block too (the engine animates only values that changed).
    if (transform_.isIdentity() && f.center() == center_ && f.size == bounds_.size) return;
    GeometryChange change(*this);
    Rect nb = bounds_;
    nb.size = f.size;
    if (g_willChange) g_willChange(*this, AnimatableProperty::Center);
    center_ = f.center();
    setBounds(nb);
}

void View::setBounds(const Rect& b) {
    if (b == bounds_) return;
    if (geometryChanges_ == 0 && layer_.masksToBounds && b.size == bounds_.size && scrollBounds(b)) return;
    GeometryChange change(*this);
    if (g_willChange) g_willChange(*this, AnimatableProperty::Bounds);
    Rect old = bounds_;
    bounds_ = b;
    rasterDirty_ = true;  // the content moved or changed size inside the view
    if (!(old.size == b.size)) {
        if (autoresizesSubviews_) resizeSubviews(old.size);
        setNeedsLayout();
        if (auto s = superview()) s->setNeedsLayout();
    }
    boundsDidChange(old);
}

// Only the bounds origin of a clipping view moves (it scrolls): its window is told, so
// that the renderer can move the pixels of the content instead of drawing them again;
// the overlay is drawn again where it was and where it is. False (nothing done) when the
// view shows in no window.
bool View::scrollBounds(const Rect& b) {
    if (hidden_) return false;
    View* root = this;
    for (; root->parent_; root = root->parent_)
        if (root->parent_->hidden_) return false;
    if (!root->isWindow_) return false;
    if (!static_cast<Window*>(root)->addScroll(*this, {bounds_.origin.x - b.origin.x, bounds_.origin.y - b.origin.y}))
        return false;
    if (g_willChange) g_willChange(*this, AnimatableProperty::Bounds);
    for (const Rect& r : overlayExtent()) damage(&r, true);
    Rect old = bounds_;
    bounds_ = b;
    rasterDirty_ = true;
    const Rect none;
    damage(&none, true);  // the ancestors' pictures hold the content; hosts draw again
    for (const Rect& r : overlayExtent()) damage(&r, true);
    boundsDidChange(old);
    return true;
}

void View::setCenter(Point c) {
    if (c == center_) return;
    GeometryChange change(*this);
    if (g_willChange) g_willChange(*this, AnimatableProperty::Center);
    center_ = c;
}

void View::setTransform(const AffineTransform& t) {
    GeometryChange change(*this);
    if (g_willChange) g_willChange(*this, AnimatableProperty::Transform);
    transform_ = t;
}

void View::resizeSubviews(Size old) {
    double dw = bounds_.width() - old.width, dh = bounds_.height() - old.height;
    for (auto& s : subviews_) {
        unsigned m = s->autoresizingMask_;
        if (m == Autoresizing::None) continue;
        Rect f = s->frame();
        auto share = [](double delta, bool a, bool b, bool c, double va, double vb, double vc, double& oa,
                         double& ob) {
            // Splits `delta` over the flexible parts in proportion to their sizes (evenly
            // when they are all zero); oa/ob receive the first and second part's change.
            double total = (a ? va : 0) + (b ? vb : 0) + (c ? vc : 0);
            int n = int(a) + int(b) + int(c);
            oa = ob = 0;
            if (n == 0) return;
            if (total <= 0) {
                oa = a ? delta / n : 0;
                ob = b ? delta / n : 0;
            } else {
                oa = a ? delta * va / total : 0;
                ob = b ? delta * vb / total : 0;
            }
        };
        double dl, dwid;
        share(dw, m & Autoresizing::FlexibleLeftMargin, m & Autoresizing::FlexibleWidth,
              m & Autoresizing::FlexibleRightMargin, f.x(), f.width(), old.width - f.maxX(), dl, dwid);
        double dt, dhei;
        share(dh, m & Autoresizing::FlexibleTopMargin, m & Autoresizing::FlexibleHeight,
              m & Autoresizing::FlexibleBottomMargin, f.y(), f.height(), old.height - f.maxY(), dt, dhei);
        s->setFrame({f.x() + dl, f.y() + dt, std::max(0.0, f.width() + dwid), std::max(0.0, f.height() + dhei)});
    }
}

// ---- hierarchy ------------------------------------------------------------------------

std::shared_ptr<Window> View::window() const {
    const View* v = this;
    std::shared_ptr<View> hold;
    for (;;) {
        auto s = v->superview_.lock();
        if (!s) break;
        hold = s;
        v = hold.get();
    }
    if (!v->isWindow_) return nullptr;
    return std::static_pointer_cast<Window>(sharedView(*v));
}

Rect View::visibleRectInWindow() const {
    auto w = window();
    if (!w) return {};
    Rect r = convertRectTo(bounds(), nullptr).intersection(w->bounds());
    for (ViewPtr s = superview(); s && !r.isEmpty(); s = s->superview()) {
        if (s->clipsToBounds()) r = r.intersection(s->convertRectTo(s->bounds(), nullptr));
    }
    return r;
}

bool View::isOnScreen() const {
    if (!window()) return false;
    if (isHidden() || alpha() < 0.01) return false;
    for (ViewPtr v = superview(); v; v = v->superview())
        if (v->isHidden() || v->alpha() < 0.01) return false;
    return !visibleRectInWindow().isEmpty();
}

void View::detach(View* child) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const ViewPtr& p) { return p.get() == child; });
    if (it != subviews_.end()) subviews_.erase(it);
}

void View::insertAt(const ViewPtr& view, size_t index) {
    if (!view || view.get() == this) return;
    if (isDescendantOf(view.get())) return;  // would make a cycle
    auto me = sharedView(*this);
    auto oldSuper = view->superview();
    auto oldWindow = view->window();
    auto newWindow = window();
    if (oldSuper.get() == this) {
        // Reordering among siblings.
        detach(view.get());
        index = std::min(index, subviews_.size());
        subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
        view->damageExtent();
        return;
    }
    bool windowChanges = oldWindow != newWindow;
    if (oldSuper) view->damageExtent();  // where it was
    view->willMoveToSuperview(this);
    if (windowChanges) notifyWindowChange(view.get(), newWindow.get(), true);
    if (oldSuper) {
        oldSuper->willRemoveSubview(view.get());
        oldSuper->detach(view.get());
    }
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
    view->superview_ = me;
    view->parent_ = this;
    if (windowChanges) notifyWindowChange(view.get(), newWindow.get(), false);
    view->didMoveToSuperview();
    didAddSubview(view.get());
    view->setNeedsLayout();
    setNeedsLayout();
    view->damageExtent();
}

void View::addSubview(const ViewPtr& view) { insertAt(view, subviews_.size()); }

void View::insertSubview(const ViewPtr& view, size_t index) { insertAt(view, index); }

void View::insertSubviewAbove(const ViewPtr& view, const ViewPtr& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) return addSubview(view);
    size_t idx = static_cast<size_t>(it - subviews_.begin()) + 1;
    if (view && view->superview().get() == this) {
        auto cur = std::find(subviews_.begin(), subviews_.end(), view);
        if (cur - subviews_.begin() < it - subviews_.begin()) --idx;
    }
    insertAt(view, idx);
}

void View::insertSubviewBelow(const ViewPtr& view, const ViewPtr& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) return insertAt(view, 0);
    size_t idx = static_cast<size_t>(it - subviews_.begin());
    if (view && view->superview().get() == this) {
        auto cur = std::find(subviews_.begin(), subviews_.end(), view);
        if (cur - subviews_.begin() < it - subviews_.begin()) --idx;
    }
    insertAt(view, idx);
}

void View::bringSubviewToFront(const ViewPtr& view) {
    if (view && view->superview().get() == this) insertAt(view, subviews_.size());
}

void View::sendSubviewToBack(const ViewPtr& view) {
    if (view && view->superview().get() == this) insertAt(view, 0);
}

void View::removeFromSuperview() {
    auto s = superview();
    if (!s) return;
    auto keep = sharedView(*this);  // the superview may hold the last reference
    auto oldWindow = window();
    damageExtent();
    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWindowChange(this, nullptr, true);
    s->willRemoveSubview(this);
    s->detach(this);
    superview_.reset();
    parent_ = nullptr;
    if (oldWindow) {
        notifyWindowChange(this, nullptr, false);
        if (auto fr = currentFirstResponder()) {
            if (auto* v = dynamic_cast<View*>(fr.get()); v && v->isDescendantOf(this)) fr->resignFirstResponder();
        }
    }
    didMoveToSuperview();
    s->setNeedsLayout();
}

void View::removeAllSubviews() {
    auto subs = subviews_;
    for (auto& s : subs) s->removeFromSuperview();
}

bool View::isDescendantOf(const View* view) const {
    if (!view) return false;
    const View* v = this;
    std::shared_ptr<View> hold;
    while (v) {
        if (v == view) return true;
        hold = v->superview_.lock();
        v = hold.get();
    }
    return false;
}

ViewPtr View::viewWithTag(int tag) {
    if (tag_ == tag) return sharedView(*this);
    for (auto& s : subviews_) {
        if (auto v = s->viewWithTag(tag)) return v;
    }
    return nullptr;
}

std::vector<ViewPtr> View::findAll(const std::function<bool(const View&)>& pred) {
    std::vector<ViewPtr> out;
    std::function<void(const ViewPtr&)> walk = [&](const ViewPtr& v) {
        if (pred(*v)) out.push_back(v);
        for (auto& s : v->subviews_) walk(s);
    };
    if (auto me = sharedView(*this)) walk(me);
    return out;
}

// ---- appearance -----------------------------------------------------------------------

void View::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    GeometryChange change(*this);
    hidden_ = hidden;
    if (hidden) {
        if (auto fr = currentFirstResponder()) {
            if (auto* v = dynamic_cast<View*>(fr.get()); v && v->isDescendantOf(this)) fr->resignFirstResponder();
        }
    }
}

void View::setAlpha(double a) {
    if (std::clamp(a, 0.0, 1.0) == layer_.opacity) return;
    GeometryChange change(*this);
    if (g_willChange) g_willChange(*this, AnimatableProperty::Alpha);
    layer_.opacity = std::clamp(a, 0.0, 1.0);
}

void View::setClipsToBounds(bool on) {
    GeometryChange change(*this);
    layer_.masksToBounds = on;
    rasterDirty_ = true;
}

void View::setBackgroundColor(const Color& c) {
    if (g_willChange) g_willChange(*this, AnimatableProperty::BackgroundColor);
    backgroundColor_ = c;
    setNeedsDisplay();
}

Color View::tintColor() const {
    if (tintColor_) return *tintColor_;
    if (auto s = superview()) return s->tintColor();
    return Color::tint();
}

void View::setTintColor(const std::optional<Color>& c) {
    tintColor_ = c;
    // The subviews draw in the tint they inherit.
    GeometryChange change(*this);
    rasterDirty_ = true;
}

// ---- layout ---------------------------------------------------------------------------

void View::setNeedsLayout() {
    checkMainThread("View::setNeedsLayout");
    needsLayout_ = true;
    if (auto w = window()) w->scheduleLayout();
}

void View::layoutIfNeeded() {
    checkMainThread("View::layoutIfNeeded");
    auto keep = weak_from_this().lock();
    if (needsLayout_) {
        needsLayout_ = false;
        auto vc = controller_.lock();
        if (vc) vc->viewWillLayoutSubviews();
        layoutSubviews();
        if (vc) vc->viewDidLayoutSubviews();
    }
    auto subs = subviews_;
    for (auto& s : subs) s->layoutIfNeeded();
}

void View::sizeToFit() {
    Size s = sizeThatFits(bounds_.size);
    Rect f = frame();
    setFrame({f.origin, s});
}

// ---- drawing --------------------------------------------------------------------------

void View::setNeedsDisplay() { damage(nullptr, true); }

void View::setNeedsDisplayInRect(const Rect& rect) { damage(&rect, true); }

uint64_t View::displayGeneration() { return g_displayGeneration.load(std::memory_order_relaxed); }

void View::damageExtent() { damage(nullptr, false); }

// Every change of what a view shows passes here: the place to hold views to the main thread.
void View::damage(const Rect* rect, bool content) {
    checkMainThread("a view mutation (View::setNeedsDisplay)");
    g_displayGeneration.fetch_add(1, std::memory_order_relaxed);
    if (content) rasterDirty_ = true;
    // Up to the root: every ancestor's picture holds this view.
    bool shown = true;
    View* root = this;
    for (; root->parent_; root = root->parent_) {
        root->parent_->rasterDirty_ = true;
        if (root->parent_->hidden_) shown = false;
    }
    if (!shown || !root->isWindow_) return;
    auto* w = static_cast<Window*>(root);
    if (w->damage().contains(w->bounds())) return;
    // Only now, shown in a window that is not drawn whole anyway, is it worth asking where
    // the drawing lands (a label's glyphs take a text layout to place).
    Rect r = rect ? *rect : content ? drawingArea(*this, bounds_) : visualExtent();
    if (r.isEmpty()) return;
    // New drawing of the view's own casts a new shadow.
    if (content && castsShadow(layer_)) r = r.unionWith(shadowReach(layer_, r));
    // Up to the window; what an ancestor clips away cannot show, and an ancestor that
    // casts the shadow of its drawing changes it around the change.
    AffineTransform t = AffineTransform::identity();
    for (const View* v = this; v->parent_; v = v->parent_) {
        t = t.concat(v->toSuperview());
        const View& p = *v->parent_;
        const bool clips = p.layer_.masksToBounds && t.b == 0 && t.c == 0;
        const bool shadows = castsContentShadow(p.layer_, p.backgroundColor_);
        if (!clips && !shadows) continue;
        r = t.apply(r);
        t = AffineTransform::identity();
        if (clips) {
            r = r.intersection(p.bounds_);
            if (r.isEmpty()) return;
        }
        if (shadows) r = r.unionWith(shadowReach(p.layer_, r));
    }
    w->addDamage(t.apply(r));
}

bool View::scrolledPixels(Rect& shown, std::vector<Rect>& above) const {
    above.clear();
    if (!layer_.masksToBounds || backgroundColor_.a < 1 || !layer_.cornerRadii().isZero() ||
        (layer_.borderWidth > 0 && layer_.borderColor.a > 0))
        return false;
    Rect r = bounds_;  // in the coordinates of `v` below
    const View* v = this;
    for (;;) {
        if (v->hidden_ || v->layer_.opacity < 1 || !v->transform_.isIdentity()) return false;
        if (g_presentation && g_presentation(*v)) return false;
        if (v->layer_.masksToBounds) r = r.intersection(v->bounds_);
        if (r.isEmpty()) return false;
        const View* parent = v->parent_;
        if (!parent) break;
        AffineTransform up = v->toSuperview();
        r = up.apply(r);
        for (Rect& a : above) a = up.apply(a);
        // What the superview draws after `v` lies over it.
        auto& subs = parent->subviews_;
        auto at = std::find_if(subs.begin(), subs.end(), [&](const ViewPtr& s) { return s.get() == v; });
        if (at == subs.end()) return false;
        for (++at; at != subs.end(); ++at) {
            const View& s = **at;
            if (s.hidden_ || s.layer_.opacity <= 0) continue;
            Rect e = s.toSuperview().apply(s.visualExtent());
            if (e.intersects(r)) above.push_back(e);
        }
        v = parent;
    }
    if (!v->isWindow_) return false;
    shown = r;
    for (Rect& a : above) a = a.intersection(r);
    return true;
}

Rect View::ownExtent() const { return ownExtentFor(*this, bounds_); }

Rect View::visualExtent() const {
    if (hidden_ || layer_.opacity <= 0) return {};
    Rect r = ownExtent();
    if (layer_.masksToBounds) return r;
    const bool shadows = castsContentShadow(layer_, backgroundColor_);
    for (auto& sub : subviews_) {
        Rect e = sub->visualExtent();
        if (e.isEmpty()) continue;
        e = sub->toSuperview().apply(e);
        r = r.unionWith(shadows ? e.unionWith(shadowReach(layer_, e)) : e);
    }
    return r;
}

void View::setPresentationHook(PresentationHook hook) { g_presentation = hook; }

namespace {

View::Presented presentedOf(const View& v) {
    if (g_presentation)
        if (auto p = g_presentation(v)) return *p;
    return {v.bounds(), v.center(), v.transform(), v.alpha(), v.backgroundColor()};
}

AffineTransform presentedToSuperview(const View::Presented& p) {
    Point bc{p.bounds.midX(), p.bounds.midY()};
    if (p.transform.isIdentity()) return AffineTransform::translation(p.center.x - bc.x, p.center.y - bc.y);
    return AffineTransform::translation(-bc.x, -bc.y).concat(p.transform).concat(
        AffineTransform::translation(p.center.x, p.center.y));
}

// visualExtent() with the values shown, in the view's presented bounds space.
Rect presentedExtent(const View& v, const View::Presented& p) {
    if (v.isHidden() || p.opacity <= 0) return {};
    const Layer& l = v.layer();
    Rect r = ownExtentFor(v, p.bounds);
    if (l.masksToBounds) return r;
    const bool shadows = castsContentShadow(l, p.backgroundColor);
    for (auto& sub : v.subviews()) {
        View::Presented sp = presentedOf(*sub);
        Rect e = presentedExtent(*sub, sp);
        if (e.isEmpty()) continue;
        e = presentedToSuperview(sp).apply(e);
        r = r.unionWith(shadows ? e.unionWith(shadowReach(l, e)) : e);
    }
    return r;
}

}  // namespace

std::shared_ptr<Window> View::damagePresentedExtent(Rect& extent) {
    g_displayGeneration.fetch_add(1, std::memory_order_relaxed);
    Presented mine = presentedOf(*this);
    Rect r = presentedExtent(*this, mine);
    AffineTransform t = AffineTransform::identity();
    Presented p = mine;
    ViewPtr v = sharedView(*this);
    for (;;) {
        auto s = v->superview();
        if (!s) break;
        t = t.concat(presentedToSuperview(p));
        s->rasterDirty_ = true;
        p = presentedOf(*s);
        // An ancestor that casts the shadow of its drawing casts it around this view too.
        if (!r.isEmpty() && castsContentShadow(s->layer_, p.backgroundColor)) {
            r = t.apply(r);
            r = r.unionWith(shadowReach(s->layer_, r));
            t = AffineTransform::identity();
        }
        v = std::move(s);
    }
    auto w = std::dynamic_pointer_cast<Window>(v);
    if (!w) return nullptr;
    extent = r.isEmpty() ? Rect{} : t.apply(r);
    w->addDamage(extent);
    return w;
}

void View::render(Canvas& canvas) {
    checkMainThread("View::render");
    if (g_presentation && g_drawingPresented != this) {
        if (auto shown = g_presentation(*this)) {
            // Draws what the animations show now, then puts the model values back.
            auto keep = weak_from_this().lock();
            Rect b = bounds_;
            Point c = center_;
            AffineTransform t = transform_;
            double o = layer_.opacity;
            Color bg = backgroundColor_;
            bounds_ = shown->bounds;
            center_ = shown->center;
            transform_ = shown->transform;
            layer_.opacity = shown->opacity;
            backgroundColor_ = shown->backgroundColor;
            const View* outer = g_drawingPresented;
            g_drawingPresented = this;
            render(canvas);
            g_drawingPresented = outer;
            bounds_ = b;
            center_ = c;
            transform_ = t;
            layer_.opacity = o;
            backgroundColor_ = bg;
            return;
        }
    }
    if (hidden_ || layer_.opacity <= 0) return;
    auto keep = weak_from_this().lock();
    canvas.save();
    canvas.concat(toSuperview());
    // Outside the clip: nothing of the view shows, nor of its subviews when it clips
    // them (the others may still reach into the clip).
    bool ownShown = canvas.isVisible(ownExtent());
    if (ownShown || (!layer_.masksToBounds && !subviews_.empty())) {
        canvas.beginView(*this);
        if (!(layer_.shouldRasterize && drawRasterized(canvas))) drawContent(canvas, ownShown, true);
        canvas.endView(*this);
    }
    canvas.restore();
}

bool View::hidesClip(const Canvas& canvas) const {
    if (hidden_ || layer_.opacity < 1 || !layer_.cornerRadii().isZero() || !transform_.isIdentity()) return false;
    if (g_presentation && g_presentation(*this)) return false;
    return (backgroundColor_.a >= 1 || drawsOpaqueBounds()) && canvas.clipInside(frame());
}

void View::drawContent(Canvas& canvas, bool ownShown, bool withOpacity) {
    // Subviews under one that covers the clip, and the view's own drawing, would be
    // painted over: they are skipped (a video under its controls draws alone).
    auto subs = subviews_;
    size_t first = 0;
    bool under = ownShown;  // what the view draws under its subviews shows
    for (size_t i = subs.size(); i-- > 0;) {
        if (subs[i]->hidesClip(canvas)) {
            first = i;
            under = false;
            break;
        }
    }
    bool group = withOpacity && layer_.opacity < 1;
    if (group) {
        // The group holds only the pixels the view may draw (a margin for smoothed edges),
        // not the whole clip's: a button at 40 % over a window's dirty region would clear
        // and lay a window's pixels again at every frame.
        canvas.save();
        canvas.clip(presentedExtent(*this, presentedOf(*this)).insetBy(-2, -2));
        canvas.beginLayer(layer_.opacity);
    }
    CornerRadii radii = layer_.cornerRadii();
    const Rect& b = bounds_;
    // A view with a ground of its own casts the shadow of its rectangle; one without casts
    // the shadow of what it draws (a text, a picture), not of an empty box.
    const bool shadow = under && layer_.shadowOpacity > 0 && layer_.shadowColor.a > 0;
    const bool contentShadow = shadow && backgroundColor_.isClear();
    const Color shadowColor = layer_.shadowColor.withAlpha(layer_.shadowColor.a * layer_.shadowOpacity);
    if (shadow && !contentShadow) canvas.drawShadow(b, radii, shadowColor, layer_.shadowOffset, layer_.shadowRadius);
    if (contentShadow)
        canvas.beginContentShadow(shadowColor, layer_.shadowOffset, layer_.shadowRadius,
                                  presentedExtent(*this, presentedOf(*this)));
    if (under && !backgroundColor_.isClear()) canvas.fillRect(b, backgroundColor_, radii);
    canvas.save();
    if (layer_.masksToBounds) canvas.clip(b, radii);
    if (under) draw(canvas, b);
    for (size_t i = first; i < subs.size(); ++i) subs[i]->render(canvas);
    if (ownShown) drawOverlay(canvas, b);
    canvas.restore();
    if (ownShown && layer_.borderWidth > 0 && layer_.borderColor.a > 0)
        canvas.strokeRect(b, layer_.borderWidth, layer_.borderColor, radii);
    if (contentShadow) canvas.endContentShadow();
    if (group) {
        canvas.endLayer();
        canvas.restore();
    }
}

bool View::drawRasterized(Canvas& canvas) {
    if (!rasterDirty_ && rasterCache_ && canvas.drawLayer(*rasterCache_, layer_.opacity)) return true;
    rasterCache_ = canvas.recordLayer(visualExtent(), [this](Canvas& c) { drawContent(c, true, false); });
    if (!rasterCache_) return false;
    rasterDirty_ = false;
    return canvas.drawLayer(*rasterCache_, layer_.opacity);
}

// ---- events ---------------------------------------------------------------------------

bool View::ignoresTouches() const { return hidden_ || layer_.opacity < 0.01 || !userInteractionEnabled_; }

bool View::pointInside(Point p) const { return bounds_.contains(p); }

ViewPtr View::hitTest(Point p) {
    if (ignoresTouches() || !pointInside(p)) return nullptr;
    auto subs = subviews_;
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        Point q = (*it)->toSuperview().inverted().apply(p);
        if (auto hit = (*it)->hitTest(q)) return hit;
    }
    return sharedView(*this);
}

namespace {
AffineTransform toRoot(const View* v) {
    AffineTransform t = v->toSuperview();
    for (auto s = v->superview(); s; s = s->superview()) t = t.concat(s->toSuperview());
    return t;
}
}  // namespace

Point View::convertPointTo(Point p, const View* to) const {
    Point w = toRoot(this).apply(p);
    return to ? toRoot(to).inverted().apply(w) : w;
}

Point View::convertPointFrom(Point p, const View* from) const {
    Point w = from ? toRoot(from).apply(p) : p;
    return toRoot(this).inverted().apply(w);
}

Rect View::convertRectTo(const Rect& r, const View* to) const {
    AffineTransform t = toRoot(this);
    if (to) t = t.concat(toRoot(to).inverted());
    return t.apply(r);
}

Rect View::convertRectFrom(const Rect& r, const View* from) const {
    AffineTransform t = from ? toRoot(from) : AffineTransform::identity();
    return t.concat(toRoot(this).inverted()).apply(r);
}

bool View::endEditing(bool force) {
    auto fr = currentFirstResponder();
    auto* v = dynamic_cast<View*>(fr.get());
    if (!v || !v->isDescendantOf(this)) return true;
    if (fr->resignFirstResponder()) return true;
    if (!force) return false;
    fr->forceResignFirstResponder();  // a refusing responder is taken off anyway
    return true;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    if (!g) return;
    if (auto old = g->view(); old && old.get() != this) old->removeGestureRecognizer(g);
    if (std::find(recognizers_.begin(), recognizers_.end(), g) != recognizers_.end()) return;
    recognizers_.push_back(g);
    g->setView(this);
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    auto it = std::find(recognizers_.begin(), recognizers_.end(), g);
    if (it == recognizers_.end()) return;
    (*it)->setView(nullptr);
    recognizers_.erase(it);
}

Responder* View::nextResponder() const {
    if (auto vc = controller_.lock()) return vc.get();
    return superview_.lock().get();
}

std::shared_ptr<ViewController> View::owningViewController() const {
    for (auto v = sharedView(*this); v; v = v->superview()) {
        if (auto vc = v->controller_.lock()) return vc;
    }
    return nullptr;
}

}  // namespace kit
