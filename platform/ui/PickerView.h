#pragma once
// Pickers: a picker view of one or more spinning columns (components) of rows from a
// data source, and a date picker built on it (date, time, date and time) with a locale,
// a minimum and a maximum date.
//
// A drag up or down on a column turns it a row per row height; a tap above or below the
// middle turns it to the tapped row; a notch of the mouse wheel over a column turns it one
// row (up: the row above). When a column comes to rest on another row the delegate hears
// didSelectRow (the date picker sends value-changed). Selecting from code tells no one.

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace kit {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponentsInPickerView(PickerView& picker) = 0;
    virtual int numberOfRowsInComponent(PickerView& picker, int component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::optional<std::string> titleForRow(PickerView& picker, int row, int component) { return std::nullopt; }
    // A negative value: the picker's own (equal widths; kRowHeight).
    virtual double widthForComponent(PickerView& picker, int component) { return -1; }
    virtual double rowHeightForComponent(PickerView& picker, int component) { return -1; }
    virtual void didSelectRow(PickerView& picker, int row, int component) {}
};

class PickerView : public View {
public:
    static constexpr double kRowHeight = 32;
    static constexpr double kHeight = 216;

    std::string className() const override { return "PickerView"; }
    static std::shared_ptr<PickerView> make(const Rect& frame = {});

    void setDataSource(const std::weak_ptr<PickerViewDataSource>& ds);
    void setDelegate(const std::weak_ptr<PickerViewDelegate>& d);
    std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
    std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }
    Font font = Font::system(21);
    Color textColor = Color::black();

    int numberOfComponents();
    int numberOfRowsInComponent(int component);
    // Asks the data source again; selected rows stay where they are (or the last row).
    void reloadAllComponents();
    void reloadComponent(int component);
    // From code: no delegate call. Rows are clamped to the column.
    void selectRow(int row, int component, bool animated = false);
    // -1 when the column has no rows.
    int selectedRowInComponent(int component);
    std::string titleForRow(int row, int component);
    // The column's rectangle (own coordinates).
    Rect componentRect(int component);
    double rowHeightForComponent(int component);

    // A user's turn of a column to `row` (as a drag or tap ends there): tells the delegate
    // when the row changed.
    void userSelectRow(int row, int component);

    Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : 320, kHeight}; }
    void touchesBegan(const Touches& touches, const Event& event) override;
    void touchesMoved(const Touches& touches, const Event& event) override;
    void touchesEnded(const Touches& touches, const Event& event) override;
    void touchesCancelled(const Touches& touches, const Event& event) override;
    // Whole notches turn the column under `location` (parts of a notch, as touchpads send,
    // add up); the picker takes the wheel over its columns even at their ends.
    bool scrollWheel(Point location, double dx, double dy) override;
    void draw(Canvas& canvas, const Rect& rect) override;

private:
    void ensureLoaded();
    int componentAtX(double x);

    std::weak_ptr<PickerViewDataSource> dataSource_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    bool loaded_ = false;
    std::vector<int> rows_;
    std::vector<int> selected_;
    // Touch tracking.
    int touchId_ = -1, touchComponent_ = -1, touchStartRow_ = 0;
    double touchStartY_ = 0;
    bool moved_ = false;
    // The wheel: the column it last turned and the part of a notch not yet used.
    int wheelComponent_ = -1;
    double wheelRest_ = 0;
};

using PickerViewPtr = std::shared_ptr<PickerView>;

enum class DatePickerMode { Time, Date, DateAndTime, CountDownTimer };

// Dates are seconds since 1970; the columns show them in local time.
class DatePicker : public Control, public PickerViewDataSource, public PickerViewDelegate {
public:
    std::string className() const override { return "DatePicker"; }
    static std::shared_ptr<DatePicker> make(const Rect& frame = {});
    void initWithFrame(const Rect& frame) override;

    DatePickerMode datePickerMode() const { return mode_; }
    void setDatePickerMode(DatePickerMode mode);
    // "zh_Hans_CN" (any "zh" locale) shows year, month and day as "2010年", "1月", "1日";
    // other locales show month names, day and year.
    const std::string& locale() const { return locale_; }
    void setLocale(const std::string& locale);
    double date() const { return date_; }
    // Clamped to the minimum and maximum dates.
    void setDate(double seconds, bool animated = false);
    std::optional<double> minimumDate() const { return min_; }
    std::optional<double> maximumDate() const { return max_; }
    void setMinimumDate(std::optional<double> date);
    void setMaximumDate(std::optional<double> date);
    int minuteInterval = 1;

    std::shared_ptr<PickerView> pickerView() const { return picker_; }
    // The titles of the selected rows, column by column.
    std::vector<std::string> selectedTitles();

    // PickerView data source and delegate.
    int numberOfComponentsInPickerView(PickerView& picker) override;
    int numberOfRowsInComponent(PickerView& picker, int component) override;
    std::optional<std::string> titleForRow(PickerView& picker, int row, int component) override;
    void didSelectRow(PickerView& picker, int row, int component) override;

    Size sizeThatFits(Size size) const override { return {size.width > 0 ? size.width : 320, PickerView::kHeight}; }
    void layoutSubviews() override;

    // Local calendar helpers.
    static std::tm localParts(double seconds);
    static double fromLocalParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    static int daysInMonth(int year, int month);

private:
    enum class Column { Year, Month, Day, Hour, Minute };
    std::vector<Column> columns() const;
    int firstYear() const;
    int lastYear() const;
    void syncPicker();
    bool chinese() const;

    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    std::string locale_;
    double date_ = 0;
    std::optional<double> min_, max_;
    std::shared_ptr<PickerView> picker_;
};

using DatePickerPtr = std::shared_ptr<DatePicker>;

}  // namespace kit
