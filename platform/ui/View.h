#pragma once
// kit::View: a retained tree of views with frames in points. A view holds its subviews
// strongly and its superview weakly. Views live in std::shared_ptr; composite views
// build their parts in initWithFrame (after construction, when self() works) or lazily.
//
// Drawing: render(Canvas&) walks the tree (transform, alpha, shadow, background, clip,
// draw(), subviews, border); each kind draws its own content in draw().
//
// Damage: a window draws again only what changed. setNeedsDisplay adds the view's
// rectangle to its window's damage; changes of geometry, visibility, alpha and of the
// tree add where the view's subtree was and where it is now. Drawing outside the clip
// is skipped, so only views in the damaged region draw.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

namespace kit {

class Canvas;
class LayerCache;
class Window;
class ViewController;
class GestureRecognizer;
struct CornerRadii;

class View;
using ViewPtr = std::shared_ptr<View>;
using ViewWeak = std::weak_ptr<View>;

enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// Where `content` of `contentSize` lands inside `bounds` for a content mode.
Rect contentRect(ContentMode mode, Size contentSize, const Rect& bounds);

namespace Autoresizing {
enum : unsigned {
    None = 0,
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32,
    All = 63,
};
}

namespace Corner {
enum : unsigned { TopLeft = 1, TopRight = 2, BottomLeft = 4, BottomRight = 8, All = 15 };
}

// The layer styling of a view. `opacity` is the view's alpha, `masksToBounds` its
// clipping.
struct Layer {
    double cornerRadius = 0;
    unsigned maskedCorners = Corner::All;  // which corners cornerRadius rounds
    double borderWidth = 0;
    Color borderColor = Color::black();
    Color shadowColor = Color::black();
    double shadowOpacity = 0;
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    double opacity = 1;
    bool masksToBounds = false;
    // The view and its subtree are drawn into a picture that is reused until something
    // in the subtree changes (moving the view itself does not count): for a layer that
    // moves or sits over changing content while its own drawing stays the same.
    bool shouldRasterize = false;
    // Animations and other attachments by key (the animation engine keeps its state here).
    std::map<std::string, std::shared_ptr<Object>> attachments;

    CornerRadii cornerRadii() const;
};

class View : public Responder {
public:
    View();
    ~View() override;
    std::string className() const override { return "View"; }

    // make_shared<T>(), then initWithFrame(frame).
    template <class T = View>
    static std::shared_ptr<T> create(const Rect& frame = {}) {
        auto v = std::make_shared<T>();
        v->initWithFrame(frame);
        return v;
    }
    // Second phase of creation: subclasses build their subviews here (call the base).
    virtual void initWithFrame(const Rect& frame);

    // ---- geometry -------------------------------------------------------------------
    // The frame in the superview's coordinates: the bounds size around center, with the
    // transform applied (its bounding box when the transform is not identity).
    Rect frame() const;
    void setFrame(const Rect& frame);
    const Rect& bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(Point c);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t);
    void setOrigin(Point p) { setFrame({p, frame().size}); }
    void setSize(Size s) { setFrame({frame().origin, s}); }
    double width() const { return bounds_.width(); }
    double height() const { return bounds_.height(); }

    // ---- hierarchy ------------------------------------------------------------------
    ViewPtr superview() const { return superview_.lock(); }
    const std::vector<ViewPtr>& subviews() const { return subviews_; }
    void addSubview(const ViewPtr& view);
    void insertSubview(const ViewPtr& view, size_t index);
    void insertSubviewAbove(const ViewPtr& view, const ViewPtr& sibling);
    void insertSubviewBelow(const ViewPtr& view, const ViewPtr& sibling);
    void bringSubviewToFront(const ViewPtr& view);
    void sendSubviewToBack(const ViewPtr& view);
    void removeFromSuperview();
    void removeAllSubviews();
    bool isDescendantOf(const View* view) const;  // true for the view itself
    std::shared_ptr<Window> window() const;
    // The part of the view inside its window and every ancestor that clips, in window
    // coordinates; empty when it is in no window.
    Rect visibleRectInWindow() const;
    // On screen: in a window, neither it nor an ancestor (the window included) hidden or
    // transparent, and some part inside the window and every ancestor that clips.
    bool isOnScreen() const;
    // Depth first, this view included; null when none has the tag.
    ViewPtr viewWithTag(int tag);
    // Every view of the subtree (this one first) for which `pred` holds.
    std::vector<ViewPtr> findAll(const std::function<bool(const View&)>& pred);

