/*
 * Builds the side menu in code and slides it in and out. The registered nib builders create the
 * views and connect them by outlet name; setOutlet stores them and awakeFromNib then styles them
 * and attaches the taps. The table draws its rows from the item list, the current user and the
 * message count, so a change shows once the table reloads. Taps leave through closures that the
 * owner sets. MenuDrawer holds the menu, moves it together with the views it is given, and shares
 * its open flag with the closing animation.
 */
#include "app/MenuView.h"

#include "core/config/QvConfigService.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/Palette.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvUtil_Views.h"

using namespace kit;

namespace {

// The search field ends at 28 + 32 = 60, which leaves 12 points above the table.
constexpr double kMenuSearchTop = 28, kMenuSearchHeight = 32, kMenuTableTop = 72;
const Color kMenuVipColor = palette::accent;

// Missing or all-blank text gives "". For " a.png\n" the first kept position is 1 and the last is
// 5, so 5 characters remain: "a.png".
std::string menuTrimmed(const std::optional<std::string>& text) {
    const std::string s = text.value_or("");
    const char* blanks = " \t\r\n";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The label named `outlet` among the view's descendants.
LabelPtr menuLabelNamed(const ViewPtr& view, const std::string& outlet) {
    // Depth first, the view itself before its children. A view that has the name but is no label
    // is passed over, and its children are still searched.
    if (!view) return nullptr;
    if (auto label = std::dynamic_pointer_cast<Label>(view); label && view->outletName() == outlet) return label;
    for (const auto& sub : view->subviews())
        if (auto found = menuLabelNamed(sub, outlet)) return found;
    return nullptr;
}

// The intro row while the profiles' cell nib is not there: one grey line of text.
TableViewCellPtr menuPlainIntroRow() {
    const double w = Screen::width() * MenuView::kWidthShare;
    auto cell = TableViewCell::make(TableViewCellStyle::Default, MenuView::kIntroCellNib);
    cell->setFrame({0, 0, w, 33});
    auto intro = Label::make("", shell_style::textFont(12));
    intro->setTextColor(shell_style::secondaryTextColor());
    intro->setFrame({20, 0, w - 30, 33});
    // cellForRowAtIndexPath finds the label by this name, so the plain row and the nib's cell are
    // filled by the same code.
    intro->setOutletName("intro");
    cell->contentView()->addSubview(intro);
    cell->setBackgroundColor(Color::clear());
    return cell;
}

}  // namespace

// ---- nibs -------------------------------------------------------------------------------

static const bool menuHeaderCellNib = Nib::registerNib("MenuHeaderUserInfoCell", [](NibContext& nib) {
    const double w = Screen::width() * MenuView::kWidthShare;
    auto cell = View::create<MenuHeaderUserInfoCell>({0, 0, w, 75});
    cell->setBackgroundColor(Color::clear());
    auto wrap = View::create({18, 11, 52, 52});
    auto avatar = ImageView::make();
    // The avatar sits 1 point inside the 52-point wrap on each side, which leaves a thin rim
    // around the picture.
    avatar->setFrame({1, 1, 50, 50});
    avatar->setContentMode(ContentMode::ScaleAspectFill);
    wrap->addSubview(avatar);
    auto name = Label::make("", Font::boldSystem(16));
    name->setTextColor(shell_style::titleColor());
    name->setFrame({82, 14, w - 92, 22});
    auto vipIcon = ImageView::make(Image::named("qv_vip_badge"));
    vipIcon->setFrame({82, 42, 16, 16});
    auto vipText = Button::make();
    vipText->titleLabel()->setFont(Font::system(12));
    vipText->setFrame({82, 39, 80, 22});
    cell->contentView()->addSubview(wrap);
    cell->contentView()->addSubview(name);
    cell->contentView()->addSubview(vipIcon);
    cell->contentView()->addSubview(vipText);
    nib.connect(cell, "nickname", name);
    nib.connect(cell, "userAvatar", avatar);
    nib.connect(cell, "avatarWrap", wrap);
    nib.connect(cell, "vipIcon", vipIcon);
    nib.connect(cell, "vipText", vipText);
    return std::vector<ObjectPtr>{cell};
});

static const bool menuCellNib = Nib::registerNib("MenuCell", [](NibContext& nib) {
    const double w = Screen::width() * MenuView::kWidthShare;
    auto cell = View::create<MenuCell>({0, 0, w, 53});
    cell->setBackgroundColor(Color::clear());
    auto icon = ImageView::make();
    icon->setFrame({24, 13, 26, 26});
    icon->setContentMode(ContentMode::ScaleAspectFit);
    auto label = Label::make("", Font::system(15));
    label->setTextColor(shell_style::titleColor());
    // The text ends at 64 + w - 130 = w - 66, 6 points before the count that starts at w - 60.
    label->setFrame({64, 0, w - 130, 53});
    auto count = Label::make("", Font::system(10));
    count->setTextColor(Color::white());
    count->setBackgroundColor(Color::red());
    count->setTextAlignment(TextAlignment::Center);
    count->setFrame({w - 60, 19, 26, 15});
    cell->contentView()->addSubview(icon);
    cell->contentView()->addSubview(label);
    cell->contentView()->addSubview(count);
    nib.connect(cell, "icon", icon);
    // The outlet name must stay spelled as in MenuCell::setOutlet; changed on one side only, the
    // label would not be bound and the rows would have no titles.
    nib.connect(cell, "lable", label);
    nib.connect(cell, "messageCountView", count);
    return std::vector<ObjectPtr>{cell};
});

// The search field at the top, the rows under it and the banner at the bottom.
static const bool menuViewNib = Nib::registerNib("MenuView", [](NibContext& nib) {
    const double w = Screen::width() * MenuView::kWidthShare, h = Screen::height();
    auto menu = View::create<MenuView>({0, 0, w, h});
    auto search = View::create({15, kMenuSearchTop, w - 30, kMenuSearchHeight});
    auto glass = Label::make("搜索用户或视频", Font::system(13));
    glass->setTextColor(shell_style::secondaryTextColor());
    glass->setFrame({12, 0, w - 54, kMenuSearchHeight});
    // The hint takes no touches itself; the tap recognizer is put on the search view around it in
    // awakeFromNib.
    glass->setUserInteractionEnabled(false);
    search->addSubview(glass);
    auto table = TableView::make({0, kMenuTableTop, w, h - kMenuTableTop});
    table->setBackgroundColor(Color::clear());
    table->separatorStyle = TableViewCellSeparatorStyle::None;
    auto banner = ImageView::make();
    // Zero height at the bottom edge: the banner takes no room until setAds gives it a height and
    // the next layout applies it.
    banner->setFrame({0, h, w, 0});
    banner->setContentMode(ContentMode::ScaleAspectFill);
    banner->setClipsToBounds(true);
    menu->addSubview(search);
    menu->addSubview(table);
    menu->addSubview(banner);
    nib.connect(menu, "searchWrap", search);
    nib.connect(menu, "myTableView", table);
    nib.connect(menu, "adBanner", banner);
    return std::vector<ObjectPtr>{menu};
});

// ---- cells ------------------------------------------------------------------------------

bool MenuHeaderUserInfoCell::setOutlet(std::string_view name, const ObjectPtr& object) {
    // The chain stops at the first outlet that accepts the name; names unknown here go on to the
    // base class.
    return bindOutlet(name, object, "nickname", nickname) || bindOutlet(name, object, "userAvatar", userAvatar) ||
           bindOutlet(name, object, "avatarWrap", avatarWrap) || bindOutlet(name, object, "vipIcon", vipIcon) ||
           bindOutlet(name, object, "vipText", vipText) || TableViewCell::setOutlet(name, object);
}

void MenuHeaderUserInfoCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    selectionStyle = TableViewCellSelectionStyle::None;
    if (auto avatar = userAvatar.lock()) {
        // Half of the 50-point side, so the clipped picture is a circle.
        avatar->layer().cornerRadius = 25;
        avatar->layer().borderWidth = 0;
        avatar->setClipsToBounds(true);
    }
    if (auto wrap = avatarWrap.lock()) QvUtil_Views::setHeadViewShadow(wrap, Color::black(), 26, 1, Color::white());
    if (auto vip = vipText.lock()) vip->setTitleColor(kMenuVipColor);
}

