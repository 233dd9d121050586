#include "wallet/RechargeViewController.h"

#include "core/requests/PriceListReq.h"
#include "core/requests/VipInfoReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/sdk/Analytics.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "shell/base/HeadView.h"
#include "shell/base/Openers.h"
#include "shell/util/QvMessageUi.h"
#include "wallet/ChatPayment.h"
#include "wallet/PayController.h"
#include "wallet/WalletPriceCells.h"
#include "wallet/WalletUi.h"

using namespace kit;

KIT_REGISTER_CLASS(RechargeViewController);
QV_PROVIDE_OPENER(recharge, [] {
    auto recharge = std::make_shared<RechargeViewController>();
    recharge->init();
    return std::static_pointer_cast<kit::ViewController>(recharge);
});

static const bool rechargeViewControllerNib = Nib::registerNib("RechargeViewController", [](NibContext& nib) {
    std::vector<ObjectPtr> objects;
    auto table = QvMessageUi::listScreen(nib, objects, "tableView", HeadView::kHeight);
    table->setFrame({10, table->frame().origin.y, table->frame().size.width - 20, table->frame().size.height});
    return objects;
});

std::shared_ptr<RechargeViewController> RechargeViewController::me() {
    return self<RechargeViewController>();
}

bool RechargeViewController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "tableView", tableView) || BaseViewController::setOutlet(name, object);
}

void RechargeViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    ChatPayment::walletShows();  // back from a pay screen: a payment that waits for its credit looks again
}

void RechargeViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitle("金币充值", std::nullopt, nullptr, nullptr);
    auto screen = me();
    if (tableView) {
        tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(screen));
        tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(screen));
    }
    // The balance asks the server first; a stored answer stands in only when it cannot.
    vipInfoReq = std::make_shared<VipInfoReq>();
    vipInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(screen));
    vipInfoReq->cacheType = RequestCacheTypeServerFirst;
    vipInfoReq->getVipInfoForUserId(QvCurrentUserInfo::getQvUserId());
    priceListReq = std::make_shared<PriceListReq>();
    priceListReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(screen));
    priceListReq->cacheTime = 432000;
    priceListReq->getPriceList();
}

void RechargeViewController::askAgainWhenSignedIn() {
    if (vipInfoReq) vipInfoReq->getVipInfoForUserId(QvCurrentUserInfo::getQvUserId());
}

std::shared_ptr<PayController> RechargeViewController::coinPayScreen(const nlohmann::json& entry, long index,
                                                                     const std::optional<nlohmann::json>& vipInfo) {
    sdk::Analytics::event("quvela_recharge_gold_count", "Quvela_充值金币点击次数");
    auto pay = std::make_shared<PayController>();
    pay->init();
    pay->initWithType("0", std::to_string(index));
    pay->sAccount = vipInfo ? kit::jsonText(*vipInfo, "s_account")
                            : QvCurrentUserInfo::sharedInstance().quvelaCoins.value_or("");
    pay->moneyNum = kit::jsonText(entry, "price");
    pay->currentProductId = kit::jsonText(entry, "pid");
    pay->productSubject = "Quvela:" + kit::jsonText(entry, "descript");
    pay->creditAmount = std::to_string(kit::integerValue(kit::jsonText(entry, "descript")));  // "60金币"
    return pay;
}

void RechargeViewController::gotoPayPage(long index) {
    if (index < 0 || size_t(index) >= starPriceList.size()) return;
    auto pay = coinPayScreen(starPriceList[size_t(index)], index, vipInfo);
    if (auto nav = navigationController()) nav->pushViewController(pay, true);
}

void RechargeViewController::selectRecharge(Button* sender) {
    if (sender) gotoPayPage(sender->tag());
}

int RechargeViewController::numberOfSectionsInTableView(TableView&) { return int(starPriceList.size()); }
int RechargeViewController::numberOfRowsInSection(TableView&, int) { return 1; }

std::optional<double> RechargeViewController::heightForRowAtIndexPath(TableView&, const IndexPath&) {
    return rechargeCell::kHeight;
}

std::optional<double> RechargeViewController::heightForHeaderInSection(TableView&, int) { return 10; }

ViewPtr RechargeViewController::viewForHeaderInSection(TableView&, int) {
    auto v = View::create({0, 0, 10, 10});
    v->setBackgroundColor(Color::clear());
    return v;
}

TableViewCellPtr RechargeViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCellAs<rechargeCell>("rechargeCell");
    if (!cell) {
        cell = rechargeCell::loadFromXib();
        if (cell && cell->rechargeButton)
            cell->rechargeButton->addTarget(me(), &RechargeViewController::selectRecharge, ControlEvent::TouchUpInside);
    }
    if (!cell) return table.dequeueReusableCell("rechargeCell", indexPath);
    cell->layer().cornerRadius = 10;
    cell->setClipsToBounds(true);
    cell->setBackgroundColor(Color::white());
    const auto& entry = starPriceList[size_t(indexPath.section)];
    cell->fill(indexPath.section, kit::jsonText(entry, "descript"), kit::jsonText(entry, "price"));
    return cell;
}

void RechargeViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    gotoPayPage(indexPath.section);
}

void RechargeViewController::onReceiveResponse(const nlohmann::json& data, const std::string& type) {
    dealWithServerData(data, type, true);
}

void RechargeViewController::onReceiveCache(const nlohmann::json& data, const std::string& type) {
    dealWithServerData(data, type, false);
}

void RechargeViewController::dealWithServerData(const nlohmann::json& data, const std::string& type, bool fromServer) {
    if (type == PriceListReq::getRequestType() && priceListReq) {
        if (!priceListReq->isSucess) return wallet_ui::toastFailure(viewIfLoaded(), priceListReq->failMessage);
        const auto* list = kit::member(data, "star_price");
        starPriceList = list && list->is_array() ? *list : nlohmann::json::array();
        if (tableView) tableView->reloadData();
        return;
    }
    if (type == VipInfoReq::getRequestType() && vipInfoReq) {
        if (!vipInfoReq->isSucess) return wallet_ui::toastFailure(viewIfLoaded(), vipInfoReq->failMessage);
        vipInfo = data;
        if (!fromServer) return;  // a stored answer never writes the user record
        if (auto coins = kit::jsonScalarText(data, "s_account")) QvCurrentUserInfo::updateUserCoins(*coins);
    }
}

void RechargeViewController::onReceiveException(const RequestError& error, const std::string&) {
    wallet_ui::toastRequestError(viewIfLoaded(), error.code);
}
