/*
 * Value types for layout and hit testing, with coordinates in double and y growing downwards. Rect
 * builds on Point and Size, and its edge queries feed the containment, intersection and union
 * tests. AffineTransform maps points and rectangles and composes by concat, where the order of the
 * operands matters. Comparisons are exact, so values that went through rounding may differ from
 * the ones expected.
 */
#pragma once
// Geometry in points: Point, Size, Rect, EdgeInsets and the affine transform of views.

#include <algorithm>
#include <cmath>
#include <ostream>

namespace kit {

struct Point {
    double x = 0, y = 0;
    constexpr Point() = default;
    constexpr Point(double x_, double y_) : x(x_), y(y_) {}
    friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr bool operator==(Point a, Point b) { return a.x == b.x && a.y == b.y; }
};

struct Size {
    double width = 0, height = 0;
    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}
    // A negative side counts as empty, as a zero one does.
    constexpr bool isEmpty() const { return width <= 0 || height <= 0; }
    friend constexpr bool operator==(Size a, Size b) { return a.width == b.width && a.height == b.height; }
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(double t, double l, double b, double r) : top(t), left(l), bottom(b), right(r) {}
    friend constexpr bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
    Point origin;
    Size size;
    constexpr Rect() = default;
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}

    constexpr double x() const { return origin.x; }
    constexpr double y() const { return origin.y; }
    constexpr double width() const { return size.width; }
    constexpr double height() const { return size.height; }
    // The min and max edges are ordered even for a negative size: x 10 with width -4 spans 6 to
    // 10. x() still returns the stored origin, 10.
    constexpr double minX() const { return std::min(origin.x, origin.x + size.width); }
    constexpr double minY() const { return std::min(origin.y, origin.y + size.height); }
    constexpr double maxX() const { return std::max(origin.x, origin.x + size.width); }
    constexpr double maxY() const { return std::max(origin.y, origin.y + size.height); }
    constexpr double midX() const { return origin.x + size.width / 2; }
    constexpr double midY() const { return origin.y + size.height / 2; }
    constexpr Point center() const { return {midX(), midY()}; }
    constexpr bool isEmpty() const { return size.isEmpty(); }

    // Half-open: the right and bottom edges are outside, as on the phone platform.
    constexpr bool contains(Point p) const {
        // With x 0 and width 10, a point at 0 is inside and one at 10 is not, so two adjacent
        // rectangles never both claim a point on their shared edge.
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    constexpr bool contains(const Rect& r) const {
        // Edges are inclusive here, unlike the point test: a rectangle contains itself.
        return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
    }
    constexpr bool intersects(const Rect& r) const {
        // Strict comparisons: rectangles that merely share an edge do not intersect. 0 to 10 and
        // 10 to 20 fail because 10 < 10 is false.
        return r.minX() < maxX() && minX() < r.maxX() && r.minY() < maxY() && minY() < r.maxY();
    }
    // The common part; an empty rect at the origin when there is none.
    Rect intersection(const Rect& r) const {
        if (!intersects(r)) return {};
        double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
        // For 0 to 10 and 6 to 20 the common span starts at 6 and has width 10 - 6 = 4.
        return {x0, y0, std::min(maxX(), r.maxX()) - x0, std::min(maxY(), r.maxY()) - y0};
    }
    Rect unionWith(const Rect& r) const {
        // An empty rectangle adds nothing, so its origin does not stretch the result. When both
        // are empty the argument is returned.
        if (isEmpty()) return r;
        if (r.isEmpty()) return *this;
        double x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
        return {x0, y0, std::max(maxX(), r.maxX()) - x0, std::max(maxY(), r.maxY()) - y0};
    }
    constexpr Rect inset(const EdgeInsets& e) const {
        // Nothing clamps the size: insets wider than the rectangle give a negative width, which
        // isEmpty() reports as empty. Negative insets grow it.
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right,
                size.height - e.top - e.bottom};
    }
    constexpr Rect insetBy(double dx, double dy) const {
        // Each side moves by dx or dy, so the size shrinks by twice that and the centre stays put.
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    constexpr Rect offsetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
    friend constexpr bool operator==(const Rect& a, const Rect& b) {
        return a.origin == b.origin && a.size == b.size;
    }
};

// A 2-D affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    // The defaults form the identity, so a value-initialised transform changes nothing. The
    // factories below fill the fields by position, so their order must not change.
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static constexpr AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform rotation(double radians) {
        // Turns the +x axis towards +y: a quarter turn takes (1, 0) to (0, 1), up to rounding.
        double cs = std::cos(radians), sn = std::sin(radians);
        return {cs, sn, -sn, cs, 0, 0};
    }

    constexpr bool isIdentity() const {
        return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0;
    }
    // This transform followed by `t`.
    constexpr AffineTransform concat(const AffineTransform& t) const {
        // The translation of this transform goes through the linear part of `t`, then `t` adds its
        // own. Translation by 10 followed by scale 2 gives tx = 20; the other order leaves 10.
        return {a * t.a + b * t.c,        a * t.b + b * t.d,        c * t.a + d * t.c,
                c * t.b + d * t.d,        tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    // The new step is applied before this transform. translation(10, 0).scaled(2, 2) takes x = 1
    // to 2 and then to 12; the offset itself is not scaled. rotated and translated work the same
    // way.
    AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
    AffineTransform rotated(double r) const { return rotation(r).concat(*this); }
    AffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
    AffineTransform inverted() const {
        double det = a * d - b * c;
        // A transform that flattens the plane, such as a scale by 0, has no inverse; it is
        // returned unchanged to avoid dividing by zero.
        if (det == 0) return *this;
        // For scale 2 with tx 10 the determinant is 4, so a becomes 0.5 and tx becomes -20 / 4 =
        // -5: x = 12 goes back to 6 - 5 = 1.
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    constexpr Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // Bounding box of the transformed rect.
    Rect apply(const Rect& r) const {
        // Corners are mapped one by one since a rotation may make any of them the extreme one. A
        // 10 by 20 rectangle at the origin, turned a quarter, becomes x -20, y 0, width 20, height
        // 10.
        Point p[4] = {apply(r.origin), apply({r.maxX(), r.minY()}), apply({r.minX(), r.maxY()}),
                      apply({r.maxX(), r.maxY()})};
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (auto& q : p) {
            x0 = std::min(x0, q.x); x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y); y1 = std::max(y1, q.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }
    friend constexpr bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

inline std::ostream& operator<<(std::ostream& os, Point p) { return os << "(" << p.x << ", " << p.y << ")"; }
inline std::ostream& operator<<(std::ostream& os, Size s) { return os << "(" << s.width << " x " << s.height << ")"; }
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

}  // namespace kit