bool MenuCell::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "lable", lable) || bindOutlet(name, object, "icon", icon) ||
           bindOutlet(name, object, "messageCountView", messageCountView) || TableViewCell::setOutlet(name, object);
}

void MenuCell::awakeFromNib() {
    TableViewCell::awakeFromNib();
    if (auto count = messageCountView.lock()) {
        // Just under half of the 15-point height, which rounds the count's ends.
        count->layer().cornerRadius = 7;
        count->setClipsToBounds(true);
    }
}

// ---- the menu ---------------------------------------------------------------------------

std::shared_ptr<MenuView> MenuView::menuView() { return Nib::loadFirst<MenuView>("MenuView"); }

std::vector<MenuItem> MenuView::defaultItems() {
    // The order matters: rows 0 and 1 are drawn by the profile and intro cells, so their title and
    // image stay blank. The two optional rows shift those after them: "message" is row 4 without
    // the review row and row 5 with it. Code that looks for a row should therefore go by type, not
    // by position.
    std::vector<MenuItem> rows = {{"userCenter", "", ""}, {"editProfile", "", ""}, {"homecenter", "热门广场", "left_home"}};
    if (QvConfigService::showReviewNewVideo()) rows.push_back({"sign", "审核视频", "check-new-videos"});
    rows.push_back({"vip", " VIP中心", "VIP-center"});
    rows.push_back({"message", "消息中心", "message-center"});
    if (QvConfigService::showRank()) rows.push_back({"ranklist", "排行榜", "ranking"});
    rows.push_back({"bill", "帐单中心", "Bill-Center"});
    rows.push_back({"setting", "系统设置", "set"});
    return rows;
}

