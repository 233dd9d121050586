/*
 * Drives the wallet screen from server replies. Loading the view fills billArray with the common
 * entries and asks for the sign information; applySignInfo then sets the balances, isSign and the
 * remaining entries, and reloads the grid. Requests and overlay layers are created on first use
 * and kept as members, and they report back to the controller as their delegate. Replies meet in
 * dealWithServerData, which picks a branch by request type and reads success from the kept request
 * object. An exchange runs from exchangeGoldBean through affirmExChangeButton and
 * affirmExChangeAction to showExchangeSuccessLayer, and then asks for the sign information again.
 */
#include "wallet/BillCenterViewController.h"

#include <nlohmann/json.hpp>

#include <random>

#include "UtilHelper/Other/QvUtil.h"
#include "core/config/QvConfigService.h"
#include "core/requests/ConvertIntoRenMinBiReq.h"
#include "core/requests/GetCurrentSignConditionReq.h"
#include "core/requests/GetSignInfoReq.h"
#include "core/requests/GetUserRechargeAccountInfoReq.h"
#include "core/requests/TerminateAnAgreementReq.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Url.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/ClassNames.h"
#include "shell/base/HeadView.h"
#include "shell/base/HomeTabs.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvUtil_Views.h"
#include "shell/util/QvMessageUi.h"
#include "wallet/ChatPayment.h"
#include "wallet/WalletUi.h"

using namespace kit;

KIT_REGISTER_CLASS(BillCenterViewController);

namespace {

// Plain pointers are enough here because the tables below hold string literals, which live as long
// as the program.
struct BillEntry {
    const char* typeName;
    const char* title;
    const char* iconName;
};
// Table order is grid order. typeName is the key that didSelectItemAtIndexPath compares, so a new
// row needs a branch there too, or a tap on it does nothing. iconName is handed to Image::named
// when the cell is filled.
const BillEntry kBillCommonEntries[] = {{"receiveGift", "接收礼物记录", "Bill-Center-1"},
                                        {"rechargeGold", "充值金币记录", "Bill-Center-2"},
                                        {"rechargeVip", "充值VIP记录", "Bill-Center-3"},
                                        {"goldBean", "金豆提现记录", "Bill-Center-4"},
                                        {"help", "签约帮助中心", "Bill-Center-6"}};
// Appended after the common entries when isSign is "1"; in the other case kBillApplyEntry takes
// their place, so a signed user sees seven entries and an unsigned one six.
const BillEntry kBillSignedEntries[] = {{"viewSign", "查看签约信息", "Bill-Center-7"},
                                        {"relieveSign", "申请解除签约", "Bill-Center-8"}};
const BillEntry kBillApplyEntry = {"applySign", "申请认证签约", "Bill-Center-9"};

// Copies the literals into a new bean, so each rebuild of billArray makes its own objects and
// leaves the tables untouched.
std::shared_ptr<BillListBean> billEntry(const BillEntry& e) {
    auto b = std::make_shared<BillListBean>();
    b->typeName = e.typeName;
    b->title = e.title;
    b->iconName = e.iconName;
    return b;
}

// Used twice, for the height of the header card and for the top of the grid, so the grid moves
// along when the card grows. The lowest item in the card, the exchange button, ends at 102 + 34 =
// 136 and must stay inside this height.
constexpr double kBillHeaderHeight = 150;

}  // namespace

