/*
 * Checks a collection view with a flow layout: frames, headers, reuse of cells, selection, updates
 * and reordering by drag. Grid holds the model as numbers per section and answers as both data
 * source and delegate, while the view asks it for counts, sizes and cells during layout. A test
 * fills the model first and then calls makeGrid, which lays out at once. Later changes go into the
 * model before the matching call on the view, since the two must agree on the item counts. Wall
 * adds the reordering rules on top of Grid.
 */
#include "platform/ui/CollectionView.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>

#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/TouchScript.h"
#include "tests/platform/ui/UiFixtures.h"

namespace kit {
namespace {

class TitledCell : public CollectionViewCell {
public:
    LabelPtr title;
    // The base set-up runs first because contentView() is used straight after it.
    void initWithFrame(const Rect& frame) override {
        CollectionViewCell::initWithFrame(frame);
        title = Label::make();
        contentView()->addSubview(title);
    }
};

struct Grid : CollectionViewDataSource, CollectionViewDelegate {
    // The model that the view is compared with: one section of ten items, numbered 0 to 9 by the
    // constructor.
    std::vector<std::vector<int>> items{std::vector<int>(10)};
    std::vector<Size> headers;  // per section; missing: none
    std::optional<Size> itemSize;
    int cellRequests = 0, headerRequests = 0;
    // Distinct cells handed out so far. The pointers are only counted, never followed, so a cell
    // that is reused adds nothing.
    std::set<const CollectionViewCell*> made;
    std::vector<IndexPath> selected;

    Grid() { std::iota(items[0].begin(), items[0].end(), 0); }
    int numberOfSectionsInCollectionView(CollectionView&) override { return int(items.size()); }
    int numberOfItemsInSection(CollectionView&, int s) override { return int(items[size_t(s)].size()); }
    CollectionViewCellPtr cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) override {
        ++cellRequests;
        auto cell = cv.dequeueReusableCellAs<TitledCell>("cell", ip);
        made.insert(cell.get());
        // Set on each request, because a dequeued cell may still show the text of its former item.
        cell->title->setText(std::to_string(items[size_t(ip.section)][size_t(ip.row)]));
        return cell;
    }
    CollectionReusableViewPtr viewForSupplementaryElementOfKind(CollectionView& cv, const std::string& kind,
                                                                const IndexPath& ip) override {
        ++headerRequests;
        return cv.dequeueReusableSupplementaryView(kind, "header", ip);
    }
    // Without a value the layout's own itemSize applies, which is how the tests here set their
    // sizes.
    std::optional<Size> sizeForItemAtIndexPath(CollectionView&, const IndexPath&) override { return itemSize; }
    std::optional<Size> referenceSizeForHeaderInSection(CollectionView&, int s) override {
        if (size_t(s) < headers.size()) return headers[size_t(s)];
        // Sections beyond the end of the list get a zero size, which means no header.
        return Size{0, 0};
    }
    void didSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) override { selected.push_back(ip); }
};

class CollectionViewTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        grid = std::make_shared<Grid>();
    }
    // Call this once the model and the layout are filled in. The cell class is registered before
    // the data source is set, so it is known by the first request, and the forced layout makes
    // cells and frames available without waiting for a frame.
    CollectionViewPtr makeGrid(const std::shared_ptr<CollectionViewFlowLayout>& layout) {
        auto cv = CollectionView::make({0, 0, 375, 667}, layout);
        cv->registerClass<TitledCell>("cell");
        cv->setDataSource(grid);
        cv->setDelegate(grid);
        window->addSubview(cv);
        cv->layoutIfNeeded();
        return cv;
    }
    // Takes the item before the section, the reverse of IndexPath. The frame comes from the
    // layout, so the item need not be on screen, but it must exist.
    Rect frameOf(CollectionView& cv, int item, int section = 0) {
        return cv.layoutAttributesForItem({section, item})->frame;
    }

    std::shared_ptr<Grid> grid;
};

TEST_F(CollectionViewTest, TwoColumnsWithSpacingOneAndAHeader) {
    auto layout = CollectionViewFlowLayout::make();
    layout->itemSize = {187, 250};
    layout->minimumInteritemSpacing = 1;
    layout->minimumLineSpacing = 1;
    grid->items = {{0, 1, 2, 3, 4}};
    grid->headers = {{375, 100}};
    auto cv = makeGrid(layout);
    // Two items and the gap fill the width exactly, 187 + 1 + 187 = 375. The header pushes the
    // first line to 100, and each further line adds 250 + 1: 351, then 602.
    EXPECT_EQ(frameOf(*cv, 0), Rect(0, 100, 187, 250));
    EXPECT_EQ(frameOf(*cv, 1), Rect(188, 100, 187, 250));
    EXPECT_EQ(frameOf(*cv, 2), Rect(0, 351, 187, 250));
    EXPECT_EQ(frameOf(*cv, 3), Rect(188, 351, 187, 250));
    EXPECT_EQ(frameOf(*cv, 4), Rect(0, 602, 187, 250));  // the last line starts at the left
    // The last line ends at 602 + 250 = 852, with no line spacing after it.
    EXPECT_EQ(cv->contentSize(), Size(375, 852));
    auto header = cv->supplementaryViewForElementKind(CollectionElementKindSectionHeader, {0, 0});
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame(), Rect(0, 0, 375, 100));
    EXPECT_EQ(header->reuseIdentifier(), "header");
}

