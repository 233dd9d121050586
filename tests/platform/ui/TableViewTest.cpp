/*
 * Checks the table view from two sides: rows of a fixed height, served by Rows, and rows whose
 * height is known by measuring the cell, served by Sized. Both sources keep plain vectors that a
 * test edits directly, so the source must be changed first and the table told afterwards, by an
 * insert, delete or reload call. The sources also count requests, cells and measurements, which
 * lets the tests check how much work the table does besides where it puts things. Each fixture
 * builds its table after the test has filled the source, because makeTable lays it out at once.
 */
#include "platform/ui/TableView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "platform/ui/Nib.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/TouchScript.h"
#include "tests/platform/ui/UiFixtures.h"

namespace kit {
namespace {

// Used both to fill a cell and to check it, so a reused cell that kept its old text shows up as a
// mismatch.
std::string label(const IndexPath& ip) { return std::to_string(ip.section) + ":" + std::to_string(ip.row); }

struct Rows : TableViewDataSource, TableViewDelegate {
    std::vector<int> counts{10000};
    std::vector<std::string> titles;
    std::vector<std::string> indexTitles;
    // Left empty, the row height is the table's own, which the tests below take to be 44.
    std::optional<double> rowHeight;
    int cellRequests = 0;
    // Holds addresses, so a cell that is reused counts once and the size tells how many cells were
    // made.
    std::set<const TableViewCell*> made;
    std::vector<IndexPath> selected, deselected;

    int numberOfSectionsInTableView(TableView&) override { return int(counts.size()); }
    int numberOfRowsInSection(TableView&, int s) override { return counts[size_t(s)]; }
    TableViewCellPtr cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        ++cellRequests;
        auto c = t.dequeueReusableCell("row");
        // No class or nib is registered for "row", so a miss returns null and the cell is made
        // here, under the same identifier so that the pool can hand it back.
        if (!c) c = TableViewCell::make(TableViewCellStyle::Default, "row");
        made.insert(c.get());
        c->textLabel()->setText(label(ip));
        return c;
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, int s) override {
        // A section past the end of titles has no header; with the default empty vector that is
        // every section.
        if (size_t(s) < titles.size()) return titles[size_t(s)];
        return std::nullopt;
    }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return indexTitles; }
    int sectionForSectionIndexTitle(TableView&, const std::string& title, int) override {
        for (size_t i = 0; i < titles.size(); ++i)
            if (titles[i] == title) return int(i);
        // No section has this title. With titles A, K, Z, "K" gives 1 and "#" gives -1.
        return -1;
    }
    std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath&) override { return rowHeight; }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override { selected.push_back(ip); }
    void didDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override { deselected.push_back(ip); }
};

class TableViewTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        rows = std::make_shared<Rows>();
    }
    TableViewPtr makeTable(TableViewStyle style = TableViewStyle::Plain) {
        auto t = TableView::make({0, 0, 375, 667}, style);
        t->setDataSource(rows);
        t->setDelegate(rows);
        window->addSubview(t);
        t->layoutIfNeeded();
        return t;
    }
    static std::vector<std::string> shownLabels(TableView& t) {
        std::vector<std::string> out;
        for (auto& c : t.visibleCells()) out.push_back(c->textLabel()->text());
        return out;
    }

    std::shared_ptr<Rows> rows;
};

