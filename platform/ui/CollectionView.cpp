#include "platform/ui/CollectionView.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Nib.h"

namespace kit {

namespace {
const char* const kReuseKey = "kit.supplementaryKey";

struct ReuseTag : Object {
    explicit ReuseTag(std::string k) : key(std::move(k)) {}
    std::string key;
};

std::string viewKey(const std::string& kind, const std::string& id) { return kind + "\n" + id; }
}  // namespace

// ---- cells -------------------------------------------------------------------------------------

void CollectionViewCell::initWithFrame(const Rect& frame) {
    View::initWithFrame(frame);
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
        insertSubview(view, 0);
    }
}

void CollectionViewCell::setSelectedBackgroundView(const ViewPtr& view) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = view;
    updateLook();
}

void CollectionViewCell::updateLook() {
    if (!selectedBackgroundView_) return;
    bool show = selected_ || highlighted_;
    if (show && selectedBackgroundView_->superview().get() != this) {
        selectedBackgroundView_->setFrame(bounds());
        selectedBackgroundView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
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
    auto cv = View::create<CollectionView>(frame);
    cv->setCollectionViewLayout(layout);
    return cv;
}

void CollectionView::setCollectionViewLayout(const CollectionViewLayoutPtr& layout) {
    if (layout_ == layout) return;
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
    if (factory) cellFactories_[identifier] = std::move(factory);
    else cellFactories_.erase(identifier);
}

void CollectionView::registerNib(const std::string& nibName, const std::string& identifier) {
    registerClass(identifier, [nibName] { return Nib::loadFirst<CollectionViewCell>(nibName); });
}

void CollectionView::registerSupplementaryClass(const std::string& kind, const std::string& identifier,
                                                ViewFactory factory) {
    if (factory) viewFactories_[viewKey(kind, identifier)] = std::move(factory);
    else viewFactories_.erase(viewKey(kind, identifier));
}

void CollectionView::registerSupplementaryNib(const std::string& nibName, const std::string& kind,
                                              const std::string& identifier) {
    registerSupplementaryClass(kind, identifier, [nibName] { return Nib::loadFirst<CollectionReusableView>(nibName); });
}

CollectionViewCellPtr CollectionView::dequeueReusableCell(const std::string& identifier, const IndexPath&) {
    auto& pool = cellPool_[identifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    CollectionViewCellPtr cell;
    if (auto it = cellFactories_.find(identifier); it != cellFactories_.end()) cell = it->second();
    if (!cell) cell = View::create<CollectionViewCell>({0, 0, 50, 50});
    cell->setReuseIdentifier(identifier);
    return cell;
}

CollectionReusableViewPtr CollectionView::dequeueReusableSupplementaryView(const std::string& kind,
                                                                           const std::string& identifier,
                                                                           const IndexPath&) {
    std::string key = viewKey(kind, identifier);
    auto& pool = viewPool_[key];
    if (!pool.empty()) {
        auto v = pool.back();
        pool.pop_back();
        v->prepareForReuse();
        return v;
    }
    CollectionReusableViewPtr v;
    if (auto it = viewFactories_.find(key); it != viewFactories_.end()) v = it->second();
    if (!v) v = View::create<CollectionReusableView>({0, 0, 50, 50});
    v->setReuseIdentifier(identifier);
    v->layer().attachments[kReuseKey] = std::make_shared<ReuseTag>(key);
    return v;
}

size_t CollectionView::pooledCellCount() const {
    size_t n = 0;
    for (auto& [id, p] : cellPool_) n += p.size();
    return n;
}

void CollectionView::enqueueCell(const CollectionViewCellPtr& cell, const IndexPath& ip) {
    if (!cell) return;
    auto keep = cell;
    cell->removeFromSuperview();
    cell->setHighlighted(false);
    cell->setSelected(false);
    if (auto d = delegate_.lock()) d->didEndDisplayingCell(*this, *cell, ip);
    cellPool_[cell->reuseIdentifier()].push_back(cell);
}

void CollectionView::enqueueSupplementary(const CollectionReusableViewPtr& view) {
    if (!view) return;
    view->removeFromSuperview();
    auto& att = view->layer().attachments;
    auto it = att.find(kReuseKey);
    if (it != att.end()) viewPool_[std::static_pointer_cast<ReuseTag>(it->second)->key].push_back(view);
}

void CollectionView::dropAllVisible() {
    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [ip, c] : cells) enqueueCell(c, ip);
    auto sups = std::move(supplementary_);
    supplementary_.clear();
    for (auto& [k, v] : sups) enqueueSupplementary(v);
}

// ---- layout --------------------------------------------------------------------------------------------

void CollectionView::ensureCounts() {
    if (countsValid_) return;
    countsValid_ = true;
    counts_.clear();
    auto ds = dataSource_.lock();
    int n = ds ? std::max(0, ds->numberOfSectionsInCollectionView(*this)) : 0;
    for (int s = 0; s < n; ++s) counts_.push_back(std::max(0, ds->numberOfItemsInSection(*this, s)));
}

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
    if (section < 0 || section >= int(counts_.size())) return 0;
    return counts_[size_t(section)];
}

