#include "platform/ui/TableView.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/ui/Nib.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/TouchScript.h"
#include "tests/platform/ui/UiFixtures.h"

namespace kit {
namespace {

std::string label(const IndexPath& ip) { return std::to_string(ip.section) + ":" + std::to_string(ip.row); }

struct Rows : TableViewDataSource, TableViewDelegate {
    std::vector<int> counts{10000};
    std::vector<std::string> titles;
    std::vector<std::string> indexTitles;
    std::optional<double> rowHeight;
    int cellRequests = 0;
    std::set<const TableViewCell*> made;
    std::vector<IndexPath> selected, deselected;

    int numberOfSectionsInTableView(TableView&) override { return int(counts.size()); }
    int numberOfRowsInSection(TableView&, int s) override { return counts[size_t(s)]; }
    TableViewCellPtr cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        ++cellRequests;
        auto c = t.dequeueReusableCell("row");
        if (!c) c = TableViewCell::make(TableViewCellStyle::Default, "row");
        made.insert(c.get());
        c->textLabel()->setText(label(ip));
        return c;
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, int s) override {
        if (size_t(s) < titles.size()) return titles[size_t(s)];
        return std::nullopt;
    }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return indexTitles; }
    int sectionForSectionIndexTitle(TableView&, const std::string& title, int) override {
        for (size_t i = 0; i < titles.size(); ++i)
            if (titles[i] == title) return int(i);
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

    for (int step = 1; step <= 200; ++step) t->setContentOffset({0, step * 100.0});
    EXPECT_LE(rows->made.size(), 17u);  // never more cells than fit on screen plus one
    auto labels = shownLabels(*t);
    auto paths = t->indexPathsForVisibleRows();
    ASSERT_EQ(labels.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(labels[i], label(paths[i]));  // no stale contents
    EXPECT_EQ(paths.front(), IndexPath(0, 20000 / 44));
    EXPECT_EQ(rows->cellRequests, int(paths.back().row) + 1);  // each row asked once on the way down
}

TEST_F(TableViewTest, ReloadAsksAgainReusesCellsAndClearsTheSelection) {
    rows->counts = {30};
    auto t = makeTable();
    t->selectRow(IndexPath{0, 3}, false, TableViewScrollPosition::None);
    size_t cells = rows->made.size();
    rows->counts = {5};
    t->reloadData();
    EXPECT_EQ(t->numberOfRowsInSection(0), 5);
    EXPECT_EQ(shownLabels(*t), (std::vector<std::string>{"0:0", "0:1", "0:2", "0:3", "0:4"}));
    EXPECT_EQ(rows->made.size(), cells);  // the same cells, from the pool
    EXPECT_FALSE(t->indexPathForSelectedRow());
    EXPECT_EQ(t->contentSize().height, 5 * 44.0);
}

TEST_F(TableViewTest, InsertingAndDeletingRowsKeepsTheSelectionOnItsRow) {
    rows->counts = {10, 4};
    auto t = makeTable();
    t->allowsMultipleSelection = true;
    t->selectRow(IndexPath{0, 5}, false, TableViewScrollPosition::None);
    t->selectRow(IndexPath{1, 2}, false, TableViewScrollPosition::None);

    rows->counts = {8, 4};
    t->deleteRows({{0, 1}, {0, 2}});
    EXPECT_EQ(t->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 3}, {1, 2}}));
    EXPECT_TRUE(t->cellForRowAtIndexPath({0, 3})->isSelected());
    EXPECT_FALSE(t->cellForRowAtIndexPath({0, 5})->isSelected());

    rows->counts = {9, 4};
    t->insertRows({{0, 0}});
    EXPECT_EQ(t->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 4}, {1, 2}}));

    // One batch: deletions in the old positions, insertions in the new ones.
    rows->counts = {9, 4};
    t->beginUpdates();
    t->deleteRows({{0, 0}});
    t->insertRows({{0, 8}});
    t->endUpdates();
    EXPECT_EQ(t->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 3}, {1, 2}}));

    rows->counts = {8, 4};
    t->deleteRows({{0, 3}});  // the selected row goes
    EXPECT_EQ(t->indexPathsForSelectedRows(), (std::vector<IndexPath>{{1, 2}}));

    rows->counts = {4};
    t->deleteSections({0});
    EXPECT_EQ(t->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 2}}));
    EXPECT_EQ(shownLabels(*t).size(), 4u);

    rows->counts = {7};  // counts that do not add up: everything is reloaded
    t->insertRows({{0, 0}});
    EXPECT_TRUE(t->indexPathsForSelectedRows().empty());
    EXPECT_EQ(t->numberOfRowsInSection(0), 7);
}