bool MenuView::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "myTableView", myTableView) || bindOutlet(name, object, "adBanner", adBanner) ||
           bindOutlet(name, object, "searchWrap", searchWrap) || View::setOutlet(name, object);
}

void MenuView::awakeFromNib() {
    View::awakeFromNib();
    setBackgroundColor(Color::hex("F9F8FB"));
    // The recognizers belong to views inside the menu, so a strong pointer in their closures would
    // make a cycle and keep the menu alive for good.
    std::weak_ptr<MenuView> weak = std::static_pointer_cast<MenuView>(shared_from_this());
    if (auto search = searchWrap.lock()) {
        search->layer().cornerRadius = 5;
        search->setBackgroundColor(Color::hex("DFDEE1"));
        search->setUserInteractionEnabled(true);
        search->addGestureRecognizer(TapGestureRecognizer::make([weak](GestureRecognizer&) {
            if (auto menu = weak.lock()) menu->clickSearchView();
        }));
    }
    if (auto banner = adBanner.lock()) {
        banner->setUserInteractionEnabled(true);
        banner->addGestureRecognizer(TapGestureRecognizer::make([weak](GestureRecognizer&) {
            if (auto menu = weak.lock()) menu->Actiondo();
        }));
    }
    if (auto table = myTableView.lock()) {
        table->setTableFooterView(View::create({0, 0, 0, 0}));
        // The cast goes through MenuView because the base pointer from shared_from_this has no
        // direct static cast to the table interfaces.
        table->setDataSource(std::static_pointer_cast<TableViewDataSource>(
            std::static_pointer_cast<MenuView>(shared_from_this())));
        table->setDelegate(std::static_pointer_cast<TableViewDelegate>(
            std::static_pointer_cast<MenuView>(shared_from_this())));
    }
}

void MenuView::layoutSubviews() {
    View::layoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    // The banner is pinned to the bottom and the table gets what is left. With a height of 800 and
    // a banner of 64, the banner starts at 736 and the table is 800 - 72 - 64 = 664 high; without
    // an ad the table is 728 high.
    if (auto banner = adBanner.lock()) banner->setFrame({0, h - adBannerHeight, w, adBannerHeight});
    if (auto table = myTableView.lock()) table->setFrame({0, kMenuTableTop, w, h - kMenuTableTop - adBannerHeight});
}

void MenuView::setMessageCount(long count) {
    messageNum = count;
    // The count is drawn only while a cell is filled, so the rows have to be built again.
    if (auto table = myTableView.lock()) table->reloadData();
}

void MenuView::setAds(const std::vector<std::shared_ptr<AdvBean>>& list) {
    ads = list;
    auto banner = adBanner.lock();
    // Only the first ad decides: an empty list or a null first entry hides the banner, whatever
    // follows it.
    if (!ads.empty() && ads.front()) {
        if (banner) {
            setImageWithURL(banner, menuTrimmed(ads.front()->img));
            banner->setHidden(false);
        }
        adBannerHeight = 64;
    } else {
        if (banner) banner->setHidden(true);
        adBannerHeight = 0;
    }
    // The new height takes effect only in layoutSubviews, which moves the banner and resizes the
    // table together.
    setNeedsLayout();
}

void MenuView::clickSearchView() {
    // Without a closure the tap does nothing; the same holds for the two handlers below.
    if (searchBlock_) searchBlock_();
}

void MenuView::redirectBuyVip() {
    if (buyVipBlock_) buyVipBlock_();
}