TEST_F(TableViewTest, BuildsOnlyTheVisibleRowsOfALongTableAndReusesThemWhileScrolling) {
    auto t = makeTable();
    EXPECT_EQ(t->contentSize().height, 10000 * 44.0);
    auto visible = t->indexPathsForVisibleRows();
    ASSERT_EQ(visible.size(), 16u);  // 667 / 44: rows 0 to 15
    EXPECT_EQ(visible.front(), IndexPath(0, 0));
    EXPECT_EQ(visible.back(), IndexPath(0, 15));
    EXPECT_EQ(rows->cellRequests, 16);

    // The steps of 100 are shorter than the screen, so no row is skipped on the way down; the
    // request count below depends on it.
    for (int step = 1; step <= 200; ++step) t->setContentOffset({0, step * 100.0});
    // Seventeen rows can show at once when the top one is nearly gone: at offset 700 the screen
    // reaches from row 15 (660 to 704) to row 31 (1364 to 1408).
    EXPECT_LE(rows->made.size(), 17u);  // never more cells than fit on screen plus one
    auto labels = shownLabels(*t);
    auto paths = t->indexPathsForVisibleRows();
    ASSERT_EQ(labels.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(labels[i], label(paths[i]));  // no stale contents
    EXPECT_EQ(paths.front(), IndexPath(0, 20000 / 44));
    // The bottom edge is at 20000 + 667 = 20667, inside row 469, which makes 470 requests.
    EXPECT_EQ(rows->cellRequests, int(paths.back().row) + 1);  // each row asked once on the way down
}

// A header view set again after its height changed (the way to resize it): the rows and
// the content follow it, as they do for a new header.
TEST_F(TableViewTest, AHeaderSetAgainAfterItsHeightChangedMovesTheRows) {
    rows->counts = {5};
    auto t = makeTable();
    auto header = View::create({0, 0, 375, 100});
    t->setTableHeaderView(header);
    t->layoutIfNeeded();
    EXPECT_EQ(t->rectForRowAtIndexPath({0, 0}).y(), 100);
    header->setFrame({0, 0, 375, 180});
    t->setTableHeaderView(header);
    t->layoutIfNeeded();
    EXPECT_EQ(t->rectForRowAtIndexPath({0, 0}).y(), 180);
    EXPECT_EQ(t->contentSize().height, 180 + 5 * 44.0);
    // The cell on screen must have moved as well, not just the computed rectangle.
    auto first = t->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frame().y(), 180);
}

TEST_F(TableViewTest, ReloadAsksAgainReusesCellsAndClearsTheSelection) {
    rows->counts = {30};
    auto t = makeTable();
    t->selectRow(IndexPath{0, 3}, false, TableViewScrollPosition::None);
    // The pool is filled by the first layout with thirty rows; the five rows after the reload need
    // fewer cells than that.
    size_t cells = rows->made.size();
    rows->counts = {5};
    t->reloadData();
    EXPECT_EQ(t->numberOfRowsInSection(0), 5);
    EXPECT_EQ(shownLabels(*t), (std::vector<std::string>{"0:0", "0:1", "0:2", "0:3", "0:4"}));
    EXPECT_EQ(rows->made.size(), cells);  // the same cells, from the pool
    // Row 3 still exists among the five, yet a reload drops the selection.
    EXPECT_FALSE(t->indexPathForSelectedRow());
    EXPECT_EQ(t->contentSize().height, 5 * 44.0);
}

TEST_F(TableViewTest, InsertingAndDeletingRowsKeepsTheSelectionOnItsRow) {
    rows->counts = {10, 4};
    auto t = makeTable();
    t->allowsMultipleSelection = true;
    t->selectRow(IndexPath{0, 5}, false, TableViewScrollPosition::None);
    t->selectRow(IndexPath{1, 2}, false, TableViewScrollPosition::None);

    // The new count must equal the old one with the change applied, here 10 - 2 = 8.
    rows->counts = {8, 4};
    t->deleteRows({{0, 1}, {0, 2}});
    // Two rows above row 5 are gone, so it is row 3 now; the selection in section 1 is not
    // touched.
    EXPECT_EQ(t->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 3}, {1, 2}}));
    EXPECT_TRUE(t->cellForRowAtIndexPath({0, 3})->isSelected());
    // Position 5 now holds another row, so the selected look must not stay behind with the
    // position.
    EXPECT_FALSE(t->cellForRowAtIndexPath({0, 5})->isSelected());

    rows->counts = {9, 4};
    t->insertRows({{0, 0}});
    EXPECT_EQ(t->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 4}, {1, 2}}));

    // One batch: deletions in the old positions, insertions in the new ones.
    rows->counts = {9, 4};
    // Inside the batch the counts are compared as a whole: 9 - 1 + 1 = 9, although neither change
    // alone fits. The selected row 4 moves to 3 for the deletion above it, and the insertion at 8
    // lies below it.
    t->beginUpdates();
    t->deleteRows({{0, 0}});
    t->insertRows({{0, 8}});
    t->endUpdates();
    EXPECT_EQ(t->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 3}, {1, 2}}));

    rows->counts = {8, 4};
    t->deleteRows({{0, 3}});  // the selected row goes
    EXPECT_EQ(t->indexPathsForSelectedRows(), (std::vector<IndexPath>{{1, 2}}));

    rows->counts = {4};
    // With section 0 gone, section 1 takes its number, and the selection at 1:2 becomes 0:2.
    t->deleteSections({0});
    EXPECT_EQ(t->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 2}}));
    EXPECT_EQ(shownLabels(*t).size(), 4u);

    // One insertion into four rows would give 5, not 7.
    rows->counts = {7};  // counts that do not add up: everything is reloaded
    t->insertRows({{0, 0}});
    EXPECT_TRUE(t->indexPathsForSelectedRows().empty());
    EXPECT_EQ(t->numberOfRowsInSection(0), 7);
}

