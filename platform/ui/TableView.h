#pragma once
// Table views: sections of rows from a data source, heights from the table or its
// delegate (fixed, per row, or estimated and measured), section headers and footers
// (views, titles and heights), a section index down the right edge, table header and
// footer views, selection, and updates (insert, delete, reload) that keep the
// selection on the same rows.
//
// Self-sizing rows (automaticDimension) are measured when they first come into view and
// keep their measured heights through inserts, deletes and reloads of other rows; only
// inserted and reloaded rows are measured again (reloadData measures all again). Header
// and footer heights are asked once per change of their sections (reloadData, inserted or
// reloaded sections), not again for row updates.
//
// What is on screen stays in place: an update keeps the first visible row that remains
// where it was (rows inserted above it push the content up, out of view), and a row
// above it that takes its measured height does not move it. A table that pins to its
// bottom (chat) stays at its bottom while rows arrive or it gets shorter, as long as it
// showed its bottom; scrolling away releases it until it is scrolled back.
//
// Cells are reused: only the rows in view are built (the data source is asked for a
// cell when a row comes into view), and cells that leave the view go to a pool per
// reuse identifier, from which dequeueReusableCell hands them out again. Identifiers
// are registered with a cell factory or a nib; dequeueReusableCell(id) gives a pooled
// or newly built cell, or null for an identifier nothing was registered for (so the
// "register on first miss, then dequeue again" pattern works).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ListSupport.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace kit {

class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView& tableView) { return 1; }
    virtual int numberOfRowsInSection(TableView& tableView, int section) = 0;
    virtual TableViewCellPtr cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) = 0;
    virtual std::optional<std::string> titleForHeaderInSection(TableView& tableView, int section) {
        return std::nullopt;
    }
    virtual std::optional<std::string> titleForFooterInSection(TableView& tableView, int section) {
        return std::nullopt;
    }
    // The section index; empty: none.
    virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView& tableView) { return {}; }
    // The section a tap on index title `index` scrolls to (-1: none).
    virtual int sectionForSectionIndexTitle(TableView& tableView, const std::string& title, int index) {
        return index;
    }
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // None: the table's own value (rowHeight, sectionHeaderHeight ...).
    // TableView::automaticDimension: measured from the cell (rows) or the default.
    virtual std::optional<double> heightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
        return std::nullopt;
    }
    virtual std::optional<double> heightForHeaderInSection(TableView& tableView, int section) { return std::nullopt; }
    virtual std::optional<double> heightForFooterInSection(TableView& tableView, int section) { return std::nullopt; }
    virtual ViewPtr viewForHeaderInSection(TableView& tableView, int section) { return nullptr; }
    virtual ViewPtr viewForFooterInSection(TableView& tableView, int section) { return nullptr; }
    virtual bool shouldHighlightRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) { return true; }
    // The row to select instead (none: do not select).
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
        return indexPath;
    }
    virtual void didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {}
    virtual std::optional<IndexPath> willDeselectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
        return indexPath;
    }
    virtual void didDeselectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {}
    virtual void willDisplayCell(TableView& tableView, TableViewCell& cell, const IndexPath& indexPath) {}
    virtual void didEndDisplayingCell(TableView& tableView, TableViewCell& cell, const IndexPath& indexPath) {}
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewCellSeparatorStyle { None, SingleLine };

// The section index shown down the right edge.
class TableIndexView : public View {
public:
    std::string className() const override { return "TableIndexView"; }
    std::vector<std::string> titles;
    Color color = Color::tint();
    std::function<void(int index)> onSelect;
    // The title under `y` (own coordinates), or -1.
    int indexAtY(double y) const;
    void touchesBegan(const Touches& touches, const Event& event) override;
    void touchesMoved(const Touches& touches, const Event& event) override;
    void touchesEnded(const Touches& touches, const Event& event) override {}
    void touchesCancelled(const Touches& touches, const Event& event) override {}
    void draw(Canvas& canvas, const Rect& rect) override;
    static constexpr double kWidth = 15;
    static constexpr double kRowHeight = 14;

private:
    int last_ = -1;
};

class TableView : public ScrollView {
public:
    static constexpr double automaticDimension = -1;
    using CellFactory = std::function<TableViewCellPtr()>;
    using ViewFactory = std::function<ViewPtr()>;