TEST_F(TableViewTest, TapSelectsARowAndADragDoesNot) {
    rows->counts = {50};
    auto t = makeTable();
    test::TouchScript touches(window);
    touches.tap({100, 2 * 44 + 22});
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{0, 2}}));
    EXPECT_TRUE(t->cellForRowAtIndexPath({0, 2})->isSelected());

    touches.tap({100, 5 * 44 + 10});
    EXPECT_EQ(rows->selected.back(), IndexPath(0, 5));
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
    EXPECT_EQ(t->contentOffset().y, 50 * 44.0 - 667);
    t->scrollToRow({0, 10}, TableViewScrollPosition::Top, false);
    EXPECT_EQ(t->contentOffset().y, 440);
    t->deselectRow({0, 49}, true);
    EXPECT_FALSE(t->indexPathForSelectedRow());
}

TEST_F(TableViewTest, SectionHeadersFromTitlesFloatInPlainStyle) {
    rows->counts = {20, 20, 20};
    rows->titles = {"A", "B", "C"};
    auto t = makeTable();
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
    EXPECT_EQ(t->indexPathForRowAtPoint({10, section1 + 22 + 50}), IndexPath(1, 1));
}

TEST_F(TableViewTest, SectionIndexScrollsToTheSectionOfTheTitle) {
    rows->counts = {10, 10, 10};
    rows->titles = {"A", "K", "Z"};
    rows->indexTitles = {"#", "A", "K", "Z"};
    auto t = makeTable();
    ASSERT_TRUE(t->sectionIndexView());
    EXPECT_EQ(t->sectionIndexView()->titles, rows->indexTitles);
    t->selectSectionIndex(2);
    EXPECT_EQ(t->contentOffset().y, t->rectForSection(1).y());
    t->selectSectionIndex(0);  // "#" has no section: nothing moves
    EXPECT_EQ(t->contentOffset().y, t->rectForSection(1).y());
}

TEST_F(TableViewTest, CellsFromANibRegisteredOnTheFirstMiss) {
    Nib::registerNib("MineTableViewCell", [](NibContext& nib) {
        auto cell = View::create<TableViewCell>({0, 0, 320, 50});
        auto title = Label::make("nib");
        nib.name(title, "titleLabel");
        cell->contentView()->addSubview(title);
        return std::vector<ObjectPtr>{cell};
    });
    auto t = TableView::make({0, 0, 375, 667});
    EXPECT_FALSE(t->dequeueReusableCell("mineCellId"));
    t->registerNib("MineTableViewCell", "mineCellId");
    auto cell = t->dequeueReusableCell("mineCellId");
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "mineCellId");
    EXPECT_EQ(cell->contentView()->subviews().front()->outletName(), "titleLabel");
    auto fallback = t->dequeueReusableCell("unknown", {0, 0});
    ASSERT_TRUE(fallback);  // never null with an index path
    Nib::unregisterNib("MineTableViewCell");
}

TEST_F(TableViewTest, EstimatedRowsTakeTheirMeasuredHeights) {
    class TallCell : public TableViewCell {
    public:
        double height = 44;
        Size sizeThatFits(Size s) const override { return {s.width, height}; }
    };
    struct Auto : Rows {
        TableViewCellPtr cellForRowAtIndexPath(TableView&, const IndexPath& ip) override {
            auto c = TableViewCell::makeAs<TallCell>(TableViewCellStyle::Default, "");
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
    EXPECT_EQ(t->rectForRowAtIndexPath({0, 2}), Rect(0, 30 + 40, 375, 50));
    EXPECT_EQ(t->contentSize().height, 30 + 40 + 50 + 60 + 70);
}

}  // namespace
}  // namespace kit
