/*
 * Shows the VIP memberships on sale and opens the pay screen for the one chosen. On load, the
 * price request is sent with the controller as its delegate; the reply reaches dealWithServerData,
 * which replaces vipPriceList and reloads the table, while an error goes to onReceiveException. A
 * tap on a row or on its price button ends in gotoPayPage, which fills a PayController from the
 * entry at that index. Rows, button tags and the pay page all index the same array, so the list
 * and the table must change together. The second controller shows an agreement page read from the
 * bundle.
 */
#include "wallet/BuyVipViewController.h"

#include "core/requests/PriceListReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WebView.h"
#include "shell/base/HeadView.h"
#include "shell/base/Openers.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvMessageUi.h"
#include "wallet/ChatPayment.h"
#include "wallet/PayController.h"
#include "wallet/WalletPriceCells.h"
#include "wallet/WalletUi.h"

using namespace kit;

KIT_REGISTER_CLASS(BuyVipViewController);
KIT_REGISTER_CLASS(RechargeAgreementViewController);
// Hands out the screen as a plain ViewController with init() already run, so its nib name is set
// before anyone shows it.
QV_PROVIDE_OPENER(vipPurchase, [] {
    auto buy = std::make_shared<BuyVipViewController>();
    buy->init();
    return std::static_pointer_cast<kit::ViewController>(buy);
});

// The memberships' table, and under it the link to the recharge agreement.
static const bool buyVipViewControllerNib = Nib::registerNib("BuyVipViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    // The table ends at (kHeight + 5) + (h - kHeight - 50) = h - 45, three points above the
    // agreement button, which spans h - 42 to h - 12. A change to one of these offsets has to be
    // matched in the other.
    auto table = TableView::make({0, HeadView::kHeight + 5, w, h - HeadView::kHeight - 50});
    table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto agreement = Button::make();
    agreement->setFrame({0, h - 42, w, 30});
    // The flexible top margin keeps the button at the foot when the root view changes height; the
    // table takes up the difference.
    agreement->setAutoresizingMask(Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleWidth);
    agreement->setTitle("开通即表示同意《Quvela充值协议》");
    agreement->setTitleColor(shell_style::secondaryTextColor());
    agreement->titleLabel()->setFont(shell_style::textFont(12));
    root->addSubview(table);
    root->addSubview(agreement);
    // The outlet names here must be spelled as in setOutlet, which matches them as text.
    nib.outlet("vipPriceListTableview", table);
    nib.outlet("agreementButton", agreement);
    return std::vector<ObjectPtr>{root};
});

std::shared_ptr<BuyVipViewController> BuyVipViewController::me() {
    return self<BuyVipViewController>();
}

bool BuyVipViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    // A name is passed along the chain until one call accepts it, so outlets of the base class
    // still bind.
    return bindOutlet(name, object, "vipPriceListTableview", vipPriceListTableview) ||
           bindOutlet(name, object, "agreementButton", agreementButton) ||
           BaseViewController::setOutlet(name, object);
}

void BuyVipViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitle("会员支付", std::nullopt, nullptr, nullptr);
    auto screen = me();
    emptyView = QvEmptyView::loadFromXib();
    if (emptyView) {
        emptyView->setDelegate(std::static_pointer_cast<QvEmptyViewDelegate>(screen));
        showEmptyView(emptyView, vipPriceListTableview);  // the agreement at the foot stays in use
        // Set before the request goes out below, so that a reply arriving at once replaces the
        // loading state and is not overwritten by it.
        emptyView->setCurrentStatus(QvEmptyViewStatusLoading);
    }
    if (vipPriceListTableview) {
        vipPriceListTableview->setBackgroundColor(wallet_ui::background());
        vipPriceListTableview->separatorColor = wallet_ui::background();
        vipPriceListTableview->separatorStyle = TableViewCellSeparatorStyle::None;
        vipPriceListTableview->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        vipPriceListTableview->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
        // cellForRowAtIndexPath dequeues with this same identifier and expects a VipPriceViewCell
        // from the nib.
        vipPriceListTableview->registerNib("VipPriceViewCell", "CellIdentifier");
    }
    if (agreementButton)
        agreementButton->addTarget(screen, &BuyVipViewController::skipUserAgreement, ControlEvent::TouchUpInside);
    priceListReq = std::make_shared<PriceListReq>();
    priceListReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(screen));
    // Set ahead of getPriceList() so that the first request already runs with it.
    priceListReq->cacheTime = 432000;
    priceListReq->getPriceList();
}

void BuyVipViewController::clickEmptyView() {
    // Asks again through the same request object, so the answer takes the usual delegate path. The
    // check covers a tap that comes before viewDidLoad has created the request.
    if (priceListReq) priceListReq->getPriceList();
}

int BuyVipViewController::numberOfRowsInSection(TableView&, int) { return int(vipPriceList.size()); }

std::optional<double> BuyVipViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return VipPriceViewCell::kHeight;
}

