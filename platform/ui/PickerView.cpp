/*
 * Draws and turns columns of rows, and builds a date chooser on top of them. The picker caches row
 * counts and selections, filled on demand by ensureLoaded; a finished touch or a wheel notch works
 * out a target row and goes through userSelectRow, which tells the delegate of a change. The date
 * picker is the data source and delegate of its own picker: a turned column arrives in
 * didSelectRow, is folded into a new date, and setDate writes the columns back through syncPicker.
 * That write-back uses selectRow, which calls no delegate, so the loop ends there.
 */
#include "platform/ui/PickerView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/ui/Canvas.h"

namespace kit {

// ---- picker view -------------------------------------------------------------------------------

std::shared_ptr<PickerView> PickerView::make(const Rect& frame) {
    // An empty frame keeps its origin and gets the default size.
    return View::create<PickerView>(frame.isEmpty() ? Rect{frame.origin, {320, kHeight}} : frame);
}

void PickerView::setDataSource(const std::weak_ptr<PickerViewDataSource>& ds) {
    dataSource_ = ds;
    // Marks the counts stale without asking the new source yet; the next call that needs them
    // does. The old selections survive until then and are clamped to the new counts.
    loaded_ = false;
    setNeedsDisplay();
}

void PickerView::setDelegate(const std::weak_ptr<PickerViewDelegate>& d) {
    delegate_ = d;
    setNeedsDisplay();
}

void PickerView::ensureLoaded() {
    if (loaded_) return;
    // Set before the data source is asked, so a source that calls back into the picker does not
    // start the load again.
    loaded_ = true;
    auto ds = dataSource_.lock();
    // No data source gives zero columns, which also keeps the loop below from touching a null
    // `ds`.
    int n = ds ? std::max(0, ds->numberOfComponentsInPickerView(*this)) : 0;
    rows_.assign(size_t(n), 0);
    // Columns that remain keep their selection and new ones start at row 0. The clamp below then
    // fits them to the counts: row 9 of a column that now has 5 rows becomes row 4.
    selected_.resize(size_t(n), 0);
    for (int c = 0; c < n; ++c) {
        rows_[size_t(c)] = std::max(0, ds->numberOfRowsInComponent(*this, c));
        int& sel = selected_[size_t(c)];
        sel = rows_[size_t(c)] == 0 ? 0 : std::clamp(sel, 0, rows_[size_t(c)] - 1);
    }
}

int PickerView::numberOfComponents() {
    ensureLoaded();
    return int(rows_.size());
}

int PickerView::numberOfRowsInComponent(int component) {
    ensureLoaded();
    if (component < 0 || component >= int(rows_.size())) return 0;
    return rows_[size_t(component)];
}

void PickerView::reloadAllComponents() {
    loaded_ = false;
    ensureLoaded();
    setNeedsDisplay();
}

void PickerView::reloadComponent(int component) {
    ensureLoaded();
    auto ds = dataSource_.lock();
    if (!ds || component < 0 || component >= int(rows_.size())) return;
    int n = std::max(0, ds->numberOfRowsInComponent(*this, component));
    rows_[size_t(component)] = n;
    int& sel = selected_[size_t(component)];
    sel = n == 0 ? 0 : std::clamp(sel, 0, n - 1);
    setNeedsDisplay();
}

void PickerView::selectRow(int row, int component, bool) {
    ensureLoaded();
    if (component < 0 || component >= int(rows_.size())) return;
    int n = rows_[size_t(component)];
    // std::clamp needs its low bound not above its high one, so an empty column is handled apart.
    // It stores 0, which selectedRowInComponent reports as -1.
    selected_[size_t(component)] = n == 0 ? 0 : std::clamp(row, 0, n - 1);
    setNeedsDisplay();
}

int PickerView::selectedRowInComponent(int component) {
    ensureLoaded();
    if (component < 0 || component >= int(rows_.size()) || rows_[size_t(component)] == 0) return -1;
    return selected_[size_t(component)];
}

std::string PickerView::titleForRow(int row, int component) {
    if (auto d = delegate_.lock())
        if (auto t = d->titleForRow(*this, row, component)) return *t;
    return "";
}

// A height of zero falls back to the default as well as a negative one, so callers can divide by
// the result.
double PickerView::rowHeightForComponent(int component) {
    if (auto d = delegate_.lock())
        if (double h = d->rowHeightForComponent(*this, component); h > 0) return h;
    return kRowHeight;
}

// Positive widths from the delegate are taken as they are, and the other columns share what is
// left equally. In a picker 320 wide with widths 100, -1 and -1, the last two get 110 and the
// third starts at x = 210. When the fixed widths use up the whole picker, the share is 0.
Rect PickerView::componentRect(int component) {
    int n = numberOfComponents();
    if (component < 0 || component >= n) return {};
    auto d = delegate_.lock();
    std::vector<double> widths(size_t(n), -1);
    double fixed = 0;
    int flexible = 0;
    for (int c = 0; c < n; ++c) {
        if (d) widths[size_t(c)] = d->widthForComponent(*this, c);
        if (widths[size_t(c)] > 0) fixed += widths[size_t(c)];
        else ++flexible;
    }
    double rest = flexible > 0 ? std::max(0.0, bounds().width() - fixed) / flexible : 0;
    double x = 0;
    for (int c = 0; c < component; ++c) x += widths[size_t(c)] > 0 ? widths[size_t(c)] : rest;
    double w = widths[size_t(component)] > 0 ? widths[size_t(component)] : rest;
    return {x, 0, w, bounds().height()};
}

int PickerView::componentAtX(double x) {
    for (int c = 0; c < numberOfComponents(); ++c) {
        Rect r = componentRect(c);
        // The right edge is excluded, so a point on a shared border belongs to the column on its
        // right and a column of zero width is never hit.
        if (x >= r.minX() && x < r.maxX()) return c;
    }
    return -1;
}

// Compares the rows after clamping, so turning past the end of a column already on its last row
// tells no one. selected_ must still hold the starting row when this is called.
void PickerView::userSelectRow(int row, int component) {
    ensureLoaded();
    if (component < 0 || component >= int(rows_.size()) || rows_[size_t(component)] == 0) return;
    int before = selected_[size_t(component)];
    selectRow(row, component);
    int after = selected_[size_t(component)];
    if (after != before)
        if (auto d = delegate_.lock()) d->didSelectRow(*this, after, component);
}

void PickerView::touchesBegan(const Touches& touches, const Event&) {
    // One finger is followed at a time: touchId_ stays at or above 0 while it is down, and later
    // touches are ignored.
    if (touches.empty() || touchId_ >= 0) return;
    auto& t = touches.front();
    Point p = t->locationIn(this);
    touchComponent_ = componentAtX(p.x);
    if (touchComponent_ < 0) return;
    touchId_ = t->id;
    touchStartY_ = p.y;
    // componentAtX has loaded the columns by now, so the index is valid.
    touchStartRow_ = selected_[size_t(touchComponent_)];
    moved_ = false;
}

void PickerView::touchesMoved(const Touches& touches, const Event&) {
    for (auto& t : touches) {
        if (t->id != touchId_) continue;
        double dy = t->locationIn(this).y - touchStartY_;
        // Stays set for the rest of the touch: a finger that returns to where it began ends a
        // drag, not a tap.
        if (std::fabs(dy) > 5) moved_ = true;
        // Counted from the starting row, not from the last move, so rounding errors do not add up.
        // A drag 70 points up with rows of 32 gives 70 / 32 = 2.19, so 2 rows further down the
        // list. selectRow keeps the delegate quiet until the finger lifts.
        int delta = int(std::lround(-dy / rowHeightForComponent(touchComponent_)));
        selectRow(touchStartRow_ + delta, touchComponent_);
    }
}

void PickerView::touchesEnded(const Touches& touches, const Event&) {
    for (auto& t : touches) {
        if (t->id != touchId_) continue;
        int component = touchComponent_;
        // Freed before the delegate can be called, so the touch no longer counts as in progress
        // during didSelectRow.
        touchId_ = -1;
        double y = t->locationIn(this).y;
        double h = rowHeightForComponent(component);
        int target;
        if (moved_) target = touchStartRow_ + int(std::lround(-(y - touchStartY_) / h));  // where the drag ended
        else target = touchStartRow_ + int(std::lround((y - bounds().height() / 2) / h));  // the tapped row
        // The wheel comes to rest: the delegate hears of a change from where it started.
        selected_[size_t(component)] = touchStartRow_;
        userSelectRow(target, component);
        setNeedsDisplay();
    }
}

void PickerView::touchesCancelled(const Touches&, const Event&) {
    // Puts the column back on its starting row without telling the delegate.
    if (touchId_ >= 0 && touchComponent_ >= 0) selectRow(touchStartRow_, touchComponent_);
    touchId_ = -1;
}

bool PickerView::scrollWheel(Point location, double dx, double dy) {
    const int component = componentAtX(location.x);
    if (component < 0 || std::fabs(dx) > std::fabs(dy)) return false;  // the columns turn up and down only
    if (component != wheelComponent_) {
        wheelComponent_ = component;
        // A part of a notch gathered over one column must not turn another.
        wheelRest_ = 0;
    }
    if (touchId_ >= 0 || numberOfRowsInComponent(component) == 0) return true;  // a finger holds the wheel
    wheelRest_ += dy;
    // Truncation works alike in both directions: two steps of 0.6 make 1.2, which turns one row
    // and leaves 0.2, while -0.6 turns nothing yet. Rounding down would make -0.6 a whole notch.
    const int notches = int(std::trunc(wheelRest_));
    if (notches == 0) return true;
    wheelRest_ -= notches;
    // Turned up, the wheel brings the rows above into the middle.
    userSelectRow(selected_[size_t(component)] - notches, component);
    return true;
}

void PickerView::draw(Canvas& canvas, const Rect& rect) {
    // The wheel shows through its frame only: rows turned beyond it are not drawn over
    // what stands above and below the picker.
    canvas.save();
    canvas.clip(rect);
    int n = numberOfComponents();
    double mid = rect.height() / 2;
    TextLayoutOptions options;
    options.alignment = TextAlignment::Center;
    options.maxLines = 1;
    for (int c = 0; c < n; ++c) {
        Rect col = componentRect(c);
        double h = rowHeightForComponent(c);
        int sel = selected_[size_t(c)];
        options.maxWidth = col.width();
        // Rows needed on either side of the selected one to reach the edge: with mid = 108 and
        // rows of 32, 3.375 rounds up to 4.
        int span = int(std::ceil(mid / h));
        for (int r = std::max(0, sel - span); r < std::min(rows_[size_t(c)], sel + span + 1); ++r) {
            double y = mid - h / 2 + double(r - sel) * h;
            // Rows fade with distance from the middle, down to 0.3 of the text's alpha. With mid =
            // 108 and rows of 32, the neighbours of the selected row get 1 - 32 / 108, about 0.7.
            double fade = 1 - std::min(0.7, std::fabs(double(r - sel)) * h / mid);
            canvas.drawText(AttributedString(titleForRow(r, c)), font, textColor.withAlpha(textColor.a * fade),
                            {col.minX(), y + (h - font.size * 1.2) / 2, col.width(), h}, options);
        }
    }
    canvas.restore();
    Color line = Color::rgb(200, 199, 204);
    canvas.strokeLine({rect.minX(), mid - kRowHeight / 2}, {rect.maxX(), mid - kRowHeight / 2}, 0.5, line);
    canvas.strokeLine({rect.minX(), mid + kRowHeight / 2}, {rect.maxX(), mid + kRowHeight / 2}, 0.5, line);
}

// ---- date picker ----------------------------------------------------------------------------------

namespace {
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
}

std::tm DatePicker::localParts(double seconds) {
    // Rounds down so that fractions before 1970 land in the right second: -0.5 becomes -1, where a
    // plain cast would give 0.
    std::time_t t = std::time_t(std::floor(seconds));
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts;
}

// Takes the full year and a month from 1 to 12, and shifts them to the offsets std::tm uses.
double DatePicker::fromLocalParts(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // Lets mktime decide whether summer time applies on that date; a fixed 0 or 1 could shift the
    // result by an hour.
    parts.tm_isdst = -1;
    return double(std::mktime(&parts));
}

int DatePicker::daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) {
        // Century years are leap years only when 400 divides them: 2000 has 29 days in February,
        // 1900 has 28.
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return days[(month - 1) % 12];
}

