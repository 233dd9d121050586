/*
 * Keeps a short list of rectangles that cover an area. Rectangles enter through add(const Rect&),
 * which drops what one rectangle already covers, folds in neighbours and then has joinCheapest()
 * bring the list back to kMaxRects. The mapping methods feed their results through it too, so a
 * result may hold fewer rectangles than its source.
 */
#include "platform/ui/Region.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace {
double areaOf(const Rect& r) { return r.isEmpty() ? 0 : r.width() * r.height(); }
}  // namespace

void Region::add(const Rect& rect) {
    if (rect.isEmpty()) return;
    Rect r = rect;
    // Joins `r` with every rectangle it overlaps where the union wastes little, until
    // none is left to join.
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < rects_.size(); ++i) {
            const Rect& e = rects_[i];
            // `r` may have swallowed earlier rectangles by now; `e` covers those as well, so
            // returning loses nothing.
            if (e.contains(r)) return;
            bool overlap = e.intersects(r);
            Rect u = e.unionWith(r);
            // The area the two cover together. Two 10 x 10 squares 2 apart along x cover 120 with
            // a union of 120, so they join; 5 apart both ways they cover 175, and 225 exceeds
            // 218.75, so they stay separate.
            double kept = areaOf(e) + areaOf(r) - areaOf(e.intersection(r));
            if (r.contains(e) || (overlap && areaOf(u) <= kept * 1.25)) {
                r = u;
                rects_.erase(rects_.begin() + long(i));
                joined = true;
                break;
            }
        }
    }
    rects_.push_back(r);
    while (rects_.size() > kMaxRects) joinCheapest();
}

void Region::add(const Region& other) {
    for (auto& r : other.rects_) add(r);
}

void Region::joinCheapest() {
    size_t bi = 0, bj = 1;
    double best = -1;
    for (size_t i = 0; i < rects_.size(); ++i)
        for (size_t j = i + 1; j < rects_.size(); ++j) {
            double growth = areaOf(rects_[i].unionWith(rects_[j])) - areaOf(rects_[i]) - areaOf(rects_[j]);
            if (best < 0 || growth < best) {
                best = growth;
                bi = i;
                bj = j;
            }
        }
    Rect u = rects_[bi].unionWith(rects_[bj]);
    // `bj` is the larger index, so erasing it first leaves `bi` valid.
    rects_.erase(rects_.begin() + long(bj));
    rects_.erase(rects_.begin() + long(bi));
    add(u);
}

Rect Region::bounds() const {
    Rect b;
    for (auto& r : rects_) b = b.unionWith(r);
    return b;
}

double Region::area() const {
    double a = 0;
    for (auto& r : rects_) a += areaOf(r);
    return a;
}

bool Region::intersects(const Rect& rect) const {
    for (auto& r : rects_)
        if (r.intersects(rect)) return true;
    return false;
}

bool Region::contains(const Rect& rect) const {
    for (auto& r : rects_)
        if (r.contains(rect)) return true;
    return false;
}

Region Region::transformed(const AffineTransform& t) const {
    Region out;
    for (auto& r : rects_) out.add(t.apply(r));
    return out;
}

Region Region::intersected(const Rect& clip) const {
    Region out;
    for (auto& r : rects_) out.add(r.intersection(clip));
    return out;
}

Region Region::scaledOut(double scale) const {
    Region out;
    for (auto& r : rects_) {
        // At scale 1.5 an extent from 1 to 3 becomes 1.5 to 4.5 and is widened to 1 to 5.
        double x0 = std::floor(r.minX() * scale), y0 = std::floor(r.minY() * scale);
        double x1 = std::ceil(r.maxX() * scale), y1 = std::ceil(r.maxY() * scale);
        out.add(Rect{x0, y0, x1 - x0, y1 - y0});
    }
    return out;
}

}  // namespace kit