// Under the top bar the header card (avatar, gold beans, their money, the exchange
// button), the grid of entries below it.
static const bool billCenterNib = Nib::registerNib("BillCenterViewController", [](NibContext& nib) {
    const double w = Screen::width(), h = Screen::height();
    auto root = View::create({0, 0, w, h});
    const double top = HeadView::kHeight + 12;
    auto header = View::create({12, top, w - 24, kBillHeaderHeight});
    header->setBackgroundColor(Color::white());
    header->layer().cornerRadius = 8;
    header->setAutoresizingMask(Autoresizing::FlexibleWidth);
    // One point larger than the avatar on each side, which leaves a ring of the wrap's own
    // background visible around the picture.
    auto wrap = View::create({20, 24, 62, 62});
    wrap->setBackgroundColor(Color::white());
    auto avatar = ImageView::make(Image::named("avatar"));
    avatar->setFrame({1, 1, 60, 60});
    avatar->setContentMode(ContentMode::ScaleAspectFill);
    wrap->addSubview(avatar);
    auto vip = ImageView::make(Image::named("qv_vip_badge"));
    // Covers the lower right corner of the avatar: the wrap spans x 20 to 82 and y 24 to 86, the
    // badge x 66 to 82 and y 68 to 84.
    vip->setFrame({66, 68, 16, 16});
    // The card is w - 24 wide and its first 100 points belong to the avatar; two equal columns
    // share the rest. On a screen 390 wide the card has 366, so col is 133 and the columns start
    // at 100 and 233 and end exactly at 366.
    const double col = (w - 24 - 100) / 2;
    auto caption = [&](const std::string& text, double x) {
        auto l = Label::make(text, shell_style::textFont(13));
        l->setFrame({x, 26, col, 18});
        l->setTextColor(shell_style::secondaryTextColor());
        header->addSubview(l);
    };
    // Returns the label, unlike caption, because the figures become outlets whose text changes
    // later. "0" stands there until the first sign information arrives.
    auto figure = [&](double x) {
        auto l = Label::make("0", Font::boldSystem(22));
        l->setFrame({x, 48, col, 30});
        header->addSubview(l);
        return l;
    };
    caption("金豆", 100);
    caption("可兑换金额(元)", 100 + col);
    auto gold = figure(100);
    auto money = figure(100 + col);
    auto exchange = Button::make(ButtonType::Custom, {20, 102, w - 24 - 40, 34});
    exchange->setTitle(std::string("金豆兑换"));
    exchange->titleLabel()->setFont(Font::boldSystem(15));
    exchange->setTitleColor(Color::white());
    exchange->setHidden(true);  // until the sign information says the user is signed
    // Order decides what lies on top: the badge has to come after the wrap it overlaps.
    for (const ViewPtr& v : std::vector<ViewPtr>{wrap, vip, exchange}) header->addSubview(v);
    auto layout = CollectionViewFlowLayout::make();
    // 70 is the two side insets of 23 plus the gap of 24 set below, so two items fill a row
    // exactly. A width of 390 gives items 160 wide and about 149 high. Change the insets or the
    // gap and this number must follow, or the second item may no longer fit in the row.
    const double itemW = (w - 70) / 2;
    layout->itemSize = {itemW, itemW * 451 / 483};
    layout->sectionInset = {0, 23, 10, 23};
    layout->minimumLineSpacing = 16;
    layout->minimumInteritemSpacing = 24;  // the room between two items: a lone last item stays in its column
    const double gridTop = top + kBillHeaderHeight + 16;
    auto grid = CollectionView::make({0, gridTop, w, h - gridTop}, layout);
    grid->setBackgroundColor(Color::clear());
    grid->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    root->addSubview(grid);
    root->addSubview(header);
    // These names must match the strings in setOutlet. Apart from the grid, the controller's own
    // outlets are weak pointers, so the views live through the hierarchy under root.
    nib.outlet("view", root);
    nib.outlet("billHeaderBg", header);
    nib.outlet("userAvatarWrap", wrap);
    nib.outlet("userAvatar", avatar);
    nib.outlet("userVipIcon", vip);
    nib.outlet("userGoldCount", gold);
    nib.outlet("userMoneyCount", money);
    nib.outlet("exchangeButton", exchange);
    nib.outlet("billCenterCollectionView", grid);
    return std::vector<ObjectPtr>{root};
});

// The controller as a shared pointer, as needed for delegates, targets and weak captures. The
// layers store their delegate weakly, so the controller can own them without a cycle.
std::shared_ptr<BillCenterViewController> BillCenterViewController::me() {
    return self<BillCenterViewController>();
}

