/*
 * Computes item, header and footer frames in content coordinates and answers queries from them,
 * with optional dragging on top. prepareLayout() turns the collection view's counts and its
 * delegate's sizes into sections_ and contentSize_, which the const queries only read, so it has
 * to run before them and again after the data changes. ReorderableFlowLayout keeps the flow frames
 * as they are and overrides the dragged item's frame as attributes are handed out. Its long press
 * handler updates that drag state, then asks the collection view to move items or refresh frames.
 */
#include "platform/ui/CollectionViewLayout.h"

#include <algorithm>

#include "platform/ui/Animation.h"
#include "platform/ui/CollectionView.h"

namespace kit {

// Compares sizes only, so bounds that merely change origin keep the prepared frames.
bool CollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const Rect& oldBounds, const Rect& newBounds) const {
    return !(oldBounds.size == newBounds.size);
}

void CollectionViewLayout::invalidateLayout() {
    if (auto cv = collectionView()) cv->layoutDidInvalidate();
}

// ---- flow layout -----------------------------------------------------------------------------

void CollectionViewFlowLayout::prepareLayout() {
    // Cleared before the collection view is checked, so a detached layout reports no elements and
    // a zero size.
    sections_.clear();
    contentSize_ = {};
    auto cv = collectionView();
    if (!cv) return;
    auto d = cv->delegate();
    bool vertical = scrollDirection == ScrollDirection::Vertical;
    Rect b = cv->bounds();
    double across = vertical ? b.width() : b.height();
    // Lengths across the lines and thicknesses along the scrolling axis.
    auto len = [&](Size s) { return vertical ? s.width : s.height; };
    // The code below works in along/across terms and only frame() maps them back to x and y, so
    // both scroll directions share one algorithm.
    auto thick = [&](Size s) { return vertical ? s.height : s.width; };
    auto frame = [&](double along, double acrossPos, Size s) {
        return vertical ? Rect{acrossPos, along, s.width, s.height} : Rect{along, acrossPos, s.width, s.height};
    };
    double pos = 0;
    int n = cv->numberOfSections();
    // A negative count is clamped, since converting it to size_t would request a huge vector.
    sections_.resize(size_t(std::max(0, n)));
    for (int s = 0; s < n; ++s) {
        Section& sec = sections_[size_t(s)];
        sec.start = pos;
        // Layout-wide values are the defaults; a delegate answer of nullopt leaves the default in
        // place for that section.
        EdgeInsets in = sectionInset;
        double lineSp = minimumLineSpacing, itemSp = minimumInteritemSpacing;
        Size hs = headerReferenceSize, fs = footerReferenceSize;
        if (d) {
            if (auto v = d->insetForSectionAtIndex(*cv, s)) in = *v;
            if (auto v = d->minimumLineSpacingForSectionAtIndex(*cv, s)) lineSp = *v;
            if (auto v = d->minimumInteritemSpacingForSectionAtIndex(*cv, s)) itemSp = *v;
            if (auto v = d->referenceSizeForHeaderInSection(*cv, s)) hs = *v;
            if (auto v = d->referenceSizeForFooterInSection(*cv, s)) fs = *v;
        }
        double alongStart = vertical ? in.top : in.left, alongEnd = vertical ? in.bottom : in.right;
        double acrossStart = vertical ? in.left : in.top, acrossEnd = vertical ? in.right : in.bottom;
        if (thick(hs) > 0) {
            LayoutAttributes h;
            h.category = LayoutAttributes::Category::Supplementary;
            h.kind = CollectionElementKindSectionHeader;
            h.indexPath = {s, 0};
            // Headers and footers span the full cross extent and lie outside the section insets;
            // only the thickness of their reference size is used.
            h.frame = vertical ? Rect{0, pos, across, hs.height} : Rect{pos, 0, hs.width, across};
            sec.header = h;
            pos += thick(hs);
        }
        pos += alongStart;
        double avail = across - acrossStart - acrossEnd;
        int count = cv->numberOfItemsInSection(s);
        std::vector<Size> sizes(size_t(std::max(0, count)), itemSize);
        if (d)
            for (int i = 0; i < count; ++i)
                if (auto v = d->sizeForItemAtIndexPath(*cv, {s, i})) sizes[size_t(i)] = *v;
        sec.items.resize(sizes.size());
        double lineStart = pos;
        int i = 0;
        while (i < count) {
            int first = i;
            // The first item is taken without a fit test, so an item longer than avail gets a line
            // of its own and the loop still advances.
            double used = len(sizes[size_t(i)]);
            ++i;
            // The small tolerance keeps rounding errors in the sums from wrapping an item that
            // fits exactly.
            while (i < count && used + itemSp + len(sizes[size_t(i)]) <= avail + 1e-9) {
                used += itemSp + len(sizes[size_t(i)]);
                ++i;
            }
            int last = i - 1;
            bool lastLine = i >= count;
            int k = last - first + 1;
            double lineThick = 0;
            for (int j = first; j <= last; ++j) lineThick = std::max(lineThick, thick(sizes[size_t(j)]));
            double spacing = itemSp, x = acrossStart;
            // With avail 300, items 100 long and itemSp 10, two items use 210 and a third would
            // need 320. The spacing becomes 10 + 90 / 1 = 100, so the second item starts at 200
            // and ends flush at 300. A lone item has no gap to widen and is centred instead; the
            // max keeps an oversized one at the leading inset.
            if (k > 1 && !lastLine) spacing = itemSp + (avail - used) / (k - 1);
            else if (k == 1 && !lastLine) x = acrossStart + std::max(0.0, (avail - used) / 2);
            for (int j = first; j <= last; ++j) {
                Size sz = sizes[size_t(j)];
                LayoutAttributes a;
                a.indexPath = {s, j};
                // Thinner items are centred in the line: one 50 thick in a line of 80 starts 15
                // in.
                a.frame = frame(lineStart + (lineThick - thick(sz)) / 2, x, sz);
                sec.items[size_t(j)] = a;
                x += len(sz) + spacing;
            }
            sec.lines.push_back({lineStart, lineStart + lineThick, first, last});
            lineStart += lineThick + lineSp;
        }
        // Uses the last line's end because lineStart already includes a trailing lineSp. An empty
        // section has no lines, so back() must not be reached, and it takes up just its insets,
        // header and footer.
        if (count > 0) pos = sec.lines.back().end;
        pos += alongEnd;
        if (thick(fs) > 0) {
            LayoutAttributes f;
            f.category = LayoutAttributes::Category::Supplementary;
            f.kind = CollectionElementKindSectionFooter;
            f.indexPath = {s, 0};
            f.frame = vertical ? Rect{0, pos, across, fs.height} : Rect{pos, 0, fs.width, across};
            sec.footer = f;
            pos += thick(fs);
        }
        sec.end = pos;
    }
    contentSize_ = vertical ? Size{across, pos} : Size{pos, across};
}