void CollectionView::layoutDidInvalidate() {
    layoutValid_ = false;
    setNeedsLayout();
}

void CollectionView::refreshVisibleFrames() { layoutVisibleItems(); }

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
        if (a.hidden) continue;
        if (a.category == LayoutAttributes::Category::Cell) cells[a.indexPath] = a;
        else sups[{a.kind, a.indexPath}] = a;
    }
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!cells.count(it->first)) {
            auto c = it->second;
            IndexPath ip = it->first;
            it = visible_.erase(it);
            enqueueCell(c, ip);
        } else {
            ++it;
        }
    }
    for (auto it = supplementary_.begin(); it != supplementary_.end();) {
        if (!sups.count(it->first)) {
            auto v = it->second;
            it = supplementary_.erase(it);
            enqueueSupplementary(v);
        } else {
            ++it;
        }
    }
    size_t base = backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0;
    std::vector<CollectionViewCellPtr> raised;
    for (auto& [ip, a] : cells) {
        auto it = visible_.find(ip);
        CollectionViewCellPtr cell;
        bool fresh = it == visible_.end();
        if (fresh) {
            if (ds) cell = ds->cellForItemAtIndexPath(*this, ip);
            if (!cell) cell = View::create<CollectionViewCell>(a.frame);
            visible_[ip] = cell;
            if (cell->superview().get() != this) insertSubview(cell, base);
            cell->setHidden(false);
            cell->setHighlighted(false);
            cell->setSelected(selected_.count(ip) > 0);
        } else {
            cell = it->second;
        }
        cell->setFrame(a.frame);
        cell->setAlpha(a.alpha);
        cell->layoutIfNeeded();
        if (a.zIndex > 0) raised.push_back(cell);
        if (fresh && d) d->willDisplayCell(*this, *cell, ip);
    }
    for (auto& [key, a] : sups) {
        auto& slot = supplementary_[key];
        if (!slot && ds) slot = ds->viewForSupplementaryElementOfKind(*this, key.first, key.second);
        if (!slot) {
            supplementary_.erase(key);
            continue;
        }
        slot->setFrame(a.frame);
        if (slot->superview().get() != this) addSubview(slot);
        slot->layoutIfNeeded();
    }
    for (auto& c : raised) bringSubviewToFront(c);
    if (backgroundView_) backgroundView_->setFrame(bounds());
    laying_ = false;
}

void CollectionView::contentOffsetDidChange(Point) { layoutVisibleItems(); }

void CollectionView::boundsDidChange(const Rect& old) {
    if (layout_ && layout_->shouldInvalidateLayoutForBoundsChange(old, bounds())) layoutValid_ = false;
    ScrollView::boundsDidChange(old);
}

void CollectionView::layoutSubviews() {
    ScrollView::layoutSubviews();
    layoutVisibleItems();
}

// ---- in view -----------------------------------------------------------------------------------------------

