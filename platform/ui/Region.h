#pragma once
// A region: a few rectangles that together cover what must be drawn again (a window's
// damage in points, a frame's in pixels). Rectangles that overlap are joined when that
// wastes little; past kMaxRects the two whose union grows least are joined, so a
// region stays small however many changes it collects.

#include <vector>

#include "platform/ui/Geometry.h"

namespace kit {

class Region {
public:
    static constexpr size_t kMaxRects = 8;

    Region() = default;
    explicit Region(const Rect& rect) { add(rect); }

    void add(const Rect& rect);
    void add(const Region& other);
    void clear() { rects_.clear(); }
    bool isEmpty() const { return rects_.empty(); }
    const std::vector<Rect>& rects() const { return rects_; }
    Rect bounds() const;
    double area() const;  // of the rectangles (overlaps counted twice)
    bool intersects(const Rect& rect) const;
    // `rect` lies inside one of the rectangles.
    bool contains(const Rect& rect) const;

    // Each rectangle mapped by `t` (its bounding box).
    Region transformed(const AffineTransform& t) const;
    Region intersected(const Rect& clip) const;
    // Each rectangle scaled by `scale` and grown to whole units (points to pixels).
    Region scaledOut(double scale) const;

    friend bool operator==(const Region&, const Region&) = default;

private:
    void joinCheapest();
    std::vector<Rect> rects_;
};

}  // namespace kit