void BillCenterViewController::loadView() {
    // Covers a controller that was created without init or a nib name. The name has to be set
    // before the base class loads the view; a name already given is kept.
    if (nibName().empty()) initWithNibName("BillCenterViewController");
    BaseViewController::loadView();
}

// The chain stops at the first name that matches; names unknown here go on to the base class.
bool BillCenterViewController::setOutlet(std::string_view name, const ObjectPtr& o) {
    return bindOutlet(name, o, "billCenterCollectionView", billCenterCollectionView) ||
           bindOutlet(name, o, "userAvatar", userAvatar) || bindOutlet(name, o, "userAvatarWrap", userAvatarWrap) ||
           bindOutlet(name, o, "userVipIcon", userVipIcon) || bindOutlet(name, o, "userGoldCount", userGoldCount) ||
           bindOutlet(name, o, "userMoneyCount", userMoneyCount) || bindOutlet(name, o, "billHeaderBg", billHeaderBg) ||
           bindOutlet(name, o, "exchangeButton", exchangeButton) || BaseViewController::setOutlet(name, o);
}

void BillCenterViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitleNoShade("帐单中心", std::nullopt, nullptr, nullptr);
    // 30 and 31 are half the sides of the avatar (60) and its wrap (62) in the nib, so they have
    // to change together with those frames.
    QvUtil_Views::setHeadViewShadow(userAvatar.lock(), std::nullopt, 30, 0, Color::clear());
    QvUtil_Views::setHeadViewShadow(userAvatarWrap.lock(), Color::black(), 31, 1, Color::white());
    if (auto bg = billHeaderBg.lock()) {
        bg->layer().shadowColor = Color::gray();
        bg->layer().shadowOpacity = 0.3;
        bg->layer().shadowOffset = {0, 1};
        bg->layer().shadowRadius = 3;
    }
    if (auto l = userGoldCount.lock()) l->setTextColor(WalletUi::accent());
    if (auto l = userMoneyCount.lock()) l->setTextColor(WalletUi::accent());
    auto& user = QvCurrentUserInfo::sharedInstance();
    QvMessageUi::loadImage(userAvatar.lock(), user.quvelaAvatar);
    // Any value other than "1" hides the badge.
    if (auto vip = userVipIcon.lock()) vip->setHidden(user.isVip != "1");
    auto screen = me();
    if (auto bt = exchangeButton.lock()) {
        bt->setBackgroundColor(WalletUi::accent());
        bt->layer().cornerRadius = 5;
        bt->addTarget(screen, &BillCenterViewController::exchangeGoldBean, ControlEvent::TouchUpInside);
    }
    if (billCenterCollectionView) {
        billCenterCollectionView->registerNib("BillCenterListCollectionViewCell", "billCenterCell");
        billCenterCollectionView->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(screen));
        billCenterCollectionView->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(screen));
    }
    // The common entries are put in before the request goes out, so the grid has content while the
    // answer is pending and also when it fails.
    initBillListBean();
    sendSignInfoReq();
}

void BillCenterViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    HomeTabs::hiddenTabbarView(true);
    ChatPayment::walletShows();  // a payment that waits for its credit looks again
}

void BillCenterViewController::initBillListBean() {
    // Clearing first makes repeated calls harmless: applySignInfo runs after every successful
    // answer, and without this the entries would pile up.
    billArray.clear();
    for (const auto& e : kBillCommonEntries) billArray.push_back(billEntry(e));
}

// Only appends, so initBillListBean has to run right before it; two calls in a row would duplicate
// entries. A missing value does not equal "1" and therefore gives the sign-up entry.
void BillCenterViewController::setBillListBean(const std::optional<std::string>& isSignText) {
    if (isSignText == "1") {
        for (const auto& e : kBillSignedEntries) billArray.push_back(billEntry(e));
    } else {
        billArray.push_back(billEntry(kBillApplyEntry));
    }
}

