/*
 * Fills the visible bounds with the cells and supplementary views a layout places there, and
 * recycles those that leave. Cached state comes in stages: counts from the data source, then the
 * prepared layout, then the maps of views in view. A change marks the stages it affects as invalid
 * and asks for layout; layoutVisibleItems then brings them up to date in that order. Scrolling and
 * most queries call it directly. Item changes are gathered in a batch and applied by remapping
 * cells and selection to new index paths, with a full reload when the counts do not fit.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Nib.h"

namespace kit {

namespace {
// Names the layer attachment that tells enqueueSupplementary which pool a view came from.
const char* const kReuseKey = "kit.supplementaryKey";

// Carries the whole pool key with the view, because the view's own reuse identifier lacks the
// kind.
struct ReuseTag : Object {
    explicit ReuseTag(std::string k) : key(std::move(k)) {}
    std::string key;
};

// The line break keeps pairs apart that would join to the same text: "ab" with "c" and "a" with
// "bc" get different keys.
std::string viewKey(const std::string& kind, const std::string& id) { return kind + "\n" + id; }
}  // namespace

// ---- cells -------------------------------------------------------------------------------------

void CollectionViewCell::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
    // Made after the base call, which sets the frame that bounds() is read from here. The flexible
    // mask lets it follow later changes of the cell's size.
    contentView_ = View::create<View>(bounds());
    contentView_->setOutletName("contentView");
    contentView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    addSubview(contentView_);
}

void CollectionViewCell::setSelected(bool on) {
    if (selected_ == on) return;
    selected_ = on;
    updateLook();
}

void CollectionViewCell::setHighlighted(bool on) {
    if (highlighted_ == on) return;
    highlighted_ = on;
    updateLook();
}

void CollectionViewCell::setBackgroundView(const ViewPtr& view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = view;
    if (view) {
        view->setFrame(bounds());
        view->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        // At the very back, so both the selected background and the content view lie over it.
        insertSubview(view, 0);
    }
}

void CollectionViewCell::setSelectedBackgroundView(const ViewPtr& view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = view;
    // Puts the new view in at once when the cell is already selected or highlighted; otherwise it
    // waits outside the view tree.
    updateLook();
}

void CollectionViewCell::updateLook() {
    if (!selectedBackgroundView_) return;
    // One view serves both states, so it stays until both are off. A cell that is selected while
    // highlighted keeps it when the highlight ends.
    bool show = selected_ || highlighted_;
    if (show && selectedBackgroundView_->superview().get() != this) {
        selectedBackgroundView_->setFrame(bounds());
        selectedBackgroundView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        // Index 1 is just above the normal background and below the content view; without a normal
        // background, 0 is the place below the content view.
        insertSubview(selectedBackgroundView_, backgroundView_ ? 1 : 0);
    } else if (!show) {
        selectedBackgroundView_->removeFromSuperview();
    }
}

// ---- collection view -------------------------------------------------------------------------------

CollectionView::CollectionView() {
    setBackgroundColor(Color::black());
}

std::shared_ptr<CollectionView> CollectionView::make(const Rect& frame, const CollectionViewLayoutPtr& layout) {
    // The layout is attached through a shared pointer to the view, so it is set once create has
    // returned one and not in the constructor.
    auto cv = View::create<CollectionView>(frame);
    cv->setCollectionViewLayout(layout);
    return cv;
}

void CollectionView::setCollectionViewLayout(const CollectionViewLayoutPtr& layout) {
    if (layout_ == layout) return;
    // The old layout lets go before the new one attaches. Counts and cells in view are kept, as
    // the data is the same; the next pass moves the cells to their new frames or pools them.
    if (layout_) layout_->detach();
    layout_ = layout;
    if (layout_) layout_->attachTo(self<CollectionView>());
    layoutValid_ = false;
    setNeedsLayout();
}

void CollectionView::setDataSource(const std::weak_ptr<CollectionViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

void CollectionView::setDelegate(const std::weak_ptr<CollectionViewDelegate>& delegate) {
    delegate_ = delegate;
    ScrollView::setDelegate(delegate);
    // The delegate answers the layout's questions about sizes and spacing, so frames prepared with
    // the former one may no longer hold.
    layoutValid_ = false;
    setNeedsLayout();
}

void CollectionView::setBackgroundView(const ViewPtr& view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = view;
    if (view) {
        view->setFrame(bounds());
        insertSubview(view, 0);
    }
}

// ---- reuse -------------------------------------------------------------------------------------------

void CollectionView::registerClass(const std::string& identifier, CellFactory factory) {
    cellReuse_.registerFactory(identifier, std::move(factory));
}

void CollectionView::registerNib(const std::string& nibName, const std::string& identifier) {
    // The nib is loaded each time the factory runs, which is when the pool has no cell to give,
    // and not at registration.
    registerClass(identifier, [nibName] { return Nib::loadFirst<CollectionViewCell>(nibName); });
}

void CollectionView::registerSupplementaryClass(const std::string& kind, const std::string& identifier,
                                                ViewFactory factory) {
    viewReuse_.registerFactory(viewKey(kind, identifier), std::move(factory));
}

void CollectionView::registerSupplementaryNib(const std::string& nibName, const std::string& kind,
                                              const std::string& identifier) {
    registerSupplementaryClass(kind, identifier, [nibName] { return Nib::loadFirst<CollectionReusableView>(nibName); });
}

// The identifier alone picks the cell; the index path plays no part. A pooled cell is told to
// prepare for reuse, a newly built one is not.
CollectionViewCellPtr CollectionView::dequeueReusableCell(const std::string& identifier, const IndexPath&) {
    if (auto cell = cellReuse_.takePooled(identifier)) {
        cell->prepareForReuse();
        return cell;
    }
    auto cell = cellReuse_.build(identifier);
    // Covers a factory that gives no cell. The size is provisional, as layoutVisibleItems sets the
    // frame from the layout.
    if (!cell) cell = View::create<CollectionViewCell>({0, 0, 50, 50});
    // enqueueCell reads this back to choose the pool the cell returns to.
    cell->setReuseIdentifier(identifier);
    return cell;
}

CollectionReusableViewPtr CollectionView::dequeueReusableSupplementaryView(const std::string& kind,
                                                                           const std::string& identifier,
                                                                           const IndexPath&) {
    std::string key = viewKey(kind, identifier);
    if (auto v = viewReuse_.takePooled(key)) {
        v->prepareForReuse();
        return v;
    }
    auto v = viewReuse_.build(key);
    if (!v) v = View::create<CollectionReusableView>({0, 0, 50, 50});
    v->setReuseIdentifier(identifier);
    // Set once when the view is built; it stays on the layer through later trips to the pool.
    v->layer().attachments[kReuseKey] = std::make_shared<ReuseTag>(key);
    return v;
}

size_t CollectionView::pooledCellCount() const { return cellReuse_.pooledCount(); }

void CollectionView::enqueueCell(const CollectionViewCellPtr& cell, const IndexPath& ip) {
    if (!cell) return;
    // The copy keeps the cell alive whatever happens to the caller's pointer. The cell enters the
    // pool only after endDisplaying returns, so a dequeue made during that call cannot hand it
    // out.
    auto keep = cell;
    list::endDisplaying(*this, *cell, ip);
    cellReuse_.put(cell->reuseIdentifier(), cell);
}

// Takes the view off the screen and pools it by its tag. A view the data source made without
// dequeuing has no tag, so it is removed but not pooled.
void CollectionView::enqueueSupplementary(const CollectionReusableViewPtr& view) {
    if (!view) return;
    view->removeFromSuperview();
    auto& att = view->layer().attachments;
    auto it = att.find(kReuseKey);
    if (it != att.end()) viewReuse_.put(std::static_pointer_cast<ReuseTag>(it->second)->key, view);
}

void CollectionView::dropSupplementaryViews() {
    list::dropAll(supplementary_, [this](const SupplementaryKey&, const CollectionReusableViewPtr& view) {
        enqueueSupplementary(view);
    });
}

void CollectionView::dropAllVisible() {
    list::dropAll(visible_, [this](const IndexPath& ip, const CollectionViewCellPtr& cell) { enqueueCell(cell, ip); });
    dropSupplementaryViews();
}

// ---- layout --------------------------------------------------------------------------------------------

void CollectionView::ensureCounts() {
    if (countsValid_) return;
    // Set before the data source is asked, so a call back to numberOfSections from there returns
    // the counts gathered so far instead of recursing. Negative answers count as 0, and no data
    // source means no sections.
    countsValid_ = true;
    counts_.clear();
    auto ds = dataSource_.lock();
    int n = ds ? std::max(0, ds->numberOfSectionsInCollectionView(*this)) : 0;
    for (int s = 0; s < n; ++s) counts_.push_back(std::max(0, ds->numberOfItemsInSection(*this, s)));
}

// Counts come first, since a layout may ask for them while preparing. The flag is set before
// prepareLayout for the same reason as in ensureCounts: a nested call must return at once.
void CollectionView::ensureLayout() {
    if (layoutValid_) return;
    ensureCounts();
    layoutValid_ = true;
    if (layout_) {
        layout_->prepareLayout();
        setContentSize(layout_->collectionViewContentSize());
    }
}

int CollectionView::numberOfSections() {
    ensureCounts();
    return int(counts_.size());
}

int CollectionView::numberOfItemsInSection(int section) {
    ensureCounts();
    // A section out of range has no items: with three sections, asking for section 3 gives 0.
    if (section < 0 || section >= int(counts_.size())) return 0;
    return counts_[size_t(section)];
}

// Only marks the layout and asks for a pass, so several invalidations before the next pass cost
// one preparation.
void CollectionView::layoutDidInvalidate() {
    layoutValid_ = false;
    setNeedsLayout();
}

void CollectionView::refreshVisibleFrames() { layoutVisibleItems(); }

// Matches the views held to what the layout places in the bounds. laying_ turns away nested calls,
// such as a data source asking for visibleCells while it builds a cell; those see the maps as they
// stand at that moment.
void CollectionView::layoutVisibleItems() {
    if (laying_ || !layout_) return;
    auto keep = self<CollectionView>();
    laying_ = true;
    ensureLayout();
    auto ds = dataSource_.lock();
    auto d = delegate_.lock();
    Rect vis = bounds();
    std::map<IndexPath, LayoutAttributes> cells;
    std::map<SupplementaryKey, LayoutAttributes> sups;
    for (auto& a : layout_->layoutAttributesForElementsInRect(vis)) {
        // Hidden elements are left out of the wanted set, so a cell whose item becomes hidden goes
        // to the pool below.
        if (a.hidden) continue;
        if (a.category == LayoutAttributes::Category::Cell) cells[a.indexPath] = a;
        else sups[{a.kind, a.indexPath}] = a;
    }
    // Views that left are pooled before new ones are asked for, so a row scrolling in can reuse
    // the cells of the row that just went out.
    list::dropUnless(
        visible_, [&](const IndexPath& ip) { return cells.count(ip) > 0; },
        [this](const IndexPath& ip, const CollectionViewCellPtr& cell) { enqueueCell(cell, ip); });
    list::dropUnless(
        supplementary_, [&](const SupplementaryKey& key) { return sups.count(key) > 0; },
        [this](const SupplementaryKey&, const CollectionReusableViewPtr& view) { enqueueSupplementary(view); });
    // New cells go in just above the background view when it is in place, and so below the views
    // already there.
    size_t base = backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0;
    std::vector<CollectionViewCellPtr> raised;
    for (auto& [ip, a] : cells) {
        auto it = visible_.find(ip);
        CollectionViewCellPtr cell;
        bool fresh = it == visible_.end();
        if (fresh) {
            if (ds) cell = ds->cellForItemAtIndexPath(*this, ip);
            // Stands in when there is no data source or it gives no cell, so the map gets a real
            // view for each item.
            if (!cell) cell = View::create<CollectionViewCell>(a.frame);
            visible_[ip] = cell;
            if (cell->superview().get() != this) insertSubview(cell, base);
            // A pooled cell may still show the state of its last item. Highlight is cleared and
            // selection is taken from the index path, not from the cell.
            cell->setHidden(false);
            cell->setHighlighted(false);
            cell->setSelected(selection_.contains(ip));
        } else {
            cell = it->second;
        }
        cell->setFrame(a.frame);
        cell->setAlpha(a.alpha);
        // Laid out at its final size before the delegate hears that the cell will be displayed.
        cell->layoutIfNeeded();
        if (a.zIndex > 0) raised.push_back(cell);
        if (fresh && d) d->willDisplayCell(*this, *cell, ip);
    }
    for (auto& [key, a] : sups) {
        // The lookup makes an empty slot when there is none. If no view comes, the slot is erased
        // again, so the map holds no null and the next pass asks once more.
        auto& slot = supplementary_[key];
        if (!slot && ds) slot = ds->viewForSupplementaryElementOfKind(*this, key.first, key.second);
        if (!slot) {
            supplementary_.erase(key);
            continue;
        }
        slot->setFrame(a.frame);
        // Added on top, unlike cells, so headers and footers cover the cells they overlap.
        if (slot->superview().get() != this) addSubview(slot);
        slot->layoutIfNeeded();
    }
    // Done after the supplementary views are added, so cells with a positive zIndex lie over those
    // too.
    for (auto& c : raised) bringSubviewToFront(c);
    // Follows the bounds on each pass, so the background stays still while the content scrolls.
    if (backgroundView_) backgroundView_->setFrame(bounds());
    laying_ = false;
}

void CollectionView::contentOffsetDidChange(Point) { layoutVisibleItems(); }

void CollectionView::boundsDidChange(const Rect& old) {
    // Marked before the base class handles the change, so a pass started from there already
    // prepares the layout for the new bounds.
    if (layout_ && layout_->shouldInvalidateLayoutForBoundsChange(old, bounds())) layoutValid_ = false;
    ScrollView::boundsDidChange(old);
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    layoutVisibleItems();
}

// ---- in view -----------------------------------------------------------------------------------------------

CollectionViewCellPtr CollectionView::cellForItemAtIndexPath(const IndexPath& ip) {
    // Brings the map up to date with the data and the scroll position first; an item out of view
    // has no entry in it.
    layoutVisibleItems();
    return list::viewAt(visible_, ip);
}

std::vector<CollectionViewCellPtr> CollectionView::visibleCells() {
    layoutVisibleItems();
    return list::viewsOf(visible_);
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    layoutVisibleItems();
    return list::keysOf(visible_);
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) {
    return list::keyOf(visible_, cell);
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) {
    if (!layout_) return std::nullopt;
    ensureLayout();
    std::optional<LayoutAttributes> best;
    // A square of side 1 around the point collects candidates, and contains() then decides
    // exactly: for (100, 40) the square starts at (99.5, 39.5). Of overlapping cells the highest
    // zIndex wins, and the first found wins a tie.
    for (auto& a : layout_->layoutAttributesForElementsInRect({p.x - 0.5, p.y - 0.5, 1, 1})) {
        if (a.category != LayoutAttributes::Category::Cell || a.hidden || !a.frame.contains(p)) continue;
        if (!best || a.zIndex > best->zIndex) best = a;
    }
    if (!best) return std::nullopt;
    return best->indexPath;
}

std::optional<LayoutAttributes> CollectionView::layoutAttributesForItem(const IndexPath& ip) {
    if (!layout_) return std::nullopt;
    ensureLayout();
    return layout_->layoutAttributesForItem(ip);
}

CollectionReusableViewPtr CollectionView::supplementaryViewForElementKind(const std::string& kind,
                                                                          const IndexPath& ip) {
    layoutVisibleItems();
    // Views that belong to a section are looked up at item 0, so {2, 5} finds a header stored at
    // {2, 0}. The exact path is tried next, for kinds placed per item.
    auto it = supplementary_.find({kind, IndexPath{ip.section, 0}});
    if (it == supplementary_.end()) it = supplementary_.find({kind, ip});
    return it == supplementary_.end() ? nullptr : it->second;
}

// ---- data -----------------------------------------------------------------------------------------------------

void CollectionView::reloadData() {
    auto keep = self<CollectionView>();
    // Cells go to the pool before anything else is cleared, so the next pass can reuse them.
    // Pending updates are dropped further down, because the counts will be read afresh and already
    // include those changes.
    dropAllVisible();
    selection_.reset();
    countsValid_ = false;
    layoutValid_ = false;
    updates_.discard();
    setNeedsLayout();
}

void CollectionView::insertItems(const std::vector<IndexPath>& items) {
    // The member pointer picks the list the positions are added to; the gathered changes reach
    // applyUpdates through updates_.
    updates_.add(&list::Updates::insertItems, items);
}

void CollectionView::deleteItems(const std::vector<IndexPath>& items) {
    updates_.add(&list::Updates::deleteItems, items);
}

void CollectionView::reloadItems(const std::vector<IndexPath>& items) {
    updates_.add(&list::Updates::reloadItems, items);
}

void CollectionView::insertSections(const std::vector<int>& sections) {
    updates_.add(&list::Updates::insertSections, sections);
}

void CollectionView::deleteSections(const std::vector<int>& sections) {
    updates_.add(&list::Updates::deleteSections, sections);
}

void CollectionView::reloadSections(const std::vector<int>& sections) {
    updates_.add(&list::Updates::reloadSections, sections);
}

void CollectionView::moveItem(const IndexPath& from, const IndexPath& to) {
    updates_.add(&list::Updates::moves, {{from, to}});
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    updates_.begin();
    if (updates) updates();
    updates_.end();
    // Posted to the main run loop, so completion runs after this call has returned. Its argument
    // is true in every case.
    if (completion) RunLoop::main().post([c = std::move(completion)] { c(true); });
}

void CollectionView::applyUpdates(list::Updates u) {
    auto keep = self<CollectionView>();
    // Without valid old counts there is nothing to map from. The next layout pass reads the new
    // counts, which already include the change.
    if (!countsValid_) {
        selection_.forget();
        layoutValid_ = false;
        setNeedsLayout();
        return;
    }
    auto ds = dataSource_.lock();
    std::vector<int> newCounts;
    int newS = ds ? std::max(0, ds->numberOfSectionsInCollectionView(*this)) : 0;
    for (int s = 0; s < newS; ++s) newCounts.push_back(std::max(0, ds->numberOfItemsInSection(*this, s)));
    // Checks that the old counts and the changes lead to the new counts: a section of 5 with two
    // items deleted and one inserted must now have 4. Cells, selection and counts are still
    // untouched here, so a mismatch can fall back to reloadData.
    list::IndexMap map(counts_, newCounts, u);
    if (!map.valid()) return reloadData();
    selection_.remap(map);
    // Cells whose items remain move to their new index paths without asking the data source again;
    // the others go to the pool.
    list::remap(visible_, map,
                [this](const IndexPath& ip, const CollectionViewCellPtr& cell) { enqueueCell(cell, ip); });
    // Supplementary views are not remapped; the layout pass below asks the data source for each
    // one in view again.
    dropSupplementaryViews();
    // Stored before the layout pass, so ensureCounts does not ask the data source a second time.
    counts_ = std::move(newCounts);
    countsValid_ = true;
    layoutValid_ = false;
    selection_.showOnVisibleCells();
    layoutVisibleItems();
}

// ---- selection -----------------------------------------------------------------------------------------------

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
    return std::vector<IndexPath>(selection_.items().begin(), selection_.items().end());
}

void CollectionView::selectItem(const std::optional<IndexPath>& ip, bool animated, CollectionViewScrollPosition position) {
    // No index path clears the selection, and nothing is scrolled.
    if (!ip) return selection_.deselectAll(animated);
    selection_.select(*ip, allowsMultipleSelection, animated);
    if (position != CollectionViewScrollPosition::None) scrollToItem(*ip, position, animated);
}

void CollectionView::deselectItem(const IndexPath& ip, bool animated) { selection_.deselect(ip, animated); }

// The delegate may refuse, which leaves the item selected. Otherwise it is told after the change,
// so it sees the new selection.
void CollectionView::userDeselectItem(const IndexPath& ip) {
    auto d = delegate_.lock();
    if (d && !d->shouldDeselectItemAtIndexPath(*this, ip)) return;
    deselectItem(ip, false);
    if (d) d->didDeselectItemAtIndexPath(*this, ip);
}

void CollectionView::userSelectItem(const IndexPath& ip) {
    auto keep = self<CollectionView>();
    if (!allowsSelection) return;
    auto d = delegate_.lock();
    // With multiple selection a tap toggles: if items 1 and 2 are selected, tapping 2 leaves only
    // 1, provided the delegate agrees.
    if (allowsMultipleSelection && selection_.contains(ip)) return userDeselectItem(ip);
    if (d && !d->shouldSelectItemAtIndexPath(*this, ip)) return;
    // Items that the new choice replaces go through userDeselectItem, so the delegate is asked and
    // told about them as well.
    selection_.selectByUser(ip, allowsMultipleSelection, [this](const IndexPath& s) { userDeselectItem(s); });
    if (d) d->didSelectItemAtIndexPath(*this, ip);
}

void CollectionView::scrollToItem(const IndexPath& ip, CollectionViewScrollPosition position, bool animated) {
    auto a = layoutAttributesForItem(ip);
    if (!a) return;
    Rect r = a->frame;
    const EdgeInsets& in = contentInset();
    Size s = bounds().size;
    Point o = contentOffset();
    // Each case changes one axis and keeps the other. For a cell from y 500 to 600 in a view 400
    // high without insets, Top gives 500, CenteredVertically 350 and Bottom 200. The result is
    // then clamped, so items near an end may stop short of the position asked for.
    switch (position) {
    case CollectionViewScrollPosition::Top: o.y = r.minY() - in.top; break;
    case CollectionViewScrollPosition::CenteredVertically: o.y = r.midY() - s.height / 2; break;
    case CollectionViewScrollPosition::Bottom: o.y = r.maxY() - s.height + in.bottom; break;
    case CollectionViewScrollPosition::Left: o.x = r.minX() - in.left; break;
    case CollectionViewScrollPosition::CenteredHorizontally: o.x = r.midX() - s.width / 2; break;
    case CollectionViewScrollPosition::Right: o.x = r.maxX() - s.width + in.right; break;
    case CollectionViewScrollPosition::None: scrollRectToVisible(r, animated); return;
    }
    o = clampedOffset(o);
    if (!(o == contentOffset())) setContentOffset(o, animated);
}

// ---- touches -----------------------------------------------------------------------------------------------------

void CollectionView::touchesBegan(const Touches& touches, const Event&) {
    // A touch that halts a moving scroll is not treated as a press on the item under it.
    if (touchStoppedScrolling()) return;
    selection_.touchesBegan(
        touches, this, [this](Point p) { return indexPathForItemAtPoint(p); },
        [this](const IndexPath& ip) {
            // Looked up at the time of the question, as the delegate may have gone since. With
            // selection off, items do not highlight either.
            auto d = delegate_.lock();
            return allowsSelection && (!d || d->shouldHighlightItemAtIndexPath(*this, ip));
        });
}

void CollectionView::touchesMoved(const Touches& touches, const Event&) {
    selection_.touchesMoved(touches, this, [this](Point p) { return indexPathForItemAtPoint(p); });
}

void CollectionView::touchesEnded(const Touches& touches, const Event&) {
    // A completed tap takes the same path as a call to userSelectItem, with all its questions to
    // the delegate.
    selection_.touchesEnded(touches, [this](const IndexPath& ip) { userSelectItem(ip); });
}

void CollectionView::touchesCancelled(const Touches&, const Event&) { selection_.touchesCancelled(); }

}  // namespace kit