std::shared_ptr<DatePicker> DatePicker::make(const Rect& frame) {
    return View::create<DatePicker>(frame.isEmpty() ? Rect{frame.origin, {320, PickerView::kHeight}} : frame);
}

void DatePicker::initWithFrame(const Rect& frame) {
    Control::initWithFrame(frame);
    // Must be set before syncPicker, which picks the rows from it. Whole seconds match what
    // fromLocalParts gives back.
    date_ = std::floor(Clock::now());
    picker_ = PickerView::make(bounds());
    picker_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    addSubview(picker_);
    // The picker holds its source and delegate weakly, so owning the picker here makes no
    // reference cycle.
    picker_->setDataSource(self<DatePicker>());
    picker_->setDelegate(self<DatePicker>());
    syncPicker();
}

void DatePicker::layoutSubviews() { picker_->setFrame(bounds()); }

bool DatePicker::chinese() const { return locale_.rfind("zh", 0) == 0; }

void DatePicker::setDatePickerMode(DatePickerMode mode) {
    mode_ = mode;
    syncPicker();
}

void DatePicker::setLocale(const std::string& locale) {
    locale_ = locale;
    syncPicker();
}

void DatePicker::setDate(double seconds, bool) {
    // The minimum is applied first, so if the two limits cross, the maximum wins.
    if (min_ && seconds < *min_) seconds = *min_;
    if (max_ && seconds > *max_) seconds = *max_;
    date_ = seconds;
    syncPicker();
}