void BillCenterViewController::sendSignInfoReq() {
    // Created once and kept, because dealWithServerData reads isSucess from this member when the
    // answer comes. The cache is switched off since this request is also the refresh after an
    // exchange or a terminated agreement, where an old answer would show the former state.
    if (!getSignInfoReq) {
        getSignInfoReq = std::make_shared<GetSignInfoReq>();
        getSignInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
        getSignInfoReq->cacheType = RequestCacheTypeNone;
    }
    getSignInfoReq->getSignInfo();
}

// ---- grid ------------------------------------------------------------------------------------

int BillCenterViewController::numberOfItemsInSection(CollectionView&, int) { return int(billArray.size()); }

CollectionViewCellPtr BillCenterViewController::cellForItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {
    auto cell = cv.dequeueReusableCellAs<BillCenterListCollectionViewCell>("billCenterCell", indexPath);
    // An index outside billArray would read past its end. A cell still has to be returned, so in
    // that case one goes back without its title and icon being set here.
    if (!cell || indexPath.item() < 0 || size_t(indexPath.item()) >= billArray.size())
        return cv.dequeueReusableCell("billCenterCell", indexPath);
    const auto& entry = billArray[size_t(indexPath.item())];
    if (auto l = cell->title.lock()) l->setText(entry->title.value_or(""));
    if (auto icon = cell->iconName.lock()) icon->setImage(Image::named(entry->iconName.value_or("")));
    return cell;
}

// The class name serves twice, as the registry key and as the nib name, so both must be registered
// under the same string. Without a navigation controller, or when the registry yields no view
// controller for the name, nothing happens.
void BillCenterViewController::pushByClass(const std::string& className) {
    auto nav = navigationController();
    auto screen = std::dynamic_pointer_cast<ViewController>(ClassRegistry::make(className));
    if (!nav || !screen) return;
    screen->initWithNibName(className);
    nav->pushViewController(screen, true);
}

void BillCenterViewController::didSelectItemAtIndexPath(CollectionView& cv, const IndexPath& indexPath) {
    (void)cv;
    if (indexPath.item() < 0 || size_t(indexPath.item()) >= billArray.size()) return;
    // The key decides the action, not the position, so entries can be reordered or swapped after a
    // reply without touching this method. An unknown or missing key matches no branch.
    const std::string type = billArray[size_t(indexPath.item())]->typeName.value_or("");
    const std::string website = QvConfigService::values()->website;
    if (type == "receiveGift") {
        pushByClass(class_name::ReceiveGiftListViewController);
    } else if (type == "rechargeGold") {
        pushByClass(class_name::RechargeGoldRecordViewController);
    } else if (type == "rechargeVip") {
        pushByClass(class_name::RechargeVIPRecordViewController);
    } else if (type == "goldBean") {
        pushByClass(class_name::ExtractMoneyViewController);
    } else if (type == "help") {
        // The help page is opened directly, without the uid and sign that openWebViewWithURL adds
        // for the signing pages.
        const nlohmann::json params = {{"title", "签约帮助"}};
        QvUtil_Views::openUrl(website + "/applyHelp.do", &params, me());
    } else if (type == "viewSign") {
        openWebViewWithURL(website + "/certificationInfo.do", "查看签约信息");
    } else if (type == "relieveSign") {
        // Loaded on the first tap and reused. If loading fails the member stays empty and the next
        // tap tries again.
        if (!removeSignAccountLayer) {
            removeSignAccountLayer = RemoveSignAccountLayer::loadFromXib();
            if (removeSignAccountLayer)
                removeSignAccountLayer->delegate = std::static_pointer_cast<RemoveSignAccountDelegate>(me());
        }
        WalletUi::showOverlay(removeSignAccountLayer, view());
    } else if (type == "applySign") {
        if (!singConditionLayer) {
            singConditionLayer = SingConditionLayer::loadFromXib();
            if (singConditionLayer) singConditionLayer->delegate = std::static_pointer_cast<SingConditionDelegate>(me());
        }
        // The overlay goes up before the request is sent; getsignConditionSuccess fills in its
        // labels when the answer arrives. The request is repeated on each tap, even though the
        // layer is reused.
        WalletUi::showOverlay(singConditionLayer, view());
        if (!getCurrentSignConditionReq) {
            getCurrentSignConditionReq = std::make_shared<GetCurrentSignConditionReq>();
            getCurrentSignConditionReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
            getCurrentSignConditionReq->cacheType = RequestCacheTypeNone;  // the counts change as the user acts
        }
        getCurrentSignConditionReq->getCurrentSignCondition();
    }
}

