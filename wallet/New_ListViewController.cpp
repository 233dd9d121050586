/*
 * Shows a ranking screen with two lists, switched by two buttons, and a day, week or month period
 * stepped through by the title button. The layouts are built in code and registered under nib
 * names; views reach the classes through `setOutlet`, and taps through `actionNamed`. Choosing a
 * list, changing the period or pulling to refresh ends in `netWorkForData`, whose reply goes to
 * `answered`, which fills `dataArray` and reloads the table that reads from it. The chosen list,
 * the period and the page cursor are shared state, and a serial number on each request decides
 * which reply may still change the rows.
 */
#include "wallet/New_ListViewController.h"

#include "UtilHelper/Other/UIColor_Extension.h"
#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Refresh.h"
#include "platform/ui/Screen.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/New_BaseNavigationView.h"
#include "shell/base/Openers.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/ICAlert_Views.h"
#include "wallet/WalletUi.h"

using namespace kit;

KIT_REGISTER_CLASS(New_ListViewController);

namespace {
// The tags are the link between the buttons built below and `clickChioseButton`, which tells the
// lists apart by tag alone, so the two values must stay different.
constexpr int kNewListStarsTag = 100;
constexpr int kNewListRichTag = 101;
constexpr double kNewListSwitchHeight = 44;
}  // namespace

// Under the bar: the two list buttons, each half the width, with the marker under the
// selected one; the table below them (above the tab bar).
static const bool newListNib = Nib::registerNib("New_ListViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    const double top = New_BaseNavigationView::kHeight;
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(Color::white());
    auto bar = View::create({0, top, w, kNewListSwitchHeight});
    bar->setBackgroundColor(Color::white());
    bar->setAutoresizingMask(Autoresizing::FlexibleWidth);
    // Each button is wired by the action's name, which `actionNamed` has to answer with the same
    // spelling, trailing colon included.
    auto makeSwitch = [&](const char* title, int tag, double x) {
        auto b = Button::make(ButtonType::Custom, {x, 0, w / 2, kNewListSwitchHeight});
        b->setTitle(std::string(title));
        b->titleLabel()->setFont(shell_style::textFont(15));
        b->setTitleColor(shell_style::secondaryTextColor());
        b->setTitleColor(WalletUi::accent(), ControlState::Selected);
        b->setTag(tag);
        bar->addSubview(b);
        nib.action(b, ControlEvent::TouchUpInside, "clickChioseButton:");
        return b;
    };
    auto stars = makeSwitch("人气榜", kNewListStarsTag, 0);
    auto rich = makeSwitch("富豪榜", kNewListRichTag, w / 2);
    // The marker starts centred under the left button, whose middle is at w / 4: on a width of 320
    // it runs from 50 to 110, around 80. `viewDidLayoutSubviews` works out the same centre again,
    // so both must change together.
    auto marker = View::create({w / 4 - 30, kNewListSwitchHeight - 3, 60, 3});
    marker->setBackgroundColor(WalletUi::accent());
    marker->layer().cornerRadius = 1.5;
    bar->addSubview(marker);
    auto line = View::create({0, kNewListSwitchHeight - 0.5, w, 0.5});
    line->setBackgroundColor(shell_style::hairlineColor());
    bar->addSubview(line);
    const double tableTop = top + kNewListSwitchHeight;
    // The 49 points taken from the height are the room left for the tab bar.
    auto table = TableView::make({0, tableTop, w, h - tableTop - 49});
    table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    table->separatorStyle = TableViewCellSeparatorStyle::None;
    // The table goes in before the bar, so that the bar, with its buttons and marker, is drawn
    // over it where they meet.
    root->addSubview(table);
    root->addSubview(bar);
    nib.outlet("view", root);
    nib.outlet("popularityListButton", stars);
    nib.outlet("billionaireListButton", rich);
    nib.outlet("choiseView", marker);
    // The constraint carries the marker's offset from the left button's centre, 0 at first. The
    // marker is placed by frame, so a new constant shows only once `viewDidLayoutSubviews` has
    // read it.
    nib.outlet("choiseViewCenter", Constraint::make(0, marker, "choiseViewCenter"));
    nib.outlet("showTableView", table);
    return std::vector<ObjectPtr>{root};
});