TEST_F(TableViewTest, TapSelectsARowAndADragDoesNot) {
    rows->counts = {50};
    auto t = makeTable();
    test::TouchScript touches(window);
    // The middle of row 2, which covers 88 to 132.
    touches.tap({100, 2 * 44 + 22});
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{0, 2}}));
    EXPECT_TRUE(t->cellForRowAtIndexPath({0, 2})->isSelected());

    touches.tap({100, 5 * 44 + 10});
    EXPECT_EQ(rows->selected.back(), IndexPath(0, 5));
    // Multiple selection is off here, so selecting row 5 deselects row 2 and the delegate hears of
    // both.
    EXPECT_EQ(rows->deselected, (std::vector<IndexPath>{{0, 2}}));
    EXPECT_EQ(t->indexPathForSelectedRow(), IndexPath(0, 5));

    touches.drag({100, 400}, {100, 200}, 0.5);
    EXPECT_EQ(rows->selected.size(), 2u);
    EXPECT_GT(t->contentOffset().y, 150);
}

TEST_F(TableViewTest, SelectingFromCodeTellsNoDelegateAndScrollsToTheRow) {
    rows->counts = {50};
    auto t = makeTable();
    t->selectRow(IndexPath{0, 49}, false, TableViewScrollPosition::Bottom);
    EXPECT_TRUE(rows->selected.empty());
    // The last row ends at the bottom edge: 2200 - 667 = 1533.
    EXPECT_EQ(t->contentOffset().y, 50 * 44.0 - 667);
    t->scrollToRow({0, 10}, TableViewScrollPosition::Top, false);
    EXPECT_EQ(t->contentOffset().y, 440);
    // Row 49 is far off screen at offset 440, so the selection is kept by index path and can be
    // cleared without a visible cell.
    t->deselectRow({0, 49}, true);
    EXPECT_FALSE(t->indexPathForSelectedRow());
}

TEST_F(TableViewTest, SectionHeadersFromTitlesFloatInPlainStyle) {
    rows->counts = {20, 20, 20};
    rows->titles = {"A", "B", "C"};
    auto t = makeTable();
    // A section covers its header and its rows: 22 + 20 * 44 = 902, which is both where section 1
    // starts and how tall it is.
    EXPECT_EQ(t->rectForSection(1), Rect(0, 22 + 20 * 44, 375, 22 + 20 * 44));
    auto header = std::dynamic_pointer_cast<TableViewHeaderFooterView>(t->headerViewForSection(0));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->textLabel()->text(), "A");
    EXPECT_EQ(header->frame(), Rect(0, 0, 375, 22));

    double section1 = t->rectForSection(1).y();
    t->setContentOffset({0, section1 + 100});
    auto h1 = t->headerViewForSection(1);
    ASSERT_TRUE(h1);
    EXPECT_EQ(h1->frame().y(), section1 + 100);  // pinned to the top
    EXPECT_FALSE(t->headerViewForSection(0));   // scrolled away and pooled
    // The point is in content coordinates, so it need not be on screen: 72 into the section, less
    // the 22 of the header, is 50, inside row 1 (44 to 88).
    EXPECT_EQ(t->indexPathForRowAtPoint({10, section1 + 22 + 50}), IndexPath(1, 1));
}

TEST_F(TableViewTest, SectionIndexScrollsToTheSectionOfTheTitle) {
    rows->counts = {10, 10, 10};
    rows->titles = {"A", "K", "Z"};
    // The index has one entry more than there are sections, so an entry's position is not its
    // section: entry 2 is "K", which the source maps to section 1.
    rows->indexTitles = {"#", "A", "K", "Z"};
    auto t = makeTable();
    ASSERT_TRUE(t->sectionIndexView());
    EXPECT_EQ(t->sectionIndexView()->titles, rows->indexTitles);
    t->selectSectionIndex(2);
    EXPECT_EQ(t->contentOffset().y, t->rectForSection(1).y());
    t->selectSectionIndex(0);  // "#" has no section: nothing moves
    EXPECT_EQ(t->contentOffset().y, t->rectForSection(1).y());
}