void DatePicker::setMinimumDate(std::optional<double> date) {
    min_ = date;
    // Clamps the current date to the new limit and rebuilds the columns, which is needed even when
    // the date stays: the limit's year sets the first row of the year column.
    setDate(date_);
}

void DatePicker::setMaximumDate(std::optional<double> date) {
    max_ = date;
    setDate(date_);
}

// The position in this list is the component index used by the data source and delegate methods
// below, so they all follow a change of mode or locale from here.
std::vector<DatePicker::Column> DatePicker::columns() const {
    switch (mode_) {
    case DatePickerMode::Date:
        if (chinese()) return {Column::Year, Column::Month, Column::Day};
        return {Column::Month, Column::Day, Column::Year};
    case DatePickerMode::Time:
    case DatePickerMode::CountDownTimer: return {Column::Hour, Column::Minute};
    case DatePickerMode::DateAndTime:
        if (chinese()) return {Column::Year, Column::Month, Column::Day, Column::Hour, Column::Minute};
        return {Column::Month, Column::Day, Column::Year, Column::Hour, Column::Minute};
    }
    return {};
}

int DatePicker::firstYear() const { return min_ ? localParts(*min_).tm_year + 1900 : 1900; }

int DatePicker::lastYear() const { return max_ ? localParts(*max_).tm_year + 1900 : 2100; }