// A row W × 60 / 320 high: the rank number, the round avatar with its badge, the name,
// the score at the right.
static const bool newListCellNib = Nib::registerNib("New_ListTableViewCell", [](NibContext& nib) {
    // All widths follow from the screen. At 320 the row is 60 high and the avatar 40 wide, from 50
    // to 90; the name then runs from 100 to 210, where the score begins, and the score ends at
    // 305, 15 short of the edge.
    const double w = Screen::width(), h = w * 60 / 320;
    auto cell = View::create<New_ListTableViewCell>({0, 0, w, h});
    cell->setBackgroundColor(Color::white());
    auto number = Label::make("", Font::boldSystem(17));
    number->setFrame({6, 0, 40, h});
    number->setTextAlignment(TextAlignment::Center);
    number->setTextColor(shell_style::secondaryTextColor());
    const double avatar = h - 20;
    auto head = View::create<WishImageHeadView>({50, 10, avatar, avatar});
    auto name = Label::make("", shell_style::textFont(15));
    name->setFrame({60 + avatar, 0, w - 60 - avatar - 110, h});
    name->setTextColor(shell_style::titleColor());
    name->setLineBreakMode(LineBreakMode::TruncateTail);
    auto score = Label::make("", Font::boldSystem(15));
    score->setFrame({w - 110, 0, 95, h});
    score->setTextAlignment(TextAlignment::Right);
    score->setTextColor(WalletUi::accent());
    score->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    auto out = Label::make("", shell_style::textFont(12));
    out->setFrame({w - 110, h - 18, 95, 14});
    auto line = View::create({50, h - 0.5, w - 50, 0.5});
    line->setBackgroundColor(shell_style::hairlineColor());
    line->setAutoresizingMask(Autoresizing::FlexibleWidth);
    for (const ViewPtr& v : std::vector<ViewPtr>{number, head, name, score, out, line}) cell->contentView()->addSubview(v);
    nib.connect(cell, "numberLabel", number);
    nib.connect(cell, "userHeadImage", head);
    nib.connect(cell, "userNameLabel", name);
    nib.connect(cell, "getLabel", score);
    nib.connect(cell, "outLabel", out);
    return std::vector<ObjectPtr>{cell};
});

// ---- the cell -------------------------------------------------------------------------------

bool New_ListTableViewCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    // The chain stops at the first name that binds; a name that is none of these five goes to the
    // base class, which keeps its own outlets working.
    return bindOutlet(name, o, "numberLabel", numberLabel) || bindOutlet(name, o, "userHeadImage", userHeadImage) ||
           bindOutlet(name, o, "userNameLabel", userNameLabel) || bindOutlet(name, o, "getLabel", getLabel) ||
           bindOutlet(name, o, "outLabel", outLabel) || TableViewCell::setOutlet(name, o);
}

// The second label lies over the lower part of the score and `setData` gives it no text, so it is
// hidden once, when the cell is loaded.
void New_ListTableViewCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (auto out = outLabel.lock()) out->setHidden(true);
}

// A value absent from the row is written as empty text rather than skipped, because a reused cell
// would otherwise go on showing the name or score of the row it held before.
void New_ListTableViewCell::setData(const nlohmann::json& row) {
    if (auto head = userHeadImage.lock()) {
        head->initHeadView(kit::jsonScalarText(row, "profile_img").value_or(""),
                           long(kit::jsonInt(row, "is_vip")), true);
    }
    if (auto name = userNameLabel.lock()) name->setText(kit::jsonScalarText(row, "nickname").value_or(""));
    if (auto score = getLabel.lock()) score->setText(kit::jsonScalarText(row, "score").value_or(""));
}

// ---- the screen -------------------------------------------------------------------------------

bool New_ListViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "popularityListButton", popularityListButton) ||
           bindOutlet(name, o, "billionaireListButton", billionaireListButton) ||
           bindOutlet(name, o, "choiseView", choiseView) || bindOutlet(name, o, "choiseViewCenter", choiseViewCenter) ||
           bindOutlet(name, o, "showTableView", showTableView) || New_BaseViewController::setOutlet(name, o);
}

// The action holds the screen weakly, so a button does not keep it alive. A sender that is not a
// `Button` becomes null in the cast, and `clickChioseButton` ignores null.
std::function<void(Object&)> New_ListViewController::actionNamed(std::string_view name) {
    if (name != "clickChioseButton:") return New_BaseViewController::actionNamed(name);
    std::weak_ptr<New_ListViewController> weak = self<New_ListViewController>();
    return [weak](Object& sender) {
        if (auto screen = weak.lock()) screen->clickChioseButton(dynamic_cast<Button*>(&sender));
    };
}

// `initData` sets the starting list and period and sends the first request; the two steps after it
// make the title and the selected button show those same choices.
void New_ListViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    initData();
    initNavigation();
    initUserInterface();
}

// Done at each appearance, not just once at load, so the tab bar is also asked for when the user
// comes back from a page pushed over this one.
void New_ListViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(false);
}

// Only the marker's x changes; its height and size are kept. Its centre is a quarter of the screen
// plus the constraint's constant: on a width of 320, constant 0 gives 80 and constant 160 gives
// 240, the middles of the left and right halves.
void New_ListViewController::viewDidLayoutSubviews() {
    New_BaseViewController::viewDidLayoutSubviews();
    auto marker = choiseView.lock();
    if (!marker) return;
    const double x = Screen::width() / 4 + (choiseViewCenter ? choiseViewCenter->constant() : 0);
    marker->setFrame({x - marker->frame().width() / 2, marker->frame().minY(), marker->frame().width(),
                      marker->frame().height()});
}

