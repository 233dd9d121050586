// The settings page, its general and video sub-pages, and the older settings list.
#include "core/config/QvConfigService.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/sdk/Push.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "app/FeedbackViewController.h"
#include "app/GeneralSettingsViewController.h"
#include "app/New_SettingViewController.h"
#include "app/VideoSettingViewController.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/New_BaseNavigationView.h"
#include "shell/base/Palette.h"
#include "shell/base/RootSwitch.h"
#include "shell/base/ShellStyle.h"
#include "shell/base/SignInSteps.h"
#include "shell/util/QvUtil_Views.h"
#include "social/BlackListViewController.h"

using namespace kit;

// Registration lets these pages be made from their class name alone, as the settings page is.
KIT_REGISTER_CLASS(New_SettingViewController);
KIT_REGISTER_CLASS(GeneralSettingsViewController);
KIT_REGISTER_CLASS(VideoSettingViewController);

namespace {

const Color kSettingsTextColor = palette::darkText;

// A grouped table filling the screen below `top`.
std::shared_ptr<TableView> settingsTable(NibContext& nib, const ViewPtr& root, double top) {
    // The height is what remains below top, so the table ends at the screen's bottom edge: with
    // top 66 on a screen 568 high it is 502.
    auto table = TableView::make({0, top, Screen::width(), Screen::height() - top}, TableViewStyle::Grouped);
    table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    table->setBackgroundColor(shell_style::screenBackground());
    root->addSubview(table);
    // The name must match the one each page's setOutlet binds; otherwise the page's tableView
    // stays null and viewDidLoad sets no data source.
    nib.outlet("tableView", table);
    return table;
}

// The full-screen background view that the three page nibs share; each nib returns it as its top
// object after the table is added.
ViewPtr settingsRoot() {
    auto root = View::create({0, 0, Screen::width(), Screen::height()});
    root->setBackgroundColor(shell_style::screenBackground());
    return root;
}

// The label named `outlet` among the view's descendants.
LabelPtr settingsLabelNamed(const ViewPtr& view, const std::string& outlet) {
    // Searches depth first, testing the view itself before its children, and returns the first
    // match. A null view or no match gives null, which the caller must check.
    if (!view) return nullptr;
    if (auto label = std::dynamic_pointer_cast<Label>(view); label && view->outletName() == outlet) return label;
    for (const auto& sub : view->subviews())
        if (auto found = settingsLabelNamed(sub, outlet)) return found;
    return nullptr;
}

// The row of the settings page while the mine tab's cell nib is not there: the title
// at the left and an arrow at the right.
TableViewCellPtr settingsPlainRow() {
    // The row keeps a 50 to 320 proportion to the screen width: 50 points at 320, 60 at 384.
    // heightForRowAtIndexPath uses the same formula, and the two must change together.
    const double w = Screen::width(), h = w * 50 / 320;
    auto cell = TableViewCell::make(TableViewCellStyle::Default, New_SettingViewController::kCellIdentifier);
    cell->setFrame({0, 0, w, h});
    auto title = Label::make("", shell_style::textFont(15));
    title->setTextColor(kSettingsTextColor);
    // The title ends at w - 45, which leaves 14 points before the arrow at w - 31. The arrow
    // itself ends at w - 15, matching the left margin.
    title->setFrame({15, 0, w - 60, h});
    title->setAutoresizingMask(Autoresizing::FlexibleWidth);
    // cellForRowAtIndexPath finds the label by this outlet name, so without it the row would stay
    // untitled.
    title->setOutletName("title");
    auto arrow = ImageView::make(Image::named("qv_cell_arrow"));
    arrow->setContentMode(ContentMode::ScaleAspectFit);
    arrow->setFrame({w - 31, (h - 16) / 2, 16, 16});
    arrow->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    cell->contentView()->addSubview(title);
    cell->contentView()->addSubview(arrow);
    return cell;
}

}  // namespace

static const bool settingsPageNib = Nib::registerNib("New_SettingViewController", [](NibContext& nib) {
    auto root = settingsRoot();
    // The table starts right below the navigation view, whose height comes from its own constant.
    settingsTable(nib, root, New_BaseNavigationView::kHeight);
    return std::vector<ObjectPtr>{root};
});
static const bool generalSettingsNib = Nib::registerNib("GeneralSettingsViewController", [](NibContext& nib) {
    auto root = settingsRoot();
    settingsTable(nib, root, 66);
    return std::vector<ObjectPtr>{root};
});
static const bool videoSettingNib = Nib::registerNib("VideoSettingViewController", [](NibContext& nib) {
    auto root = settingsRoot();
    settingsTable(nib, root, 66);
    return std::vector<ObjectPtr>{root};
});