int DatePicker::numberOfComponentsInPickerView(PickerView&) { return int(columns().size()); }

int DatePicker::numberOfRowsInComponent(PickerView&, int component) {
    auto cols = columns();
    if (component < 0 || component >= int(cols.size())) return 0;
    std::tm p = localParts(date_);
    switch (cols[size_t(component)]) {
    // Both end years count: with no limits, 1900 to 2100 gives 201 rows.
    case Column::Year: return std::max(0, lastYear() - firstYear() + 1);
    case Column::Month: return 12;
    // Depends on the current date, so a change of month or year has to be followed by a reload,
    // which syncPicker does.
    case Column::Day: return daysInMonth(p.tm_year + 1900, p.tm_mon + 1);
    case Column::Hour: return 24;
    // An interval of 15 gives 4 rows: 0, 15, 30 and 45. The lower bound of 1 avoids a division by
    // zero.
    case Column::Minute: return 60 / std::max(1, minuteInterval);
    }
    return 0;
}

std::optional<std::string> DatePicker::titleForRow(PickerView&, int row, int component) {
    auto cols = columns();
    if (component < 0 || component >= int(cols.size())) return std::nullopt;
    bool zh = chinese();
    auto two = [](int v) {
        std::string s = std::to_string(v);
        if (v >= 0 && v < 10) s.insert(s.begin(), '0');
        return s;
    };
    switch (cols[size_t(component)]) {
    case Column::Year: return std::to_string(firstYear() + row) + (zh ? "年" : "");
    case Column::Month: return zh ? std::to_string(row + 1) + "月" : std::string(kMonthNames[row % 12]);
    case Column::Day: return std::to_string(row + 1) + (zh ? "日" : "");
    case Column::Hour: return two(row);
    case Column::Minute: return two(row * std::max(1, minuteInterval));
    }
    return std::nullopt;
}