TEST_F(CollectionViewTest, FullLinesSpreadTheirItemsAndInsetsAndHeadersApplyPerSection) {
    auto layout = CollectionViewFlowLayout::make();
    layout->sectionInset = {12, 0, 0, 0};
    layout->minimumLineSpacing = 6;
    // Gives w = 170, so two items leave 35 of the 375 points over. That is too little for a third,
    // and the rest becomes the gap between them.
    double w = (375 - 35) / 2.0, h = w * 228 / 142;
    layout->itemSize = {w, h};
    grid->items = {{0, 1, 2}, {3, 4}};
    grid->headers = {{0, 0}, {375, 144}};  // a zero size hides the first header
    auto cv = makeGrid(layout);
    EXPECT_EQ(frameOf(*cv, 0), Rect(0, 12, w, h));
    EXPECT_EQ(frameOf(*cv, 1), Rect(375 - w, 12, w, h));  // the spare space goes between
    EXPECT_EQ(frameOf(*cv, 2), Rect(0, 12 + h + 6, w, h));
    // The first section is its top inset, two lines and one line gap. The second one then adds its
    // header of 144 and its own inset of 12 before its first item.
    double section1 = 12 + 2 * h + 6;
    EXPECT_EQ(frameOf(*cv, 0, 1), Rect(0, section1 + 144 + 12, w, h));
    cv->setContentOffset({0, 0});
    // With the view at the top, a header of the first section would be in sight if there were one.
    EXPECT_FALSE(cv->supplementaryViewForElementKind(CollectionElementKindSectionHeader, {0, 0}));
}

TEST_F(CollectionViewTest, BuildsOnlyVisibleItemsOfALongGridAndReusesThem) {
    auto layout = CollectionViewFlowLayout::make();
    layout->itemSize = {187, 187};
    layout->minimumInteritemSpacing = 1;
    layout->minimumLineSpacing = 1;
    grid->items = {std::vector<int>(10000)};
    std::iota(grid->items[0].begin(), grid->items[0].end(), 0);
    auto cv = makeGrid(layout);
    auto visible = cv->indexPathsForVisibleItems();
    // Lines start 188 points apart, so 667 points reach into the fourth line.
    EXPECT_EQ(visible.size(), 8u);  // four lines of two in 667 points
    for (int step = 1; step <= 100; ++step) cv->setContentOffset({0, step * 150.0});
    // Scrolling to 15000 points passes many lines, yet a height of 667 touches at most five at a
    // time, for example at offset 150. Ten cells must therefore do for the whole way.
    EXPECT_LE(grid->made.size(), 10u);
    for (auto& cell : cv->visibleCells()) {
        auto ip = cv->indexPathForCell(*cell);
        ASSERT_TRUE(ip);
        // Item values equal their rows here, so a reused cell that kept its old text shows up.
        EXPECT_EQ(std::static_pointer_cast<TitledCell>(cell)->title->text(), std::to_string(ip->row));
    }
}

TEST_F(CollectionViewTest, TapSelectsAndUpdatesKeepTheSelection) {
    auto layout = CollectionViewFlowLayout::make();
    layout->itemSize = {100, 100};
    auto cv = makeGrid(layout);
    test::TouchScript(window).tap(frameOf(*cv, 4).center());
    EXPECT_EQ(grid->selected, (std::vector<IndexPath>{{0, 4}}));

    grid->items[0].erase(grid->items[0].begin());
    // The model has already lost its first item. The selection belongs to the item and not to the
    // position, so it slides from 4 to 3.
    cv->deleteItems({{0, 0}});
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 3}}));
    grid->items[0].insert(grid->items[0].begin() + 1, 99);
    // An insertion ahead of the selected item pushes it back from 3 to 4.
    cv->insertItems({{0, 1}});
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 4}}));
    auto cell = cv->cellForItemAtIndexPath({0, 4});
    EXPECT_TRUE(cell->isSelected());

    // Moving the selected item carries the selection and the cell along.
    std::rotate(grid->items[0].begin(), grid->items[0].begin() + 4, grid->items[0].begin() + 5);
    // The rotation above put element 4 in front and shifted the four before it by one, which is
    // just what this single move tells the view.
    cv->moveItem({0, 4}, {0, 0});
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 0}}));
    // Compares pointers: the very same cell must have travelled, not a fresh one with the same
    // content.
    EXPECT_EQ(cv->cellForItemAtIndexPath({0, 0}), cell);
}