// These defaults must agree with what the screen shows at first: the day title set in
// `initNavigation` and the stars button selected in `initUserInterface`.
void New_ListViewController::initData() {
    dataArray.clear();
    currentPage = "0";
    dataTypeStr = "top_stars";
    currentTime = "day";
    netWorkForData(true, currentTime, dataTypeStr);
}

void New_ListViewController::initNavigation() {
    if (titleButton) {
        // The title is also the state that `clickTitleButton` reads back, so this text must match
        // an entry of its tables exactly, the space included.
        titleButton->setTitle(std::string("日 榜"));
        titleButton->titleLabel()->setFont(Font::boldSystem(16));
    }
    if (choiseImageView) choiseImageView->setHidden(false);
    if (leftButton) leftButton->setHidden(true);
    if (rightButton) rightButton->setHidden(true);
}

void New_ListViewController::initUserInterface() {
    if (auto stars = popularityListButton.lock()) stars->setSelected(true);
    if (!showTableView) return;
    auto screen = self<New_ListViewController>();
    showTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
    showTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
    showTableView->registerNib("New_ListTableViewCell", "listCellId");
    // The refresh closures are kept by the table's header and footer, so they hold the screen
    // weakly; a strong pointer there could keep the screen alive through its own table.
    std::weak_ptr<New_ListViewController> weak = screen;
    showTableView->setRefreshHeader(RefreshHeader::make([weak] {
        if (auto s = weak.lock()) s->freshenData();
    }));
    showTableView->setRefreshFooter(RefreshBackFooter::make([weak] {
        if (auto s = weak.lock()) s->loadingMore();
    }));
}

// The period is stepped from the title's text: a tap on "日 榜" sets "周 榜" and `currentTime` "week",
// and the third tap is back at the day. A title found in neither table leaves both as they are,
// and the list is simply asked for again.
void New_ListViewController::clickTitleButton(Button*) {
    if (!titleButton) return;
    const std::string title = titleButton->titleForState(ControlState::Normal).value_or("");
    static const std::pair<const char*, const char*> kCycle[] = {
        {"日 榜", "周 榜"}, {"周 榜", "月 榜"}, {"月 榜", "日 榜"}};
    static const std::pair<const char*, const char*> kPeriods[] = {{"周 榜", "week"}, {"月 榜", "month"}, {"日 榜", "day"}};
    std::string next = title;
    for (const auto& [from, to] : kCycle) {
        // The comparison is with the old title, not with `next`. Comparing with `next` would run
        // through the whole cycle in one tap, from day to week to month and back to day.
        if (title == from) next = to;
    }
    for (const auto& [t, period] : kPeriods) {
        if (next != title && next == t) currentTime = period;
    }
    titleButton->setTitle(next);
    netWorkForData(true, currentTime, dataTypeStr);
}

void New_ListViewController::clickChioseButton(Button* sender) {
    // A tap on the list already shown ends here, so it sends no request.
    if (!sender || sender->isSelected()) return;
    auto stars = popularityListButton.lock();
    auto rich = billionaireListButton.lock();
    if (sender->tag() == kNewListStarsTag) {
        if (stars) stars->setSelected(true);
        if (rich) rich->setSelected(false);
        changeChoiseButton(1);
    } else if (sender->tag() == kNewListRichTag) {
        if (stars) stars->setSelected(false);
        if (rich) rich->setSelected(true);
        changeChoiseButton(2);
    }
}

// Index 1 is the stars list and 2 the rich list; any other index keeps the current list but puts
// the marker back on the left.
void New_ListViewController::changeChoiseButton(int index) {
    double constant = 0;
    if (index == 1) {
        dataTypeStr = "top_stars";
    } else if (index == 2) {
        dataTypeStr = "top_tuhaos";
        // This comes to half the screen width, the distance between the two button centres: at 320
        // it is 60 + 100 = 160.
        constant = (Screen::width() - 200) * 0.5 + 100;
    }
    if (choiseViewCenter) choiseViewCenter->setConstant(constant);
    if (auto v = viewIfLoaded()) v->setNeedsLayout();
    // Called directly so that the marker moves at once instead of waiting for the next layout
    // pass.
    viewDidLayoutSubviews();
    netWorkForData(true, currentTime, dataTypeStr);
}

void New_ListViewController::freshenData() {
    if (showTableView) {
        // A header that is already refreshing is left alone, as it is when the pull itself led
        // here.
        if (auto header = showTableView->refreshHeader(); header && !header->isRefreshing()) header->beginRefreshing();
    }
    netWorkForData(true, currentTime, dataTypeStr);
}