// The cell nib of the case below, registered before main() as the application's are.
const bool tableCellNibRegistered = Nib::registerNib("TableViewTestCell", [](NibContext& nib) {
    auto cell = View::create<TableViewCell>({0, 0, 320, 50});
    auto title = Label::make("nib");
    // The name given here is the one the test reads back through outletName.
    nib.name(title, "titleLabel");
    cell->contentView()->addSubview(title);
    return std::vector<ObjectPtr>{cell};
});

TEST_F(TableViewTest, CellsFromANibRegisteredOnTheFirstMiss) {
    auto t = TableView::make({0, 0, 375, 667});
    EXPECT_FALSE(t->dequeueReusableCell("mineCellId"));
    t->registerNib("TableViewTestCell", "mineCellId");
    auto cell = t->dequeueReusableCell("mineCellId");
    ASSERT_TRUE(cell);
    // The nib sets no identifier; the cell gets the one it was registered under.
    EXPECT_EQ(cell->reuseIdentifier(), "mineCellId");
    EXPECT_EQ(cell->contentView()->subviews().front()->outletName(), "titleLabel");
    auto fallback = t->dequeueReusableCell("unknown", {0, 0});
    ASSERT_TRUE(fallback);  // never null with an index path
}

TEST_F(TableViewTest, EstimatedRowsTakeTheirMeasuredHeights) {
    class TallCell : public TableViewCell {
    public:
        double height = 44;
        Size sizeThatFits(Size s) const override { return {s.width, height}; }
    };
    struct Auto : Rows {
        TableViewCellPtr cellForRowAtIndexPath(TableView&, const IndexPath& ip) override {
            // A new cell for each request, with an empty identifier, so its height belongs to that
            // one row.
            auto c = TableViewCell::makeAs<TallCell>(TableViewCellStyle::Default, "");
            // Gives 30, 40, 50, 60 and 70 for the five rows, all but the last of them below or off
            // the estimate of 69.
            c->height = 30 + ip.row * 10;
            return c;
        }
    };
    auto source = std::make_shared<Auto>();
    source->counts = {5};
    source->rowHeight = TableView::automaticDimension;
    auto t = TableView::make({0, 0, 375, 667});
    t->setEstimatedRowHeight(69);
    t->setDataSource(source);
    t->setDelegate(source);
    EXPECT_EQ(t->contentSize().height, 0);  // nothing asked before layout
    t->layoutVisibleCells();
    // Row 2 starts below the measured heights of rows 0 and 1, 30 + 40 = 70, where two estimates
    // would give 138.
    EXPECT_EQ(t->rectForRowAtIndexPath({0, 2}), Rect(0, 30 + 40, 375, 50));
    EXPECT_EQ(t->contentSize().height, 30 + 40 + 50 + 60 + 70);
}

}  // namespace
}  // namespace kit

namespace kit {
namespace {

// Self-sizing rows: each row's height comes from its text (a number of lines) and is
// known to the table only by measuring the cell; the table estimates 69 points before.
class SizedCell : public TableViewCell {
public:
    double height = 44;
    // Points to the counter in the source, so measurements add up across cells; while null,
    // nothing is counted.
    int* measures = nullptr;
    Size sizeThatFits(Size s) const override {
        if (measures) ++*measures;
        return {s.width, height};
    }
};

// Source of self-sizing rows. heights and ids run in parallel, one entry per row, so whatever
// inserts into or erases from one must do the same to the other.
struct Sized : TableViewDataSource, TableViewDelegate {
    std::vector<double> heights;  // the rows' true heights
    std::vector<int> ids;         // who each row is (kept when rows move)
    int measures = 0;
    int headerAsks = 0, headerViews = 0;
    // Ids are given in order of creation and not used again, so a row can be followed while its
    // index changes.
    int next = 0;
    bool header = false;

