/*
 * Turns the counts and heights given by the data source and delegate into cached section geometry,
 * and keeps as subviews the cells, headers and footers that meet the bounds. buildGeometry asks
 * the callbacks, layoutSections stacks the sections, and layoutVisibleCells tiles them and
 * measures self-sizing rows as they first appear. Clearing geometryValid_ marks the cache stale,
 * and ensureGeometry rebuilds it at the next query or layout. Batched edits end in applyUpdates,
 * which maps old index paths to new ones so that cells, selection and scroll position carry over.
 * Views that leave the screen are pooled by reuse identifier.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Nib.h"

namespace kit {

namespace {
// Identifier of the built-in title header, which dequeueReusableHeaderFooterView can make without
// a registered factory.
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
    // The titles form one block centred in the view: 200 points of titles in a view 400 high start
    // at 100.
    double top = (bounds().height() - total) / 2;
    int i = int(std::floor((y - top) / kRowHeight));
    // A touch above or below the block counts as the first or last title, so a finger that
    // overshoots still selects something.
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
    // Moves inside the same title are swallowed, so onSelect runs once per title reached and not
    // once per touch event.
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
    // Row, header and footer heights can come from the delegate, so they are asked for again at
    // the next layout. Cells on screen stay, unlike after setDataSource, which reloads.
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setMetric(double& metric, double value) {
    metric = value;
    // The heights are not recomputed here, so several metrics set in a row cost one rebuild.
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setRowHeight(double h) { setMetric(rowHeight_, h); }
void TableView::setEstimatedRowHeight(double h) { setMetric(estimatedRowHeight_, h); }
void TableView::setSectionHeaderHeight(double h) { setMetric(sectionHeaderHeight_, h); }
void TableView::setSectionFooterHeight(double h) { setMetric(sectionFooterHeight_, h); }

double TableView::wheelStep() const {
    const double row = rowHeight_ > 0 ? rowHeight_ : estimatedRowHeight_ > 0 ? estimatedRowHeight_ : 44;
    // Three rows per step, less when the view is short so that one row of overlap remains, but at
    // least one row. With rows of 44, a height of 600 gives 132, a height of 100 gives 56 and a
    // height of 60 gives 44.
    return std::max(row, std::min(3 * row, bounds().height() - row));
}

// Shared by the header and footer setters. A null view empties the slot. While the geometry is
// stale no restacking is done, because the next buildGeometry reads the new height anyway.
void TableView::replaceTableView(ViewPtr& slot, const ViewPtr& view) {
    if (slot != view) {
        if (slot) slot->removeFromSuperview();
        slot = view;
        if (view) addSubview(view);
    }
    // The same view set again has changed its height (the way to resize it): the rows
    // follow it.
    if (geometryValid_) layoutSections();
    setNeedsLayout();
}

void TableView::setTableHeaderView(const ViewPtr& view) { replaceTableView(tableHeaderView_, view); }
void TableView::setTableFooterView(const ViewPtr& view) { replaceTableView(tableFooterView_, view); }

// ---- reuse -------------------------------------------------------------------------------------

void TableView::registerClass(const std::string& identifier, CellFactory factory) {
    cellReuse_.registerFactory(identifier, std::move(factory));
}

void TableView::registerNib(const std::string& nibName, const std::string& identifier) {
    registerClass(identifier, [nibName] { return Nib::loadFirst<TableViewCell>(nibName); });
}

// Returns null when the pool is empty and no cell can be built for the identifier. A pooled cell
// is told to reset itself; a newly built one has nothing to reset and gets the identifier by which
// enqueueCell will later file it.
TableViewCellPtr TableView::dequeueReusableCell(const std::string& identifier) {
    if (auto cell = cellReuse_.takePooled(identifier)) {
        cell->prepareForReuse();
        return cell;
    }
    auto cell = cellReuse_.build(identifier);
    if (cell) cell->setReuseIdentifier(identifier);
    return cell;
}

TableViewCellPtr TableView::dequeueReusableCell(const std::string& identifier, const IndexPath&) {
    auto cell = dequeueReusableCell(identifier);
    // The fallback cell carries the identifier too, so it is pooled like a registered one.
    if (!cell) cell = TableViewCell::make(TableViewCellStyle::Default, identifier);
    return cell;
}

void TableView::registerHeaderFooterClass(const std::string& identifier, ViewFactory factory) {
    headerFooterReuse_.registerFactory(identifier, std::move(factory));
}

void TableView::registerHeaderFooterNib(const std::string& nibName, const std::string& identifier) {
    registerHeaderFooterClass(identifier, [nibName] { return Nib::loadFirst<View>(nibName); });
}

ViewPtr TableView::dequeueReusableHeaderFooterView(const std::string& identifier) {
    if (auto v = headerFooterReuse_.takePooled(identifier)) {
        if (auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(v)) hf->prepareForReuse();
        return v;
    }
    ViewPtr v;
    if (headerFooterReuse_.isRegistered(identifier)) v = headerFooterReuse_.build(identifier);
    else if (identifier == kTitleHeaderId) v = TableViewHeaderFooterView::make(identifier);
    if (!v) return nullptr;
    // A plain view has no identifier of its own, so it is tagged through its layer's attachments,
    // where enqueueHeaderFooter looks for it.
    if (auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(v)) hf->setReuseIdentifier(identifier);
    else v->layer().attachments[kReuseKey] = std::make_shared<ReuseTag>(identifier);
    return v;
}

size_t TableView::pooledCellCount() const { return cellReuse_.pooledCount(); }

void TableView::enqueueCell(const TableViewCellPtr& cell, const IndexPath& ip) {
    if (!cell) return;
    // The parameter is a reference to the caller's pointer, so a local copy keeps the cell alive
    // while endDisplaying runs.
    auto keep = cell;
    list::endDisplaying(*this, *cell, ip);
    // A cell without an identifier, such as the default one from makeCell, is not pooled and goes
    // away with its last owner.
    if (!cell->reuseIdentifier().empty()) cellReuse_.put(cell->reuseIdentifier(), cell);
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
    if (!id.empty()) headerFooterReuse_.put(id, view);
}

void TableView::dropHeadersAndFooters() {
    auto drop = [this](int, const ViewPtr& view) { enqueueHeaderFooter(view); };
    list::dropAll(headers_, drop);
    list::dropAll(footers_, drop);
}

void TableView::dropAllVisible() {
    list::dropAll(visible_, [this](const IndexPath& ip, const TableViewCellPtr& cell) { enqueueCell(cell, ip); });
    dropHeadersAndFooters();
}

// ---- geometry ----------------------------------------------------------------------------------

double TableView::headerFooterHeightFor(int s, bool header) {
    // The first answer wins: the delegate's height, the fixed metric, a default for a section with
    // a title, the height of the delegate's view, then the style's default. A negative height from
    // the delegate or the metric means undecided and passes the question on. A fixed 0 is an
    // answer, and placeHeadersAndFooters then shows nothing for the section.
    auto d = delegate_.lock();
    if (d)
        if (auto h = header ? d->heightForHeaderInSection(*this, s) : d->heightForFooterInSection(*this, s);
            h && *h >= 0)
            return *h;
    double fixed = header ? sectionHeaderHeight_ : sectionFooterHeight_;
    if (fixed >= 0) return fixed;
    auto ds = dataSource_.lock();
    if (ds && (header ? ds->titleForHeaderInSection(*this, s) : ds->titleForFooterInSection(*this, s)))
        return style_ == TableViewStyle::Plain ? 22 : 28;
    if (d)
        if (auto v = header ? d->viewForHeaderInSection(*this, s) : d->viewForFooterInSection(*this, s)) {
            // The view is measured now and shown when its section comes into view.
            (header ? measuredHeaders_ : measuredFooters_)[s] = v;
            return v->frame().height() > 0 ? v->frame().height() : 22;
        }
    return style_ == TableViewStyle::Plain ? 0 : 10;
}

// The delegate's height replaces rowHeight_, and a negative result from either makes the row
// self-sizing. Such a row starts with the estimate: with a rowHeight_ of -1 and an estimate of 60
// it gets 60 and automatic is set, so layoutVisibleCells measures it when it is first shown.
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

// Null for a section out of range. The pointer leads into sections_, so it must not be kept across
// a rebuild of the geometry.
const TableView::Section* TableView::sectionAt(int s) {
    ensureGeometry();
    return s >= 0 && s < int(sections_.size()) ? &sections_[size_t(s)] : nullptr;
}

void TableView::buildGeometry(const list::IndexMap* carry) {
    // Set before the callbacks below, because they may query the table and ensureGeometry would
    // otherwise start a second build inside this one. Until the new sections are moved in at the
    // end, such queries see the old ones.
    geometryValid_ = true;
    measuredHeaders_.clear();
    measuredFooters_.clear();
    auto ds = dataSource_.lock();
    // No data source means no sections, and a negative count is treated as zero.
    int n = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    std::vector<Section> secs(static_cast<size_t>(n));
    for (int s = 0; s < n; ++s) {
        Section& sec = secs[size_t(s)];
        sec.rows = std::max(0, ds->numberOfRowsInSection(*this, s));
        // Here -1 stands for not known yet. Values carried over from the old geometry replace it,
        // and the last loop asks for whatever is still negative.
        sec.header = sec.footer = -1;
        sec.heights.assign(size_t(sec.rows), -1);
    }
    if (carry) {
        // What stays of the old geometry: measured heights of self-sizing rows, header and
        // footer heights of sections that stay.
        for (size_t os = 0; os < sections_.size(); ++os) {
            const Section& old = sections_[os];
            if (auto ns = carry->section(int(os)); ns && *ns < n) {
                secs[size_t(*ns)].header = old.header;
                secs[size_t(*ns)].footer = old.footer;
            }
            for (int r = 0; r < old.rows; ++r) {
                // Fixed heights are not carried over, since the delegate is asked for them again;
                // an estimate that was not measured is of no use either.
                if (!old.automatic[size_t(r)] || !old.measured[size_t(r)]) continue;
                auto np = (*carry)({int(os), r});
                if (np && np->section < n && np->row < secs[size_t(np->section)].rows)
                    secs[size_t(np->section)].heights[size_t(np->row)] = old.heights[size_t(r)];
            }
        }
    }
    for (int s = 0; s < n; ++s) {
        Section& sec = secs[size_t(s)];
        // A height carried over is not negative, so a section that stays does not cause the
        // delegate to be asked again.
        if (sec.header < 0) sec.header = headerFooterHeightFor(s, true);
        if (sec.footer < 0) sec.footer = headerFooterHeightFor(s, false);
        sec.measured.resize(size_t(sec.rows));
        sec.automatic.resize(size_t(sec.rows));
        sec.ends.resize(size_t(sec.rows));
        double sum = 0;
        for (int r = 0; r < sec.rows; ++r) {
            bool automatic;
            double h = rowHeightFor({s, r}, automatic);
            double kept = sec.heights[size_t(r)];
            // A kept height counts just while the row is still self-sizing. If the delegate now
            // gives a fixed height, that one wins.
            if (automatic && kept >= 0) h = kept;
            sec.heights[size_t(r)] = h;
            sec.automatic[size_t(r)] = automatic;
            sec.measured[size_t(r)] = !automatic || kept >= 0;
            sum += h;
            // ends holds the bottom of each row, counted from the top of the section's first row.
            // Heights of 44, 60 and 44 give 44, 104 and 148. The lookups by point and by rectangle
            // run binary searches on it, so it must stay in ascending order.
            sec.ends[size_t(r)] = sum;
        }
    }
    sections_ = std::move(secs);
    indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
    layoutSections();
}

// Gives the rows in view with the distance of their tops from the visible top, which lies below
// the top inset. At offset 100 with an inset of 20, a row at 130 is reported with 10. applyUpdates
// takes this before the change and hands a value to keepRowAt after it.
std::vector<std::pair<IndexPath, double>> TableView::visibleRowTops() {
    std::vector<std::pair<IndexPath, double>> out;
    double visibleTop = contentOffset().y + contentInset().top;
    for (auto& ip : indexPathsForRowsInRect(bounds())) {
        const Section& sec = sections_[size_t(ip.section)];
        double top = sec.rowTop(ip.row);
        if (top + sec.heights[size_t(ip.row)] <= visibleTop) continue;  // under the top inset
        out.push_back({ip, top - visibleTop});
    }
    return out;
}

// Scrolls so that the row's top lies `top` points below the visible top. With the row at 500, the
// visible top at 420 and `top` 30, delta is 50 and the visible top moves to 470.
void TableView::keepRowAt(const IndexPath& row, double top) {
    if (!validPath(row)) return;
    double visibleTop = contentOffset().y + contentInset().top;
    double delta = sections_[size_t(row.section)].rowTop(row.row) - visibleTop - top;
    if (std::fabs(delta) > 1e-9) shiftContentOffset({0, delta});
    Point o = contentOffset(), clamped = clampedOffset(o);
    // The shift may pass the end of the content. It is pulled back just when the table is at rest,
    // because during a drag or deceleration the offset may lie outside the range for a while.
    if (!isDragging() && !isDecelerating() && !(clamped == o)) shiftContentOffset({0, clamped.y - o.y});
}

bool TableView::isAtBottom() const { return contentOffset().y >= maximumContentOffset().y - 0.5; }

void TableView::setPinsToBottom(bool on) {
    pinsToBottom_ = on;
    // Read afresh on switching, so a table that is scrolled up is not thrown to the end by its
    // next layout.
    atBottom_ = isAtBottom();
}

void TableView::followBottom() {
    // Uses the stored flag and not isAtBottom(): when the content has just grown, the offset that
    // was at the end no longer is, and a fresh test would stop the table from following.
    if (!pinsToBottom_ || !atBottom_ || isDragging()) return;
    double delta = maximumContentOffset().y - contentOffset().y;
    if (std::fabs(delta) > 1e-9) shiftContentOffset({0, delta});
    atBottom_ = true;
}

// Stacks the table header, the sections and the table footer from top to bottom. A table header of
// 50 and sections of 200 and 300 put the section tops at 50 and 250 and the footer at 550. It
// reads the cached section heights and asks no callback, so it is cheap enough to run after a row
// has been measured.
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
    // The content size must be set before followBottom, which scrolls to the maximum offset that
    // follows from it.
    setContentSize({bounds().width(), y});
    followBottom();
}

// Replaces an estimate by the real height and moves the bottoms of this row and the later ones.
// With ends of 44, 88 and 132, row 1 growing from 44 to 60 gives 44, 104 and 148. The tops of
// later sections stay as they were until layoutSections runs. The path must be valid.
void TableView::setMeasuredHeight(const IndexPath& ip, double h) {
    Section& sec = sections_[size_t(ip.section)];
    size_t r = size_t(ip.row);
    sec.measured[r] = true;
    if (sec.heights[r] == h) return;
    double delta = h - sec.heights[r];
    sec.heights[r] = h;
    for (size_t i = r; i < sec.ends.size(); ++i) sec.ends[i] += delta;
}

// Checks against the cached sections without rebuilding them, so callers bring the geometry up to
// date first where it may be stale.
bool TableView::validPath(const IndexPath& ip) const {
    return ip.section >= 0 && ip.section < int(sections_.size()) && ip.row >= 0 &&
           ip.row < sections_[size_t(ip.section)].rows;
}

int TableView::numberOfSections() {
    ensureGeometry();
    return int(sections_.size());
}

int TableView::numberOfRowsInSection(int section) {
    auto* sec = sectionAt(section);
    return sec ? sec->rows : 0;
}

Rect TableView::rectForSection(int s) {
    auto* sec = sectionAt(s);
    return sec ? Rect{0, sec->top, bounds().width(), sec->height()} : Rect{};
}

Rect TableView::rectForHeaderInSection(int s) {
    auto* sec = sectionAt(s);
    return sec ? Rect{0, sec->top, bounds().width(), sec->header} : Rect{};
}

Rect TableView::rectForFooterInSection(int s) {
    auto* sec = sectionAt(s);
    return sec ? Rect{0, sec->top + sec->header + sec->rowsHeight(), bounds().width(), sec->footer} : Rect{};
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
        // Finds the first row whose bottom lies beyond the point. With ends of 44, 104 and 148, a
        // point at 44 belongs to row 1, since a row does not own its bottom edge. Rows of zero
        // height are skipped. Points on a header or footer were passed over above and give no row.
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
        // r0 is the first row that ends below the rectangle's top, and r1 is one past the first
        // row that reaches its bottom. With ends of 44, 88, 132 and 176 and a rectangle from 50 to
        // 132, r0 is 1 and r1 is 3, so rows 1 and 2 are returned. Row 3 merely touches the edge
        // and is left out.
        int r0 = int(std::upper_bound(sec.ends.begin(), sec.ends.end(), rel0) - sec.ends.begin());
        int r1 = rel1 <= 0 ? 0 : int(std::lower_bound(sec.ends.begin(), sec.ends.end(), rel1) - sec.ends.begin()) + 1;
        // When the rectangle reaches past the last row, the search stops at the end and the added
        // 1 would go beyond the section.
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
    // Cells go to the back, so headers, footers and the section index lie over them.
    if (cell->superview().get() != this) insertSubview(cell, 0);
    // A pooled cell still shows the state of its former row. Selection is kept by index path and
    // not in the cell, so it is put back here whenever a row returns to view.
    cell->setHidden(false);
    cell->setHighlighted(false);
    cell->setSelected(selection_.contains(ip));
    cell->setSeparator(separatorStyle == TableViewCellSeparatorStyle::SingleLine, separatorColor);
}

void TableView::layoutVisibleCells() {
    // Moving the offset, and callbacks that ask for cells, lead back here. The running call
    // finishes the work, so the inner one returns.
    if (laying_) return;
    // Holds the table for the whole call, because the data source and delegate run in the middle
    // of it and may let go of it.
    auto keep = self<TableView>();
    laying_ = true;
    ensureGeometry();
    auto d = delegate_.lock();
    double width = bounds().width();
    int firstSec = -1, lastSec = -1;
    // Measuring a row can change which rows are in view, so tiling repeats until a pass changes no
    // height. The limit of 8 ends it even if the heights do not settle.
    for (int pass = 0; pass < 8; ++pass) {
        bool changed = false;
        // Read again in each pass, because the correction at the end of the previous pass may have
        // scrolled the table.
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
        // Cells that left the view are pooled before new ones are requested, so the data source
        // can reuse them in this very pass.
        list::dropUnless(
            visible_, [&](const IndexPath& ip) { return wantSet.count(ip) > 0; },
            [this](const IndexPath& ip, const TableViewCellPtr& cell) { enqueueCell(cell, ip); });
        // A row shown before stays where it is when rows above it take their measured
        // heights.
        std::optional<std::pair<IndexPath, double>> anchor;
        for (auto& ip : want) {
            if (visible_.count(ip) && validPath(ip)) {
                anchor = {ip, sections_[size_t(ip.section)].rowTop(ip.row)};
                break;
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
            // The width has to be set and the content laid out before sizeThatFits is asked below,
            // since the height of wrapped text depends on the width.
            cell->setFrame({0, sec.rowTop(ip.row), width, sec.heights[size_t(ip.row)]});
            cell->layoutIfNeeded();
            if (fresh) {
                // A self-sizing row is measured once, on its first appearance, and rounded up: a
                // fit of 61.3 becomes 62. An answer of 0 keeps the estimate but still marks the
                // row as measured, so it is not asked again. After a change, a following pass
                // gives the cells their new frames.
                if (!sec.measured[size_t(ip.row)]) {
                    double h = std::ceil(cell->sizeThatFits({width, 0}).height);
                    if (h > 0 && h != sec.heights[size_t(ip.row)]) {
                        setMeasuredHeight(ip, h);
                        changed = true;
                    } else {
                        sec.measured[size_t(ip.row)] = true;
                    }
                }
                // Sent when a cell comes into view and after it has been measured, not again for
                // cells that stay.
                if (d) d->willDisplayCell(*this, *cell, ip);
            }
        }
        if (!changed) break;
        layoutSections();
        // A table following its end was already moved by layoutSections, and holding the anchor
        // would undo that.
        if (anchor && !(pinsToBottom_ && atBottom_) && validPath(anchor->first)) {
            double visibleTop = contentOffset().y + contentInset().top;
            // keepRowAt wants a distance from the visible top, so the anchor's old top is
            // converted. If it was 500 with the visible top at 420, the distance is 80. When
            // measured rows above push the row to 516, the table scrolls by 16 and the row appears
            // not to move.
            keepRowAt(anchor->first, anchor->second - visibleTop);
        }
    }
    // Placed after the passes, when the section tops and the offset have settled.
    placeHeadersAndFooters(firstSec, lastSec);
    if (tableHeaderView_) tableHeaderView_->setFrame({0, 0, width, tableHeaderView_->frame().height()});
    placeIndexView();
    laying_ = false;
}

void TableView::placeHeadersAndFooters(int first, int last) {
    auto d = delegate_.lock();
    auto ds = dataSource_.lock();
    auto inside = [&](int s) { return s >= first && s <= last && s < int(sections_.size()); };
    auto drop = [this](int, const ViewPtr& view) { enqueueHeaderFooter(view); };
    list::dropUnless(headers_, inside, drop);
    list::dropUnless(footers_, inside, drop);
    // With no section in view both bounds are -1, and the calls above have just dropped the
    // remaining headers and footers.
    if (first < 0) return;
    double width = bounds().width();
    double pinTop = contentOffset().y + contentInset().top;
    for (int s = first; s <= last; ++s) {
        auto& sec = sections_[size_t(s)];
        // Finds the view for a section: first the one kept from measuring in
        // headerFooterHeightFor, then one from the delegate, then a title header filled with the
        // data source's text. The kept view is taken out of its map on use, so when the section
        // comes back later the delegate is asked again.
        auto build = [&](bool header) -> ViewPtr {
            auto& measured = header ? measuredHeaders_ : measuredFooters_;
            if (auto it = measured.find(s); it != measured.end()) {
                ViewPtr v = it->second;
                measured.erase(it);
                return v;
            }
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
            // The lookup creates an empty entry, which is erased below if no view is found, so
            // headers_ holds no null views.
            auto& slot = headers_[s];
            if (!slot) slot = build(true);
            if (slot) {
                double y = sec.top;
                if (style_ == TableViewStyle::Plain) {
                    // A plain header sticks to the visible top while its section is in view, and
                    // the section's end pushes it out. For a section at 100 that is 300 high, with
                    // a header of 22 and no footer, a visible top of 150 puts the header at 150. A
                    // visible top of 390 is limited to 378, so the header leaves together with the
                    // last row.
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
                // Footers stay at the end of their section and do not stick in either style.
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
        // Weak, because the table owns the index view and through it this callback.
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
    // The frame is in content coordinates, so it is set again with every offset change to hold the
    // index at the right edge. The height leaves out both insets.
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
    // The data source translates the title, since there may be fewer titles than sections. Without
    // one the index is taken as the section itself.
    int s = ds ? ds->sectionForSectionIndexTitle(*this, indexTitles_[size_t(index)], index) : index;
    if (s < 0 || s >= int(sections_.size())) return;
    Point o = contentOffset();
    // Puts the section just below the top inset: a top of 500 with an inset of 64 gives an offset
    // of 436. The clamp below keeps a short last section from scrolling past the end.
    o.y = sections_[size_t(s)].top - contentInset().top;
    setContentOffset(clampedOffset(o));
}

void TableView::contentOffsetDidChange(Point) {
    // Noted while the content is unchanged, so that followBottom knows later, after the content
    // has grown, whether the table was at its end.
    atBottom_ = isAtBottom();
    layoutVisibleCells();
}

void TableView::boundsDidChange(const Rect& old) {
    ScrollView::boundsDidChange(old);
    // Scrolling changes the origin of the bounds as well. Just a new size needs the end to be
    // followed, otherwise a user could not scroll away from it.
    if (!(old.size == bounds().size)) followBottom();
}

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    ensureGeometry();
    // The widths of the content and of the table's header and footer views follow the table's own,
    // so a new width restacks them.
    if (contentSize().width != bounds().width()) layoutSections();
    layoutVisibleCells();
}

// ---- cells in view -------------------------------------------------------------------------------

TableViewCellPtr TableView::cellForRowAtIndexPath(const IndexPath& ip) {
    // Tiles first, so the answer fits the current offset. A row out of view has no cell and gives
    // null.
    layoutVisibleCells();
    return list::viewAt(visible_, ip);
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) { return list::keyOf(visible_, cell); }

std::vector<TableViewCellPtr> TableView::visibleCells() {
    layoutVisibleCells();
    return list::viewsOf(visible_);
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutVisibleCells();
    return list::keysOf(visible_);
}

ViewPtr TableView::headerViewForSection(int section) {
    layoutVisibleCells();
    return list::viewAt(headers_, section);
}

bool TableView::isLeadingView(const View& view) const {
    if (!geometryValid_) return false;
    // A header counts as leading while it sits at the top of its own section. Once it sticks
    // further down, it no longer matches that position.
    if (auto section = list::keyOf(headers_, view)) {
        return *section >= 0 && size_t(*section) < sections_.size() &&
               std::abs(view.frame().y() - sections_[size_t(*section)].top) < 0.5;
    }
    auto row = list::keyOf(visible_, view);
    if (!row || row->row != 0) return false;
    // A first row leads just when the sections before it are empty: row 0 of section 2 qualifies
    // if sections 0 and 1 have no rows.
    for (int s = 0; s < row->section && size_t(s) < sections_.size(); ++s)
        if (sections_[size_t(s)].rows > 0) return false;  // an earlier section has rows
    return true;
}

ViewPtr TableView::footerViewForSection(int section) {
    layoutVisibleCells();
    return list::viewAt(footers_, section);
}

// ---- data ------------------------------------------------------------------------------------------

void TableView::reloadData() {
    auto keep = self<TableView>();
    dropAllVisible();
    selection_.reset();
    // The data source is not asked here but at the next layout or query, so reloading several
    // times in a row costs one rebuild.
    geometryValid_ = false;
    updates_.discard();
    setNeedsLayout();
}

void TableView::beginUpdates() { updates_.begin(); }
void TableView::endUpdates() { updates_.end(); }

// Like the other edit methods below, this records the change in updates_ and leaves the cells
// alone. Of the animation, just the difference between None and the rest is kept.
void TableView::insertRows(const std::vector<IndexPath>& rows, TableViewRowAnimation a) {
    updates_.add(&list::Updates::insertItems, rows, a != TableViewRowAnimation::None);
}

void TableView::deleteRows(const std::vector<IndexPath>& rows, TableViewRowAnimation a) {
    updates_.add(&list::Updates::deleteItems, rows, a != TableViewRowAnimation::None);
}

void TableView::reloadRows(const std::vector<IndexPath>& rows, TableViewRowAnimation a) {
    updates_.add(&list::Updates::reloadItems, rows, a != TableViewRowAnimation::None);
}

void TableView::insertSections(const std::vector<int>& sections, TableViewRowAnimation a) {
    updates_.add(&list::Updates::insertSections, sections, a != TableViewRowAnimation::None);
}

void TableView::deleteSections(const std::vector<int>& sections, TableViewRowAnimation a) {
    updates_.add(&list::Updates::deleteSections, sections, a != TableViewRowAnimation::None);
}

void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation a) {
    updates_.add(&list::Updates::reloadSections, sections, a != TableViewRowAnimation::None);
}

void TableView::applyUpdates(list::Updates u) {
    auto keep = self<TableView>();
    if (!geometryValid_) {
        // Nothing was shown yet: there is nothing to carry over.
        selection_.forget();
        setNeedsLayout();
        return;
    }
    std::vector<int> oldRows;
    // The old counts come from the cached geometry and the new ones from the data source, so the
    // data source must already hold the changed data when the updates are applied.
    for (auto& sec : sections_) oldRows.push_back(sec.rows);
    auto ds = dataSource_.lock();
    int newS = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
    std::vector<int> newRows;
    for (int s = 0; s < newS; ++s) newRows.push_back(std::max(0, ds->numberOfRowsInSection(*this, s)));
    list::IndexMap map(oldRows, newRows, u);
    // Without a valid map old rows cannot be matched to new ones, so the table starts over and the
    // selection is lost.
    if (!map.valid()) return reloadData();
    // Both the row positions and the pinned state have to be read from the old geometry, because
    // buildGeometry replaces it and may scroll.
    auto shown = visibleRowTops();
    bool pinned = pinsToBottom_ && atBottom_;
    selection_.remap(map);
    // Cells of rows that stay move to their new index paths and are not requested again; the
    // others go to the pool.
    list::remap(visible_, map, [this](const IndexPath& ip, const TableViewCellPtr& cell) { enqueueCell(cell, ip); });
    dropHeadersAndFooters();
    buildGeometry(&map);
    if (!pinned) {
        // The first row on screen that stays keeps its place.
        for (auto& [ip, top] : shown) {
            // If rows 5 and 6 were on screen and 5 was deleted, row 6 is now row 5 and keeps the
            // distance recorded for it.
            if (auto moved = map(ip)) {
                keepRowAt(*moved, top);
                break;
            }
        }
    }
    selection_.showOnVisibleCells();
    // Tiling inside the animation lets the cells that stay slide to their new frames.
    if (u.animated) ViewAnimation::animate(0.3, [this] { layoutVisibleCells(); });
    else layoutVisibleCells();
}

// ---- selection ---------------------------------------------------------------------------------------

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selection_.items().empty()) return std::nullopt;
    return *selection_.items().begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const {
    return std::vector<IndexPath>(selection_.items().begin(), selection_.items().end());
}

void TableView::selectRow(const std::optional<IndexPath>& ip, bool animated, TableViewScrollPosition position) {
    // Selecting nothing clears the selection. This path is for code: it does not ask the
    // delegate's will and did selection methods, which userSelectRow does.
    if (!ip) return selection_.deselectAll(animated);
    ensureGeometry();
    if (!validPath(*ip)) return;
    selection_.select(*ip, allowsMultipleSelection, animated);
    // None leaves the offset alone here, whereas scrollToRow takes it as scrolling by the least
    // amount needed.
    if (position != TableViewScrollPosition::None) scrollToRow(*ip, position, animated);
}

void TableView::deselectRow(const IndexPath& ip, bool animated) { selection_.deselect(ip, animated); }

void TableView::userDeselectRow(const IndexPath& ip) {
    auto d = delegate_.lock();
    // The delegate may name another row, or none to refuse. Without a delegate the tapped row is
    // used.
    std::optional<IndexPath> target = d ? d->willDeselectRowAtIndexPath(*this, ip) : std::optional<IndexPath>(ip);
    if (!target || !selection_.contains(*target)) return;
    deselectRow(*target, false);
    if (d) d->didDeselectRowAtIndexPath(*this, *target);
}

void TableView::userSelectRow(const IndexPath& ip) {
    auto keep = self<TableView>();
    ensureGeometry();
    if (!allowsSelection || !validPath(ip)) return;
    auto d = delegate_.lock();
    std::optional<IndexPath> target = d ? d->willSelectRowAtIndexPath(*this, ip) : std::optional<IndexPath>(ip);
    // The delegate may have replaced the path, so the new one is checked as well.
    if (!target || !validPath(*target)) return;
    // With multiple selection a tap on a selected row takes it out again.
    if (allowsMultipleSelection && selection_.contains(*target)) return userDeselectRow(*target);
    // Rows that lose their selection go through userDeselectRow, so the delegate hears of them and
    // may keep one selected.
    selection_.selectByUser(*target, allowsMultipleSelection, [this](const IndexPath& s) { userDeselectRow(s); });
    if (d) d->didSelectRowAtIndexPath(*this, *target);
}

void TableView::scrollToRow(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
    ensureGeometry();
    if (!validPath(ip)) return;
    Rect r = rectForRowAtIndexPath(ip);
    const EdgeInsets& in = contentInset();
    double h = bounds().height();
    Point o = contentOffset();
    // With a height of 500, a top inset of 64, no bottom inset and a row from 1000 to 1044, Top
    // gives 936, Middle 740 and Bottom 544. The middle is that of the area between the insets, not
    // of the whole view.
    switch (position) {
    case TableViewScrollPosition::Top: o.y = r.minY() - in.top; break;
    case TableViewScrollPosition::Middle: o.y = r.midY() - (h - in.top - in.bottom) / 2 - in.top; break;
    case TableViewScrollPosition::Bottom: o.y = r.maxY() - h + in.bottom; break;
    case TableViewScrollPosition::None:
        // Scrolls just far enough to uncover the row, and not at all when it is already in full
        // view.
        if (r.minY() < o.y + in.top) o.y = r.minY() - in.top;
        else if (r.maxY() > o.y + h - in.bottom) o.y = r.maxY() - h + in.bottom;
        break;
    }
    o = clampedOffset(o);
    if (!(o == contentOffset())) setContentOffset(o, animated);
}

// ---- touches -------------------------------------------------------------------------------------------

void TableView::touchesBegan(const Touches& touches, const Event&) {
    // A touch that stops a moving table is meant for the scrolling and must not highlight or
    // select the row under it.
    if (touchStoppedScrolling()) return;
    selection_.touchesBegan(
        touches, this, [this](Point p) { return indexPathForRowAtPoint(p); },
        [this](const IndexPath& ip) {
            auto d = delegate_.lock();
            return allowsSelection && (!d || d->shouldHighlightRowAtIndexPath(*this, ip));
        });
}

void TableView::touchesMoved(const Touches& touches, const Event&) {
    selection_.touchesMoved(touches, this, [this](Point p) { return indexPathForRowAtPoint(p); });
}

void TableView::touchesEnded(const Touches& touches, const Event&) {
    // Selection happens when the finger lifts, through userSelectRow, so the delegate can still
    // refuse or redirect it.
    selection_.touchesEnded(touches, [this](const IndexPath& ip) { userSelectRow(ip); });
}

void TableView::touchesCancelled(const Touches&, const Event&) { selection_.touchesCancelled(); }

}  // namespace kit
