/*
 * Lets the user pick several items from a fixed list and hands them back through userInfo as one
 * text joined by commas. checkArray is the state the parts share: initData fills it from
 * currentChoise, chooseItem changes it at a tap, the cells draw their marks from it and the right
 * button joins it. Both buttons end in hand, which lets only the first result through and then
 * pops the screen.
 */
#include "accounts/EditPickerViewController.h"

#include <algorithm>

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Object.h"
#include "shell/base/HomeTabs.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/ICAlert_Views.h"

KIT_REGISTER_CLASS(EditPickerViewController);

using namespace kit;

// The spelling "tiltleLabel" is the one the nib connects, so both places have to change together.
bool EditPickerTableViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "tiltleLabel", tiltleLabel) || bindOutlet(name, o, "checkedButton", checkedButton) ||
           TableViewCell::setOutlet(name, o);
}

// A white row: the item at the left, a round check mark at the right (filled in the
// accent colour when chosen).
static const bool editPickerCellNib = Nib::registerNib("EditPickerTableViewCell", [](NibContext& nib) {
    // The height follows the screen's width and must agree with heightForRowAtIndexPath. A width
    // of 320 gives a row of 45, with the mark from 278 to 300 and 11.5 above it.
    const double w = Screen::width(), h = Screen::width() * 45 / 320;
    auto cell = View::create<EditPickerTableViewCell>({0, 0, w, h});
    cell->setBackgroundColor(Color::white());
    auto title = Label::make("", shell_style::textFont(15));
    title->setTextColor(shell_style::titleColor());
    title->setFrame({20, 0, w - 80, h});
    auto check = Button::make(ButtonType::Custom, {w - 20 - 22, (h - 22) / 2, 22, 22});
    check->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    // Half the side of 22, which makes the button a circle.
    check->layer().cornerRadius = 11;
    check->layer().borderWidth = 1;
    check->layer().borderColor = shell_style::hairlineColor();
    check->setTitle(std::nullopt);
    check->setTitle("✓", ControlState::Selected);
    check->setTitleColor(Color::white(), ControlState::Selected);
    // The mark only shows the state; with its own touches off, a tap on it counts as a tap on the
    // row.
    check->setUserInteractionEnabled(false);
    check->setHidden(true);
    cell->contentView()->addSubview(title);
    cell->contentView()->addSubview(check);
    nib.connect(cell, "tiltleLabel", title);
    nib.connect(cell, "checkedButton", check);
    return std::vector<ObjectPtr>{cell};
});

static const bool editPickerNib = Nib::registerNib("EditPickerViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    const double top = New_BaseNavigationView::kHeight;
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(shell_style::screenBackground());
    auto table = TableView::make({0, top, w, h - top});
    table->setBackgroundColor(Color::clear());
    table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    root->addSubview(table);
    nib.outlet("view", root);
    nib.outlet("showTableView", table);
    return std::vector<ObjectPtr>{root};
});

bool EditPickerViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "showTableView", showTableView) || New_BaseViewController::setOutlet(name, o);
}

// The data comes before the table is connected, because the table's rows are read from dataArray
// and checkArray.
void EditPickerViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    automaticallyAdjustsScrollViewInsets = false;
    initData();
    initNavigation();
    initUserInterface();
}

