/*
 * Builds the VIP centre screen in code and keeps it in step with the stored user and two server
 * requests. One registered nib lays out the fixed header, a second the two cards inside the scroll
 * view, and setOutlet binds the views of both to the controller. viewDidLoad wires them, sends the
 * price list and VIP requests and shows the stored user meanwhile. Cached and fresh answers meet
 * in dealWithServerData, which fills starPriceList or the header. The card heights are worked out
 * again in viewDidLayoutSubviews, and the last VIP answer is kept in vipInfo for the pay screen.
 */
#include "wallet/VIPCenterViewController.h"

#include "core/config/QvConfigService.h"
#include "core/requests/PriceListReq.h"
#include "core/requests/VipInfoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/Openers.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvUtil_Views.h"
#include "shell/util/QvMessageUi.h"
#include "wallet/BuyVipViewController.h"
#include "wallet/ChatPayment.h"
#include "wallet/PayController.h"
#include "wallet/RechargeViewController.h"
#include "wallet/WalletPriceCells.h"
#include "wallet/WalletUi.h"

using namespace kit;

KIT_REGISTER_CLASS(VIPCenterViewController);
// init() has to run before the screen is handed over, because it names the nib that the controller
// loads its view from.
QV_PROVIDE_OPENER(vipCentre, [] {
    auto vip = std::make_shared<VIPCenterViewController>();
    vip->init();
    return std::static_pointer_cast<kit::ViewController>(vip);
});

namespace {
// Height of the header and also the top of the scroll view, so the two meet without a gap: on a
// 667-point screen the scroll view gets 477 points.
constexpr double kVipCenterHeader = 190;
}  // namespace

// The header: the picture behind it, the back button and title, the avatar with its VIP
// mark, the nickname, VIP state, expiry and coins, and the open-or-renew button. Under it
// a scroll view for the privileges and the coin packages.
static const bool vipCenterNib = Nib::registerNib("VIPCenterViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(wallet_ui::background());
    auto header = ImageView::make();
    header->setFrame({0, 0, w, kVipCenterHeader});
    header->setContentMode(ContentMode::ScaleAspectFill);
    // The back and open-or-renew buttons are subviews of this picture, so it has to accept touches
    // for their taps to arrive.
    header->setUserInteractionEnabled(true);
    auto back = Button::make();
    back->setFrame({8, 24, 40, 40});
    back->setImage(Image::named("qv_nav_back_white"));
    auto title = Label::make("VIP中心", shell_style::textFont(18));
    title->setTextColor(Color::white());
    title->setTextAlignment(TextAlignment::Center);
    title->setFrame({60, 30, w - 120, 28});
    auto avatar = ImageView::make(Image::named("avatar"));
    avatar->setFrame({20, 92, 50, 50});
    avatar->setContentMode(ContentMode::ScaleAspectFill);
    auto vipMark = ImageView::make(Image::named("qv_vip_badge"));
    vipMark->setFrame({56, 128, 16, 16});
    vipMark->setHidden(true);  // until the user's VIP state is known
    auto name = Label::make("", shell_style::textFont(17));
    name->setTextColor(Color::white());
    // The 112 kept free on the right is the button's 88, its 16 margin and a gap of 8. On a
    // 375-point screen the name is 181 wide and ends at 263, and the button starts at 271.
    name->setFrame({82, 88, w - 82 - 112, 22});
    name->setLineBreakMode(LineBreakMode::TruncateTail);
    auto state = Label::make("", shell_style::textFont(13));
    state->setTextColor(Color::rgb(255, 230, 120));
    state->setFrame({82, 113, 64, 18});
    auto expire = Label::make("", shell_style::textFont(13));
    expire->setTextColor(Color::white());
    expire->setFrame({146, 113, w - 146 - 112, 18});
    auto coinCaption = Label::make("金币余额", shell_style::textFont(13));
    coinCaption->setTextColor(Color::white());
    coinCaption->setFrame({82, 135, 60, 18});
    auto coins = Label::make("", shell_style::textFont(13));
    coins->setTextColor(Color::rgb(255, 230, 120));
    coins->setFrame({146, 135, w - 146 - 112, 18});
    auto right = Button::make();
    right->setFrame({w - 16 - 88, 104, 88, 32});
    right->setTitle("开通会员");
    right->setTitleColor(wallet_ui::accent());
    for (const ViewPtr& v : std::vector<ViewPtr>{back, title, avatar, vipMark, name, state, expire, coinCaption, coins, right})
        header->addSubview(v);
    auto scroll = ScrollView::make({0, kVipCenterHeader, w, h - kVipCenterHeader});
    scroll->setAutoresizingMask(Autoresizing::FlexibleHeight | Autoresizing::FlexibleWidth);
    // The scroll view goes in first so that the header, with the shadow it gets in viewDidLoad, is
    // drawn above the scrolled cards.
    root->addSubview(scroll);
    root->addSubview(header);
    // These names are matched as text in setOutlet, so a name has to be spelled the same in both
    // places, "uesrVipIcon" included.
    nib.outlet("headerWrap", header);
    nib.outlet("backButton", back);
    nib.outlet("userAvatar", avatar);
    nib.outlet("uesrVipIcon", vipMark);
    nib.outlet("nickname", name);
    nib.outlet("vipText", state);
    nib.outlet("vipExpire", expire);
    nib.outlet("goldNum", coins);
    nib.outlet("goldCaption", coinCaption);
    nib.outlet("rightButton", right);
    nib.outlet("scrollView", scroll);
    return std::vector<ObjectPtr>{root};
});

