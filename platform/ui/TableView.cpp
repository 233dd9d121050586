#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Nib.h"

namespace kit {

namespace {
const char* const kTitleHeaderId = "kit.TableView.title";
const char* const kReuseKey = "kit.reuseIdentifier";

// The reuse identifier of a header or footer view that is not a TableViewHeaderFooterView.
struct ReuseTag : Object {
    explicit ReuseTag(std::string id_) : id(std::move(id_)) {}
    std::string id;
};
}

// ---- section index ------------------------------------------------------------------------

int TableIndexView::indexAtY(double y) const {
    if (titles.empty()) return -1;
    double total = double(titles.size()) * kRowHeight;
    double top = (bounds().height() - total) / 2;
    int i = int(std::floor((y - top) / kRowHeight));
    return std::clamp(i, 0, int(titles.size()) - 1);
}

void TableIndexView::touchesBegan(const Touches& touches, const Event&) {
    if (touches.empty()) return;
    last_ = indexAtY(touches.front()->locationIn(this).y);
    if (last_ >= 0 && onSelect) onSelect(last_);
}

void TableIndexView::touchesMoved(const Touches& touches, const Event&) {
    if (touches.empty()) return;
    int i = indexAtY(touches.front()->locationIn(this).y);
    if (i != last_ && i >= 0) {
        last_ = i;
        if (onSelect) onSelect(i);
    }
}

void TableIndexView::draw(Canvas& canvas, const Rect& rect) {
    double total = double(titles.size()) * kRowHeight;
    double top = (rect.height() - total) / 2;
    TextLayoutOptions options;
    options.alignment = TextAlignment::Center;
    options.maxWidth = rect.width();
    for (size_t i = 0; i < titles.size(); ++i) {
        canvas.drawText(AttributedString(titles[i]), Font::boldSystem(11), color,
                        {0, top + double(i) * kRowHeight, rect.width(), kRowHeight}, options);
    }
}

// ---- table -----------------------------------------------------------------------------------

TableView::TableView() {
    setBackgroundColor(Color::white());
    alwaysBounceVertical = true;
}

std::shared_ptr<TableView> TableView::make(const Rect& frame, TableViewStyle style) {
    auto t = std::make_shared<TableView>();
    t->style_ = style;
    if (style == TableViewStyle::Grouped) t->setBackgroundColor(Color::rgb(239, 239, 244));
    t->initWithFrame(frame);
    return t;
}

void TableView::setDataSource(const std::weak_ptr<TableViewDataSource>& dataSource) {
    dataSource_ = dataSource;
    reloadData();
}

void TableView::setDelegate(const std::weak_ptr<TableViewDelegate>& delegate) {
    delegate_ = delegate;
    ScrollView::setDelegate(delegate);
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setRowHeight(double h) {
    rowHeight_ = h;
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setEstimatedRowHeight(double h) {
    estimatedRowHeight_ = h;
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double h) {
    sectionHeaderHeight_ = h;
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double h) {
    sectionFooterHeight_ = h;
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setTableHeaderView(const ViewPtr& view) {
    if (tableHeaderView_ == view) return;
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = view;
    if (view) addSubview(view);
    if (geometryValid_) layoutSections();
    setNeedsLayout();
}

void TableView::setTableFooterView(const ViewPtr& view) {
    if (tableFooterView_ == view) return;
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = view;
    if (view) addSubview(view);
    if (geometryValid_) layoutSections();
    setNeedsLayout();
}

// ---- reuse -------------------------------------------------------------------------------------

void TableView::registerClass(const std::string& identifier, CellFactory factory) {
    if (factory) factories_[identifier] = std::move(factory);
    else factories_.erase(identifier);
}

void TableView::registerNib(const std::string& nibName, const std::string& identifier) {
    registerClass(identifier, [nibName] { return Nib::loadFirst<TableViewCell>(nibName); });
}

TableViewCellPtr TableView::dequeueReusableCell(const std::string& identifier) {
    auto& pool = pool_[identifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto it = factories_.find(identifier);
    if (it == factories_.end()) return nullptr;
    auto cell = it->second();
    if (cell) cell->setReuseIdentifier(identifier);
    return cell;
}

TableViewCellPtr TableView::dequeueReusableCell(const std::string& identifier, const IndexPath&) {
    auto cell = dequeueReusableCell(identifier);
    if (!cell) cell = TableViewCell::make(TableViewCellStyle::Default, identifier);
    return cell;
}

void TableView::registerHeaderFooterClass(const std::string& identifier, ViewFactory factory) {
    if (factory) headerFactories_[identifier] = std::move(factory);
    else headerFactories_.erase(identifier);
}

void TableView::registerHeaderFooterNib(const std::string& nibName, const std::string& identifier) {
    registerHeaderFooterClass(identifier, [nibName] { return Nib::loadFirst<View>(nibName); });
}

ViewPtr TableView::dequeueReusableHeaderFooterView(const std::string& identifier) {
    auto& pool = headerPool_[identifier];
    if (!pool.empty()) {
        auto v = pool.back();
        pool.pop_back();
        if (auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(v)) hf->prepareForReuse();
        return v;
    }
    auto it = headerFactories_.find(identifier);
    ViewPtr v;
    if (it != headerFactories_.end()) v = it->second();
    else if (identifier == kTitleHeaderId) v = TableViewHeaderFooterView::make(identifier);
    if (!v) return nullptr;
    if (auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(v)) hf->setReuseIdentifier(identifier);
    else v->layer().attachments[kReuseKey] = std::make_shared<ReuseTag>(identifier);
    return v;
}

size_t TableView::pooledCellCount() const {
    size_t n = 0;
    for (auto& [id, p] : pool_) n += p.size();
    return n;
}

void TableView::enqueueCell(const TableViewCellPtr& cell, const IndexPath& ip) {
    if (!cell) return;
    auto keep = cell;
    cell->removeFromSuperview();
    cell->setHighlighted(false);
    cell->setSelected(false);
    if (auto d = delegate_.lock()) d->didEndDisplayingCell(*this, *cell, ip);
    if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::enqueueHeaderFooter(const ViewPtr& view) {
    if (!view) return;
    view->removeFromSuperview();
    std::string id;
    if (auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(view)) {
        id = hf->reuseIdentifier();
    } else {
        auto& att = view->layer().attachments;
        auto it = att.find(kReuseKey);
        if (it != att.end()) id = std::static_pointer_cast<ReuseTag>(it->second)->id;
    }
    if (!id.empty()) headerPool_[id].push_back(view);
}

void TableView::dropAllVisible() {
    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [ip, cell] : cells) enqueueCell(cell, ip);
    auto hs = std::move(headers_);
    headers_.clear();
    for (auto& [s, v] : hs) enqueueHeaderFooter(v);
    auto fs = std::move(footers_);
    footers_.clear();
    for (auto& [s, v] : fs) enqueueHeaderFooter(v);
}

// ---- geometry ----------------------------------------------------------------------------------

double TableView::headerHeightFor(int s) {
    auto d = delegate_.lock();
    if (d)
        if (auto h = d->heightForHeaderInSection(*this, s); h && *h >= 0) return *h;
    if (sectionHeaderHeight_ >= 0) return sectionHeaderHeight_;
    auto ds = dataSource_.lock();
    if (ds && ds->titleForHeaderInSection(*this, s)) return style_ == TableViewStyle::Plain ? 22 : 28;
    if (d)
        if (auto v = d->viewForHeaderInSection(*this, s)) return v->frame().height() > 0 ? v->frame().height() : 22;
    return style_ == TableViewStyle::Plain ? 0 : 10;
}

double TableView::footerHeightFor(int s) {
    auto d = delegate_.lock();
    if (d)
        if (auto h = d->heightForFooterInSection(*this, s); h && *h >= 0) return *h;
    if (sectionFooterHeight_ >= 0) return sectionFooterHeight_;
    auto ds = dataSource_.lock();
    if (ds && ds->titleForFooterInSection(*this, s)) return style_ == TableViewStyle::Plain ? 22 : 28;
    if (d)
        if (auto v = d->viewForFooterInSection(*this, s)) return v->frame().height() > 0 ? v->frame().height() : 22;
    return style_ == TableViewStyle::Plain ? 0 : 10;
}

double TableView::rowHeightFor(const IndexPath& ip, bool& automatic) {
    automatic = false;
    double h = rowHeight_;
    if (auto d = delegate_.lock())
        if (auto v = d->heightForRowAtIndexPath(*this, ip)) h = *v;
    if (h < 0) {
        automatic = true;
        return estimatedRowHeight_ > 0 ? estimatedRowHeight_ : 44;
    }
    return h;
}

void TableView::ensureGeometry() {
    if (!geometryValid_) buildGeometry();
}

void TableView::buildGeometry() {
    geometryValid_ = true;
    auto ds = dataSource_.lock();
    int n = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    std::vector<Section> secs(static_cast<size_t>(n));
    for (int s = 0; s < n; ++s) {
        Section& sec = secs[size_t(s)];
        sec.rows = std::max(0, ds->numberOfRowsInSection(*this, s));
        sec.header = headerHeightFor(s);
        sec.footer = footerHeightFor(s);
        sec.heights.resize(size_t(sec.rows));
        sec.measured.resize(size_t(sec.rows));
        sec.ends.resize(size_t(sec.rows));
        double sum = 0;
        for (int r = 0; r < sec.rows; ++r) {
            bool automatic;
            double h = rowHeightFor({s, r}, automatic);
            sec.heights[size_t(r)] = h;
            sec.measured[size_t(r)] = !automatic;
            sum += h;
            sec.ends[size_t(r)] = sum;
        }
    }
    sections_ = std::move(secs);
    indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
    layoutSections();
}

void TableView::layoutSections() {
    double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
    for (auto& sec : sections_) {
        sec.top = y;
        y += sec.height();
    }
    if (tableHeaderView_) tableHeaderView_->setFrame({0, 0, bounds().width(), tableHeaderView_->frame().height()});
    if (tableFooterView_) {
        tableFooterView_->setFrame({0, y, bounds().width(), tableFooterView_->frame().height()});
        y += tableFooterView_->frame().height();
    }
    setContentSize({bounds().width(), y});
}

void TableView::setMeasuredHeight(const IndexPath& ip, double h) {
    Section& sec = sections_[size_t(ip.section)];
    size_t r = size_t(ip.row);
    sec.measured[r] = true;
    if (sec.heights[r] == h) return;
    double delta = h - sec.heights[r];
    sec.heights[r] = h;
    for (size_t i = r; i < sec.ends.size(); ++i) sec.ends[i] += delta;
}

bool TableView::validPath(const IndexPath& ip) const {
    return ip.section >= 0 && ip.section < int(sections_.size()) && ip.row >= 0 &&
           ip.row < sections_[size_t(ip.section)].rows;
}

int TableView::numberOfSections() {
    ensureGeometry();
    return int(sections_.size());
}

int TableView::numberOfRowsInSection(int section) {
    ensureGeometry();
    if (section < 0 || section >= int(sections_.size())) return 0;
    return sections_[size_t(section)].rows;
}

Rect TableView::rectForSection(int s) {
    ensureGeometry();
    if (s < 0 || s >= int(sections_.size())) return {};
    auto& sec = sections_[size_t(s)];
    return {0, sec.top, bounds().width(), sec.height()};
}

Rect TableView::rectForHeaderInSection(int s) {
    ensureGeometry();
    if (s < 0 || s >= int(sections_.size())) return {};
    auto& sec = sections_[size_t(s)];
    return {0, sec.top, bounds().width(), sec.header};
}

Rect TableView::rectForFooterInSection(int s) {
    ensureGeometry();
    if (s < 0 || s >= int(sections_.size())) return {};
    auto& sec = sections_[size_t(s)];
    return {0, sec.top + sec.header + sec.rowsHeight(), bounds().width(), sec.footer};
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
    ensureGeometry();
    if (!validPath(ip)) return {};
    auto& sec = sections_[size_t(ip.section)];
    return {0, sec.rowTop(ip.row), bounds().width(), sec.heights[size_t(ip.row)]};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
    ensureGeometry();
    if (p.x < 0 || p.x >= bounds().width()) return std::nullopt;
    for (size_t s = 0; s < sections_.size(); ++s) {
        auto& sec = sections_[s];
        double rel = p.y - sec.rowsTop();
        if (rel < 0 || rel >= sec.rowsHeight()) continue;
        auto it = std::upper_bound(sec.ends.begin(), sec.ends.end(), rel);
        if (it == sec.ends.end()) continue;
        return IndexPath{int(s), int(it - sec.ends.begin())};
    }
    return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& rect) {
    ensureGeometry();
    std::vector<IndexPath> out;
    for (size_t s = 0; s < sections_.size(); ++s) {
        auto& sec = sections_[s];
        if (sec.rows == 0) continue;
        double top = sec.rowsTop(), bottom = top + sec.rowsHeight();
        if (bottom <= rect.minY() || top >= rect.maxY()) continue;
        double rel0 = rect.minY() - top, rel1 = rect.maxY() - top;
        int r0 = int(std::upper_bound(sec.ends.begin(), sec.ends.end(), rel0) - sec.ends.begin());
        int r1 = rel1 <= 0 ? 0 : int(std::lower_bound(sec.ends.begin(), sec.ends.end(), rel1) - sec.ends.begin()) + 1;
        r1 = std::min(r1, sec.rows);
        for (int r = r0; r < r1; ++r) out.push_back({int(s), r});
    }
    return out;
}

// ---- tiling ------------------------------------------------------------------------------------

TableViewCellPtr TableView::makeCell(const IndexPath& ip) {
    TableViewCellPtr cell;
    if (auto ds = dataSource_.lock()) cell = ds->cellForRowAtIndexPath(*this, ip);
    if (!cell) cell = TableViewCell::make(TableViewCellStyle::Default, "");
    return cell;
}

void TableView::configureCell(const TableViewCellPtr& cell, const IndexPath& ip) {
    if (cell->superview().get() != this) insertSubview(cell, 0);
    cell->setHidden(false);
    cell->setHighlighted(false);
    cell->setSelected(selected_.count(ip) > 0);
    cell->setSeparator(separatorStyle == TableViewCellSeparatorStyle::SingleLine, separatorColor);
}

void TableView::layoutVisibleCells() {
    if (laying_) return;
    auto keep = self<TableView>();
    laying_ = true;
    ensureGeometry();
    auto d = delegate_.lock();
    double width = bounds().width();
    int firstSec = -1, lastSec = -1;
    for (int pass = 0; pass < 8; ++pass) {
        bool changed = false;
        Rect vis = bounds();
        std::vector<IndexPath> want = indexPathsForRowsInRect(vis);
        firstSec = lastSec = -1;
        for (size_t s = 0; s < sections_.size(); ++s) {
            auto& sec = sections_[s];
            double top = sec.top, bottom = top + sec.height();
            if (bottom <= vis.minY() || top >= vis.maxY()) continue;
            if (firstSec < 0) firstSec = int(s);
            lastSec = int(s);
        }
        std::set<IndexPath> wantSet(want.begin(), want.end());
        for (auto it = visible_.begin(); it != visible_.end();) {
            if (!wantSet.count(it->first)) {
                auto cell = it->second;
                IndexPath ip = it->first;
                it = visible_.erase(it);
                enqueueCell(cell, ip);
            } else {
                ++it;
            }
        }
        for (auto& ip : want) {
            if (!validPath(ip)) break;  // the data source changed the table meanwhile
            auto& sec = sections_[size_t(ip.section)];
            auto it = visible_.find(ip);
            TableViewCellPtr cell;
            bool fresh = it == visible_.end();
            if (fresh) {
                cell = makeCell(ip);
                if (!validPath(ip)) break;
                visible_[ip] = cell;
                configureCell(cell, ip);
            } else {
                cell = it->second;
            }
            cell->setFrame({0, sec.rowTop(ip.row), width, sec.heights[size_t(ip.row)]});
            cell->layoutIfNeeded();
            if (fresh) {
                if (!sec.measured[size_t(ip.row)]) {
                    double h = std::ceil(cell->sizeThatFits({width, 0}).height);
                    if (h > 0 && h != sec.heights[size_t(ip.row)]) {
                        setMeasuredHeight(ip, h);
                        changed = true;
                    } else {
                        sec.measured[size_t(ip.row)] = true;
                    }
                }
                if (d) d->willDisplayCell(*this, *cell, ip);
            }
        }
        if (!changed) break;
        layoutSections();
    }
    placeHeadersAndFooters(firstSec, lastSec);
    if (tableHeaderView_) tableHeaderView_->setFrame({0, 0, width, tableHeaderView_->frame().height()});
    placeIndexView();
    laying_ = false;
}

void TableView::placeHeadersAndFooters(int first, int last) {
    auto d = delegate_.lock();
    auto ds = dataSource_.lock();
    auto dropOutside = [&](std::map<int, ViewPtr>& m) {
        for (auto it = m.begin(); it != m.end();) {
            if (it->first < first || it->first > last || it->first >= int(sections_.size())) {
                auto v = it->second;
                it = m.erase(it);
                enqueueHeaderFooter(v);
            } else {
                ++it;
            }
        }
    };
    dropOutside(headers_);
    dropOutside(footers_);
    if (first < 0) return;
    double width = bounds().width();
    double pinTop = contentOffset().y + contentInset().top;
    for (int s = first; s <= last; ++s) {
        auto& sec = sections_[size_t(s)];
        auto build = [&](bool header) -> ViewPtr {
            ViewPtr v = d ? (header ? d->viewForHeaderInSection(*this, s) : d->viewForFooterInSection(*this, s)) : nullptr;
            if (v) return v;
            std::optional<std::string> title;
            if (ds) title = header ? ds->titleForHeaderInSection(*this, s) : ds->titleForFooterInSection(*this, s);
            if (!title) return nullptr;
            auto hv = std::dynamic_pointer_cast<TableViewHeaderFooterView>(dequeueReusableHeaderFooterView(kTitleHeaderId));
            if (!hv) return nullptr;
            hv->textLabel()->setText(*title);
            return hv;
        };
        if (sec.header > 0) {
            auto& slot = headers_[s];
            if (!slot) slot = build(true);
            if (slot) {
                double y = sec.top;
                if (style_ == TableViewStyle::Plain) {
                    y = std::max(y, pinTop);
                    y = std::min(y, sec.top + sec.height() - sec.footer - sec.header);
                    y = std::max(y, sec.top);
                }
                slot->setFrame({0, y, width, sec.header});
                if (slot->superview().get() != this) addSubview(slot);
                else bringSubviewToFront(slot);
            } else {
                headers_.erase(s);
            }
        }
        if (sec.footer > 0) {
            auto& slot = footers_[s];
            if (!slot) slot = build(false);
            if (slot) {
                slot->setFrame({0, sec.top + sec.header + sec.rowsHeight(), width, sec.footer});
                if (slot->superview().get() != this) addSubview(slot);
            } else {
                footers_.erase(s);
            }
        }
    }
}

void TableView::placeIndexView() {
    if (indexTitles_.empty()) {
        if (indexView_) {
            indexView_->removeFromSuperview();
            indexView_.reset();
        }
        return;
    }
    if (!indexView_) {
        indexView_ = View::create<TableIndexView>();
        std::weak_ptr<TableView> weak = weakSelf<TableView>();
        indexView_->onSelect = [weak](int i) {
            if (auto t = weak.lock()) t->selectSectionIndex(i);
        };
        addSubview(indexView_);
    }
    indexView_->titles = indexTitles_;
    indexView_->color = sectionIndexColor;
    indexView_->setBackgroundColor(sectionIndexBackgroundColor);
    Rect b = bounds();
    const EdgeInsets& in = contentInset();
    indexView_->setFrame({b.maxX() - TableIndexView::kWidth, b.minY() + in.top, TableIndexView::kWidth,
                          std::max(0.0, b.height() - in.top - in.bottom)});
    bringSubviewToFront(indexView_);
}

std::vector<std::string> TableView::sectionIndexTitles() {
    ensureGeometry();
    return indexTitles_;
}

void TableView::selectSectionIndex(int index) {
    ensureGeometry();
    if (index < 0 || index >= int(indexTitles_.size())) return;
    auto ds = dataSource_.lock();
    int s = ds ? ds->sectionForSectionIndexTitle(*this, indexTitles_[size_t(index)], index) : index;
    if (s < 0 || s >= int(sections_.size())) return;
    Point o = contentOffset();
    o.y = sections_[size_t(s)].top - contentInset().top;
    setContentOffset(clampedOffset(o));
}

void TableView::contentOffsetDidChange(Point) { layoutVisibleCells(); }

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    ensureGeometry();
    if (contentSize().width != bounds().width()) layoutSections();
    layoutVisibleCells();
}

// ---- cells in view -------------------------------------------------------------------------------

TableViewCellPtr TableView::cellForRowAtIndexPath(const IndexPath& ip) {
    layoutVisibleCells();
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) {
    for (auto& [ip, c] : visible_)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

std::vector<TableViewCellPtr> TableView::visibleCells() {
    layoutVisibleCells();
    std::vector<TableViewCellPtr> out;
    for (auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutVisibleCells();
    std::vector<IndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

ViewPtr TableView::headerViewForSection(int section) {
    layoutVisibleCells();
    auto it = headers_.find(section);
    return it == headers_.end() ? nullptr : it->second;
}

ViewPtr TableView::footerViewForSection(int section) {
    layoutVisibleCells();
    auto it = footers_.find(section);
    return it == footers_.end() ? nullptr : it->second;
}

// ---- data ------------------------------------------------------------------------------------------

void TableView::reloadData() {
    auto keep = self<TableView>();
    dropAllVisible();
    selected_.clear();
    highlighted_.reset();
    geometryValid_ = false;
    pending_ = {};
    setNeedsLayout();
}

void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates() {
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    Updates u = std::move(pending_);
    pending_ = {};
    if (!u.empty()) applyUpdates(std::move(u));
}

void TableView::insertRows(const std::vector<IndexPath>& rows, TableViewRowAnimation a) {
    beginUpdates();
    pending_.insertRows.insert(pending_.insertRows.end(), rows.begin(), rows.end());
    pending_.animated |= a != TableViewRowAnimation::None;
    endUpdates();
}

void TableView::deleteRows(const std::vector<IndexPath>& rows, TableViewRowAnimation a) {
    beginUpdates();
    pending_.deleteRows.insert(pending_.deleteRows.end(), rows.begin(), rows.end());
    pending_.animated |= a != TableViewRowAnimation::None;
    endUpdates();
}

void TableView::reloadRows(const std::vector<IndexPath>& rows, TableViewRowAnimation a) {
    beginUpdates();
    pending_.reloadRows.insert(pending_.reloadRows.end(), rows.begin(), rows.end());
    pending_.animated |= a != TableViewRowAnimation::None;
    endUpdates();
}

void TableView::insertSections(const std::vector<int>& sections, TableViewRowAnimation a) {
    beginUpdates();
    pending_.insertSections.insert(pending_.insertSections.end(), sections.begin(), sections.end());
    pending_.animated |= a != TableViewRowAnimation::None;
    endUpdates();
}

void TableView::deleteSections(const std::vector<int>& sections, TableViewRowAnimation a) {
    beginUpdates();
    pending_.deleteSections.insert(pending_.deleteSections.end(), sections.begin(), sections.end());
    pending_.animated |= a != TableViewRowAnimation::None;
    endUpdates();
}

void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation a) {
    beginUpdates();
    pending_.reloadSections.insert(pending_.reloadSections.end(), sections.begin(), sections.end());
    pending_.animated |= a != TableViewRowAnimation::None;
    endUpdates();
}

void TableView::applyUpdates(Updates u) {
    auto keep = self<TableView>();
    if (!geometryValid_) {
        // Nothing was shown yet: there is nothing to carry over.
        selected_.clear();
        setNeedsLayout();
        return;
    }
    for (int s : u.reloadSections) {
        u.deleteSections.push_back(s);
        u.insertSections.push_back(s);
    }
    int oldS = int(sections_.size());
    std::vector<int> oldRows;
    for (auto& sec : sections_) oldRows.push_back(sec.rows);
    auto ds = dataSource_.lock();
    int newS = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    std::vector<int> newRows;
    for (int s = 0; s < newS; ++s) newRows.push_back(std::max(0, ds->numberOfRowsInSection(*this, s)));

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
    std::map<int, std::set<int>> delR, insR;
    for (auto& ip : u.deleteRows)
        if (ip.section >= 0 && ip.section < oldS && !delS.count(ip.section) && ip.row >= 0 &&
            ip.row < oldRows[size_t(ip.section)])
            delR[ip.section].insert(ip.row);
    for (auto& ip : u.insertRows)
        if (ip.section >= 0 && ip.section < newS && !insS.count(ip.section) && ip.row >= 0 &&
            ip.row < newRows[size_t(ip.section)])
            insR[ip.section].insert(ip.row);
    std::vector<std::vector<int>> rowMap(static_cast<size_t>(oldS));
    for (int os = 0; os < oldS; ++os) {
        auto& m = rowMap[size_t(os)];
        m.assign(size_t(oldRows[size_t(os)]), -1);
        int target = sectionMap[size_t(os)];
        if (target < 0) continue;
        auto& dr = delR[os];
        auto& ir = insR[target];
        if (newRows[size_t(target)] != oldRows[size_t(os)] - int(dr.size()) + int(ir.size())) return fallback();
        int nr = 0;
        for (int r = 0; r < oldRows[size_t(os)]; ++r) {
            if (dr.count(r)) continue;
            while (ir.count(nr)) ++nr;
            m[size_t(r)] = nr++;
        }
    }
    std::set<IndexPath> reloaded(u.reloadRows.begin(), u.reloadRows.end());
    auto mapIP = [&](const IndexPath& ip) -> std::optional<IndexPath> {
        if (ip.section < 0 || ip.section >= oldS) return std::nullopt;
        int s = sectionMap[size_t(ip.section)];
        if (s < 0 || ip.row < 0 || ip.row >= int(rowMap[size_t(ip.section)].size())) return std::nullopt;
        int r = rowMap[size_t(ip.section)][size_t(ip.row)];
        if (r < 0) return std::nullopt;
        return IndexPath{s, r};
    };
    std::set<IndexPath> sel;
    for (auto& ip : selected_)
        if (auto n = mapIP(ip); n && !reloaded.count(ip)) sel.insert(*n);
    selected_ = std::move(sel);
    highlighted_.reset();
    std::map<IndexPath, TableViewCellPtr> vis;
    auto old = std::move(visible_);
    visible_.clear();
    for (auto& [ip, cell] : old) {
        auto n = mapIP(ip);
        if (n && !reloaded.count(ip)) vis[*n] = cell;
        else enqueueCell(cell, ip);
    }
    visible_ = std::move(vis);
    auto hs = std::move(headers_);
    headers_.clear();
    for (auto& [s, v] : hs) enqueueHeaderFooter(v);
    auto fs = std::move(footers_);
    footers_.clear();
    for (auto& [s, v] : fs) enqueueHeaderFooter(v);
    buildGeometry();
    for (auto& [ip, cell] : visible_) cell->setSelected(selected_.count(ip) > 0);
    if (u.animated) ViewAnimation::animate(0.3, [this] { layoutVisibleCells(); });
    else layoutVisibleCells();
}

// ---- selection ---------------------------------------------------------------------------------------

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const {
    return std::vector<IndexPath>(selected_.begin(), selected_.end());
}

void TableView::selectRow(const std::optional<IndexPath>& ip, bool animated, TableViewScrollPosition position) {
    if (!ip) {
        for (auto& s : selected_)
            if (auto it = visible_.find(s); it != visible_.end()) it->second->setSelected(false, animated);
        selected_.clear();
        return;
    }
    ensureGeometry();
    if (!validPath(*ip)) return;
    if (!allowsMultipleSelection) {
        for (auto& s : selected_)
            if (s != *ip)
                if (auto it = visible_.find(s); it != visible_.end()) it->second->setSelected(false, animated);
        selected_.clear();
    }
    selected_.insert(*ip);
    if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRow(*ip, position, animated);
}

void TableView::deselectRow(const IndexPath& ip, bool animated) {
    selected_.erase(ip);
    if (auto it = visible_.find(ip); it != visible_.end()) it->second->setSelected(false, animated);
}

void TableView::userDeselectRow(const IndexPath& ip) {
    auto d = delegate_.lock();
    std::optional<IndexPath> target = d ? d->willDeselectRowAtIndexPath(*this, ip) : std::optional<IndexPath>(ip);
    if (!target || !selected_.count(*target)) return;
    deselectRow(*target, false);
    if (d) d->didDeselectRowAtIndexPath(*this, *target);
}

void TableView::userSelectRow(const IndexPath& ip) {
    auto keep = self<TableView>();
    ensureGeometry();
    if (!allowsSelection || !validPath(ip)) return;
    auto d = delegate_.lock();
    std::optional<IndexPath> target = d ? d->willSelectRowAtIndexPath(*this, ip) : std::optional<IndexPath>(ip);
    if (!target || !validPath(*target)) return;
    if (allowsMultipleSelection && selected_.count(*target)) {
        userDeselectRow(*target);
        return;
    }
    if (!allowsMultipleSelection) {
        auto others = selected_;
        for (auto& s : others)
            if (s != *target) userDeselectRow(s);
    }
    selected_.insert(*target);
    if (auto it = visible_.find(*target); it != visible_.end()) it->second->setSelected(true);
    if (d) d->didSelectRowAtIndexPath(*this, *target);
}

void TableView::setHighlighted(const std::optional<IndexPath>& ip) {
    if (highlighted_ == ip) return;
    if (highlighted_)
        if (auto it = visible_.find(*highlighted_); it != visible_.end()) it->second->setHighlighted(false);
    highlighted_ = ip;
    if (ip)
        if (auto it = visible_.find(*ip); it != visible_.end()) it->second->setHighlighted(true);
}

void TableView::scrollToRow(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
    ensureGeometry();
    if (!validPath(ip)) return;
    Rect r = rectForRowAtIndexPath(ip);
    const EdgeInsets& in = contentInset();
    double h = bounds().height();
    Point o = contentOffset();
    switch (position) {
    case TableViewScrollPosition::Top: o.y = r.minY() - in.top; break;
    case TableViewScrollPosition::Middle: o.y = r.midY() - (h - in.top - in.bottom) / 2 - in.top; break;
    case TableViewScrollPosition::Bottom: o.y = r.maxY() - h + in.bottom; break;
    case TableViewScrollPosition::None:
        if (r.minY() < o.y + in.top) o.y = r.minY() - in.top;
        else if (r.maxY() > o.y + h - in.bottom) o.y = r.maxY() - h + in.bottom;
        break;
    }
    o = clampedOffset(o);
    if (!(o == contentOffset())) setContentOffset(o, animated);
}

// ---- touches -------------------------------------------------------------------------------------------

void TableView::touchesBegan(const Touches& touches, const Event&) {
    if (touches.empty() || highlightTouch_ >= 0) return;
    auto& t = touches.front();
    highlightTouch_ = t->id;
    auto ip = indexPathForRowAtPoint(t->locationIn(this));
    if (!ip || !allowsSelection) return;
    if (auto d = delegate_.lock(); d && !d->shouldHighlightRowAtIndexPath(*this, *ip)) return;
    setHighlighted(ip);
}

void TableView::touchesMoved(const Touches& touches, const Event&) {
    for (auto& t : touches) {
        if (t->id != highlightTouch_ || !highlighted_) continue;
        if (indexPathForRowAtPoint(t->locationIn(this)) != highlighted_) setHighlighted(std::nullopt);
    }
}

void TableView::touchesEnded(const Touches& touches, const Event&) {
    for (auto& t : touches) {
        if (t->id != highlightTouch_) continue;
        highlightTouch_ = -1;
        auto ip = highlighted_;
        setHighlighted(std::nullopt);
        if (ip) userSelectRow(*ip);
    }
}

void TableView::touchesCancelled(const Touches&, const Event&) {
    highlightTouch_ = -1;
    setHighlighted(std::nullopt);
}

}  // namespace kit