void MenuView::Actiondo() {
    // The closure gets no argument, so the receiver has to find the ad itself, for example in ads.
    if (adBlock_) adBlock_();
}

std::optional<double> MenuView::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
    // The heights repeat those of the cells built above and must change with them. A menu with
    // both optional rows has 9 rows and is 75 + 33 + 7 * 53 = 479 points high.
    return indexPath.row == 0 ? 75 : indexPath.row == 1 ? 33 : 53;
}

TableViewCellPtr MenuView::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    const auto& user = QvCurrentUserInfo::sharedInstance();
    if (indexPath.row == 0) {
        // Registered on first use, as are the other cells below, so the table needs no setup
        // before its first reload.
        if (!table.isRegistered("MenuHeaderUserInfoCell")) table.registerNib("MenuHeaderUserInfoCell", "MenuHeaderUserInfoCell");
        auto cell = std::dynamic_pointer_cast<MenuHeaderUserInfoCell>(
            table.dequeueReusableCell("MenuHeaderUserInfoCell", indexPath));
        if (!cell) return table.dequeueReusableCell("menu-empty", indexPath);
        if (auto name = cell->nickname.lock()) name->setText(user.quvelaNickname.value_or(""));
        auto vip = cell->vipText.lock();
        auto vipIcon = cell->vipIcon.lock();
        // Only the exact text "0" shows the button that offers VIP; other values, a missing one
        // included, show the badge. Each branch sets everything the other one changes, because the
        // same cell can be reused after the user's state has changed.
        if (user.isVip.value_or("") == "0") {
            if (vipIcon) vipIcon->setHidden(true);
            if (vip) {
                vip->setTitle("开通VIP");
                vip->layer().cornerRadius = 3;
                vip->layer().borderWidth = 1;
                vip->layer().borderColor = kMenuVipColor;
                vip->contentEdgeInsets = {5, 10, 5, 10};
                // A reused cell still has its earlier action; without the removal each reload
                // would add one more, and a single tap would run the closure several times.
                vip->removeTarget(nullptr);
                std::weak_ptr<MenuView> weak = std::static_pointer_cast<MenuView>(shared_from_this());
                vip->addAction(
                    [weak](Control&) {
                        if (auto menu = weak.lock()) menu->redirectBuyVip();
                    },
                    ControlEvent::TouchUpInside);
                // Comes after the title and the insets, since the fitted size depends on both.
                vip->sizeToFit();
            }
        } else {
            if (vipIcon) vipIcon->setHidden(false);
            if (vip) {
                vip->setTitle("VIP");
                vip->layer().borderWidth = 0;
                vip->contentEdgeInsets = {};
                vip->removeTarget(nullptr);
                // Undoes the size left by sizeToFit. The icon ends at 82 + 16 = 98, so the text
                // starts 4 points after it.
                vip->setFrame({102, 39, 40, 22});
            }
        }
        if (auto avatar = cell->userAvatar.lock()) setImageWithURL(avatar, menuTrimmed(user.quvelaAvatar), Image::named("avatar"));
        return cell;
    }
    if (indexPath.row == 1) {
        if (!table.isRegistered(kIntroCellNib)) {
            // The choice is made once for each table: after the first registration the row keeps
            // its kind. Both kinds use the same identifier, so the dequeue below need not know
            // which one was taken.
            if (Nib::has(kIntroCellNib)) {
                table.registerNib(kIntroCellNib, kIntroCellNib);
            } else {
                table.registerClass(kIntroCellNib, [] { return menuPlainIntroRow(); });
            }
        }
        auto cell = table.dequeueReusableCell(kIntroCellNib, indexPath);
        if (auto intro = menuLabelNamed(cell, "intro"))
            intro->setText(isMissing(user.intro) ? std::string(kEmptyIntro) : *user.intro);
        return cell;
    }
    if (!table.isRegistered("MenuCell")) table.registerNib("MenuCell", "MenuCell");
    auto cell = std::dynamic_pointer_cast<MenuCell>(table.dequeueReusableCell("MenuCell", indexPath));
    if (!cell) return table.dequeueReusableCell("menu-empty", indexPath);
    // The row number is the index into items without an offset, which is why the list keeps
    // entries for the first two rows.
    const auto& item = items[size_t(indexPath.row)];
    if (auto label = cell->lable.lock()) label->setText(item.title);
    if (auto icon = cell->icon.lock()) icon->setImage(Image::named(item.imagename));
    if (auto count = cell->messageCountView.lock()) {
        // Set for every row, not just for "message": a reused cell could otherwise show its old
        // count beside another title. A count of 0 hides the badge too.
        const bool shown = item.type == "message" && messageNum != 0;
        count->setHidden(!shown);
        if (shown) count->setText(std::to_string(messageNum));
    }
    return cell;
}