// The content of the scroll view: the privileges' card with its grid, then the coin
// packages' card with its table.
static const bool vipPrivilegeViewNib = Nib::registerNib("VIPPrivilegeView", [](NibContext& nib) {
    // The card frames below are starting values only: viewDidLayoutSubviews sets them again from
    // the grid height and the number of coin rows.
    const double w = Screen::width();
    auto content = View::create({0, 0, w, 570});
    auto privileges = View::create({15, 10, w - 30, 180});
    privileges->setBackgroundColor(Color::white());
    auto privilegeTitle = Label::make("会员特权", shell_style::textFont(15));
    privilegeTitle->setTextColor(shell_style::titleColor());
    privilegeTitle->setFrame({18, 10, 120, 22});
    auto layout = CollectionViewFlowLayout::make();
    auto grid = CollectionView::make({0, 36, w - 30, 140}, layout);
    grid->setBackgroundColor(Color::white());
    // The outer scroll view does the scrolling. The grid, and the table below for the same reason,
    // must therefore be given frames tall enough for all their cells.
    grid->setScrollEnabled(false);
    privileges->addSubview(privilegeTitle);
    privileges->addSubview(grid);
    auto packages = View::create({15, 200, w - 30, 300});
    packages->setBackgroundColor(Color::white());
    auto packagesTitle = Label::make("金币充值", shell_style::textFont(15));
    packagesTitle->setTextColor(shell_style::titleColor());
    packagesTitle->setFrame({18, 10, 120, 22});
    auto table = TableView::make({0, 36, w - 30, 250});
    table->separatorStyle = TableViewCellSeparatorStyle::None;
    table->setScrollEnabled(false);
    packages->addSubview(packagesTitle);
    packages->addSubview(table);
    content->addSubview(privileges);
    content->addSubview(packages);
    nib.outlet("privilegeWrap", privileges);
    nib.outlet("privilegeView", grid);
    // Serves as the stored grid height: 140 at first, replaced when the price list arrives, and
    // read by viewDidLayoutSubviews, which sets the real frames.
    nib.outlet("prowerHeight", Constraint::make(140, content, "prowerHeight"));
    nib.outlet("rechargeWrap", packages);
    nib.outlet("tableView", table);
    return std::vector<ObjectPtr>{content};
});

std::shared_ptr<VIPCenterViewController> VIPCenterViewController::me() {
    return self<VIPCenterViewController>();
}

