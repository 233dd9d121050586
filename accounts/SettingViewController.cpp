/*
 * Builds the mine screen and the cells it lists. Nibs registered in code lay out the views and
 * give them names, and the setOutlet overrides put each named view into its field, handing names
 * they don't take to the base class. viewDidLoad then fills the header, the bar, the table's
 * wiring and the rows, in an order that matters. The header is read from the shared current user,
 * again on each appearance, after a logout and after a renewed sign-in. A tapped row is told by
 * its index alone, so the list of titles and the switch that opens screens must stay in step. The
 * last class builds its table in code instead of from a nib.
 */
#include "accounts/SettingViewController.h"

#include "accounts/MyInfoDetailedViewController.h"
#include "accounts/QVMyCollectViewController.h"
#include "accounts/VideoList_ViewController.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ClassNames.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/RootSwitch.h"
#include "shell/base/ShellStyle.h"
#include "shell/widgets/MineTableViewCell.h"

KIT_REGISTER_CLASS(SettingViewController);
KIT_REGISTER_CLASS(New_MineViewController);

using namespace kit;

namespace {
constexpr double kSettingHeaderHeight = 96;
// Taken off the table's height in the nib, so that the last row ends above the home's tab bar
// instead of under it.
constexpr double kSettingTabbarHeight = 49;
}  // namespace

// ---- the cells ---------------------------------------------------------------------------

bool SettingTableCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    // The chain stops at the first name that binds, so the base class is asked only about names
    // this cell doesn't take. The names must match the ones passed to nib.connect below.
    return bindOutlet(name, o, "title", title) || bindOutlet(name, o, "cellLine", cellLine) ||
           bindOutlet(name, o, "arrowIcon", arrowIcon) || TableViewCell::setOutlet(name, o);
}

bool MenuUserintroCell::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "intro", intro) || TableViewCell::setOutlet(name, o);
}

// A white row: the title at the left, an arrow at the right, a hairline at the foot.
static const bool settingTableCellNib = Nib::registerNib("SettingTableCell", [](NibContext& nib) {
    const double w = Screen::width(), h = SettingViewController::kRowHeight;
    auto cell = View::create<SettingTableCell>({0, 0, w, h});
    cell->setBackgroundColor(Color::white());
    auto title = Label::make("", shell_style::textFont(15));
    title->setTextColor(shell_style::titleColor());
    // On a screen 375 wide the title runs from 20 to 315 and the arrow from 339 to 355, so a long
    // title stops 24 points short of the arrow. The masks keep these distances when the cell gets
    // another width: the title stretches, the arrow moves with the right edge.
    title->setFrame({20, 0, w - 80, h});
    title->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto arrow = ImageView::make(Image::named("qv_cell_arrow"));
    arrow->setContentMode(ContentMode::ScaleAspectFit);
    arrow->setFrame({w - 20 - 16, (h - 16) / 2, 16, 16});
    arrow->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    auto line = View::create({20, h - 0.5, w - 20, 0.5});
    line->setBackgroundColor(shell_style::hairlineColor());
    line->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    // The cell's own fields are weak pointers, so it is the content view that keeps these three
    // alive once the builder returns. A view connected but not added here would leave an expired
    // pointer behind.
    for (auto& v : std::vector<ViewPtr>{title, arrow, line}) cell->contentView()->addSubview(v);
    nib.connect(cell, "title", title);
    nib.connect(cell, "cellLine", line);
    nib.connect(cell, "arrowIcon", arrow);
    return std::vector<ObjectPtr>{cell};
});

// The side menu's intro row: one line of grey text on the menu's light ground.
static const bool menuUserintroCellNib = Nib::registerNib("MenuUserintroCell", [](NibContext& nib) {
    // The row is laid out for a menu covering 0.7 of the screen: 262.5 points on a width of 375,
    // which leaves 222.5 for the text between two margins of 20.
    const double w = Screen::width() * 0.7;
    auto cell = View::create<MenuUserintroCell>({0, 0, w, 44});
    cell->setBackgroundColor(Color::clear());
    auto intro = Label::make("", shell_style::textFont(13));
    intro->setTextColor(shell_style::secondaryTextColor());
    intro->truncatesByDesign = true;  // the user's own words, of any length
    intro->setFrame({20, 0, w - 40, 44});
    intro->setAutoresizingMask(Autoresizing::FlexibleWidth);
    cell->contentView()->addSubview(intro);
    nib.connect(cell, "intro", intro);
    return std::vector<ObjectPtr>{cell};
});