// ---- replies -----------------------------------------------------------------------------------

void BillCenterViewController::onReceiveException(const RequestError& error, const std::string&) {
    // Takes down the progress display that affirmExChangeAction put up, which would otherwise keep
    // covering the screen after a failed request. viewIfLoaded avoids loading the view just for
    // this.
    if (auto v = viewIfLoaded()) ProgressHUD::hideHUDForView(v, true);
    wallet_ui::toastRequestError(viewIfLoaded(), error.code);
}

void BillCenterViewController::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    // The queued blocks below hold the controller weakly: they don't keep a closed screen alive,
    // and they do nothing if it is gone by the time they run.
    std::weak_ptr<BillCenterViewController> weak = me();
    if (type == GetSignInfoReq::getRequestType()) {
        // A failed answer ends here without a message, and the balances and entries already on
        // screen stay as they are.
        if (!getSignInfoReq || !getSignInfoReq->isSucess) return;
        // data is captured by value because the reference belongs to the caller and the block runs
        // later. The interface is updated on the main queue.
        dispatch::main().async([weak, data] {
            if (auto s = weak.lock()) s->applySignInfo(data);
        });
    } else if (type == GetUserRechargeAccountInfoReq::getRequestType()) {
        if (!getUserRechargeAccountInfoReq) return;
        if (!getUserRechargeAccountInfoReq->isSucess) {
            QvMessageUi::toastFailure(viewIfLoaded(), getUserRechargeAccountInfoReq->failMessage);
            return;
        }
        // Without the confirmation layer there are no labels to fill, so the account data is
        // dropped.
        if (!affirmExchangeLayer) return;
        auto set = [](const std::weak_ptr<Label>& label, const std::optional<std::string>& text) {
            if (auto l = label.lock()) l->setText(text.value_or(""));
        };
        set(affirmExchangeLayer->userName, kit::jsonScalarText(data, "username"));
        // "0" selects the Alipay name and account; anything else, a missing accountType included,
        // is shown as a bank name with its card number.
        if (kit::jsonScalarText(data, "accountType") == "0") {
            set(affirmExchangeLayer->typeName, std::string("支付宝"));
            set(affirmExchangeLayer->account, kit::jsonScalarText(data, "alipayAccount"));
        } else {
            set(affirmExchangeLayer->typeName, kit::jsonScalarText(data, "bank"));
            set(affirmExchangeLayer->account, kit::jsonScalarText(data, "cardNum"));
        }
    } else if (type == ConvertIntoRenMinBiReq::getRequestType()) {
        if (!converIntoRenMinBiReq) return;
        // Runs before the success check, so the progress display goes away on failure as well.
        // After a failure the confirmation stays open below the message, since only
        // showExchangeSuccessLayer removes it.
        if (auto v = viewIfLoaded()) ProgressHUD::hideAllHUDsForView(v, true);
        if (!converIntoRenMinBiReq->isSucess) {
            QvMessageUi::toastFailure(viewIfLoaded(), converIntoRenMinBiReq->failMessage);
            return;
        }
        dispatch::main().async([weak] {
            auto s = weak.lock();
            if (!s) return;
            s->showExchangeSuccessLayer();
            s->sendSignInfoReq();  // the balances changed
        });
    } else if (type == TerminateAnAgreementReq::getRequestType()) {
        if (!terminateAnAgreementReq) return;
        if (!terminateAnAgreementReq->isSucess) {
            QvMessageUi::toastFailure(viewIfLoaded(), terminateAnAgreementReq->failMessage);
            return;
        }
        // The question is closed only once the server has confirmed; after a failure it stays open
        // and the user can try again.
        if (removeSignAccountLayer) removeSignAccountLayer->removeFromSuperview();
        sendSignInfoReq();  // the entries follow the new state
    } else if (type == GetCurrentSignConditionReq::getRequestType()) {
        if (!getCurrentSignConditionReq) return;
        if (!getCurrentSignConditionReq->isSucess) {
            QvMessageUi::toastFailure(viewIfLoaded(), getCurrentSignConditionReq->failMessage);
            return;
        }
        getsignConditionSuccess(data);
    }
}