bool VIPCenterViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    // The chain stops at the first binding that succeeds, and names not known here go on to the
    // base class. It serves both nibs: the header's outlets come with the controller's own view,
    // the cards' outlets only once viewDidLoad instantiates "VIPPrivilegeView".
    return bindOutlet(name, object, "headerWrap", headerWrap) || bindOutlet(name, object, "userAvatar", userAvatar) ||
           bindOutlet(name, object, "uesrVipIcon", uesrVipIcon) || bindOutlet(name, object, "nickname", nickname) ||
           bindOutlet(name, object, "vipText", vipText) || bindOutlet(name, object, "vipExpire", vipExpire) ||
           bindOutlet(name, object, "goldNum", goldNum) || bindOutlet(name, object, "goldCaption", goldCaption) ||
           bindOutlet(name, object, "rightButton", rightButton) ||
           bindOutlet(name, object, "backButton", backButton) || bindOutlet(name, object, "scrollView", scrollView) ||
           bindOutlet(name, object, "privilegeWrap", privilegeWrap) ||
           bindOutlet(name, object, "privilegeView", privilegeView) ||
           bindOutlet(name, object, "prowerHeight", prowerHeight) ||
           bindOutlet(name, object, "rechargeWrap", rechargeWrap) || bindOutlet(name, object, "tableView", tableView) ||
           BaseViewController::setOutlet(name, object);
}

// Four cells share one row. The 66 is the card's 30 of side margins plus the section's two insets
// of 18, and the 54 is three gaps of 18. On a 375-point screen that gives (375 - 66 - 54) / 4 =
// 63.75. A change to the insets or the spacing has to be made here too.
double VIPCenterViewController::itemWidth() { return (Screen::width() - 66 - 54) / 4; }
// Keeps a 50 to 70 proportion: a width of 63.75 gives a height of 89.25.
double VIPCenterViewController::itemHeight() { return itemWidth() * 70 / 50; }

void VIPCenterViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    auto screen = me();
    if (headerWrap) {
        headerWrap->setImage(Image::named("vipHeaderBg"));
        headerWrap->layer().shadowColor = Color::black();
        headerWrap->layer().shadowOffset = {0, 1};
        headerWrap->layer().shadowOpacity = 0.3;
        headerWrap->layer().shadowRadius = 1;
    }
    if (scrollView) {
        // Has to come before the blocks below: passing the screen as owner is what binds
        // privilegeView, tableView and the two card views. Until then they are null, and the
        // checks below would skip their setup.
        auto content = Nib::instantiate("VIPPrivilegeView", screen);
        if (!content.empty()) {
            if (auto v = std::dynamic_pointer_cast<View>(content.front())) scrollView->addSubview(v);
        }
        scrollView->setContentSize({Screen::width(), 570});
    }
    if (privilegeView) {
        privilegeView->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(screen));
        privilegeView->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(screen));
        privilegeView->registerClass("VIPPrivilegeCell",
                                     [] { return VIPPrivilegeCell::make({0, 0, itemWidth(), itemHeight()}); });
    }
    if (tableView) {
        tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
    }
    for (const ViewPtr& v : std::vector<ViewPtr>{rechargeWrap, privilegeWrap}) {
        if (!v) continue;
        v->layer().cornerRadius = 10;
        // Clipping makes the rounded corners apply to the white subviews, and it also cuts off the
        // bottom of the grid, whose frame is taller than its card.
        v->setClipsToBounds(true);
    }
    if (rightButton) {
        rightButton->setBackgroundColor(Color::white());
        rightButton->layer().cornerRadius = 3;
        rightButton->layer().borderColor = wallet_ui::accent();
        rightButton->layer().borderWidth = 1;
        rightButton->addTarget(screen, &VIPCenterViewController::buyVipButton, ControlEvent::TouchUpInside);
    }
    if (backButton) backButton->addTarget(screen, &VIPCenterViewController::backPage, ControlEvent::TouchUpInside);
    if (userAvatar) {
        QvUtil_Views::setHeadViewShadow(userAvatar, std::nullopt, 25, 1, Color::white());
        userAvatar->setClipsToBounds(true);
    }

    // Both requests are held as members because dealWithServerData reads isSucess and failMessage
    // from them when an answer comes. The delegate is set before sending.
    priceListReq = std::make_shared<PriceListReq>();
    priceListReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(screen));
    priceListReq->cacheTime = 1001;
    priceListReq->getPriceList();
    vipInfoReq = std::make_shared<VipInfoReq>();
    vipInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(screen));
    vipInfoReq->cacheType = RequestCacheTypeNone;
    askVipInfo();

    showStoredUser();
    std::weak_ptr<VIPCenterViewController> weak = screen;
    // The callback holds the screen weakly, since the screen itself keeps the token; after the
    // screen is gone, lock() yields null and nothing happens. The newly stored user is shown
    // first, then the server is asked about them.
    signedInAgain_ = ExpiredSignIn::whenSignedInAgain([weak] {
        auto vip = weak.lock();
        if (!vip) return;
        vip->showStoredUser();
        vip->askVipInfo();
    });
    // The inner lists become JSON objects because their elements are all pairs that start with a
    // string, while json::array keeps the outer list an array. cellForItemAtIndexPath reads these
    // two keys. The grid already has its data source by now, so it needs the reload that follows.
    powerList = nlohmann::json::array({{{"text", "尊贵标识"}, {"imgfile", "privilege_1"}},
                                       {{"text", "优先推荐"}, {"imgfile", "privilege_3"}},
                                       {{"text", "粉丝聚会"}, {"imgfile", "privilege_4"}},
                                       {{"text", "活动嘉宾"}, {"imgfile", "privilege_2"}}});
    if (privilegeView) privilegeView->reloadData();
}