// Under the bar: the header (avatar and nickname on white), then the menu down to the
// tab bar.
static const bool settingViewNib = Nib::registerNib("SettingViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    const double top = New_BaseNavigationView::kHeight;
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(shell_style::screenBackground());
    auto header = View::create({0, top + 10, w, kSettingHeaderHeight});
    header->setBackgroundColor(Color::white());
    header->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto avatar = View::create<WishImageHeadView>({20, (kSettingHeaderHeight - 64) / 2, 64, 64});
    auto name = Label::make("", Font::boldSystem(17));
    name->setTextColor(shell_style::titleColor());
    // The avatar ends at 84, so the name starts 16 points after it; it ends at w - 50, which is 14
    // points before the arrow at w - 36.
    name->setFrame({100, 0, w - 150, kSettingHeaderHeight});
    name->setAutoresizingMask(Autoresizing::FlexibleWidth);
    auto arrow = ImageView::make(Image::named("qv_cell_arrow"));
    arrow->setContentMode(ContentMode::ScaleAspectFit);
    arrow->setFrame({w - 20 - 16, (kSettingHeaderHeight - 16) / 2, 16, 16});
    arrow->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    for (auto& v : std::vector<ViewPtr>{avatar, name, arrow}) header->addSubview(v);
    // The table starts right at the foot of the header. The gap seen above the first row is the
    // section header of kSectionHeaderHeight, not part of this sum.
    const double tableTop = top + 10 + kSettingHeaderHeight;
    auto table = TableView::make({0, tableTop, w, h - tableTop - kSettingTabbarHeight});
    table->setBackgroundColor(Color::clear());
    table->separatorStyle = TableViewCellSeparatorStyle::None;
    table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    root->addSubview(header);
    root->addSubview(table);
    // These names are the contract with setOutlet: a name changed on one side only leaves its
    // field empty. "view" isn't among the names SettingViewController takes, so it goes on to the
    // base class.
    nib.outlet("view", root);
    nib.outlet("userInfoBackView", header);
    nib.outlet("headImage", avatar);
    nib.outlet("userNameLabel", name);
    nib.outlet("settingTable", table);
    return std::vector<ObjectPtr>{root};
});

// ---- the tab -----------------------------------------------------------------------------

bool SettingViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    // settingTable is weak, unlike the other three outlets: the root view owns the table, and the
    // methods below lock the pointer before they use it.
    return bindOutlet(name, o, "headImage", headImage) || bindOutlet(name, o, "userNameLabel", userNameLabel) ||
           bindOutlet(name, o, "userInfoBackView", userInfoBackView) || bindOutlet(name, o, "settingTable", settingTable) ||
           New_BaseViewController::setOutlet(name, o);
}

// initUserInterface has to come before clearSettingList, because the reload at the end of the
// latter asks the data source for its rows. Until then settingListData is empty and the table has
// nothing to show.
void SettingViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    initData();
    initNavigation();
    initUserInterface();
    clearSettingList();
}

void SettingViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(false);
    // Reads the user again because the nickname, avatar or VIP state may have changed while
    // another screen was on top.
    initData();
    // didSelectRowAtIndexPath already deselects the row it handled, so this finds something only
    // when a selection was left over.
    if (auto table = settingTable.lock())
        if (auto selected = table->indexPathForSelectedRow()) table->deselectRow(*selected, true);
}

void SettingViewController::initData() {
    const auto& me = QvCurrentUserInfo::sharedInstance();
    // Signed out (the server ended the session under the home): the placeholder and the
    // way to sign in, never an empty header.
    const bool signedIn = me.isLogined();
    // The VIP state is held as text and turned into a number, so "1" gives 1 and a user without
    // the value counts as 0. Signed out, the user's fields aren't read at all, so values left over
    // from the ended session can't show. The outlets are tested because the nib may not have bound
    // them.
    if (headImage)
        headImage->initHeadView(signedIn ? me.quvelaAvatar.value_or("") : "",
                                signedIn ? long(kit::integerValue(me.isVip.value_or("0"))) : 0, true);
    if (userNameLabel) userNameLabel->setText(signedIn ? me.quvelaNickname.value_or("") : kSignedOutName);
}

void SettingViewController::initNavigation() {
    title = "我的";
    if (titleButton) {
        titleButton->setTitle("我的");
        titleButton->titleLabel()->setFont(Font::boldSystem(16));
    }
    if (leftButton) leftButton->setHidden(true);
    if (rightButton) rightButton->setHidden(true);
}

void SettingViewController::initUserInterface() {
    // Needs the screen to be owned by a shared_ptr already, since the table is given pointers made
    // from it.
    auto me = self<SettingViewController>();
    if (auto table = settingTable.lock()) {
        table->setDataSource(std::static_pointer_cast<TableViewDataSource>(me));
        table->setDelegate(std::static_pointer_cast<TableViewDelegate>(me));
    }
    // The closures below capture the screen weakly. The header view, which the screen owns, holds
    // the tap closure, so a strong capture would keep the screen alive in a cycle. When the lock
    // fails the screen is gone and the callback does nothing.
    std::weak_ptr<SettingViewController> weak = me;
    // The header follows the sign-in while the tab is on screen: gone, and back again.
    signedOut_ = NotificationCenter::defaultCenter().addObserverForName(QvCurrentUserDidLogoutNotification, nullptr,
                                                                        [weak](const Notification&) {
                                                                            if (auto s = weak.lock()) s->initData();
                                                                        });
    signedInAgain_ = ExpiredSignIn::whenSignedInAgain([weak] {
        if (auto screen = weak.lock()) screen->initData();
    });
    if (userInfoBackView) {
        // A tap only reaches the recogniser when the view accepts touches, so this goes together
        // with adding it.
        userInfoBackView->setUserInteractionEnabled(true);
        userInfoBackView->addGestureRecognizer(TapGestureRecognizer::make([weak](GestureRecognizer&) {
            if (auto screen = weak.lock()) screen->userInfoTap();
        }));
    }
}

