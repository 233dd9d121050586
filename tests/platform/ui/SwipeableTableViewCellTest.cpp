/*
 * Scripts finger drags and taps on a table of thirty chat rows whose cells uncover two buttons on
 * the right when swiped. Conversations is the data source and the delegate of both the table and
 * its cells: it answers the cells' questions from two flags and records button taps and row
 * selections. The fixture lays the table out once in SetUp; the tests then swipe, let time
 * advance, and compare the cell states with what was recorded.
 */
#include "platform/ui/SwipeableTableViewCell.h"

#include <gtest/gtest.h>

#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/TouchScript.h"
#include "tests/platform/ui/UiFixtures.h"

namespace kit {
namespace {

struct Conversations : TableViewDataSource, TableViewDelegate, SwipeableTableViewCellDelegate {
    // The answer to shouldHideUtilityButtonsOnSwipe: while true, opening one cell closes the one
    // open before it.
    bool onlyOneOpen = true;
    bool allowOpening = true;
    std::vector<std::pair<int, int>> triggered;  // row, button index
    std::vector<IndexPath> selected;
    std::weak_ptr<TableView> table;

    int numberOfRowsInSection(TableView&, int) override { return 30; }
    TableViewCellPtr cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        // There is no null check here: the class registered for "chat" in SetUp lets the table
        // make a cell when it has none to reuse.
        auto cell = t.dequeueReusableCellAs<SwipeableTableViewCell>("chat");
        cell->setRightUtilityButtons({{"删除", Color::rgb(254, 41, 102)}, {"拉黑", Color::rgb(123, 123, 123)}});
        cell->delegate = std::dynamic_pointer_cast<SwipeableTableViewCellDelegate>(shared());
        // The tag carries the row to the button callback, which gets the cell but no index path:
        // row 1 is tagged 6001 and read back as 6001 - 6000 = 1.
        cell->setTag(6000 + ip.row);
        return cell;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override { selected.push_back(ip); }
    void didTriggerRightUtilityButtonWithIndex(SwipeableTableViewCell& cell, int index) override {
        triggered.emplace_back(cell.tag() - 6000, index);
    }
    bool shouldHideUtilityButtonsOnSwipe(SwipeableTableViewCell&) override { return onlyOneOpen; }
    bool canSwipeToState(SwipeableTableViewCell&, SwipeCellState state) override {
        // Left is refused whatever the flag says; the other states follow allowOpening.
        return state != SwipeCellState::Left && allowOpening;
    }
    std::shared_ptr<Conversations> shared() { return self.lock(); }
    // Weak, because a shared pointer to itself would keep the object alive for good. SetUp fills
    // it before the first layout, when cells start asking for their delegate.
    std::weak_ptr<Conversations> self;
};

class SwipeableTableViewCellTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        rows = std::make_shared<Conversations>();
        rows->self = rows;
        table = TableView::make({0, 0, 375, 667});
        table->setRowHeight(69);
        table->registerClass<SwipeableTableViewCell>("chat");
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->addSubview(table);
        table->layoutIfNeeded();
    }
    void TearDown() override {
        table.reset();
        WindowTest::TearDown();
    }
    SwipeableTableViewCellPtr cell(int row) {
        return std::static_pointer_cast<SwipeableTableViewCell>(table->cellForRowAtIndexPath({0, row}));
    }
    void swipeLeft(int row, double distance, double seconds = 0.3) {
        // The middle of the row in window coordinates, row 1 giving 69 + 34 = 103. This holds
        // while the table is not scrolled.
        double y = row * 69 + 34;
        test::TouchScript(window).drag({300, y}, {300 - distance, y}, seconds);
        advance(0.5);
    }
    Point centerOf(const ViewPtr& v) { return v->convertPointTo(v->bounds().center(), nullptr); }

    std::shared_ptr<Conversations> rows;
    TableViewPtr table;
};

TEST_F(SwipeableTableViewCellTest, SwipeOpensTheButtonsAndAButtonTapReportsItsIndex) {
    swipeLeft(1, 120);
    EXPECT_EQ(cell(1)->cellState(), SwipeCellState::Right);
    // The finger moved 120 but 160 is uncovered: once released, the cell opens to its full width
    // by itself.
    EXPECT_EQ(cell(1)->revealedWidth(), 160);
    EXPECT_EQ(table->contentOffset().y, 0);  // a sideways swipe does not scroll
    EXPECT_TRUE(rows->selected.empty());

    auto buttons = cell(1)->rightUtilityButtonViews();
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->currentTitle(), "删除");
    test::TouchScript(window).tap(centerOf(buttons[1]));
    // The second tap can report too because the first one left the buttons in place.
    test::TouchScript(window).tap(centerOf(buttons[0]));
    EXPECT_EQ(rows->triggered, (std::vector<std::pair<int, int>>{{1, 1}, {1, 0}}));
    EXPECT_TRUE(rows->selected.empty());
}

TEST_F(SwipeableTableViewCellTest, OneCellOpenAtATimeAndATapOnTheContentCloses) {
    swipeLeft(1, 120);
    swipeLeft(3, 120);
    EXPECT_EQ(cell(3)->cellState(), SwipeCellState::Right);
    EXPECT_EQ(cell(1)->cellState(), SwipeCellState::Center);

    test::TouchScript(window).tap({100, 3 * 69 + 34});
    advance(0.5);
    EXPECT_EQ(cell(3)->cellState(), SwipeCellState::Center);
    EXPECT_TRUE(rows->selected.empty());  // the tap closed the cell, it selected nothing
    // The same tap again, now on a closed cell, does select the row.
    test::TouchScript(window).tap({100, 3 * 69 + 34});
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{0, 3}}));

    rows->onlyOneOpen = false;
    swipeLeft(1, 120);
    swipeLeft(2, 120);
    EXPECT_FALSE(cell(1)->isUtilityButtonsHidden());
    cell(1)->hideUtilityButtons(true);
    EXPECT_TRUE(cell(1)->isUtilityButtonsHidden());
}

TEST_F(SwipeableTableViewCellTest, ShortOrRefusedSwipesStayClosedAndVerticalDragsScroll) {
    swipeLeft(2, 30, 0.5);
    EXPECT_EQ(cell(2)->cellState(), SwipeCellState::Center);
    EXPECT_EQ(cell(2)->revealedWidth(), 0);

    rows->allowOpening = false;
    // Longer than the 120 that opens a cell in the other tests, so the refusal is what keeps this
    // one closed.
    swipeLeft(2, 150);
    EXPECT_EQ(cell(2)->cellState(), SwipeCellState::Center);

    rows->allowOpening = true;
    test::TouchScript(window).drag({300, 500}, {300, 300}, 0.5);
    advance(2);
    EXPECT_GT(table->contentOffset().y, 100);
    for (auto& c : table->visibleCells())
        EXPECT_TRUE(std::static_pointer_cast<SwipeableTableViewCell>(c)->isUtilityButtonsHidden());
}

}  // namespace
}  // namespace kit