void VIPCenterViewController::askVipInfo() {
    // The user id is read at each call, not kept, so a request after signing in again is for
    // whoever is signed in then.
    if (vipInfoReq) vipInfoReq->getVipInfoForUserId(QvCurrentUserInfo::getQvUserId());
}

void VIPCenterViewController::showStoredUser() {
    fillHeader();
    const auto& user = QvCurrentUserInfo::sharedInstance();
    showCoins(user.quvelaCoins.value_or(""));
    // Checked before isVip is dereferenced. With no stored flag the state, the mark and the button
    // title stay as they are, rather than claiming that the user has no VIP.
    if (!kit::isMissing(user.isVip)) {
        const int64_t vip = kit::integerValue(*user.isVip);
        showVipState(vip, user.vipValidateDate.value_or(""));
        if (rightButton) rightButton->setTitle(vip == 0 ? "开通会员" : "续费");
    }
}

void VIPCenterViewController::fillHeader() {
    const auto& user = QvCurrentUserInfo::sharedInstance();
    QvMessageUi::loadImage(userAvatar, user.quvelaAvatar);
    if (nickname) nickname->setText(user.quvelaNickname.value_or(""));
}

// The balance with its caption; neither while it is not known (signed out, say).
void VIPCenterViewController::showCoins(const std::string& coins) {
    if (goldNum) {
        goldNum->setText(coins);
        // Only an empty text counts as unknown. A balance of "0" is a known one and stays visible.
        goldNum->setHidden(coins.empty());
    }
    if (goldCaption) goldCaption->setHidden(coins.empty());
}

// Any value other than 0 counts as VIP. For 0 the expire text is ignored and "未开通" is shown in its
// place. The title of rightButton is not set here, so callers change it themselves alongside this
// call.
void VIPCenterViewController::showVipState(int64_t isVip, const std::string& expire) {
    if (vipExpire) vipExpire->setText(isVip == 0 ? std::string("未开通") : expire);
    if (uesrVipIcon) uesrVipIcon->setHidden(isVip == 0);
    if (vipText) vipText->setText(isVip == 0 ? "普通用户" : "VIP");
}

void VIPCenterViewController::viewDidLayoutSubviews() {
    BaseViewController::viewDidLayoutSubviews();
    // The cards follow the grid's height and the number of coin rows.
    const double gridHeight = prowerHeight ? prowerHeight->constant() : itemHeight() + 50;
    // Running top edge: each card that exists is placed at y and moves it down by its own height
    // plus a gap of 10.
    double y = 10;
    if (privilegeWrap) {
        // The title strip takes 36, and the card ends 24 above the bottom of the grid. On a
        // 375-point screen with a grid height of 139.25 the card is 151.25 high. The cells end at
        // 36 + 10 + 89.25 = 135.25, so the part cut off is empty and 16 points remain below them.
        privilegeWrap->setFrame({15, y, Screen::width() - 30, 36 + gridHeight - 24});
        if (privilegeView) privilegeView->setFrame({0, 36, Screen::width() - 30, gridHeight});
        y += privilegeWrap->height() + 10;
    }
    if (rechargeWrap) {
        const double rows = double(starPriceList.size()) * rechargeCell::kHeight;
        // 36 for the title and 6 below the last row. With no packages the card shrinks to 42 and
        // shows just its title.
        rechargeWrap->setFrame({15, y, Screen::width() - 30, 36 + rows + 6});
        if (tableView) tableView->setFrame({0, 36, Screen::width() - 30, rows});
        y += rechargeWrap->height() + 10;
    }
    // The scrolled height follows the cards but never drops below 570, the height the content view
    // was made with.
    if (scrollView) scrollView->setContentSize({Screen::width(), std::max(570.0, y)});
}

void VIPCenterViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) {
        if (auto pop = nav->interactivePopGestureRecognizer()) pop->delegate.reset();
        nav->setNavigationBarHidden(true, false);  // the header is the screen's own bar
    }
    HomeTabs::hiddenTabbarView(true);
    // Back from the screens it opened (the VIP prices, a pay screen): a purchase made there
    // changed the VIP state and the coins, so the header asks the server again.
    if (appearedBefore_) askVipInfo();
    // Set after the check above, so the first appearance sends no second request: viewDidLoad has
    // just sent one.
    appearedBefore_ = true;
    ChatPayment::walletShows();  // a payment that waits for its credit looks again
}

// ---- answers -----------------------------------------------------------------------------

void VIPCenterViewController::onReceiveResponse(const nlohmann::json& data, const std::string& type) {
    dealWithServerData(data, type, true);
}

// Cached data takes the same path as a server answer. The false matters only at the end of the VIP
// branch, where it keeps the stored user from being written.
void VIPCenterViewController::onReceiveCache(const nlohmann::json& data, const std::string& type) {
    dealWithServerData(data, type, false);
}

void VIPCenterViewController::dealWithServerData(const nlohmann::json& data, const std::string& type,
                                                 bool fromServer) {
    if (type == PriceListReq::getRequestType() && priceListReq) {
        // A failed price list is dropped without a message and the rows already shown stay,
        // whereas a failed VIP answer below shows its failMessage.
        if (!priceListReq->isSucess) return;
        const auto* list = kit::member(data, "star_price");
        // Anything but an array becomes an empty one, because the row count and the lookups by row
        // number rely on starPriceList being an array.
        starPriceList = list && list->is_array() ? *list : nlohmann::json::array();
        if (tableView) tableView->reloadData();
        // Room for one row of cells plus 50: 89.25 + 50 = 139.25 on a 375-point screen. The layout
        // pass requested next applies it together with the new row count.
        if (prowerHeight) prowerHeight->setConstant(itemHeight() + 50);
        if (auto v = viewIfLoaded()) v->setNeedsLayout();
        return;
    }
    if (type == VipInfoReq::getRequestType() && vipInfoReq) {
        if (!vipInfoReq->isSucess) {
            wallet_ui::toastFailure(viewIfLoaded(), vipInfoReq->failMessage);
            return;
        }
        // The whole answer is kept, cached or fresh, because gotoPayPage hands it to the pay
        // screen.
        vipInfo = data;
        fillHeader();
        // Tells a missing flag from a real 0. The number in vip is used only where hasVip holds,
        // so an answer without "is_vip" can't turn a VIP into an ordinary user. Coins are handled
        // separately: an answer with only "s_account" still updates the balance.
        const bool hasVip = !kit::isMissing(data, "is_vip");
        const auto coins = kit::jsonScalarText(data, "s_account");
        const int64_t vip = kit::jsonInt(data, "is_vip");
        const std::string expiry = QvCurrentUserInfo::vipDateText(kit::member(data, "vip_expire"));
        if (coins) showCoins(*coins);
        if (hasVip) {
            showVipState(vip, expiry);
            if (rightButton) rightButton->setTitle(vip == 0 ? "开通会员" : "续费");
        }
        if (!fromServer) return;  // a stored answer never writes the user record
        // Stores the same expiry text that the header shows, so showStoredUser later displays it
        // in the same form.
        if (hasVip) QvCurrentUserInfo::updateUserVip(std::to_string(vip), expiry);
        if (coins) QvCurrentUserInfo::updateUserCoins(*coins);
    }
}

// Only a message is shown; the header and the packages keep their last contents.
void VIPCenterViewController::onReceiveException(const RequestError& error, const std::string&) {
    wallet_ui::toastRequestError(viewIfLoaded(), error.code);
}

// ---- grid and list -----------------------------------------------------------------------

int VIPCenterViewController::numberOfItemsInSection(CollectionView&, int) { return int(powerList.size()); }

