/*
 * Runs pull-to-refresh headers and load-more footers against a real table in a test window. The
 * fixture lays out 30 rows before a test installs its control, and the control's action bumps a
 * counter that shows whether and how often it fired. Tests move the table by setting its offset or
 * by scripted drags, then advance the time before they check where it settled. The content insets
 * show when a control takes up room.
 */
#include "platform/ui/Refresh.h"

#include <gtest/gtest.h>

#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/TouchScript.h"
#include "tests/platform/ui/UiFixtures.h"

namespace kit {
namespace {

// Changing count takes effect in the table only after reloadData.
struct Rows : TableViewDataSource {
    int count = 30;
    int numberOfRowsInSection(TableView&, int) override { return count; }
    TableViewCellPtr cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        return t.dequeueReusableCell("row", ip);
    }
};

class RefreshTest : public test::WindowTest {
protected:
    // The base class must go first, because the table is added to its window. The layout at the
    // end gives the table its content height before a test places a footer under it.
    void SetUp() override {
        WindowTest::SetUp();
        rows = std::make_shared<Rows>();
        table = TableView::make({0, 0, 375, 667});
        table->setDataSource(rows);
        window->addSubview(table);
        table->layoutIfNeeded();
    }
    // The fixture lets go of the table before the base class takes down its own state.
    void TearDown() override {
        table.reset();
        WindowTest::TearDown();
    }
    // Jumps without animation or finger, so whatever fires does so from the change of offset
    // alone.
    void scrollTo(double y) { table->setContentOffset({0, y}); }