    // Hooks.
    virtual void willMoveToSuperview(View* newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}

    // ---- appearance -----------------------------------------------------------------
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    double alpha() const { return layer_.opacity; }
    void setAlpha(double alpha);
    const Color& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(const Color& color);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool on) { userInteractionEnabled_ = on; }
    bool clipsToBounds() const { return layer_.masksToBounds; }
    void setClipsToBounds(bool on);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode) { contentMode_ = mode; setNeedsDisplay(); }
    // The tint colour: the own one, else the superview's, else the platform's default.
    Color tintColor() const;
    void setTintColor(const std::optional<Color>& color);
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool on) { multipleTouchEnabled_ = on; }
    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }

    // A name for tests and for outlets (set by the nib loader to the outlet's name).
    const std::string& outletName() const { return outletName_; }
    void setOutletName(std::string name) { outletName_ = std::move(name); }
    // A layer that shows over the screen for a while and takes its place: an alert, a sheet,
    // a HUD, a toast, a popup, a presented screen. The layout check (LayoutCheck.h) lets it
    // cover what lies beneath.
    bool isModalLayer() const { return modalLayer_; }
    void setModalLayer(bool on) { modalLayer_ = on; }

    // ---- layout ---------------------------------------------------------------------
    // Lays out the subviews; the default does nothing (autoresizing masks are applied
    // when the size changes).
    virtual void layoutSubviews() {}
    void setNeedsLayout();
    // Lays out this view and its subtree now when marked.
    void layoutIfNeeded();
    bool needsLayout() const { return needsLayout_; }
    virtual Size sizeThatFits(Size size) const { return bounds_.size; }
    void sizeToFit();
    // Natural size; negative components mean "none".
    virtual Size intrinsicContentSize() const { return {-1, -1}; }

    // ---- drawing --------------------------------------------------------------------
    // The view's own content in bounds coordinates (background, border and subviews are
    // drawn by render()).
    virtual void draw(Canvas& canvas, const Rect& rect) {}
    // Drawn over the subviews, in bounds coordinates and inside the clip (a scroll
    // view's indicators).
    virtual void drawOverlay(Canvas& canvas, const Rect& rect) {}
    // Where drawOverlay may draw (bounds coordinates), shown or not: drawn again before
    // and after the view scrolls, as its content's pixels move under it. A view that
    // overrides drawOverlay overrides this too.
    virtual std::vector<Rect> overlayExtent() const { return {bounds_}; }
    // Where draw() may draw when the view's bounds are `bounds` (bounds coordinates): the
    // bounds, and beyond them where the content reaches out of them (a label's text). A
    // view that overrides it calls setNeedsDisplay() before a change that moves what it
    // draws as well as after it.
    virtual Rect drawnExtent(const Rect& bounds) const { return bounds; }
    // Whether draw() alone paints every pixel of the bounds opaque, whatever lies under the
    // view (a picture with no transparent pixel filling it); false unless a view knows.
    virtual bool drawsOpaqueBounds() const { return false; }
    // Whether the view, drawn by render() in the canvas's user space (its superview's),
    // paints all of the canvas's clip opaque: an opaque, square-cornered, unrotated,
    // unanimated view over the clip. What lies under it there cannot show.
    bool hidesClip(const Canvas& canvas) const;
    // Draws the view and its subtree; the canvas's user space is the superview's. A view
    // outside the canvas's clip draws nothing (nor do its subviews when it clips them).
    void render(Canvas& canvas);
    // The view's content changed: its window draws the view's rectangle again, and
    // cached pictures holding it (shouldRasterize) are drawn anew.
    void setNeedsDisplay();
    // As setNeedsDisplay for a part of the view (own coordinates).
    void setNeedsDisplayInRect(const Rect& rect);
    // Where the view and its subtree draw, in own coordinates: the bounds with the
    // shadow, and the subviews' extents where the view does not clip them.
    Rect visualExtent() const;
    // Bumped by every change that needs drawing (the hosts draw when it changed).
    static uint64_t displayGeneration();
    // Damages where the subtree draws now with the values animations show (an animated
    // view, each frame) and makes the pictures of its ancestors stale; gives the window
    // and the extent in its coordinates, null when the view is in no window.
    std::shared_ptr<Window> damagePresentedExtent(Rect& extent);
    // For moving the pixels of a scrolled view instead of drawing them again: true when
    // the view, a clipping view with an opaque, square-cornered background and no border,
    // lies in a window on a path that is neither animated, transformed, hidden nor
    // translucent, so that what shows inside it moves exactly with its content. `shown`:
    // where the view shows, in window coordinates, clipped by its ancestors; `above`:
    // where views drawn after it reach into `shown` (they stay put while the content
    // moves).
    bool scrolledPixels(Rect& shown, std::vector<Rect>& above) const;

    // ---- events ---------------------------------------------------------------------
    // The deepest visible, interactive view containing `point` (own coordinates), or null.
    virtual ViewPtr hitTest(Point point);
    virtual bool pointInside(Point point) const;
    // Hidden, alpha below 0.01 or user interaction off.
    bool ignoresTouches() const;
    Point convertPointTo(Point p, const View* to) const;    // null: window coordinates
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRectTo(const Rect& r, const View* to) const;
    Rect convertRectFrom(const Rect& r, const View* from) const;
    // Resigns the first responder when it is in this subtree; true when none is left.
    bool endEditing(bool force);
    // A turn of the mouse wheel over the view: `location` in its coordinates, `dx` and `dy`
    // in notches (positive dy: turned up, away from the user, to see what lies above;
    // positive dx: to see what lies to the right). True when the view took it; else the
    // window offers it to the superview (Window::wheel). No view takes it by default.
    virtual bool scrollWheel(Point location, double dx, double dy) { return false; }

    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    Responder* nextResponder() const override;
    // The controller whose root view this is.
    std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }
    // The nearest controller up the responder chain.
    std::shared_ptr<ViewController> owningViewController() const;

    // Transform of this view's coordinates into the superview's.
    AffineTransform toSuperview() const;

    // ---- animation ----
    // The properties the animation engine animates. While an animation block runs the
    // engine installs a hook that hears of each change before it is made.
    enum class AnimatableProperty { Bounds, Center, Transform, Alpha, BackgroundColor };
    using PropertyWillChangeHook = void (*)(View& view, AnimatableProperty property);
    static void setPropertyWillChangeHook(PropertyWillChangeHook hook);
    // The values on screen while animations run: render() draws these when the installed
    // hook (the animation engine) gives them, else the model values.
    struct Presented {
        Rect bounds;
        Point center;
        AffineTransform transform;
        double opacity = 1;
        Color backgroundColor;
    };
    using PresentationHook = std::optional<Presented> (*)(const View& view);
    static void setPresentationHook(PresentationHook hook);

