/*
 * Builds two closed outlines, a rectangle with optional round corners and an ellipse, out of the
 * basic path elements. Both run clockwise on screen, with y pointing down, and end where they
 * started.
 */
#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>

namespace kit {

Path Path::rect(const Rect& r, const CornerRadii& radii) {
    Path p;
    if (radii.isZero()) {
        p.moveTo(r.origin).lineTo({r.maxX(), r.minY()}).lineTo({r.maxX(), r.maxY()}).lineTo({r.minX(), r.maxY()}).close();
        return p;
    }
    // No radius may pass half the shorter side, or neighbouring corners would overlap: in a
    // rectangle 100 by 20, a radius of 30 all round becomes 10 and the short sides turn into half
    // circles.
    double lim = std::min(r.width(), r.height()) / 2;
    auto c = [&](double v) { return std::clamp(v, 0.0, lim); };
    double tl = c(radii.topLeft), tr = c(radii.topRight), br = c(radii.bottomRight), bl = c(radii.bottomLeft);
    const double pi = 3.14159265358979323846;
    p.moveTo({r.minX() + tl, r.minY()});
    p.lineTo({r.maxX() - tr, r.minY()});
    // A zero radius skips its arc, as the lines already meet in the corner.
    if (tr > 0) p.arc({r.maxX() - tr, r.minY() + tr}, tr, -pi / 2, 0, true);
    p.lineTo({r.maxX(), r.maxY() - br});
    if (br > 0) p.arc({r.maxX() - br, r.maxY() - br}, br, 0, pi / 2, true);
    p.lineTo({r.minX() + bl, r.maxY()});
    if (bl > 0) p.arc({r.minX() + bl, r.maxY() - bl}, bl, pi / 2, pi, true);
    p.lineTo({r.minX(), r.minY() + tl});
    if (tl > 0) p.arc({r.minX() + tl, r.minY() + tl}, tl, pi, 3 * pi / 2, true);
    p.close();
    return p;
}

Path Path::ellipse(const Rect& r) {
    // Four quarter curves (kappa approximation).
    const double k = 0.5522847498;
    double rx = r.width() / 2, ry = r.height() / 2, cx = r.midX(), cy = r.midY();
    Path p;
    p.moveTo({cx + rx, cy});
    p.curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    p.curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    p.curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    p.curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    p.close();
    return p;
}

}  // namespace kit