    void add(size_t at, double h) {
        heights.insert(heights.begin() + long(at), h);
        ids.insert(ids.begin() + long(at), next++);
    }
    int numberOfRowsInSection(TableView&, int) override { return int(heights.size()); }
    TableViewCellPtr cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        auto c = std::dynamic_pointer_cast<SizedCell>(t.dequeueReusableCell("sized"));
        if (!c) c = TableViewCell::makeAs<SizedCell>(TableViewCellStyle::Default, "sized");
        // Set on every request, since a reused cell still has the height of the row it showed
        // before.
        c->height = heights[size_t(ip.row)];
        c->measures = &measures;
        c->textLabel()->setText(std::to_string(ids[size_t(ip.row)]));
        return c;
    }
    std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath&) override {
        return TableView::automaticDimension;
    }
    std::optional<double> heightForHeaderInSection(TableView&, int) override {
        ++headerAsks;
        // Gives no height, which leaves the table to take it from the header view; the counter
        // tells how often it asked.
        return std::nullopt;
    }
    ViewPtr viewForHeaderInSection(TableView&, int) override {
        if (!header) return nullptr;
        ++headerViews;
        return View::create({0, 0, 375, 40});
    }
};

class SelfSizingTableTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        rows = std::make_shared<Sized>();
        // Heights run through 30, 55, 80, 105 and 130, none equal to the estimate of 69, so a row
        // that was not measured can be told apart. At the start each id equals its row.
        for (int i = 0; i < 100; ++i) rows->add(size_t(i), 30 + (i % 5) * 25);
    }
    TableViewPtr makeTable() {
        auto t = TableView::make({0, 0, 375, 667});
        t->setEstimatedRowHeight(69);
        t->setDataSource(rows);
        t->setDelegate(rows);
        window->addSubview(t);
        t->layoutIfNeeded();
        return t;
    }
    // Scrolls in steps of a third of a screen (rows come into view and are measured).
    static void scrollTo(TableView& t, double y) {
        double step = y > t.contentOffset().y ? 200 : -200;
        // Stops once the target is at most one step away, and the last call lands on it exactly.
        // From 0 to 2000 the loop ends at 1800.
        while (std::fabs(t.contentOffset().y - y) > std::fabs(step)) {
            t.setContentOffset({0, t.contentOffset().y + step});
        }
        t.setContentOffset({0, y});
    }
    // Where each row on screen stands relative to the top of the view, by row id.
    std::map<int, double> onScreen(TableView& t) {
        // Ordered by id, which the deletion part below uses to find the second row shown.
        std::map<int, double> out;
        for (auto& ip : t.indexPathsForVisibleRows())
            out[rows->ids[size_t(ip.row)]] = t.rectForRowAtIndexPath(ip).y() - t.contentOffset().y;
        return out;
    }
    std::shared_ptr<Sized> rows;
};

TEST_F(SelfSizingTableTest, RowsInsertedAboveKeepWhatIsShownInPlaceAndNothingIsMeasuredAgain) {
    auto t = makeTable();
    scrollTo(*t, 2000);
    auto before = onScreen(*t);
    ASSERT_FALSE(before.empty());
    Rect measuredRow = t->rectForRowAtIndexPath({0, 3});
    // Taken after the scroll, so that a difference later comes from the insertion alone.
    int measures = rows->measures;

    std::vector<IndexPath> inserted;
    for (int i = 0; i < 20; ++i) {
        // Each row goes in at the top, so the twenty take positions 0 to 19. Their height of 100
        // differs from the estimate, and the old row 3 becomes row 23.
        rows->add(0, 100);
        inserted.push_back({0, i});
    }
    t->insertRows(inserted);
    EXPECT_EQ(onScreen(*t), before);  // the same rows at the same places
    EXPECT_EQ(rows->measures, measures);
    EXPECT_EQ(t->rectForRowAtIndexPath({0, 23}).height(), measuredRow.height());  // kept, not re-estimated

    // Deleting rows above (and the first one shown) keeps the next row shown in place.
    auto first = t->indexPathsForVisibleRows().front();
    auto shown = onScreen(*t);  // by id: the first row shown has the lowest id
    // The first row shown is about to be deleted, so the second one serves as the fixed point.
    double nextTop = std::next(shown.begin())->second;
    int nextId = std::next(shown.begin())->first;
    std::vector<IndexPath> gone;
    // Every second row from the top down to the first one shown. If that row has an odd index the
    // loop misses it, and the next line adds it.
    for (int r = 0; r <= first.row; r += 2) gone.push_back({0, r});
    if (gone.back().row != first.row) gone.push_back(first);
    // Erased from the back, so that the indices still to come keep their meaning. The table gets
    // the same list in old positions.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        rows->heights.erase(rows->heights.begin() + it->row);
        rows->ids.erase(rows->ids.begin() + it->row);
    }
    t->deleteRows(gone);
    EXPECT_NEAR(onScreen(*t).at(nextId), nextTop, 0.01);
}