void MenuView::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // The first two rows report their types as well, "userCenter" and "editProfile", though they
    // are drawn by other cells.
    if (rowBlock_ && size_t(indexPath.row) < items.size()) {
        // The closure may rebuild the menu: it gets copies.
        auto block = rowBlock_;
        const std::string type = items[size_t(indexPath.row)].type;
        block(table.cellForRowAtIndexPath(indexPath), type);
    }
    // Runs with or without a closure, so the row does not stay highlighted.
    table.deselectRow(indexPath, true);
}

// ---- the drawer -------------------------------------------------------------------------

void MenuDrawer::attach(const MenuViewPtr& newMenu, const ViewPtr& host) {
    // The old menu goes first, so that replacing it never leaves two in the host. A null new menu
    // therefore just takes the old one away.
    if (menu) menu->removeFromSuperview();
    menu = newMenu;
    host_ = host;
    if (!menu || !host) return;
    const double w = Screen::width() * MenuView::kWidthShare;
    // A menu replaced while the drawer is open appears in place at 0; otherwise it waits just
    // outside the left edge, at -w.
    menu->setFrame({isOpen() ? 0 : -w, 0, w, Screen::height()});
    host->addSubview(menu);
}

void MenuDrawer::open(const std::vector<ViewPtr>& moving, std::function<void()> onClose) {
    auto host = host_.lock();
    if (!menu || !host) return;
    const double w = Screen::width() * MenuView::kWidthShare;
    // The animation holds the menu and the moving views weakly, so one that goes away in the
    // meantime is simply skipped.
    std::weak_ptr<MenuView> weakMenu = menu;
    std::vector<std::weak_ptr<View>> weakMoving(moving.begin(), moving.end());
    ViewAnimation::animate(kDuration, [weakMenu, weakMoving, w] {
        if (auto m = weakMenu.lock()) m->setFrame({0, 0, w, Screen::height()});
        // Only x changes: the views move right by the menu's width and keep their own y and size.
        for (auto& v : weakMoving)
            if (auto view = v.lock()) view->setFrame({w, view->frame().y(), view->frame().width(), view->frame().height()});
    });
    *open_ = true;
    // The shade is built on the first open and only shown again later, so it keeps the onClose of
    // that first call. The drawer owns the shade and with it the closure, which should hold the
    // drawer's owner weakly to avoid a cycle.
    if (buttonShade) {
        buttonShade->setHidden(false);
    } else {
        buttonShade = Button::make(ButtonType::Custom, {w, 0, Screen::width() * 0.2, Screen::height()});
        buttonShade->setOutletName("buttonShade");
        buttonShade->addAction([onClose](Control&) { if (onClose) onClose(); },
                               ControlEvent::TouchUpInside | ControlEvent::TouchDragExit);
        host->addSubview(buttonShade);
    }
    // The order counts: the shade is raised last and ends above the menu, so it receives the
    // touches on its strip.
    host->bringSubviewToFront(menu);
    host->bringSubviewToFront(buttonShade);
}

void MenuDrawer::close(const std::vector<ViewPtr>& moving) {
    if (!menu) return;
    const double w = Screen::width() * MenuView::kWidthShare;
    std::weak_ptr<MenuView> weakMenu = menu;
    std::vector<std::weak_ptr<View>> weakMoving(moving.begin(), moving.end());
    std::weak_ptr<Button> shade = buttonShade;
    // The flag is cleared and the shade hidden only when the slide has ended, so the drawer still
    // counts as open while it moves. The completion has its own copy of the flag's pointer and a
    // weak one to the shade, so it can run after the drawer is gone.
    ViewAnimation::animate(
        kDuration,
        [weakMenu, weakMoving, w] {
            if (auto m = weakMenu.lock()) m->setFrame({-w, 0, w, Screen::height()});
            // The views return to x = 0, not to a remembered place, so pass the views given to
            // open, and only ones that rest at the left edge.
            for (auto& v : weakMoving)
                if (auto view = v.lock()) view->setFrame({0, view->frame().y(), view->frame().width(), view->frame().height()});
        },
        [open = open_, shade](bool) {
            *open = false;
            if (auto s = shade.lock()) s->setHidden(true);
        });
}
