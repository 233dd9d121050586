#pragma once
// The abstract drawing surface on which views draw themselves. platform/render
// implements it with Cairo and Pango; tests use a recording canvas. Coordinates are
// points in the current user space; View::render sets the space up for each view.

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace kit {

class View;

struct CornerRadii {
    double topLeft = 0, topRight = 0, bottomLeft = 0, bottomRight = 0;
    constexpr CornerRadii() = default;
    constexpr explicit CornerRadii(double all) : topLeft(all), topRight(all), bottomLeft(all), bottomRight(all) {}
    constexpr CornerRadii(double tl, double tr, double bl, double br)
        : topLeft(tl), topRight(tr), bottomLeft(bl), bottomRight(br) {}
    constexpr bool isZero() const { return topLeft == 0 && topRight == 0 && bottomLeft == 0 && bottomRight == 0; }
    friend constexpr bool operator==(const CornerRadii&, const CornerRadii&) = default;
};

// A simple path for custom drawing.
class Path {
public:
    enum class Op { Move, Line, Quad, Curve, Arc, Close };
    struct Element {
        Op op;
        Point p[3];
        double radius = 0, start = 0, end = 0;
        bool clockwise = true;
    };
    Path& moveTo(Point p) { elements_.push_back({Op::Move, {p}}); return *this; }
    Path& lineTo(Point p) { elements_.push_back({Op::Line, {p}}); return *this; }
    Path& quadTo(Point control, Point p) { elements_.push_back({Op::Quad, {control, p}}); return *this; }
    Path& curveTo(Point c1, Point c2, Point p) { elements_.push_back({Op::Curve, {c1, c2, p}}); return *this; }
    // An arc around `center` from `start` to `end` (radians, 0 along +x, y down);
    // `clockwise` on screen.
    Path& arc(Point center, double radius, double start, double end, bool clockwise) {
        Element e{Op::Arc, {center}};
        e.radius = radius; e.start = start; e.end = end; e.clockwise = clockwise;
        elements_.push_back(e);
        return *this;
    }
    Path& close() { elements_.push_back({Op::Close, {}}); return *this; }
    static Path rect(const Rect& r, const CornerRadii& radii = {});
    static Path ellipse(const Rect& r);
    const std::vector<Element>& elements() const { return elements_; }
    bool empty() const { return elements_.empty(); }

private:
    std::vector<Element> elements_;
};

// A picture of drawing kept for reuse (views whose layer rasterizes); made and drawn by
// one kind of canvas.
class LayerCache {
public:
    virtual ~LayerCache() = default;
};

class Canvas {
public:
    virtual ~Canvas() = default;

    virtual void save() = 0;
    virtual void restore() = 0;
    // Applies `t` to the current user space (before what is drawn next).
    virtual void concat(const AffineTransform& t) = 0;
    void translate(double dx, double dy) { concat(AffineTransform::translation(dx, dy)); }
    // Intersects the clip with a (rounded) rectangle.
    virtual void clip(const Rect& rect, const CornerRadii& radii = {}) = 0;
    // Draws what follows into a group that is composited with `alpha` at endLayer().
    virtual void beginLayer(double alpha) = 0;
    virtual void endLayer() = 0;

    virtual void fillRect(const Rect& rect, const Color& color, const CornerRadii& radii = {}) = 0;
    // The stroke lies inside `rect` (border of a layer).
    virtual void strokeRect(const Rect& rect, double width, const Color& color,
                            const CornerRadii& radii = {}) = 0;
    virtual void fillPath(const Path& path, const Color& color) = 0;
    virtual void strokePath(const Path& path, double width, const Color& color) = 0;
    // A blurred shadow of a (rounded) rectangle.
    virtual void drawShadow(const Rect& rect, const CornerRadii& radii, const Color& color,
                            Size offset, double blurRadius) = 0;
    // What is drawn between the two calls casts its own shadow (the shape of its text and
    // pictures), under it; the default draws no shadow. `extent`: where that drawing may
    // land (user space).
    virtual void beginContentShadow(const Color& color, Size offset, double blurRadius, const Rect& extent) {}
    virtual void endContentShadow() {}
    // Text laid out in `rect` (wrapped at its width), top-aligned.
    virtual void drawText(const AttributedString& text, const Font& baseFont, const Color& baseColor,
                          const Rect& rect, const TextLayoutOptions& options) = 0;
    // The image scaled into `dest`.
    virtual void drawImage(const Image& image, const Rect& dest, double alpha = 1.0) = 0;
    // Pixels scaled into `dest` (a frame from outside the tree: video, camera).
    virtual void drawBitmap(const Bitmap& bitmap, const Rect& dest, double alpha = 1.0) {}

    // False when nothing drawn in `rect` (current user space) can show: it lies outside
    // the clip. View::render skips such views.
    virtual bool isVisible(const Rect& rect) const { return true; }
    // True when all of the clip lies inside `rect` (current user space): an opaque view
    // there hides everything drawn before it.
    virtual bool clipInside(const Rect& rect) const { return false; }
    // Draws `draw` into a picture covering `rect` (current user space) at the resolution
    // the canvas draws at now; null when this canvas keeps no pictures.
    virtual std::shared_ptr<LayerCache> recordLayer(const Rect& rect, const std::function<void(Canvas&)>& draw) {
        return nullptr;
    }
    // Draws a picture recordLayer made, at its place in the current user space; false when
    // it cannot (another kind of canvas, another scale or rotation).
    virtual bool drawLayer(const LayerCache& cache, double alpha) { return false; }

    // View::render tells which view draws what follows (its content, subviews and border),
    // in the user space of its superview, before and after.
    virtual void beginView(const View& view) {}
    virtual void endView(const View& view) {}

    // Convenience.
    void fillEllipse(const Rect& r, const Color& c) { fillPath(Path::ellipse(r), c); }
    void strokeLine(Point a, Point b, double width, const Color& c) {
        Path p;
        p.moveTo(a).lineTo(b);
        strokePath(p, width, c);
    }
    void strokeArc(Point center, double radius, double start, double end, bool clockwise, double width,
                   const Color& c) {
        Path p;
        p.arc(center, radius, start, end, clockwise);
        strokePath(p, width, c);
    }
};

}  // namespace kit