CollectionViewCellPtr CollectionView::cellForItemAtIndexPath(const IndexPath& ip) {
    layoutVisibleItems();
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<CollectionViewCellPtr> CollectionView::visibleCells() {
    layoutVisibleItems();
    std::vector<CollectionViewCellPtr> out;
    for (auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
    layoutVisibleItems();
    std::vector<IndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) {
    for (auto& [ip, c] : visible_)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) {
    if (!layout_) return std::nullopt;
    ensureLayout();
    std::optional<LayoutAttributes> best;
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
    auto it = supplementary_.find({kind, IndexPath{ip.section, 0}});
    if (it == supplementary_.end()) it = supplementary_.find({kind, ip});
    return it == supplementary_.end() ? nullptr : it->second;
}

// ---- data -----------------------------------------------------------------------------------------------------

void CollectionView::reloadData() {
    auto keep = self<CollectionView>();
    dropAllVisible();
    selected_.clear();
    highlighted_.reset();
    countsValid_ = false;
    layoutValid_ = false;
    pending_ = {};
    setNeedsLayout();
}

void CollectionView::endUpdates() {
    if (updateDepth_ == 0 || --updateDepth_ > 0) return;
    Updates u = std::move(pending_);
    pending_ = {};
    if (!u.empty()) applyUpdates(std::move(u));
}

void CollectionView::insertItems(const std::vector<IndexPath>& items) {
    beginUpdates();
    pending_.insertItems.insert(pending_.insertItems.end(), items.begin(), items.end());
    endUpdates();
}

void CollectionView::deleteItems(const std::vector<IndexPath>& items) {
    beginUpdates();
    pending_.deleteItems.insert(pending_.deleteItems.end(), items.begin(), items.end());
    endUpdates();
}

void CollectionView::reloadItems(const std::vector<IndexPath>& items) {
    beginUpdates();
    pending_.reloadItems.insert(pending_.reloadItems.end(), items.begin(), items.end());
    endUpdates();
}

void CollectionView::insertSections(const std::vector<int>& sections) {
    beginUpdates();
    pending_.insertSections.insert(pending_.insertSections.end(), sections.begin(), sections.end());
    endUpdates();
}

void CollectionView::deleteSections(const std::vector<int>& sections) {
    beginUpdates();
    pending_.deleteSections.insert(pending_.deleteSections.end(), sections.begin(), sections.end());
    endUpdates();
}

void CollectionView::reloadSections(const std::vector<int>& sections) {
    beginUpdates();
    pending_.reloadSections.insert(pending_.reloadSections.end(), sections.begin(), sections.end());
    endUpdates();
}

void CollectionView::moveItem(const IndexPath& from, const IndexPath& to) {
    beginUpdates();
    pending_.moves.emplace_back(from, to);
    endUpdates();
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    beginUpdates();
    if (updates) updates();
    endUpdates();
    if (completion) RunLoop::main().post([c = std::move(completion)] { c(true); });
}

void CollectionView::applyUpdates(Updates u) {
    auto keep = self<CollectionView>();
    if (!countsValid_) {
        selected_.clear();
        layoutValid_ = false;
        setNeedsLayout();
        return;
    }
    for (int s : u.reloadSections) {
        u.deleteSections.push_back(s);
        u.insertSections.push_back(s);
    }
    std::vector<int> oldCounts = counts_;
    int oldS = int(oldCounts.size());
    auto ds = dataSource_.lock();
    std::vector<int> newCounts;
    int newS = ds ? std::max(0, ds->numberOfSectionsInCollectionView(*this)) : 0;
    for (int s = 0; s < newS; ++s) newCounts.push_back(std::max(0, ds->numberOfItemsInSection(*this, s)));

    auto fallback = [&] { reloadData(); };
    std::set<int> delS, insS;
    for (int s : u.deleteSections)
        if (s >= 0 && s < oldS) delS.insert(s);
    for (int s : u.insertSections)
        if (s >= 0 && s < newS) insS.insert(s);
    if (newS != oldS - int(delS.size()) + int(insS.size())) return fallback();
    std::vector<int> sectionMap(static_cast<size_t>(oldS), -1);
    int ns = 0;
    for (int os = 0; os < oldS; ++os) {
        if (delS.count(os)) continue;
        while (insS.count(ns)) ++ns;
        if (ns >= newS) return fallback();
        sectionMap[size_t(os)] = ns++;
    }
    auto validOld = [&](const IndexPath& ip) {
        return ip.section >= 0 && ip.section < oldS && ip.row >= 0 && ip.row < oldCounts[size_t(ip.section)];
    };
    auto validNew = [&](const IndexPath& ip) {
        return ip.section >= 0 && ip.section < newS && ip.row >= 0 && ip.row < newCounts[size_t(ip.section)];
    };
    std::map<int, std::set<int>> gone, fixed;  // old rows leaving their place; new places taken
    std::map<IndexPath, IndexPath> moved;
    for (auto& ip : u.deleteItems)
        if (validOld(ip) && !delS.count(ip.section)) gone[ip.section].insert(ip.row);
    for (auto& ip : u.insertItems)
        if (validNew(ip) && !insS.count(ip.section)) fixed[ip.section].insert(ip.row);
    for (auto& [from, to] : u.moves) {
        if (!validOld(from) || !validNew(to) || delS.count(from.section) || insS.count(to.section)) return fallback();
        gone[from.section].insert(from.row);
        fixed[to.section].insert(to.row);
        moved[from] = to;
    }
    std::map<IndexPath, IndexPath> map = moved;
    for (int os = 0; os < oldS; ++os) {
        int target = sectionMap[size_t(os)];
        if (target < 0) continue;
        auto& g = gone[os];
        auto& f = fixed[target];
        int survivors = oldCounts[size_t(os)] - int(g.size());
        if (newCounts[size_t(target)] != survivors + int(f.size())) return fallback();
        int nr = 0;
        for (int r = 0; r < oldCounts[size_t(os)]; ++r) {
            if (g.count(r)) continue;
            while (f.count(nr)) ++nr;
            map[{os, r}] = {target, nr++};
        }
    }
    std::set<IndexPath> reloaded(u.reloadItems.begin(), u.reloadItems.end());
    auto mapIP = [&](const IndexPath& ip) -> std::optional<IndexPath> {
        if (reloaded.count(ip)) return std::nullopt;
        auto it = map.find(ip);
        if (it == map.end()) return std::nullopt;
        return it->second;
    };
    std::set<IndexPath> sel;
    for (auto& ip : selected_)
        if (auto n = mapIP(ip)) sel.insert(*n);
    selected_ = std::move(sel);
    highlighted_.reset();
    auto old = std::move(visible_);
    visible_.clear();
    for (auto& [ip, cell] : old) {
        if (auto n = mapIP(ip)) visible_[*n] = cell;
        else enqueueCell(cell, ip);
    }
    auto sups = std::move(supplementary_);
    supplementary_.clear();
    for (auto& [k, v] : sups) enqueueSupplementary(v);
    counts_ = std::move(newCounts);
    countsValid_ = true;
    layoutValid_ = false;
    for (auto& [ip, cell] : visible_) cell->setSelected(selected_.count(ip) > 0);
    layoutVisibleItems();
}

// ---- selection -----------------------------------------------------------------------------------------------

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
    return std::vector<IndexPath>(selected_.begin(), selected_.end());
}

void CollectionView::selectItem(const std::optional<IndexPath>& ip, bool animated, CollectionViewScrollPosition position) {
    if (!ip) {
        for (auto& s : selected_)
            if (auto it = visible_.find(s); it != visible_.end()) it->second->setSelected(false);
        selected_.clear();
        return;
    }
    if (!allowsMultipleSelection) {
        for (auto& s : selected_)
            if (s != *ip)
                if (auto it = visible_.find(s); it != visible_.end()) it->second->setSelected(false);
        selected_.clear();
    }
    selected_.insert(*ip);
    if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setSelected(true);
    if (position != CollectionViewScrollPosition::None) scrollToItem(*ip, position, animated);
}

void CollectionView::deselectItem(const IndexPath& ip, bool) {
    selected_.erase(ip);
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false);
}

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
    if (allowsMultipleSelection && selected_.count(ip)) {
        userDeselectItem(ip);
        return;
    }
    if (d && !d->shouldSelectItemAtIndexPath(*this, ip)) return;
    if (!allowsMultipleSelection) {
        auto others = selected_;
        for (auto& s : others)
            if (s != ip) userDeselectItem(s);
    }
    selected_.insert(ip);
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(true);
    if (d) d->didSelectItemAtIndexPath(*this, ip);
}