// Splits currentChoise at the commas, leaving out empty parts and repeats: "美食,,音乐,美食" gives 美食
// and 音乐, in that order. An empty text leaves nothing chosen.
void EditPickerViewController::initData() {
    dataArray = {kAll, "购物", "美食", "摄像", "音乐", "电影", "旅行", "游戏", "聊天", "睡觉", "唱歌", "泡吧", "运动", "交友"};
    checkArray.clear();
    if (currentChoise.empty()) return;
    size_t start = 0;
    // After a trailing comma start equals the size; substr then gives an empty part, which is
    // dropped, and the loop ends as no further comma is found.
    while (start <= currentChoise.size()) {
        size_t end = currentChoise.find(',', start);
        std::string part = currentChoise.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty() && !isChosen(part)) checkArray.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void EditPickerViewController::initNavigation() {
    title = titleStr;
    if (titleButton) titleButton->setTitle(titleStr);
    if (rightButton) {
        rightButton->setImage(Image());
        rightButton->setTitle("确认");
        rightButton->setHidden(false);
    }
}

void EditPickerViewController::initUserInterface() {
    auto table = showTableView.lock();
    if (!table) return;
    auto me = self<EditPickerViewController>();
    table->setDataSource(std::static_pointer_cast<TableViewDataSource>(me));
    table->setDelegate(std::static_pointer_cast<TableViewDelegate>(me));
}

bool EditPickerViewController::isChosen(const std::string& item) const {
    return std::find(checkArray.begin(), checkArray.end(), item) != checkArray.end();
}

// The order of the cases matters. The empty list is handled before front() is read, and a chosen
// item is removed before the limit is tested, so a full list can still be reduced. With 美食 and 音乐
// chosen, tapping 美食 leaves 音乐; tapping kAll then leaves kAll alone, and tapping 电影 after that
// leaves only 电影.
void EditPickerViewController::chooseItem(const std::string& item) {
    // The item must be in checkArray, as erase may not be given the end position; the one call
    // comes after isChosen has found it.
    auto remove = [this](const std::string& i) { checkArray.erase(std::find(checkArray.begin(), checkArray.end(), i)); };
    if (item == kAll) {
        // The catch-all excludes every other item; a second tap leaves nothing chosen.
        const bool wasChosen = isChosen(kAll);
        checkArray.clear();
        if (!wasChosen) checkArray.push_back(kAll);
    } else if (checkArray.empty()) {
        checkArray.push_back(item);
    } else if (checkArray.front() == kAll) {
        checkArray.assign(1, item);
    } else if (isChosen(item)) {
        remove(item);
    } else if (checkArray.size() >= kMaxChoices) {
        ICAlert_Views::prompt(kTooManyText, view());
    } else {
        checkArray.push_back(item);
    }
    // The whole table is reloaded because one tap can change other rows, as when kAll clears them.
    if (auto table = showTableView.lock()) table->reloadData();
}

// A cell may come back from another row, so text, selection and background are set for both states
// and not only for a chosen item. A new cell is loaded from the nib only when none is waiting for
// reuse.
TableViewCellPtr EditPickerViewController::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCellAs<EditPickerTableViewCell>("choiseCellid");
    if (!cell) {
        cell = Nib::loadFirst<EditPickerTableViewCell>("EditPickerTableViewCell");
        if (!cell) return tableView.dequeueReusableCell("choiseCellid", indexPath);
        cell->setReuseIdentifier("choiseCellid");
    }
    const std::string item = indexPath.row < int(dataArray.size()) ? dataArray[size_t(indexPath.row)] : "";
    if (auto label = cell->tiltleLabel.lock()) label->setText(item);
    if (auto check = cell->checkedButton.lock()) {
        const bool chosen = isChosen(item);
        check->setHidden(false);
        check->setSelected(chosen);
        check->setBackgroundColor(chosen ? shell_style::accentColor() : Color::white());
    }
    return cell;
}

std::optional<double> EditPickerViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return Screen::width() * 45 / 320;
}

void EditPickerViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    // The row's own highlight is removed at once; the check mark is what shows the choice.
    tableView.deselectRow(indexPath, true);
    if (indexPath.row >= 0 && indexPath.row < int(dataArray.size())) chooseItem(dataArray[size_t(indexPath.row)]);
}

// The flag is set before userInfo runs, so a second call, even one from inside the callback, does
// nothing. It also settles the delayed exit: if the left button is tapped during that second,
// currentChoise has been handed over and the later leaveChioseView has no effect.
void EditPickerViewController::hand(const std::string& text) {
    if (handed_) return;
    handed_ = true;
    if (userInfo) userInfo(text);
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// Reads checkArray afresh, since rows may have been tapped during the wait; a list emptied in that
// time gives kAll.
void EditPickerViewController::leaveChioseView() { hand(checkArray.empty() ? std::string(kAll) : checkArray.front()); }

// Going back also runs userInfo, with the text the screen was opened with, so the receiver sees
// its old choice unchanged.
void EditPickerViewController::clickLeftButton(Button*) { hand(currentChoise); }

void EditPickerViewController::clickRightButton(Button*) {
    if (handed_) return;
    if (!checkArray.empty()) {
        std::string joined;
        // The comma goes before each item but the first, which gives the form that initData
        // splits, such as "美食,音乐".
        for (const auto& item : checkArray) joined += (joined.empty() ? "" : ",") + item;
        hand(joined);
        return;
    }
    ICAlert_Views::prompt(kNothingText, view());
    // With nothing chosen, kAll is marked and the table reloaded, so the user sees the choice made
    // for them before the screen leaves a second later. Another tap on the button in that time
    // finds kAll in the list and hands it over at once.
    checkArray.push_back(kAll);
    if (auto table = showTableView.lock()) table->reloadData();
    // Held weakly, so the wait does not keep a closed screen alive.
    std::weak_ptr<EditPickerViewController> weak = self<EditPickerViewController>();
    dispatch::main().after(1.0, [weak] {
        if (auto screen = weak.lock()) screen->leaveChioseView();
    });
}

void EditPickerViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
}