TEST_F(SelfSizingTableTest, ARowAboveThatChangesHeightMovesNothingOnScreen) {
    auto t = makeTable();
    scrollTo(*t, 2000);
    auto before = onScreen(*t);
    // Row 5 was 30 high, so the 270 it gains far above the screen must go into the offset and not
    // into the rows shown.
    rows->heights[5] = 300;  // its text grew
    t->reloadRows({{0, 5}});
    EXPECT_EQ(onScreen(*t), before);
    // Scrolling back up measures rows as they appear; rows already on screen move by
    // the scroll only.
    while (t->contentOffset().y > t->minimumContentOffset().y) {
        auto was = onScreen(*t);
        double y = t->contentOffset().y;
        // Clamped to the top, so the last step may be shorter than 150.
        double target = std::max(t->minimumContentOffset().y, y - 150);
        t->setContentOffset({0, target});
        double moved = y - target;  // the scroll; the table adds what rows above grew by
        for (auto& [id, top] : onScreen(*t)) {
            // Rows that have just come into view have no earlier place to compare with.
            if (was.count(id)) {
                EXPECT_NEAR(top, was[id] + moved, 0.01) << "row " << id;
            }
        }
    }
    EXPECT_EQ(t->rectForRowAtIndexPath({0, 5}).height(), 300);
}

TEST_F(SelfSizingTableTest, APinnedTableFollowsArrivingRowsUntilScrolledAway) {
    // Starts from an empty table, so every row arrives through an insertion.
    rows->heights.clear();
    rows->ids.clear();
    auto t = makeTable();
    t->setPinsToBottom(true);
    auto arrive = [&](double h) {
        rows->add(rows->heights.size(), h);
        // The row is already in the source, so its index is the new size less one.
        t->insertRows({{0, int(rows->heights.size()) - 1}});
        t->layoutIfNeeded();
    };
    auto lastRowBottom = [&] {
        // Measured from the top of the view, so it equals the height of the view when the last row
        // sits at the bottom.
        return t->rectForRowAtIndexPath({0, int(rows->heights.size()) - 1}).maxY() - t->contentOffset().y;
    };
    for (int i = 0; i < 30; ++i) arrive(40 + (i % 3) * 30);  // measured heights differ from the estimate
    EXPECT_TRUE(t->isAtBottom());
    EXPECT_NEAR(lastRowBottom(), 667, 0.01);

    // The keyboard takes the lower part: the last row stays in sight.
    t->setFrame({0, 0, 375, 400});
    EXPECT_NEAR(lastRowBottom(), 400, 0.01);

    // Scrolled up to read: new rows do not pull the table down.
    t->setContentOffset({0, 100});
    arrive(50);
    EXPECT_EQ(t->contentOffset().y, 100);
    // Back at the bottom it follows again.
    t->setContentOffset(t->maximumContentOffset());
    arrive(120);
    EXPECT_NEAR(lastRowBottom(), 400, 0.01);
}

TEST_F(SelfSizingTableTest, HeadersAreMeasuredOncePerChangeOfTheirSection) {
    // Must be set before makeTable, whose layout asks for the header.
    rows->header = true;
    auto t = makeTable();
    EXPECT_EQ(rows->headerAsks, 1);
    EXPECT_EQ(rows->headerViews, 1);  // the view measured is the view shown
    ASSERT_TRUE(t->headerViewForSection(0));
    // The offset stays inside the one section, so the header is still needed and neither scroll
    // asks for it again.
    t->setContentOffset({0, 300});
    t->setContentOffset({0, 0});
    rows->add(0, 50);
    t->insertRows({{0, 0}});
    t->layoutIfNeeded();
    EXPECT_EQ(rows->headerAsks, 1);  // rows changed, not the section
    t->reloadSections({0});
    t->layoutIfNeeded();
    EXPECT_EQ(rows->headerAsks, 2);
    // A full reload counts as a change of the section too, so its header is asked for once more.
    t->reloadData();
    t->layoutIfNeeded();
    EXPECT_EQ(rows->headerAsks, 3);
    EXPECT_EQ(rows->headerViews, 4);  // one per change, plus the one shown again after the row insert
}

}  // namespace
}  // namespace kit