protected:
    // Geometry changed (size or origin of bounds).
    virtual void boundsDidChange(const Rect& old) {}

private:
    friend class ViewController;
    friend class Window;
    struct GeometryChange;
    // Adds `rect` (own coordinates) to the window's damage; `content`: the view's own
    // drawing changed (its cached picture is stale), else only its ancestors' pictures
    // are. Null `rect`: where the view's own drawing lands (with `content`) or the
    // subtree's extent (without), found only when the view shows in a window.
    void damage(const Rect* rect, bool content);
    // Damages where the subtree draws now (before and after a change of geometry).
    void damageExtent();
    bool scrollBounds(const Rect& bounds);
    Rect ownExtent() const;
    void drawContent(Canvas& canvas, bool ownShown, bool withOpacity);
    bool drawRasterized(Canvas& canvas);
    void detach(View* child);
    void insertAt(const ViewPtr& view, size_t index);
    void resizeSubviews(Size oldSize);

    Rect bounds_;
    Point center_;
    AffineTransform transform_;
    ViewWeak superview_;
    std::vector<ViewPtr> subviews_;
    Layer layer_;
    Color backgroundColor_ = Color::clear();
    std::optional<Color> tintColor_;
    bool hidden_ = false;
    bool userInteractionEnabled_ = true;
    bool autoresizesSubviews_ = true;
    bool multipleTouchEnabled_ = false;
    bool needsLayout_ = true;
    unsigned autoresizingMask_ = Autoresizing::None;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    int tag_ = 0;
    std::string outletName_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::weak_ptr<ViewController> controller_;
    std::shared_ptr<LayerCache> rasterCache_;
    bool rasterDirty_ = true;
    int geometryChanges_ = 0;
    // The superview while attached, for the walks damage makes up the tree on every
    // change (cleared when either goes).
    View* parent_ = nullptr;
    bool isWindow_ = false;
    bool modalLayer_ = false;
};

}  // namespace kit
