// Layout and reuse while scrolling: a 10,000-row table and a 10,000-item two-column
// grid scrolled one screenful per iteration, top to bottom and round again. The goal is
// well under a frame (16 ms) per screenful on one core. The reference builds a
// screenful of the same cells from nothing, without the table.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/ui/CollectionView.h"
#include "platform/ui/TableView.h"

namespace {

using namespace kit;

// Two data sources feed a table and a grid with numbered cells, and the benchmarks move the
// content offset by one screen height per iteration, so the cells on screen are replaced by those
// of the next stretch. The first layout happens before timing starts, which also gives the content
// height that the wrap to the top depends on. The reference benchmark makes and lays out its cells
// directly, without a data source or a reuse queue.
constexpr int kRows = 10000;
constexpr double kScreen = 667;

struct Rows : TableViewDataSource {
    int numberOfRowsInSection(TableView&, int) override { return kRows; }
    TableViewCellPtr cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        auto cell = t.dequeueReusableCell("row");
        // Nothing to reuse yet, as on the first screenful. The new cell carries the same
        // identifier that is asked for above, so it can be found again once it has scrolled off.
        if (!cell) cell = TableViewCell::make(TableViewCellStyle::Subtitle, "row");
        // Both texts are set on every call, because a reused cell still shows its former row.
        cell->textLabel()->setText("用户 " + std::to_string(ip.row));
        cell->detailTextLabel()->setText("第 " + std::to_string(ip.row) + " 行");
        return cell;
    }
};

class GridCell : public CollectionViewCell {
public:
    LabelPtr title;
    // The label is made once per cell; reuse changes only its text.
    void initWithFrame(const Rect& frame) override {
        CollectionViewCell::initWithFrame(frame);
        title = Label::make();
        contentView()->addSubview(title);
    }
    void layoutSubviews() override { title->setFrame(contentView()->bounds()); }
};

struct Items : CollectionViewDataSource {
    int numberOfItemsInSection(CollectionView&, int) override { return kRows; }
    CollectionViewCellPtr cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) override {
        // There is no fallback for a missing cell as in the table, so GridCell must be registered
        // under "cell" before the first layout.
        auto cell = cv.dequeueReusableCellAs<GridCell>("cell", ip);
        cell->title->setText(std::to_string(ip.row));
        return cell;
    }
};

void BM_TableScreenful(benchmark::State& state) {
    auto rows = std::make_shared<Rows>();
    auto table = TableView::make({0, 0, 375, kScreen});
    table->setDataSource(rows);
    table->layoutVisibleCells();
    // The largest offset at which the screen is still filled with rows.
    double end = table->contentSize().height - kScreen;
    double y = 0;
    for (auto _ : state) {
        y += kScreen;
        // A step that would pass the end goes back to 0, so the offset never leaves the content,
        // and the short remainder at the bottom is skipped.
        if (y > end) y = 0;
        table->setContentOffset({0, y});
        benchmark::DoNotOptimize(table->visibleCells().size());
    }
}
BENCHMARK(BM_TableScreenful);

void BM_GridScreenful(benchmark::State& state) {
    auto items = std::make_shared<Items>();
    auto layout = CollectionViewFlowLayout::make();
    // Two items and the gap fill the width exactly: 187 + 1 + 187 = 375. Anything wider would
    // leave a single column.
    layout->itemSize = {187, 250};
    layout->minimumInteritemSpacing = 1;
    layout->minimumLineSpacing = 1;
    auto grid = CollectionView::make({0, 0, 375, kScreen}, layout);
    grid->registerClass<GridCell>("cell");
    grid->setDataSource(items);
    grid->layoutVisibleItems();
    double end = grid->contentSize().height - kScreen;
    double y = 0;
    for (auto _ : state) {
        y += kScreen;
        if (y > end) y = 0;
        grid->setContentOffset({0, y});
        benchmark::DoNotOptimize(grid->indexPathsForVisibleItems().size());
    }
}
BENCHMARK(BM_GridScreenful);

// Reference: the sixteen cells of a screenful made from nothing.
void BM_ScreenfulWithoutReuse(benchmark::State& state) {
    for (auto _ : state) {
        // Fifteen rows of 44 points cover 660 of the 667 points, so a screenful takes sixteen.
        for (int i = 0; i < 16; ++i) {
            auto cell = TableViewCell::make(TableViewCellStyle::Subtitle, "row");
            cell->setFrame({0, i * 44.0, 375, 44});
            cell->textLabel()->setText("用户 " + std::to_string(i));
            cell->detailTextLabel()->setText("第 " + std::to_string(i) + " 行");
            // These cells are in no table that would lay them out, so the layout is forced here to
            // be part of the measured time.
            cell->layoutIfNeeded();
            benchmark::DoNotOptimize(cell.get());
        }
    }
}
BENCHMARK(BM_ScreenfulWithoutReuse);

}  // namespace

BENCHMARK_MAIN();