void New_ListViewController::loadingMore() {
    if (showTableView) {
        if (auto footer = showTableView->refreshFooter(); footer && !footer->isRefreshing()) footer->beginRefreshing();
    }
    // Passing false keeps `currentPage`, so the request continues after the rows already loaded
    // and its reply is appended.
    netWorkForData(false, currentTime, dataTypeStr);
}

// A first page starts again from cursor "0"; a further page sends the cursor left by the last
// accepted reply. The rows themselves are not touched here, so the old list stays on screen until
// the reply comes.
void New_ListViewController::netWorkForData(bool isFirstPage, const std::string& timeType,
                                            const std::string& dataType) {
    if (isFirstPage) currentPage = "0";
    nlohmann::json params = {{"type", timeType}, {"next_cursor", currentPage}, {"count", "10"}};
    // Both handlers carry this number. If request 4 asks for the stars and 5 for the rich list, a
    // late reply to 4 no longer matches `requestSerial_` and cannot put stars under the rich
    // button.
    const uint64_t serial = ++requestSerial_;
    std::weak_ptr<New_ListViewController> weak = self<New_ListViewController>();
    RequestService::get(
        QvConfigService::httpServer() + "/" + dataType, params,
        [weak, serial, isFirstPage](const nlohmann::json& reply) {
            if (auto s = weak.lock()) s->answered(serial, isFirstPage, &reply);
        },
        [weak, serial, isFirstPage](const RequestError&) {
            if (auto s = weak.lock()) s->answered(serial, isFirstPage, nullptr);
        });
}

// A null `reply` means the request failed; it is treated like a reply whose state is not 1: the
// rows stay and the user is told. A stale reply returns before anything else, leaving the refresh
// controls to the newest request.
void New_ListViewController::answered(uint64_t serial, bool isFirstPage, const nlohmann::json* reply) {
    if (serial != requestSerial_) return;  // another list, period or page was asked since
    if (reply && reply->is_object() && kit::jsonInt(*reply, "state") == 1) {
        if (isFirstPage) dataArray.clear();
        if (const auto* list = kit::member(*reply, "ranking"); list && list->is_array()) {
            for (const auto& row : *list) dataArray.push_back(row);
        }
        if (showTableView) showTableView->reloadData();
        // The cursor is the number of rows held, not a page number: after two pages of 10 it is
        // "20". An empty further page leaves it unchanged.
        currentPage = std::to_string(dataArray.size());
    } else {
        ICAlert_Views::prompt("请求数据失败！", viewIfLoaded());
    }
    // Both controls are stopped whichever of them started, and after failure as well as success,
    // otherwise one would go on spinning.
    if (showTableView) {
        if (auto header = showTableView->refreshHeader()) header->endRefreshing();
        if (auto footer = showTableView->refreshFooter()) footer->endRefreshing();
    }
}

int New_ListViewController::numberOfRowsInSection(TableView&, int) { return int(dataArray.size()); }

// The same formula as in the cell's nib, whose labels are placed for that height; change both
// together.
std::optional<double> New_ListViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return Screen::width() * 60 / 320;
}

TableViewCellPtr New_ListViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellAs<New_ListTableViewCell>("listCellId");
    if (!cell) cell = Nib::loadLast<New_ListTableViewCell>("New_ListTableViewCell", self<Object>());
    if (!cell || indexPath.row < 0 || size_t(indexPath.row) >= dataArray.size())
        return table.dequeueReusableCell("New_ListPlainCell", indexPath);
    if (auto number = cell->numberLabel.lock()) {
        number->setText(std::to_string(indexPath.row + 1));
        // Rows 0 to 2, ranks 1 to 3, get the highlight colour. The fallback is the same colour in
        // decimal: FF, 4D and 84 are 255, 77 and 132. The other branch is needed because a reused
        // cell may still carry the highlight.
        number->setTextColor(indexPath.row < 3 ? UIColor_Extension::colorWithHexString("#FF4D84").value_or(Color::rgb(255, 77, 132))
                                               : shell_style::secondaryTextColor());
    }
    cell->setData(dataArray[size_t(indexPath.row)]);
    return cell;
}

void New_ListViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // Deselected before the checks, so the highlight also goes from a row that opens nothing.
    table.deselectRow(indexPath, true);
    if (indexPath.row < 0 || size_t(indexPath.row) >= dataArray.size()) return;
    auto nav = navigationController();
    auto uid = kit::jsonScalarText(dataArray[size_t(indexPath.row)], "uid");
    // `uid` is read through the pointer below only after this check; a row without one opens no
    // page.
    if (!nav || isMissing(uid)) return;
    if (auto page = Openers::userPage(*uid, false)) nav->pushViewController(page, true);
}