// ---- the settings page ----------------------------------------------------------------

bool New_SettingViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    // A name other than "tableView" is passed up, so the base class can bind its own outlets.
    return bindOutlet(name, object, "tableView", tableView) || New_BaseViewController::setOutlet(name, object);
}

void New_SettingViewController::loadView() {
    // A nib name that init has already set is kept; the class name fills in when there is none.
    // This has to happen before the base loadView, which does the loading.
    if (nibName().empty()) initWithNibName(className());
    New_BaseViewController::loadView();
}

void New_SettingViewController::viewDidLoad() {
    New_BaseViewController::viewDidLoad();
    // The rows are filled before the table gets its data source, so its first questions already
    // find dataArray complete.
    initData();
    initNavigation();
    initUserInterface();
    if (tableView) {
        auto me = self<New_SettingViewController>();
        // The page has both table roles as separate base classes; each cast selects the one the
        // setter takes.
        tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(me));
        tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(me));
    }
}

void New_SettingViewController::viewWillAppear(bool animated) {
    New_BaseViewController::viewWillAppear(animated);
    // Repeated at each appearance, so the bar is hidden again on the way back from a pushed
    // sub-page too.
    HomeTabs::hiddenTabbarView(true);
}

void New_SettingViewController::initData() {
    // didSelectRowAtIndexPath picks its action by section and row number, not by title, so moving
    // an entry here means changing the branches there.
    dataArray = {{"通用设置", "视频设置"}, {"关于", "用户反馈"}, {"退出登录"}};
}

void New_SettingViewController::initNavigation() {
    title = "设置";
    if (titleButton) {
        titleButton->setTitle("设置");
        titleButton->setTintColor(Color::black());
    }
    if (rightButton) rightButton->setHidden(true);
}

int New_SettingViewController::numberOfSectionsInTableView(TableView&) { return int(dataArray.size()); }

int New_SettingViewController::numberOfRowsInSection(TableView&, int section) {
    // A section outside dataArray, negative ones included, has no rows. The sign is tested before
    // the cast to size_t, which would turn -1 into a huge number.
    return section >= 0 && size_t(section) < dataArray.size() ? int(dataArray[size_t(section)].size()) : 0;
}

TableViewCellPtr New_SettingViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // A waiting cell is reused first. When there is none, the cell source is registered, the nib
    // if it exists and the plain row otherwise, and the second dequeue draws on that registration.
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    if (!cell) {
        if (Nib::has(kCellNib)) {
            table.registerNib(kCellNib, kCellIdentifier);
        } else {
            table.registerClass(kCellIdentifier, [] { return settingsPlainRow(); });
        }
        cell = table.dequeueReusableCell(kCellIdentifier, indexPath);
    }
    // The title is set on every pass, because a reused cell still carries the text of its former
    // row.
    if (auto label = settingsLabelNamed(cell, "title"))
        label->setText(dataArray[size_t(indexPath.section)][size_t(indexPath.row)]);
    return cell;
}

std::optional<double> New_SettingViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return Screen::width() * 50 / 320;
}

std::optional<double> New_SettingViewController::heightForHeaderInSection(TableView&, int) { return 10; }

void New_SettingViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto nav = navigationController();
    // Sections 0 and 1 need a navigation controller to push onto, except for the about row.
    // Without one, a tap on such a row matches no branch and the row is just deselected.
    if (indexPath.section == 0 && nav) {
        ViewControllerPtr next;
        if (indexPath.row == 0) {
            auto general = std::make_shared<GeneralSettingsViewController>();
            general->init();
            next = general;
        } else {
            auto video = std::make_shared<VideoSettingViewController>();
            video->init();
            next = video;
        }
        nav->pushViewController(next, true);
    } else if (indexPath.section == 1 && indexPath.row == 0) {
        openAbout();
    } else if (indexPath.section == 1 && nav) {
        auto feedback = std::make_shared<FeedbackViewController>();
        feedback->init();
        nav->pushViewController(feedback, true);
    } else if (indexPath.section == 2) {
        logout();
        return;  // the page is gone with the old root
    }
    table.deselectRow(indexPath, true);
}