void DatePicker::didSelectRow(PickerView& picker, int, int) {
    // Holds a reference to the picker itself, so a value-changed handler that lets go of it cannot
    // destroy it during this call.
    auto keep = self<DatePicker>();
    std::tm p = localParts(date_);
    // Starts from the current date, so parts without a column keep their value: in Time mode the
    // day stays as it was.
    int year = p.tm_year + 1900, month = p.tm_mon + 1, day = p.tm_mday, hour = p.tm_hour, minute = p.tm_min;
    auto cols = columns();
    for (size_t c = 0; c < cols.size(); ++c) {
        int row = picker.selectedRowInComponent(int(c));
        if (row < 0) continue;
        switch (cols[c]) {
        case Column::Year: year = firstYear() + row; break;
        case Column::Month: month = row + 1; break;
        case Column::Day: day = row + 1; break;
        case Column::Hour: hour = row; break;
        case Column::Minute: minute = row * std::max(1, minuteInterval); break;
        }
    }
    // The day column may still show a day the new month lacks. Going from 31 January 2021 to
    // February gives 28; unclamped, mktime would roll 31 February over to 3 March.
    day = std::min(day, daysInMonth(year, month));
    double before = date_;
    setDate(fromLocalParts(year, month, day, hour, minute, p.tm_sec));
    // setDate may have pushed the date back to a limit. If that is where it already stood, nothing
    // is sent, though the columns have been reset.
    if (date_ != before) sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void DatePicker::syncPicker() {
    if (!picker_) return;
    // The reload comes first because selectRow clamps to the cached counts. After a change from
    // February to 31 March, row 30 would be cut to the old month's last row.
    picker_->reloadAllComponents();
    std::tm p = localParts(date_);
    auto cols = columns();
    for (size_t c = 0; c < cols.size(); ++c) {
        int row = 0;
        switch (cols[c]) {
        case Column::Year: row = p.tm_year + 1900 - firstYear(); break;
        case Column::Month: row = p.tm_mon; break;
        case Column::Day: row = p.tm_mday - 1; break;
        case Column::Hour: row = p.tm_hour; break;
        // Rounds down to the interval's row: minute 37 with an interval of 15 shows row 2, which
        // is 30, while date_ keeps its 37.
        case Column::Minute: row = p.tm_min / std::max(1, minuteInterval); break;
        }
        picker_->selectRow(row, int(c));
    }
}

// Asks through the picker, where a missing title becomes an empty string, so the list has one
// entry per column.
std::vector<std::string> DatePicker::selectedTitles() {
    std::vector<std::string> out;
    for (int c = 0; c < picker_->numberOfComponents(); ++c)
        out.push_back(picker_->titleForRow(picker_->selectedRowInComponent(c), c));
    return out;
}

}  // namespace kit