// A touch that stops a flick of the feed stops it and opens nothing; the next tap does.
TEST_F(CollectionViewTest, ATouchThatStopsAFlickSelectsNothing) {
    auto layout = CollectionViewFlowLayout::make();
    layout->itemSize = {187, 187};
    grid->items = {std::vector<int>(1000)};
    auto cv = makeGrid(layout);
    test::TouchScript finger(window);
    // 400 points in 0.1 seconds, about 4000 points per second, so the list is still coasting when
    // the finger comes down again.
    finger.drag({187, 600}, {187, 200}, 0.1);
    advance(0.1);
    // Without a running flick the tap below would be an ordinary one, so the test stops here.
    ASSERT_TRUE(cv->isDecelerating());
    finger.tap({100, 300});
    EXPECT_FALSE(cv->isDecelerating());
    EXPECT_TRUE(grid->selected.empty());
    finger.tap({100, 300});
    EXPECT_EQ(grid->selected.size(), 1u);
}

struct Wall : Grid, ReorderableCollectionViewDataSource {
    int moves = 0;
    // The last item is the "add" cell: it stays where it is.
    bool canMoveItemAtIndexPath(CollectionView&, const IndexPath& ip) override {
        // With four items, rows 0 to 2 may move. The same limit applies to targets below, as
        // otherwise another item could push the last one from its place.
        return ip.row < int(items[0].size()) - 1;
    }
    bool itemAtIndexPathCanMoveToIndexPath(CollectionView&, const IndexPath&, const IndexPath& to) override {
        return to.row < int(items[0].size()) - 1;
    }
    void itemAtIndexPathWillMoveToIndexPath(CollectionView&, const IndexPath& from, const IndexPath& to) override {
        ++moves;
        int v = items[0][size_t(from.row)];
        // The target row counts after the removal. Moving row 0 to row 2 in 10, 11, 12, 13 first
        // leaves 11, 12, 13 and then gives 11, 12, 10, 13.
        items[0].erase(items[0].begin() + from.row);
        items[0].insert(items[0].begin() + to.row, v);
    }
};

TEST_F(CollectionViewTest, ReorderableLayoutMovesADraggedItemAfterALongPress) {
    auto wall = std::make_shared<Wall>();
    wall->items = {{10, 11, 12, 13}};  // 13 stands for the add cell
    // makeGrid uses whatever grid points to, so this has to come before it. The layout gets the
    // same object separately for the reordering questions.
    grid = wall;
    auto layout = ReorderableFlowLayout::make();
    layout->itemSize = {100, 100};
    layout->dataSource = wall;
    auto cv = makeGrid(layout);
    // Taken before the drag, as items change places while it runs.
    Point first = frameOf(*cv, 0).center(), third = frameOf(*cv, 2).center(), add = frameOf(*cv, 3).center();

    int id = 7;
    window->touchBegan(id, first);
    // Holding still this long turns the touch into a long press, which picks the item up.
    advance(0.6);
    ASSERT_EQ(layout->draggedIndexPath(), IndexPath(0, 0));
    test::TouchScript script(window);
    for (int i = 1; i <= 10; ++i) {
        advance(0.02);
        // Moves a tenth of the way at a time with a pause before each step, like a real finger.
        window->touchMoved(id, {first.x + (third.x - first.x) * i / 10, first.y + (third.y - first.y) * i / 10});
    }
    // The move is refused, so the item keeps the last place it was granted, row 2.
    window->touchMoved(id, add);  // the add cell's place takes nothing
    window->touchEnded(id, add);
    advance(0.5);
    EXPECT_EQ(wall->items[0], (std::vector<int>{11, 12, 10, 13}));
    EXPECT_FALSE(layout->draggedIndexPath());
    EXPECT_EQ(cv->cellForItemAtIndexPath({0, 2})->frame(), frameOf(*cv, 2));  // back in its place
    // The touch was used up by the drag and must not count as a tap as well.
    EXPECT_TRUE(wall->selected.empty());

    // The add cell cannot be picked up.
    window->touchBegan(++id, add);
    advance(0.6);
    EXPECT_FALSE(layout->draggedIndexPath());
    window->touchEnded(id, add);
}

}  // namespace
}  // namespace kit