TableViewCellPtr BuyVipViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<VipPriceViewCell>(table.dequeueReusableCell("CellIdentifier", indexPath));
    if (!cell) return table.dequeueReusableCell("CellIdentifier", indexPath);
    // The row is used unchecked: it is in range because numberOfRowsInSection reports the size of
    // this same array.
    const auto& entry = vipPriceList[size_t(indexPath.row)];
    if (cell->vipDescribe) cell->vipDescribe->setText(kit::jsonText(entry, "descript"));
    if (cell->priceButton) {
        cell->priceButton->setTitle("￥" + kit::jsonText(entry, "price"));
        // The tag tells goToRecharge which entry was pressed. It is rewritten on every fill
        // because cells are reused: one that served row 0 and now serves row 3 must open entry 3.
        cell->priceButton->setTag(indexPath.row);
        // The target is added once per cell, however often the cell is reused; only the tag
        // changes from row to row.
        if (!cell->wired) cell->priceButton->addTarget(me(), &BuyVipViewController::goToRecharge, ControlEvent::TouchUpInside);
        cell->wired = true;
    }
    // Image names count from one: row 0 shows buyVIP1, row 1 buyVIP2.
    if (cell->vipPriceIcon) cell->vipPriceIcon->setImage(Image::named("buyVIP" + std::to_string(indexPath.row + 1)));
    return cell;
}

void BuyVipViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    ChatPayment::walletShows();  // a payment that waits for its credit looks again
}

void BuyVipViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    gotoPayPage(indexPath.row);
}

void BuyVipViewController::goToRecharge(Button* sender) {
    if (sender) gotoPayPage(sender->tag());
}

void BuyVipViewController::gotoPayPage(long index) {
    // The negative test comes first, since -1 cast to size_t would be a huge number. With three
    // entries, 0 to 2 pass, while -1 and 3 open nothing.
    if (index < 0 || size_t(index) >= vipPriceList.size()) return;
    const auto& entry = vipPriceList[size_t(index)];
    sdk::Analytics::event("quvela_recharge_vip_count", "Quvela_充值vip点击次数");
    auto pay = std::make_shared<PayController>();
    pay->init();
    // Passes the position counted from one, so the first row gives "1"; it therefore depends on
    // the order in which the server lists the memberships.
    pay->initWithType("1", std::to_string(index + 1));
    // A user without a validity date gets an empty text here.
    pay->vipExpire = QvCurrentUserInfo::sharedInstance().vipValidateDate.value_or("");
    pay->moneyNum = kit::jsonText(entry, "price");
    pay->currentProductId = kit::jsonText(entry, "pid");
    // The entry's number goes into both the subject and creditAmount: a number of 12 gives
    // "Quvela12会员" and "12".
    pay->productSubject = "Quvela" + kit::jsonText(entry, "number") + "会员";
    pay->creditAmount = kit::jsonText(entry, "number");
    // Pushed last, so the pay screen has all its fields before its view is shown.
    if (auto nav = navigationController()) nav->pushViewController(pay, true);
}

void BuyVipViewController::skipUserAgreement() {
    auto page = std::make_shared<RechargeAgreementViewController>();
    page->init();
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

void BuyVipViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    // Replies of another request type are ignored, and so is anything that comes before the
    // request exists.
    if (type != PriceListReq::getRequestType() || !priceListReq) return;
    if (emptyView) emptyView->setCurrentStatus(QvEmptyViewStatusHidden);
    // Returns before the list is touched, so prices from an earlier reply stay in the table under
    // the toast.
    if (!priceListReq->isSucess) return wallet_ui::toastFailure(viewIfLoaded(), priceListReq->failMessage);
    const auto* list = kit::member(data, "vip_price");
    // A missing or non-array vip_price becomes an empty array, which keeps the row count and the
    // indexing valid.
    vipPriceList = list && list->is_array() ? *list : nlohmann::json::array();
    if (vipPriceListTableview) vipPriceListTableview->reloadData();
}

void BuyVipViewController::onReceiveException(const RequestError& error, const std::string&) {
    // Prices on screen stay, the failure a toast; with none, the empty view says it.
    QvMessageUi::showListFailure(viewIfLoaded(), error.code, !vipPriceList.empty(), emptyView);
}

// ---- the recharge agreement ----------------------------------------------------------------

bool RechargeAgreementViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "webView", webView) || BaseViewController::setOutlet(name, object);
}

void RechargeAgreementViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitle("Quvela充值协议", std::nullopt, nullptr, nullptr);
    // The outlet is held as a plain View; the cast gives null both when it was never bound and
    // when it is another kind of view.
    auto page = std::dynamic_pointer_cast<WebView>(webView);
    if (!page) return;
    auto& bundle = Bundle::main();
    auto path = bundle.pathForResource("rechargeAgreement", "html");
    auto html = bundle.textResource("rechargeAgreement", "html");
    // The text is loaded with the file's own path as base address, so relative references in the
    // page resolve beside it. Both lookups must succeed, or nothing is loaded.
    if (path && html) page->loadHTMLString(*html, "file://" + *path);
}

// A web view filling the screen below the top bar.
static const bool rechargeAgreementNib = Nib::registerNib("RechargeAgreementViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    root->setBackgroundColor(Color::white());
    // Top kHeight plus height h - kHeight puts the lower edge exactly at the foot of the screen.
    auto web = WebView::make({0, HeadView::kHeight, w, h - HeadView::kHeight});
    web->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    root->addSubview(web);
    nib.outlet("webView", web);
    return std::vector<ObjectPtr>{root};
});