std::vector<LayoutAttributes> CollectionViewFlowLayout::layoutAttributesForElementsInRect(const Rect& rect) const {
    std::vector<LayoutAttributes> out;
    bool vertical = scrollDirection == ScrollDirection::Vertical;
    double r0 = vertical ? rect.minY() : rect.minX();
    double r1 = vertical ? rect.maxY() : rect.maxX();
    for (const auto& sec : sections_) {
        // A section that only touches the edge of the rect is skipped.
        if (sec.end <= r0 || sec.start >= r1) continue;
        if (sec.header && sec.header->frame.intersects(rect)) out.push_back(*sec.header);
        // Binary search for the first line ending beyond r0; it relies on the lines being stored
        // in scrolling order. Items are still tested one by one, as they may be thinner than their
        // line.
        auto it = std::lower_bound(sec.lines.begin(), sec.lines.end(), r0,
                                   [](const Line& l, double v) { return l.end <= v; });
        for (; it != sec.lines.end() && it->start < r1; ++it)
            for (int j = it->first; j <= it->last; ++j)
                if (sec.items[size_t(j)].frame.intersects(rect)) out.push_back(sec.items[size_t(j)]);
        if (sec.footer && sec.footer->frame.intersects(rect)) out.push_back(*sec.footer);
    }
    return out;
}

std::optional<LayoutAttributes> CollectionViewFlowLayout::layoutAttributesForItem(const IndexPath& ip) const {
    if (ip.section < 0 || ip.section >= int(sections_.size())) return std::nullopt;
    const auto& items = sections_[size_t(ip.section)].items;
    if (ip.row < 0 || ip.row >= int(items.size())) return std::nullopt;
    return items[size_t(ip.row)];
}

// Only the section of the index path matters; the row is ignored. The result is empty when the
// section has no such view or the kind is unknown.
std::optional<LayoutAttributes> CollectionViewFlowLayout::layoutAttributesForSupplementaryView(
    const std::string& kind, const IndexPath& ip) const {
    if (ip.section < 0 || ip.section >= int(sections_.size())) return std::nullopt;
    const auto& sec = sections_[size_t(ip.section)];
    if (kind == CollectionElementKindSectionHeader) return sec.header;
    if (kind == CollectionElementKindSectionFooter) return sec.footer;
    return std::nullopt;
}

// ---- reorderable flow layout ----------------------------------------------------------------

void ReorderableFlowLayout::attachTo(const std::shared_ptr<CollectionView>& cv) {
    CollectionViewFlowLayout::attachTo(cv);
    if (!cv) return;
    if (!longPress_) {
        // The layout owns the recognizer and the recognizer holds the callback, so a strong
        // capture would form a cycle and neither would be freed.
        std::weak_ptr<ReorderableFlowLayout> weak = std::static_pointer_cast<ReorderableFlowLayout>(self<Object>());
        longPress_ = LongPressGestureRecognizer::make([weak](GestureRecognizer& g) {
            if (auto l = weak.lock()) l->onLongPress(g);
        });
    }
    cv->addGestureRecognizer(longPress_);
}