// Fills the list rather than emptying it. The positions carry meaning: index 0 opens the VIP
// centre, 1 the user's videos, 2 the liked ones, 3 search and 4 the settings. Inserting or moving
// a title here means moving the cases in didSelectRowAtIndexPath as well.
void SettingViewController::clearSettingList() {
    settingListData = {"会员中心", "个人Quvela", "我的收藏", "查找", "设置"};
    if (auto table = settingTable.lock()) table->reloadData();
}

void SettingViewController::userInfoTap() {
    // Checked before the page is made, because the page is set up with the current user's id.
    // Signed out, nothing is pushed.
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) return ExpiredSignIn::tell(view());
    auto page = std::make_shared<MyInfoDetailedViewController>();
    page->initWithUserId(QvCurrentUserInfo::getQvUserId().value_or(""));
    page->setIsMyInfo(true);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

int SettingViewController::numberOfRowsInSection(TableView&, int) { return int(settingListData.size()); }

TableViewCellPtr SettingViewController::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    // The nib is registered with the table on the first request, so no other set-up step has to do
    // it before the first reload.
    if (!tableView.isRegistered("SettingTableCell")) tableView.registerNib("SettingTableCell", "SettingTableCell");
    auto cell = tableView.dequeueReusableCellAs<SettingTableCell>("SettingTableCell");
    if (!cell) return tableView.dequeueReusableCell("SettingTableCell", indexPath);
    // Set on each request, since a reused cell still carries the title of its former row. The
    // bound check keeps a row beyond the list from reading past its end.
    if (auto title = cell->title.lock())
        title->setText(indexPath.row < int(settingListData.size()) ? settingListData[size_t(indexPath.row)] : "");
    return cell;
}

void SettingViewController::didSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    ViewControllerPtr next;
    switch (indexPath.row) {
    case 0:
        next = Openers::vipCentre();
        break;
    case 1: {
        auto list = std::make_shared<VideoList_ViewController>();
        list->init();
        list->setIsMyVideo(true);
        list->setUserId(QvCurrentUserInfo::getQvUserId().value_or(""));
        next = list;
        break;
    }
    case 2: {
        auto liked = std::make_shared<QVMyCollectViewController>();
        liked->init();
        next = liked;
        break;
    }
    case 3:
        next = Openers::search();
        break;
    case 4:
        // The settings screen is made by its class name.
        next = ClassRegistry::makeAs<ViewController>(class_name::New_SettingViewController);
        // The registry can give back no object for the name, so next is tested before init.
        if (next) next->init();
        break;
    default:
        break;
    }
    // next stays null for an unknown row or when no screen could be made; then nothing is pushed,
    // but the row is still deselected below.
    if (next)
        if (auto nav = navigationController()) nav->pushViewController(next, true);
    tableView.deselectRow(indexPath, true);
}

void SettingViewController::disLoginSuccess() { RootSwitch::toLoginWay(); }

// ---- the alternative table ---------------------------------------------------------------

void New_MineViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    initData();
    initNavigation();
    initUserInterface();
    const double top = New_BaseNavigationView::kHeight;
    // No nib supplies this table, so it is made here and held by a shared pointer. It fills the
    // screen from under the bar to the bottom, without leaving room for a tab bar.
    mineTableView = TableView::make({0, top, Screen::width(), Screen::height() - top});
    auto me = self<New_MineViewController>();
    mineTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(me));
    mineTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(me));
    view()->addSubview(mineTableView);
}

void New_MineViewController::initNavigation() {
    if (titleButton) titleButton->setTitle("我的");
    if (leftButton) leftButton->setHidden(true);
    if (rightButton) rightButton->setImage(Image::named(""));
}

// Tries three sources in turn: a cell to reuse, a fresh one from the xib, and last the table's own
// dequeue for this index path.
TableViewCellPtr New_MineViewController::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
    if (auto cell = tableView.dequeueReusableCell("mineCellId")) return cell;
    if (auto cell = MineTableViewCell::loadFromXib()) return cell;
    return tableView.dequeueReusableCell("mineCellId", indexPath);
}

// The height grows with the screen: 44 at a width of 320, 51.5625 at 375.
std::optional<double> New_MineViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return Screen::width() * 44 / 320;
}