    TableView();
    std::string className() const override { return "TableView"; }
    static std::shared_ptr<TableView> make(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    // The style is fixed at creation (before initWithFrame).
    void setStyle(TableViewStyle style) { style_ = style; }
    TableViewStyle style() const { return style_; }

    void setDataSource(const std::weak_ptr<TableViewDataSource>& dataSource);
    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    // Also the scroll view's delegate.
    void setDelegate(const std::weak_ptr<TableViewDelegate>& delegate);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

    // ---- metrics ----
    // A notch of the wheel moves three rows (of rowHeight, else of the estimated height),
    // leaving at least one row of what was shown on screen.
    double wheelStep() const override;
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    double estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(double h);
    // automaticDimension: 22 (plain) or 28 (grouped) when the section has a title or
    // view, else 0 (plain) or 10 (grouped).
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h);
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double h);
    ViewPtr tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(const ViewPtr& view);
    ViewPtr tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(const ViewPtr& view);
    // Stays at the bottom while it shows the bottom (see above).
    bool pinsToBottom() const { return pinsToBottom_; }
    void setPinsToBottom(bool on);
    // The offset shows the last row's bottom (or the content fits the view).
    bool isAtBottom() const;

    // ---- look ----
    TableViewCellSeparatorStyle separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor = Color::rgb(200, 199, 204);
    Color sectionIndexColor = Color::tint();
    Color sectionIndexBackgroundColor = Color::clear();
    bool allowsSelection = true;
    bool allowsMultipleSelection = false;

    // ---- reuse ----
    void registerClass(const std::string& identifier, CellFactory factory);
    template <class T>
    void registerClass(const std::string& identifier) {
        registerClass(identifier, [identifier] {
            return TableViewCell::makeAs<T>(TableViewCellStyle::Default, identifier);
        });
    }
    // Cells built from the nib's first top-level object.
    void registerNib(const std::string& nibName, const std::string& identifier);
    bool isRegistered(const std::string& identifier) const { return cellReuse_.isRegistered(identifier); }
    // A pooled cell, else a new one from what is registered, else null.
    TableViewCellPtr dequeueReusableCell(const std::string& identifier);
    // As above, but never null: an unregistered identifier gives a default-style cell.
    TableViewCellPtr dequeueReusableCell(const std::string& identifier, const IndexPath& indexPath);
    template <class T>
    std::shared_ptr<T> dequeueReusableCellAs(const std::string& identifier) {
        return std::dynamic_pointer_cast<T>(dequeueReusableCell(identifier));
    }
    void registerHeaderFooterClass(const std::string& identifier, ViewFactory factory);
    void registerHeaderFooterNib(const std::string& nibName, const std::string& identifier);
    ViewPtr dequeueReusableHeaderFooterView(const std::string& identifier);
    // Cells waiting in the pools.
    size_t pooledCellCount() const;

    // ---- data ----
    // Forgets every row, cell in view and selection; rows are asked again at the next
    // layout (or query).
    void reloadData();
    void reloadRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation = TableViewRowAnimation::None);
    void reloadSections(const std::vector<int>& sections,
                        TableViewRowAnimation animation = TableViewRowAnimation::None);
    // Updates describe a change the data source has already made. Deletions use the
    // positions before the change, insertions those after it. When the counts do not
    // add up, the table reloads everything instead.
    void insertRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation = TableViewRowAnimation::None);
    void deleteRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation = TableViewRowAnimation::None);
    void insertSections(const std::vector<int>& sections,
                        TableViewRowAnimation animation = TableViewRowAnimation::None);
    void deleteSections(const std::vector<int>& sections,
                        TableViewRowAnimation animation = TableViewRowAnimation::None);
    // Batches the updates made in between.
    void beginUpdates();
    void endUpdates();

    int numberOfSections();
    int numberOfRowsInSection(int section);

    // ---- geometry (content coordinates) ----
    Rect rectForSection(int section);
    Rect rectForHeaderInSection(int section);
    Rect rectForFooterInSection(int section);
    Rect rectForRowAtIndexPath(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForRowAtPoint(Point point);
    std::vector<IndexPath> indexPathsForRowsInRect(const Rect& rect);

    // ---- cells in view (laid out first when needed) ----
    TableViewCellPtr cellForRowAtIndexPath(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);
    std::vector<TableViewCellPtr> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    ViewPtr headerViewForSection(int section);
    ViewPtr footerViewForSection(int section);
    // Whether `view`, a subview of the table, leads what the table scrolls: a section's
    // header lying at its own place in the content (not one a plain list pins to its top),
    // or the cell of the list's first row. As the last layout placed them (none is run).
    bool isLeadingView(const View& view) const;

    // ---- selection ----
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    // Selects from code: no delegate calls (none clears the selection).
    void selectRow(const std::optional<IndexPath>& indexPath, bool animated, TableViewScrollPosition position);
    void deselectRow(const IndexPath& indexPath, bool animated);
    // Selects as a tap does: asks and tells the delegate.
    void userSelectRow(const IndexPath& indexPath);

    void scrollToRow(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

    // ---- section index ----
    std::vector<std::string> sectionIndexTitles();
    std::shared_ptr<TableIndexView> sectionIndexView() const { return indexView_; }
    // As a tap on index title `index`.
    void selectSectionIndex(int index);

    void layoutSubviews() override;
    void touchesBegan(const Touches& touches, const Event& event) override;
    void touchesMoved(const Touches& touches, const Event& event) override;
    void touchesEnded(const Touches& touches, const Event& event) override;
    void touchesCancelled(const Touches& touches, const Event& event) override;

    // Lays out the rows in view now.
    void layoutVisibleCells();

protected:
    void contentOffsetDidChange(Point old) override;
    void boundsDidChange(const Rect& old) override;

private:
    struct Section {
        int rows = 0;
        double top = 0;  // header top
        double header = 0, footer = 0;
        std::vector<double> heights;
        std::vector<double> ends;  // running sums of heights
        std::vector<bool> measured;   // the height is final (given, or measured)
        std::vector<bool> automatic;  // the row sizes itself
        double rowsHeight() const { return ends.empty() ? 0 : ends.back(); }
        double rowsTop() const { return top + header; }
        double height() const { return header + rowsHeight() + footer; }
        double rowTop(int r) const { return rowsTop() + (r > 0 ? ends[size_t(r - 1)] : 0); }
    };
    void ensureGeometry();
    // The section, with the geometry built first; null when there is no such section.
    const Section* sectionAt(int section);
    void setMetric(double& metric, double value);
    void replaceTableView(ViewPtr& slot, const ViewPtr& view);
    // Asks the data source and the delegate for the geometry; `carry` (an update) keeps
    // what the old geometry measured for rows and sections that stay.
    void buildGeometry(const list::IndexMap* carry = nullptr);
    // The rows on screen with their tops relative to the top of the visible area.
    std::vector<std::pair<IndexPath, double>> visibleRowTops();
    // Moves the offset so that `row` stands `top` below the top of the visible area.
    void keepRowAt(const IndexPath& row, double top);
    void followBottom();
    void layoutSections();
    double headerFooterHeightFor(int section, bool header);
    double rowHeightFor(const IndexPath& ip, bool& automatic);
    void setMeasuredHeight(const IndexPath& ip, double h);
    bool validPath(const IndexPath& ip) const;
    void enqueueCell(const TableViewCellPtr& cell, const IndexPath& ip);
    void enqueueHeaderFooter(const ViewPtr& view);
    void dropHeadersAndFooters();
    void dropAllVisible();
    TableViewCellPtr makeCell(const IndexPath& ip);
    void configureCell(const TableViewCellPtr& cell, const IndexPath& ip);
    void placeHeadersAndFooters(int first, int last);
    void placeIndexView();
    void applyUpdates(list::Updates updates);
    void userDeselectRow(const IndexPath& ip);

    TableViewStyle style_ = TableViewStyle::Plain;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = 44, estimatedRowHeight_ = 0;
    double sectionHeaderHeight_ = automaticDimension, sectionFooterHeight_ = automaticDimension;
    ViewPtr tableHeaderView_, tableFooterView_;

    list::ReusePool<TableViewCellPtr> cellReuse_;
    list::ReusePool<ViewPtr> headerFooterReuse_;

    bool geometryValid_ = false;
    bool laying_ = false;
    bool pinsToBottom_ = false;
    bool atBottom_ = true;  // the offset showed the bottom when it last moved
    // Header and footer views built while their heights were measured, shown next.
    std::map<int, ViewPtr> measuredHeaders_, measuredFooters_;
    std::vector<Section> sections_;
    std::map<IndexPath, TableViewCellPtr> visible_;
    std::map<int, ViewPtr> headers_, footers_;
    list::Selection<TableViewCell> selection_{visible_};
    std::shared_ptr<TableIndexView> indexView_;
    std::vector<std::string> indexTitles_;
    list::UpdateBatch updates_{[this](list::Updates u) { applyUpdates(std::move(u)); }};
};

using TableViewPtr = std::shared_ptr<TableView>;

}  // namespace kit
