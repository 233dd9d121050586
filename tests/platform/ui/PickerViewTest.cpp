#include "platform/ui/PickerView.h"

#include <gtest/gtest.h>

#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/TouchScript.h"
#include "tests/platform/ui/UiFixtures.h"

namespace kit {
namespace {

struct Cities : PickerViewDataSource, PickerViewDelegate {
    std::vector<std::string> provinces{"北京", "广东", "四川", "浙江"};
    std::vector<std::vector<std::string>> cities{{"北京"}, {"广州", "深圳", "珠海"}, {"成都", "绵阳"}, {"杭州"}};
    int province = 0;
    std::vector<std::pair<int, int>> selections;  // row, component

    int numberOfComponentsInPickerView(PickerView&) override { return 2; }
    int numberOfRowsInComponent(PickerView&, int c) override {
        return c == 0 ? int(provinces.size()) : int(cities[size_t(province)].size());
    }
    std::optional<std::string> titleForRow(PickerView&, int row, int c) override {
        return c == 0 ? provinces[size_t(row)] : cities[size_t(province)][size_t(row)];
    }
    void didSelectRow(PickerView& p, int row, int c) override {
        selections.emplace_back(row, c);
        if (c == 0) {
            province = row;
            p.reloadComponent(1);
        }
    }
};

class PickerViewTest : public test::WindowTest {};

TEST_F(PickerViewTest, SelectingFromCodeIsSilentAndColumnsReloadWithinTheirRows) {
    auto cities = std::make_shared<Cities>();
    auto picker = PickerView::make({0, 0, 320, 216});
    picker->setDataSource(cities);
    picker->setDelegate(cities);
    EXPECT_EQ(picker->numberOfComponents(), 2);
    picker->selectRow(1, 0, true);
    picker->selectRow(9, 1, false);  // clamped
    EXPECT_TRUE(cities->selections.empty());
    EXPECT_EQ(picker->selectedRowInComponent(0), 1);
    EXPECT_EQ(picker->selectedRowInComponent(1), 0);  // 北京 has one city
    cities->province = 1;
    picker->reloadComponent(1);
    picker->selectRow(2, 1);
    EXPECT_EQ(picker->titleForRow(picker->selectedRowInComponent(1), 1), "珠海");
    cities->province = 2;
    picker->reloadComponent(1);
    EXPECT_EQ(picker->selectedRowInComponent(1), 1);  // kept within the two rows left
}

TEST_F(PickerViewTest, DragsAndTapsTurnAColumnAndTellTheDelegate) {
    auto cities = std::make_shared<Cities>();
    auto picker = PickerView::make({0, 100, 320, 216});
    picker->setDataSource(cities);
    picker->setDelegate(cities);
    window->addSubview(picker);
    test::TouchScript touches(window);
    // Up by two rows on the first column (its middle is at x 80).
    touches.drag({80, 208}, {80, 208 - 2 * PickerView::kRowHeight}, 0.3);
    EXPECT_EQ(cities->selections, (std::vector<std::pair<int, int>>{{2, 0}}));
    EXPECT_EQ(picker->numberOfRowsInComponent(1), 2);  // the delegate reloaded the cities
    // A tap one row below the middle of the second column.
    touches.tap({240, 208 + PickerView::kRowHeight});
    EXPECT_EQ(cities->selections.back(), std::make_pair(1, 1));
    // A drag that comes back to where it started changes nothing.
    touches.drag({80, 208}, {80, 160}, 0.2, 5, false);
    window->touchEnded(touches.lastTouchId(), {80, 208});
    EXPECT_EQ(cities->selections.size(), 2u);
}

// The mouse wheel over a column turns it a row per notch; touchpads' parts of a notch add
// up; the picker keeps the wheel at a column's ends (the page under it does not scroll)
// and leaves it beside its columns.
TEST_F(PickerViewTest, AWheelNotchTurnsTheColumnUnderThePointerOneRow) {
    auto cities = std::make_shared<Cities>();
    auto page = ScrollView::make({0, 0, 320, 600});
    page->setContentSize({320, 1200});
    window->addSubview(page);
    auto picker = PickerView::make({0, 100, 320, 216});
    picker->setDataSource(cities);
    picker->setDelegate(cities);
    page->addSubview(picker);
    const Point first{80, 208}, second{240, 208};

    EXPECT_TRUE(window->wheel(first, 0, -1));  // turned down: the next row comes up
    ASSERT_EQ(cities->selections, (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_TRUE(window->wheel(first, 0, -2));
    EXPECT_EQ(picker->selectedRowInComponent(0), 3);
    EXPECT_TRUE(window->wheel(first, 0, -1));  // at the last row: the column stays, the page too
    EXPECT_EQ(picker->selectedRowInComponent(0), 3);
    EXPECT_EQ(page->contentOffset().y, 0);
    EXPECT_TRUE(window->wheel(first, 0, 1));  // up: the row above
    EXPECT_EQ(cities->selections.back(), std::make_pair(2, 0));
    EXPECT_EQ(picker->numberOfRowsInComponent(1), 2);  // the delegate reloaded the cities

    // Half notches: every second one turns the column.
    window->wheel(second, 0, -0.5);
    EXPECT_EQ(picker->selectedRowInComponent(1), 0);
    window->wheel(second, 0, -0.5);
    EXPECT_EQ(picker->selectedRowInComponent(1), 1);
    EXPECT_EQ(cities->selections.back(), std::make_pair(1, 1));

    // Sideways, or beside the picker, the page takes it.
    EXPECT_TRUE(window->wheel({160, 450}, 0, -1));
    EXPECT_EQ(page->contentOffset().y, ScrollView::kWheelPoints);
    EXPECT_FALSE(window->wheel(first, 1, 0));
}

TEST_F(PickerViewTest, DatePickerInChineseBetweenItsLimits) {
    auto picker = DatePicker::make();
    picker->setDatePickerMode(DatePickerMode::Date);
    picker->setLocale("zh_Hans_CN");
    picker->setMinimumDate(DatePicker::fromLocalParts(1960, 1, 1));
    picker->setMaximumDate(DatePicker::fromLocalParts(2010, 1, 1));
    picker->setDate(DatePicker::fromLocalParts(2000, 1, 19));
    EXPECT_EQ(picker->selectedTitles(), (std::vector<std::string>{"2000年", "1月", "19日"}));
    EXPECT_EQ(picker->pickerView()->numberOfRowsInComponent(0), 51);  // 1960 to 2010

    picker->setDate(DatePicker::fromLocalParts(2015, 6, 1));
    EXPECT_EQ(picker->date(), DatePicker::fromLocalParts(2010, 1, 1));  // held to the maximum

    int changes = 0;
    picker->addAction([&](Control&) { ++changes; }, ControlEvent::ValueChanged);
    picker->setDate(DatePicker::fromLocalParts(2000, 1, 31));
    EXPECT_EQ(changes, 0);  // from code: silent
    picker->pickerView()->userSelectRow(1, 1);  // February: the 31st becomes the 29th
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(picker->date(), DatePicker::fromLocalParts(2000, 2, 29));
    EXPECT_EQ(picker->pickerView()->numberOfRowsInComponent(2), 29);
    picker->pickerView()->userSelectRow(0, 0);  // 1960
    EXPECT_EQ(picker->selectedTitles(), (std::vector<std::string>{"1960年", "2月", "29日"}));

    picker->setLocale("en_US");
    EXPECT_EQ(picker->selectedTitles(), (std::vector<std::string>{"February", "29", "1960"}));
}

}  // namespace
}  // namespace kit