void New_SettingViewController::openAbout() {
    const std::string version = Bundle::main().shortVersion();
    // The version ends the page's address, so with none there is no address to open. With version
    // "2.1" the address is the website followed by "/aboutMe.do?version=2.1".
    if (version.empty()) return;
    const nlohmann::json params = {{"title", "关于我们"}};
    QvUtil_Views::openUrl(QvConfigService::values()->website + kAboutPath + version, &params,
                          self<ViewController>());
}

void New_SettingViewController::logout() {
    // Runs before the root is switched, while this page's navigation controller can still be
    // handed over.
    SignInSteps::signOut(navigationController());
    disLoginSuccess();
}

void New_SettingViewController::disLoginSuccess() { RootSwitch::toLoginWay(); }

const std::vector<std::vector<SettingListData::Row>>& SettingListData::getSettingList() {
    // Builds one row as three key and value pairs; sub is the text "YES" or "NO", not a bool.
    auto row = [](const char* title, const char* sub) {
        return Row{{"title", title}, {"isHasSubNav", sub}, {"customType", "NO"}};
    };
    // The member is filled anew on every call and returned by reference, so a caller should not
    // hold on to rows from an earlier call, and the result lives no longer than this object.
    settingList = {{row("我的帐号", "YES")},
                   {row("通用设置", "YES"), row("视频设置", "YES")},
                   {row("关于Quvela", "YES"), row("问题反馈", "YES"), row("评价打分", "YES"), row("清理缓存", "NO")},
                   {row("退出登录", "YES")}};
    return settingList;
}

// ---- general settings -----------------------------------------------------------------

bool GeneralSettingsViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "tableView", tableView) || BaseViewController::setOutlet(name, object);
}

void GeneralSettingsViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    title = "通用设置";
    setCustomViewWithTitle("通用设置", std::nullopt, nullptr, nullptr);
    // Two sections of one row each. The section number alone decides what a row shows and does in
    // the methods below.
    titles = {{"接收新消息通知"}, {"黑名单管理"}};
    // Read before the table is connected, so the first switch already shows the current
    // permission.
    isSupportPush = readSupportPush();
    if (tableView) {
        auto me = self<GeneralSettingsViewController>();
        tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(me));
        tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(me));
    }
}

void GeneralSettingsViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // The observer holds the page weakly; a strong pointer in the block would keep the page alive
    // as long as the observer is registered.
    std::weak_ptr<GeneralSettingsViewController> weak = self<GeneralSettingsViewController>();
    NotificationCenter::defaultCenter().addObserver(this, UIApplicationDidBecomeActiveNotification,
                                                    [weak](const Notification&) {
                                                        if (auto me = weak.lock()) me->applicationDidBecomeActive();
                                                    });
}

void GeneralSettingsViewController::viewDidDisappear(bool animated) {
    BaseViewController::viewDidDisappear(animated);
    // Pairs with addObserver in viewWillAppear, so repeated visits do not pile up observers and a
    // hidden page is not told of activations.
    NotificationCenter::defaultCenter().removeObserver(static_cast<const Object*>(this));
}

void GeneralSettingsViewController::applicationDidBecomeActive() {
    // The permission can be changed in the system's settings while the application is in the
    // background, so it is read again on return, before the reload that displays it.
    isSupportPush = readSupportPush();
    if (tableView) tableView->reloadData();
}

bool GeneralSettingsViewController::readSupportPush() {
    // The settings are a set of bits and only the alert bit counts: a user who allows sounds or
    // badges but no alerts reads as off.
    return (sdk::Push::currentUserNotificationSettings() & sdk::UserNotificationTypeAlert) != 0;
}

void GeneralSettingsViewController::changeVideoSetting(Switch* sender) {
    if (sender) QvConfigService::updateSettingReNewMessage(sender->isOn());
}

int GeneralSettingsViewController::numberOfRowsInSection(TableView&, int section) {
    return section >= 0 && size_t(section) < titles.size() ? int(titles[size_t(section)].size()) : 0;
}

TableViewCellPtr GeneralSettingsViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell("cellIdentifire");
    if (!cell) {
        cell = TableViewCell::make(TableViewCellStyle::Default, "cellIdentifire");
        if (indexPath.section == 1) {
            auto arrow = ImageView::make(Image::named("qv_cell_arrow"));
            arrow->setContentMode(ContentMode::ScaleAspectFit);
            arrow->setFrame({0, 0, 16, 16});
            cell->setAccessoryView(arrow);
        } else {
            cell->selectionStyle = TableViewCellSelectionStyle::None;
        }
        cell->textLabel()->setTextColor(kSettingsTextColor);
        cell->textLabel()->setFont(shell_style::textFont(14));
    }
    // The switch is made on each request, not just for a new cell, so a reload shows the latest
    // isSupportPush. It is disabled because it reports the system's permission and has no action
    // here.
    if (indexPath.section == 0) {
        auto toggle = Switch::make();
        toggle->setTag(0);
        toggle->setEnabled(false);
        toggle->setOn(isSupportPush);
        cell->setAccessoryView(toggle);
    }
    cell->textLabel()->setText(titles[size_t(indexPath.section)][size_t(indexPath.row)]);
    return cell;
}