    std::shared_ptr<Rows> rows;
    TableViewPtr table;
    int actions = 0;
};

TEST_F(RefreshTest, HeaderBeginsFromCodeAndFromAPullPastItsHeight) {
    auto header = RefreshHeader::make([this] { ++actions; });
    table->setRefreshHeader(header);
    EXPECT_EQ(header->superview(), table);
    EXPECT_EQ(header->frame(), Rect(0, -54, 375, 54));

    header->beginRefreshing();
    EXPECT_EQ(actions, 1);  // at once
    EXPECT_TRUE(header->isRefreshing());
    EXPECT_EQ(table->contentInset().top, 54);
    header->beginRefreshing();  // already refreshing
    EXPECT_EQ(actions, 1);
    header->endRefreshing();
    EXPECT_FALSE(header->isRefreshing());
    EXPECT_EQ(table->contentInset().top, 0);
    // The inset is gone at once, but the offset is only checked after time has passed.
    advance(1);
    EXPECT_EQ(table->contentOffset().y, 0);

    test::TouchScript touches(window);
    touches.drag({100, 100}, {100, 140}, 0.5);  // a short pull does nothing
    advance(1);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(header->state(), RefreshState::Idle);

    // The finger stays down, since Pulling has to be seen before the release. The action then runs
    // on the release, not when the height is passed.
    touches.drag({100, 100}, {100, 400}, 1.0, 10, false);
    EXPECT_EQ(header->state(), RefreshState::Pulling);
    EXPECT_EQ(header->stateLabel()->text(), header->titleForState(RefreshState::Pulling));
    window->touchEnded(touches.lastTouchId(), {100, 400});
    EXPECT_EQ(actions, 2);
    advance(1);
    EXPECT_EQ(table->contentOffset().y, -54);  // held open while refreshing
    header->endRefreshing();
    advance(1);
    EXPECT_EQ(table->contentOffset().y, 0);
}

TEST_F(RefreshTest, AutomaticFooterFiresOnceAtTheEndAndNotInTheNoMoreDataState) {
    auto footer = RefreshAutoFooter::make([this] { ++actions; });
    table->setRefreshFooter(footer);
    EXPECT_EQ(table->contentInset().bottom, 44);
    EXPECT_EQ(footer->frame().y(), 30 * 44.0);
    double end = table->maximumContentOffset().y;  // 1320 + 44 - 667

    // With 30 rows end is 697. At 597 the table shows content down to 1264, still above the
    // footer's top at 1320.
    scrollTo(end - 100);
    EXPECT_EQ(actions, 0);
    scrollTo(end);
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(footer->isRefreshing());
    scrollTo(end - 1);
    scrollTo(end);
    EXPECT_EQ(actions, 1);  // once while it refreshes

    footer->endRefreshing();
    // The offset is already at the end, so it has to leave first for the arrival to be a change.
    scrollTo(end - 200);
    scrollTo(end);
    EXPECT_EQ(actions, 2);

    // This state outranks endRefreshing; of the calls made here, resetNoMoreData is what lets the
    // footer fire again.
    footer->endRefreshingWithNoMoreData();
    EXPECT_TRUE(footer->isNoMoreData());
    footer->endRefreshing();  // a late end of a refresh keeps the state
    EXPECT_TRUE(footer->isNoMoreData());
    scrollTo(end - 200);
    scrollTo(end);
    EXPECT_EQ(actions, 2);

    footer->resetNoMoreData();
    scrollTo(end - 200);
    scrollTo(end);
    EXPECT_EQ(actions, 3);
    footer->endRefreshing();

    footer->setHidden(true);  // hidden: no room, no firing
    EXPECT_EQ(table->contentInset().bottom, 0);
    scrollTo(0);
    scrollTo(table->maximumContentOffset().y);
    EXPECT_EQ(actions, 3);
}

TEST_F(RefreshTest, AutomaticFooterUnderShortContentFiresOnAPullUp) {
    // Five rows are 220 points in a view of 667, so the end of the content is on screen from the
    // start. That alone must not fire the footer; a pull by the finger must.
    rows->count = 5;
    table->reloadData();
    table->layoutIfNeeded();
    auto footer = RefreshAutoFooter::make([this] { ++actions; });
    table->setRefreshFooter(footer);
    scrollTo(0);
    EXPECT_EQ(actions, 0);
    test::TouchScript(window).drag({100, 500}, {100, 300}, 0.5);
    EXPECT_EQ(actions, 1);
}

TEST_F(RefreshTest, BackFooterFiresWhenPulledUpPastItsHeight) {
    auto footer = RefreshBackFooter::make([this] { ++actions; });
    table->setRefreshFooter(footer);
    EXPECT_EQ(table->contentInset().bottom, 0);  // it takes no room until it refreshes
    // Taken before any refresh: 1320 - 667 = 653. While the footer refreshes, its 44 points of
    // inset move the resting place to 697.
    double end = table->maximumContentOffset().y;
    scrollTo(end);
    EXPECT_EQ(actions, 0);

    test::TouchScript touches(window);
    touches.drag({100, 500}, {100, 470}, 0.5);  // not far enough
    advance(1);
    EXPECT_EQ(actions, 0);
    touches.drag({100, 500}, {100, 100}, 1.0);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(table->contentInset().bottom, 44);
    advance(1);
    EXPECT_EQ(table->contentOffset().y, end + 44);
    footer->endRefreshing();
    advance(1);
    EXPECT_EQ(table->contentInset().bottom, 0);
    EXPECT_EQ(table->contentOffset().y, end);

    // From here a pull leaves the counter alone, while a call from code still raises it.
    footer->noticeNoMoreData();
    touches.drag({100, 500}, {100, 100}, 1.0);
    EXPECT_EQ(actions, 1);
    footer->beginRefreshing();  // from code it still runs (an empty view's retry)
    EXPECT_EQ(actions, 2);
}

TEST_F(RefreshTest, InstallingAnotherFooterReplacesAndRemovingTakesItAway) {
    auto first = RefreshAutoFooter::make([this] { ++actions; });
    table->setRefreshFooter(first);
    // Adding 10 instead of 1 makes the total tell which footer fired: 10 means the second alone,
    // 11 would mean both.
    auto second = RefreshAutoFooter::make([this] { actions += 10; });
    table->setRefreshFooter(second);
    EXPECT_FALSE(first->superview());
    EXPECT_EQ(table->contentInset().bottom, 44);
    scrollTo(table->maximumContentOffset().y);
    EXPECT_EQ(actions, 10);
    first->beginRefreshing();  // a removed footer no longer touches the table
    EXPECT_EQ(table->contentInset().bottom, 44);

    table->setRefreshFooter(nullptr);
    EXPECT_FALSE(second->superview());
    EXPECT_EQ(table->contentInset().bottom, 0);
    EXPECT_FALSE(table->refreshFooter());
}

}  // namespace
}  // namespace kit