void CollectionView::setHighlighted(const std::optional<IndexPath>& ip) {
    if (highlighted_ == ip) return;
    if (highlighted_)
        if (auto it = visible_.find(*highlighted_); it != visible_.end()) it->second->setHighlighted(false);
    highlighted_ = ip;
    if (ip)
        if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setHighlighted(true);
}

void CollectionView::scrollToItem(const IndexPath& ip, CollectionViewScrollPosition position, bool animated) {
    auto a = layoutAttributesForItem(ip);
    if (!a) return;
    Rect r = a->frame;
    const EdgeInsets& in = contentInset();
    Size s = bounds().size;
    Point o = contentOffset();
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
    if (touches.empty() || highlightTouch_ >= 0) return;
    auto& t = touches.front();
    highlightTouch_ = t->id;
    auto ip = indexPathForItemAtPoint(t->locationIn(this));
    if (!ip || !allowsSelection) return;
    if (auto d = delegate_.lock(); d && !d->shouldHighlightItemAtIndexPath(*this, *ip)) return;
    setHighlighted(ip);
}

void CollectionView::touchesMoved(const Touches& touches, const Event&) {
    for (auto& t : touches) {
        if (t->id != highlightTouch_ || !highlighted_) continue;
        if (indexPathForItemAtPoint(t->locationIn(this)) != highlighted_) setHighlighted(std::nullopt);
    }
}

void CollectionView::touchesEnded(const Touches& touches, const Event&) {
    for (auto& t : touches) {
        if (t->id != highlightTouch_) continue;
        highlightTouch_ = -1;
        auto ip = highlighted_;
        setHighlighted(std::nullopt);
        if (ip) userSelectItem(*ip);
    }
}

void CollectionView::touchesCancelled(const Touches&, const Event&) {
    highlightTouch_ = -1;
    setHighlighted(std::nullopt);
}

}  // namespace kit