void ReorderableFlowLayout::detach() {
    // Must come before the base detach(), which resets the pointer that collectionView() reads.
    if (auto cv = collectionView(); cv && longPress_) cv->removeGestureRecognizer(longPress_);
    dragged_.reset();
    CollectionViewFlowLayout::detach();
}

// Moves the dragged cell's frame to dragCenter_ at its own size and raises it above the default
// zIndex of 0. Other attributes pass through untouched.
void ReorderableFlowLayout::adjust(LayoutAttributes& a) const {
    if (!dragged_ || a.category != LayoutAttributes::Category::Cell || a.indexPath != *dragged_) return;
    Size s = a.frame.size;
    a.frame = {dragCenter_.x - s.width / 2, dragCenter_.y - s.height / 2, s.width, s.height};
    a.zIndex = 1;
}

std::vector<LayoutAttributes> ReorderableFlowLayout::layoutAttributesForElementsInRect(const Rect& rect) const {
    auto out = CollectionViewFlowLayout::layoutAttributesForElementsInRect(rect);
    bool found = false;
    for (auto& a : out) {
        if (dragged_ && a.category == LayoutAttributes::Category::Cell && a.indexPath == *dragged_) found = true;
        adjust(a);
    }
    // The base query goes by the item's flow slot, which may lie outside rect while the dragged
    // frame is inside it. The item is then looked up on its own, already adjusted, and added.
    if (dragged_ && !found) {
        if (auto a = layoutAttributesForItem(*dragged_); a && a->frame.intersects(rect)) out.push_back(*a);
    }
    return out;
}

std::optional<LayoutAttributes> ReorderableFlowLayout::layoutAttributesForItem(const IndexPath& ip) const {
    auto a = CollectionViewFlowLayout::layoutAttributesForItem(ip);
    if (a) adjust(*a);
    return a;
}

// Began picks the item, Changed follows the finger and moves the item step by step, Ended and
// Cancelled let go. If Began finds no movable item, dragged_ stays empty and the later states do
// nothing.
void ReorderableFlowLayout::onLongPress(GestureRecognizer& g) {
    auto cv = collectionView();
    if (!cv) return;
    Point p = g.locationInView(cv.get());
    auto ds = dataSource.lock();
    using State = GestureRecognizer::State;
    switch (g.state()) {
    case State::Began: {
        auto ip = cv->indexPathForItemAtPoint(p);
        if (!ip) return;
        if (ds && !ds->canMoveItemAtIndexPath(*cv, *ip)) return;
        auto a = CollectionViewFlowLayout::layoutAttributesForItem(*ip);
        if (!a) return;
        dragged_ = ip;
        dragCenter_ = a->frame.center();
        // Keeps the item from jumping under the finger: with its centre at (100, 100) and a touch
        // at (90, 95) the offset is (10, 5), so a finger at (150, 95) puts the centre at (160,
        // 100).
        grabOffset_ = dragCenter_ - p;
        if (auto d = delegate.lock()) d->willBeginDraggingItemAtIndexPath(*cv, *ip);
        cv->refreshVisibleFrames();
        break;
    }
    case State::Changed: {
        if (!dragged_) return;
        dragCenter_ = p + grabOffset_;
        std::optional<IndexPath> target;
        // Calls the base version to hit-test the flow slots rather than the dragged frame. The 1
        // by 1 rect is a coarse filter; contains(p) decides.
        for (auto& a : CollectionViewFlowLayout::layoutAttributesForElementsInRect({p.x, p.y, 1, 1})) {
            if (a.category == LayoutAttributes::Category::Cell && a.indexPath != *dragged_ && a.frame.contains(p)) {
                target = a.indexPath;
                break;
            }
        }
        if (target && (!ds || ds->itemAtIndexPathCanMoveToIndexPath(*cv, *dragged_, *target))) {
            IndexPath from = *dragged_;
            if (ds) ds->itemAtIndexPathWillMoveToIndexPath(*cv, from, *target);
            // Updated before moveItem() so that layout queries made during the move treat the new
            // index path as the dragged one.
            dragged_ = target;
            cv->moveItem(from, *target);
            if (ds) ds->itemAtIndexPathDidMoveToIndexPath(*cv, from, *target);
        } else {
            cv->refreshVisibleFrames();
        }
        break;
    }
    case State::Ended:
    case State::Cancelled: {
        if (!dragged_) return;
        IndexPath ip = *dragged_;
        // Reset before the animation so that the refreshed frames are the flow ones and the item
        // glides into its slot. Cancelling takes the same path, so moves already made stay.
        dragged_.reset();
        std::weak_ptr<CollectionView> weak = cv;
        ViewAnimation::animate(0.3, [weak] {
            if (auto c = weak.lock()) c->refreshVisibleFrames();
        });
        if (auto d = delegate.lock()) d->didEndDraggingItemAtIndexPath(*cv, ip);
        break;
    }
    default: break;
    }
}

}  // namespace kit