void BillCenterViewController::applySignInfo(const nlohmann::json& data) {
    const auto amount = kit::jsonScalarText(data, "userAccumulatedAmount");
    const auto beans = kit::jsonScalarText(data, "userGoldBeanNum");
    if (auto l = userMoneyCount.lock()) l->setText(amount.value_or(""));
    if (auto l = userGoldCount.lock()) l->setText(beans.value_or(""));
    // Kept as the server's text, not as a number, since exchangeGoldBean only shows it in the
    // form.
    exChangeCount = amount.value_or("");
    // Stays empty when the answer has no bean count, which keeps "unknown" apart from a real 0.
    goldBeanNum = beans ? std::optional<int64_t>(kit::integerValue(*beans)) : std::nullopt;
    // The form is reused, so one loaded earlier also gets the new count that its check relies on.
    if (exchangeGoldLayer) exchangeGoldLayer->goldBeanNum = goldBeanNum;
    const auto signText = kit::jsonScalarText(data, "isSign");
    // The order matters: the list is cleared to the common entries, then extended, and reloadData
    // comes last so that the grid counts the finished list.
    initBillListBean();
    setBillListBean(signText);
    isSign = signText == "1";
    if (auto bt = exchangeButton.lock()) bt->setHidden(!isSign);
    if (billCenterCollectionView) billCenterCollectionView->reloadData();
}

// ---- exchange ----------------------------------------------------------------------------------

void BillCenterViewController::exchangeGoldBean() {
    // isSign starts as false and changes only with a successful answer, so this also stops an
    // exchange before the sign information is known.
    if (!isSign) {
        Toast::makeToast(viewIfLoaded(), "您未签约,请点击下面的申请认证签约按钮进行签约");
        return;
    }
    if (!exchangeGoldLayer) {
        exchangeGoldLayer = ExchangeGoldBeanLayer::loadFromXib();
        if (!exchangeGoldLayer) return;
        exchangeGoldLayer->delegate = std::static_pointer_cast<ExchangeGoldLayerDelegate>(me());
    }
    // Set on every opening, because the balances may have changed since the form was loaded. If
    // beans is unknown, the form gets the empty value.
    exchangeGoldLayer->goldBeanNum = goldBeanNum;
    if (auto l = exchangeGoldLayer->convertibleCount.lock()) l->setText(exChangeCount);
    WalletUi::showOverlay(exchangeGoldLayer, view());
}