CollectionViewCellPtr VIPCenterViewController::cellForItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {
    auto cell = cv.dequeueReusableCellAs<VIPPrivilegeCell>("VIPPrivilegeCell", indexPath);
    // The grid has to be given a cell in any case, so if the typed lookup fails, the plain one is
    // returned unfilled.
    if (!cell) return cv.dequeueReusableCell("VIPPrivilegeCell", indexPath);
    const auto& item = powerList[size_t(indexPath.item())];
    if (cell->privilegeTitle) cell->privilegeTitle->setText(kit::jsonText(item, "text"));
    if (cell->privilegeIcon) cell->privilegeIcon->setImage(Image::named(kit::jsonText(item, "imgfile")));
    return cell;
}

std::optional<Size> VIPCenterViewController::sizeForItemAtIndexPath(CollectionView&, const IndexPath&) {
    return Size{itemWidth(), itemHeight()};
}

std::optional<EdgeInsets> VIPCenterViewController::insetForSectionAtIndex(CollectionView&, int) {
    // The side insets of 18 and the spacing of 18 below are the figures itemWidth() counts on. On
    // a 375-point screen 4 × 63.75 + 3 × 18 + 36 = 345, exactly the width of the grid, so all four
    // cells fit in one row.
    return EdgeInsets{10, 18, 0, 18};
}

std::optional<double> VIPCenterViewController::minimumInteritemSpacingForSectionAtIndex(CollectionView&, int) {
    return 18;
}

std::optional<double> VIPCenterViewController::minimumLineSpacingForSectionAtIndex(CollectionView&, int) { return 18; }

int VIPCenterViewController::numberOfRowsInSection(TableView&, int) { return int(starPriceList.size()); }

std::optional<double> VIPCenterViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    // viewDidLayoutSubviews multiplies this same constant by the number of rows. The two must
    // agree, or the last rows of the unscrollable table would be cut off.
    return rechargeCell::kHeight;
}

TableViewCellPtr VIPCenterViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellAs<rechargeCell>("rechargeCell");
    if (!cell) {
        cell = rechargeCell::loadFromXib();
        // The target is added only when a cell is created. A reused cell still has it, and adding
        // it again at each reuse could make one tap open the pay screen more than once.
        if (cell && cell->rechargeButton)
            cell->rechargeButton->addTarget(me(), &VIPCenterViewController::selectRecharge, ControlEvent::TouchUpInside);
    }
    if (!cell) return table.dequeueReusableCell("rechargeCell", indexPath);
    const auto& entry = starPriceList[size_t(indexPath.row)];
    // The row is passed at every use because a reused cell can move to another row, and
    // selectRecharge takes the row from the button's tag.
    cell->fill(indexPath.row, kit::jsonText(entry, "descript"), kit::jsonText(entry, "price"));
    return cell;
}

void VIPCenterViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    // Clears the highlight, so the row isn't still selected when the user comes back from the pay
    // screen.
    table.deselectRow(indexPath, true);
    gotoPayPage(indexPath.row);
}

void VIPCenterViewController::selectRecharge(Button* sender) {
    if (sender) gotoPayPage(sender->tag());
}

void VIPCenterViewController::gotoPayPage(long index) {
    // The index can come from a button's tag, and a new answer may have replaced the list with a
    // shorter one, so it is checked before the lookup. An index outside the list does nothing.
    if (index < 0 || size_t(index) >= starPriceList.size()) return;
    QvConfigService::setReferer(std::string("vip_center"));
    // vipInfo is still empty if no VIP answer has arrived yet, so the pay screen has to be opened
    // without it in that case.
    auto pay = RechargeViewController::coinPayScreen(starPriceList[size_t(index)], index, vipInfo);
    if (auto nav = navigationController()) nav->pushViewController(pay, true);
}

void VIPCenterViewController::buyVipButton() {
    // Counted at the tap itself, before the page is made, so taps are recorded whether or not
    // there is a navigation controller to push it.
    sdk::Analytics::event("quvela_buy_vip_count", "Quvela_开通vip点击次数");
    auto page = std::make_shared<BuyVipViewController>();
    QvConfigService::setReferer(std::string("vip_center"));
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

void VIPCenterViewController::backPage() { backBtnPressed(); }