std::optional<double> GeneralSettingsViewController::heightForHeaderInSection(TableView&, int section) {
    // The 40 must match the height of the view that viewForHeaderInSection builds for section 1;
    // section 0 has no such view and gets a 12-point gap.
    return section == 1 ? 40 : 12;
}

ViewPtr GeneralSettingsViewController::viewForHeaderInSection(TableView&, int section) {
    if (section != 1) return nullptr;
    auto header = View::create({0, 0, Screen::width(), 40});
    auto note = Label::make(kNote, shell_style::textFont(12));
    // The label spans -10 to 30 inside the 40-point header, so its middle lies at 10 rather than
    // 20, closer to the rows above. Zero lines below means the note may wrap as often as it needs.
    note->setFrame({10, -10, Screen::width() - 20, 40});
    note->setTextColor(kSettingsTextColor);
    note->setNumberOfLines(0);
    header->addSubview(note);
    return header;
}

void GeneralSettingsViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // Only the black list row opens a page. The push needs a navigation controller, but the row is
    // deselected either way.
    if (indexPath.section == 1) {
        if (auto nav = navigationController()) {
            auto blackList = std::make_shared<BlackListViewController>();
            blackList->initWithNibName("BlackListViewController");
            nav->pushViewController(blackList, true);
        }
    }
    table.deselectRow(indexPath, true);
}

// ---- video settings -------------------------------------------------------------------

bool VideoSettingViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "tableView", tableView) || BaseViewController::setOutlet(name, object);
}

void VideoSettingViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    title = "视频设置";
    setCustomViewWithTitle("视频设置", std::nullopt, nullptr, nullptr);
    // The order is tied to the switches: section 0 is the high video setting and section 1 the
    // mirror setting, both in changeVideoSetting and where the cell reads its stored value.
    titles = {{"高清视频"}, {"拍照镜像"}};
    if (tableView) {
        auto me = self<VideoSettingViewController>();
        tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(me));
        tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(me));
    }
}

void VideoSettingViewController::changeVideoSetting(Switch* sender) {
    if (!sender) return;
    // The tag is the section number given in cellForRowAtIndexPath. Any other tag stores nothing.
    if (sender->tag() == 0) {
        QvConfigService::updateSettingHighVideo(sender->isOn());
    } else if (sender->tag() == 1) {
        QvConfigService::updateSettingMirrorVideo(sender->isOn());
    }
}

int VideoSettingViewController::numberOfRowsInSection(TableView&, int section) {
    // As on the other settings pages, a section out of range counts as empty.
    return section >= 0 && size_t(section) < titles.size() ? int(titles[size_t(section)].size()) : 0;
}

TableViewCellPtr VideoSettingViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell("cellIdentifier");
    if (!cell) {
        cell = TableViewCell::make(TableViewCellStyle::Default, "cellIdentifier");
        cell->selectionStyle = TableViewCellSelectionStyle::None;
    }
    // A fresh switch for every request means a reused cell cannot keep the tag or state of the row
    // it showed before.
    auto toggle = Switch::make();
    toggle->setTag(indexPath.section);
    toggle->setOn(true);
    toggle->addTarget(self<VideoSettingViewController>(), &VideoSettingViewController::changeVideoSetting,
                      ControlEvent::ValueChanged);
    // This last call decides what the switch shows: the stored setting of its section replaces the
    // true set above.
    toggle->setOn(indexPath.section == 0 ? QvConfigService::isSettingHightVideo()
                                         : QvConfigService::isSettingMirrorVideo());
    // Takes the place of the switch a reused cell still holds.
    cell->setAccessoryView(toggle);
    cell->textLabel()->setText(titles[size_t(indexPath.section)][size_t(indexPath.row)]);
    cell->textLabel()->setFont(shell_style::textFont(14));
    cell->textLabel()->setTextColor(kSettingsTextColor);
    return cell;
}

void VideoSettingViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // A tap on the row changes no setting; only the switch does, through changeVideoSetting.
    table.deselectRow(indexPath, true);
}