// Called by the exchange form once its count has passed the check. Closes the form, asks for the
// payout account and shows the confirmation; the account labels are filled when the reply arrives,
// the amount at once.
void BillCenterViewController::affirmExChangeButton() {
    if (exchangeGoldLayer) exchangeGoldLayer->closeLayer();
    if (!getUserRechargeAccountInfoReq) {
        getUserRechargeAccountInfoReq = std::make_shared<GetUserRechargeAccountInfoReq>();
        getUserRechargeAccountInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
        getUserRechargeAccountInfoReq->cacheType = RequestCacheTypeNone;  // the payout account stays off the cache
    }
    getUserRechargeAccountInfoReq->getUserRechargeAccountInfo();
    if (!affirmExchangeLayer) {
        affirmExchangeLayer = AffirmExChangeLayer::loadFromXib();
        if (!affirmExchangeLayer) return;
        affirmExchangeLayer->delegate = std::static_pointer_cast<AffirmExChangeLayerDelegate>(me());
    }
    if (auto l = affirmExchangeLayer->rmbCount.lock()) {
        // The form is closed by now, but exchangeGoldLayer still owns it, so its money field can
        // be read. If the field is gone the amount becomes empty text.
        auto rmb = exchangeGoldLayer ? exchangeGoldLayer->rmbText.lock() : nullptr;
        l->setText(rmb ? rmb->text() : std::string());
    }
    WalletUi::showOverlay(affirmExchangeLayer, view());
}

void BillCenterViewController::affirmExChangeAction() {
    QvProgressHUD::showHUDAddedTo(view(), true);
    if (!converIntoRenMinBiReq) {
        converIntoRenMinBiReq = std::make_shared<ConvertIntoRenMinBiReq>();
        converIntoRenMinBiReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    }
    // What is sent is the text of the confirmation's amount label, that is the money and not the
    // number of beans, so the request carries the figure the user has just agreed to. The label's
    // text must therefore stay a bare number, without a currency sign or other decoration.
    auto amount = affirmExchangeLayer ? affirmExchangeLayer->rmbCount.lock() : nullptr;
    converIntoRenMinBiReq->convertIntoRenMinBiWithCount(amount ? amount->text() : std::string());
}

void BillCenterViewController::showExchangeSuccessLayer() {
    // The confirmation is taken away first so that the result does not lie on top of it and leave
    // it open underneath.
    if (affirmExchangeLayer) affirmExchangeLayer->removeFromSuperview();
    if (!exChangeSuccessLayer) exChangeSuccessLayer = ExChangeSuccessLayer::loadFromXib();
    WalletUi::showOverlay(exChangeSuccessLayer, view());
}

// ---- signing -----------------------------------------------------------------------------------

void BillCenterViewController::getsignConditionSuccess(const nlohmann::json& data) {
    // The answer can only be shown in the layer that asked for it; without it isSignConditionDone
    // also keeps its earlier value.
    if (!singConditionLayer) return;
    const bool phone = kit::jsonScalarText(data, "isPhoneBind") == "1";
    const int64_t follows = kit::jsonInt(data, "focusNum"), fans = kit::jsonInt(data, "fansNum"),
                  videos = kit::jsonInt(data, "uploadVideoNum");
    const int64_t needFollows = QvConfigService::getNeedFocusNum(), needFans = QvConfigService::getNeedFansNum(),
                  needVideos = QvConfigService::getNeedUploadVideoNum();
    std::weak_ptr<BillCenterViewController> weak = me();
    // Writes one condition and colours it by whether it is met. An unmet one with a tag also
    // becomes a link to the screen where the user can work on it. With 3 follows of 10 needed the
    // label reads "3/10" in the failed colour and a tap leads to
    // redirectToOtherPageByType(kFollowTag).
    auto mark = [weak](const std::weak_ptr<Label>& weakLabel, const std::string& text, bool met, int tag) {
        auto label = weakLabel.lock();
        if (!label) return;
        label->setText(text);
        label->setTextColor(met ? WalletUi::doneColor() : WalletUi::failedColor());
        if (met || tag == 0) return;
        label->setUserInteractionEnabled(true);
        label->setTag(tag);
        // The layer and its labels are reused for each opening. Without this check every answer
        // would add another recognizer, and one tap would push the same screen several times.
        if (!label->gestureRecognizers().empty()) return;
        label->addGestureRecognizer(TapGestureRecognizer::make([weak, tag](GestureRecognizer&) {
            if (auto s = weak.lock()) s->redirectToOtherPageByType(tag);
        }));
    };
    mark(singConditionLayer->conditionPhone, phone ? "已完成" : "未完成", phone, kPhoneTag);
    mark(singConditionLayer->conditionFollow, std::to_string(follows) + "/" + std::to_string(needFollows),
         follows >= needFollows, kFollowTag);
    // Tag 0 means no link: there is no screen to send the user to for gaining fans, so the label
    // only shows its state.
    mark(singConditionLayer->conditionFans, std::to_string(fans) + "/" + std::to_string(needFans), fans >= needFans, 0);
    mark(singConditionLayer->conditionVideo, std::to_string(videos) + "/" + std::to_string(needVideos),
         videos >= needVideos, kVideoTag);
    // Every condition has to hold, and reaching a number exactly is enough: 10 of 10 follows
    // counts as met, 9 of 10 blocks the sign-up.
    isSignConditionDone = phone && follows >= needFollows && fans >= needFans && videos >= needVideos;
}

void BillCenterViewController::redirectToOtherPageByType(int tag) {
    auto nav = navigationController();
    if (!nav) return;
    const char* name = tag == kPhoneTag ? class_name::MyAccountViewController
                       : tag == kFollowTag ? class_name::RecommendViewController
                       : tag == kVideoTag  ? class_name::CameraViewController
                                           : nullptr;
    // A tag outside the three constants gives a null name and opens nothing.
    if (name) pushByClass(name);
}

void BillCenterViewController::nowSing() {
    // Holds the result of the last successful conditions answer and is false before the first one,
    // so a tap made while that answer is pending gets the message instead of the page.
    if (!isSignConditionDone) {
        Toast::makeToast(viewIfLoaded(), "请完成所有条件才可申请签约哦");
        return;
    }
    openWebViewWithURL(QvConfigService::values()->website + "/certification.do", "申请签约");
}

// Called by the question layer after the user agrees. Closing that layer and refreshing the
// entries wait for the answer in dealWithServerData.
void BillCenterViewController::removeSignAccount() {
    if (!terminateAnAgreementReq) {
        terminateAnAgreementReq = std::make_shared<TerminateAnAgreementReq>();
        terminateAnAgreementReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
        terminateAnAgreementReq->cacheType = RequestCacheTypeNone;
    }
    terminateAnAgreementReq->terminateAnAgreement();
}

std::string BillCenterViewController::signedAddress(const std::string& base, const std::string& uid,
                                                    uint32_t random, const std::string& secret) {
    // Reduces the number to 0 to 99; 1234567 becomes "67". The same text goes into the sign and
    // into the address, because a sign made over a different value would not match what the
    // address carries.
    const std::string r = std::to_string(random % 100);
    const std::string sign = QvUtil::paramsSign({{"random", r}, {"uid", uid}}, secret);
    // Starts the query with "?", so base must not contain one already. For uid 42 and the number
    // above the address ends in "?uid=42&random=67&sign=" followed by the sign.
    return base + "?uid=" + uid + "&random=" + r + "&sign=" + sign;
}

void BillCenterViewController::openWebViewWithURL(const std::string& base, const std::string& title) {
    // The sign is made with the request secret: it goes to the product's site over TLS
    // only, or to a site on this machine (the stand-in), where it never crosses a network.
    const auto url = kit::Url::parse(base);
    // An address that does not parse is refused like one with a wrong scheme. Plain http passes
    // only for a loopback host, and the test comes before signedAddress, so no sign is made for a
    // refused address.
    const bool safe = url && (url->scheme == "https" || (url->scheme == "http" && kit::isLoopbackHost(url->host)));
    if (!safe) {
        Toast::makeToast(viewIfLoaded(), "暂时无法打开该页面");
        return;
    }
    // A new random number is drawn for each opening. Without a signed-in user the uid is empty
    // text, and the sign is made over that.
    const std::string address = signedAddress(base, QvCurrentUserInfo::getQvUserId().value_or(""),
                                              uint32_t(std::random_device{}()), QvConfigPlist::signSecret());
    const nlohmann::json params = {{"title", title}};
    QvUtil_Views::openUrl(address, &params, me());
}
