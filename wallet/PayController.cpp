/*
 * Shows one chosen product, coins when type is "0" and VIP otherwise, with the payer's name, and
 * offers three ways to pay for it. initWithType and the product fields have to be set before the
 * view loads, because viewDidLoad copies them into the labels. A tap goes to clickPayView, which
 * turns a signed-out user away and passes the rest to ChatPayment, payWithVendor or payWithStore.
 * The screen does not add up a purchase itself: successful outcomes end in a reload of the user
 * from the server, and the answer updates the current user first and the labels after it.
 */
#include "wallet/PayController.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>

#include "UtilHelper/Other/QvUtil.h"
#include "core/requests/AliPayReq.h"
#include "core/requests/UserInfoReq.h"
#include "core/config/QvConfigService.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/sdk/AlipaySDK.h"
#include "platform/sdk/WXApi.h"
#include "platform/ui/Application.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Nib.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Toast.h"
#include "shell/base/ExpiredSignIn.h"
#include "shell/base/HeadView.h"
#include "shell/base/QvProgressHUD.h"
#include "shell/base/ShellStyle.h"
#include "shell/util/QvUtil_Views.h"
#include "shell/base/QvRequestReply.h"
#include "wallet/ChatPayment.h"
#include "wallet/Order.h"
#include "wallet/PaymentReturns.h"
#include "wallet/QVPPurchaseObserver.h"
#include "wallet/WXPayClient.h"
#include "wallet/WalletUi.h"

using namespace kit;

KIT_REGISTER_CLASS(PayController);

namespace {

// One pay row: the way's mark, its name and a line under it, an arrow at the right.
ViewPtr payControllerRow(const std::string& mark, const std::string& name, const std::string& note) {
    const double w = Screen::width() - 20;
    auto row = View::create({10, 0, w, PayController::kRowHeight});
    row->setBackgroundColor(Color::white());
    // A row is hidden by giving it height 0. The mark and the labels keep their own frames, so
    // without clipping they would still be drawn.
    row->setClipsToBounds(true);
    auto icon = ImageView::make(Image::named(mark));
    icon->setFrame({14, 11, 33, 33});
    auto title = Label::make(name, shell_style::textFont(15));
    title->setTextColor(shell_style::titleColor());
    // The width leaves room for the arrow: on a screen 320 wide w is 300, so the title runs from
    // 58 to 268 and the arrow starts at 274.
    title->setFrame({58, 8, w - 90, 21});
    auto line = Label::make(note, shell_style::textFont(11));
    line->setTextColor(shell_style::secondaryTextColor());
    line->setFrame({58, 29, w - 90, 17});
    auto arrow = ImageView::make(Image::named("qv_cell_arrow"));
    arrow->setFrame({w - 26, 19, 16, 16});
    for (const ViewPtr& v : std::vector<ViewPtr>{icon, title, line, arrow}) row->addSubview(v);
    return row;
}

}  // namespace

// The payer and the item on a white card at the top, under it the three ways to pay.
static const bool payControllerNib = Nib::registerNib("PayController", [](NibContext& nib) {
    const double w = Screen::width();
    auto root = View::create({0, 0, w, Screen::height()});
    root->setBackgroundColor(wallet_ui::background());
    auto card = View::create({10, HeadView::kHeight + 10, w - 20, 150});
    card->setBackgroundColor(Color::white());
    auto caption = Label::make("充值账号:", shell_style::textFont(14));
    caption->setTextColor(shell_style::secondaryTextColor());
    caption->setFrame({15, 12, 72, 20});
    auto name = Label::make("", shell_style::textFont(14));
    name->setTextColor(shell_style::titleColor());
    name->setFrame({87, 12, w - 20 - 102, 20});
    auto picture = ImageView::make();
    picture->setFrame({15, 44, 56, 56});
    picture->setContentMode(ContentMode::ScaleAspectFit);
    auto product = Label::make("", shell_style::textFont(15));
    product->setTextColor(shell_style::titleColor());
    // The name stops just before the price button. At screen width 320 it runs from 82 to 195, the
    // button from 197 to 285, which leaves a margin of 15 in the card of 300.
    product->setFrame({82, 48, w - 20 - 82 - 105, 21});
    product->setLineBreakMode(LineBreakMode::TruncateTail);
    auto price = Button::make();
    price->setFrame({w - 20 - 15 - 88, 56, 88, 32});
    auto hairline = View::create({15, 112, w - 50, 1});
    hairline->setBackgroundColor(shell_style::hairlineColor());
    auto typeTitle = Label::make("", shell_style::textFont(14));
    typeTitle->setTextColor(shell_style::secondaryTextColor());
    typeTitle->setFrame({15, 120, 72, 22});
    auto typeValue = Label::make("", shell_style::textFont(14));
    typeValue->setTextColor(shell_style::accentColor());
    typeValue->setFrame({87, 120, w - 20 - 102, 22});
    for (const ViewPtr& v : std::vector<ViewPtr>{caption, name, picture, product, price, hairline, typeTitle, typeValue})
        card->addSubview(v);
    auto ways = Label::make("选择支付方式", shell_style::textFont(13));
    ways->setTextColor(shell_style::secondaryTextColor());
    ways->setFrame({15, HeadView::kHeight + 170, w - 30, 20});
    auto weixin = payControllerRow("pay_weixin", "微信支付", "推荐安装微信5.0及以上版本的用户使用");
    auto ali = payControllerRow("pay_alipay", "支付宝支付", "推荐有支付宝账号的用户使用");
    auto general = payControllerRow("pay_appstore", "App Store 支付", "使用苹果应用内购买");
    for (const ViewPtr& v : std::vector<ViewPtr>{card, ways, weixin, ali, general}) root->addSubview(v);
    nib.outlet("nickName", name);
    nib.outlet("rechargeTypeTitle", typeTitle);
    nib.outlet("typeResult", typeValue);
    nib.outlet("productLabel", product);
    nib.outlet("moneyWrap", card);
    nib.outlet("moneyImageView", picture);
    nib.outlet("moneyButton", price);
    nib.outlet("weixinWrap", weixin);
    nib.outlet("aliWrap", ali);
    nib.outlet("generalWrap", general);
    // These two constraints only carry a height: viewDidLoad sets their constants and
    // viewDidLayoutSubviews reads them. The rows are made at y 0 and get their real place there
    // too.
    nib.outlet("weixinHeightConstrains", Constraint::make(PayController::kRowHeight, root, "weixinHeight"));
    nib.outlet("aliPayConstraint", Constraint::make(PayController::kRowHeight, root, "aliHeight"));
    return std::vector<ObjectPtr>{root};
});

std::shared_ptr<PayController> PayController::me() {
    return self<PayController>();
}

// The names have to match the nib.outlet calls above letter by letter, odd spellings included. A
// name that is not bound here goes on to the base class.
bool PayController::setOutlet(std::string_view name, const ObjectPtr& object) {
    return bindOutlet(name, object, "nickName", nickName) ||
           bindOutlet(name, object, "rechargeTypeTitle", rechargeTypeTitle) ||
           bindOutlet(name, object, "typeResult", typeResult) || bindOutlet(name, object, "productLabel", productLabel) ||
           bindOutlet(name, object, "weixinWrap", weixinWrap) || bindOutlet(name, object, "aliWrap", aliWrap) ||
           bindOutlet(name, object, "generalWrap", generalWrap) || bindOutlet(name, object, "moneyWrap", moneyWrap) ||
           bindOutlet(name, object, "moneyImageView", moneyImageView) ||
           bindOutlet(name, object, "moneyButton", moneyButton) ||
           bindOutlet(name, object, "weixinHeightConstrains", weixinHeightConstrains) ||
           bindOutlet(name, object, "aliPayConstraint", aliPayConstraint) ||
           BaseViewController::setOutlet(name, object);
}

// Call it before the view loads. t chooses between coins ("0") and VIP, f is a number as text that
// picks the product's picture.
void PayController::initWithType(const std::string& t, const std::string& f) {
    type = t;
    flag = f;
}

void PayController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setCustomViewWithTitle("支付中心", std::nullopt, nullptr, nullptr);
    for (const ViewPtr& v : std::vector<ViewPtr>{weixinWrap, aliWrap, moneyWrap, generalWrap})
        if (v) v->layer().cornerRadius = 5;
    // A way to pay that the configuration does not support gets height 0, which hides its row and
    // closes the gap. The store row has no such switch.
    if (weixinHeightConstrains) weixinHeightConstrains->setConstant(QvConfigService::supportWeixinPay() ? kRowHeight : 0);
    if (aliPayConstraint) aliPayConstraint->setConstant(QvConfigService::supportAliPay() ? kRowHeight : 0);
    if (nickName) nickName->setText(QvCurrentUserInfo::sharedInstance().quvelaNickname.value_or(""));
    if (productLabel) productLabel->setText(productSubject);
    // The two picture series count differently: flag "2" gives "recharge3" for coins but "buyVIP2"
    // for VIP.
    const long index = long(kit::integerValue(flag));
    char picture[32];
    if (type == "0") {
        if (rechargeTypeTitle) rechargeTypeTitle->setText("金币余额");
        if (typeResult) typeResult->setText(sAccount);
        std::snprintf(picture, sizeof picture, "recharge%ld", index + 1);
    } else {
        if (rechargeTypeTitle) rechargeTypeTitle->setText("过期时间");
        // "00-00-00" (and no date at all) is no VIP.
        if (typeResult) typeResult->setText(vipExpire == "00-00-00" || vipExpire.empty() ? std::string("未开通") : vipExpire);
        std::snprintf(picture, sizeof picture, "buyVIP%ld", index);
    }
    if (moneyImageView) moneyImageView->setImage(Image::named(picture));
    if (moneyButton) {
        moneyButton->setTitle("￥" + moneyNum);
        wallet_ui::stylePriceButton(moneyButton);
        // The button only displays the price; paying starts from the rows below.
        moneyButton->setUserInteractionEnabled(false);
    }
    // The recognizers and observers hold the screen weakly. The rows belong to the screen's own
    // view, so a strong pointer in their handlers would keep the screen alive for good.
    std::weak_ptr<PayController> weak = me();
    const std::pair<ViewPtr, int> rows[] = {{weixinWrap, kWeixinTag}, {aliWrap, kAliTag}, {generalWrap, kGeneralTag}};
    for (const auto& [row, tag] : rows) {
        if (!row) continue;
        row->setTag(tag);
        row->setUserInteractionEnabled(true);
        row->addGestureRecognizer(TapGestureRecognizer::make([weak, tag = tag](GestureRecognizer&) {
            if (auto s = weak.lock()) s->clickPayView(tag);
        }));
    }
    auto& center = NotificationCenter::defaultCenter();
    // The destructor removes the observers with the same cast, so both sides use the same key.
    const auto* key = static_cast<const Object*>(this);
    center.addObserver(key, "QVPPurchasedNotification", [weak](const Notification&) {
        if (auto s = weak.lock()) s->refreshUserInfo();
    });
    // A chat-platform result taken: the balance follows the server.
    center.addObserver(key, PaymentReturns::kChatResultNotification, [weak](const Notification&) {
        if (auto s = weak.lock()) s->refreshUserInfo();
    });
    center.addObserver(key, UIApplicationDidBecomeActiveNotification, [weak](const Notification&) {
        // Screens that are loaded but not in a window skip this; they catch up in viewWillAppear
        // when they are shown again.
        if (auto s = weak.lock(); s && s->isOnScreen()) s->showsAgain();
    });
    // An expired sign-in: the request layer signed the user out on a 5005.
    center.addObserver(key, QvCurrentUserDidLogoutNotification, [weak](const Notification&) {
        if (auto s = weak.lock(); s && s->isOnScreen()) s->signInExpired();
    });
    signedInAgain_ = ExpiredSignIn::whenSignedInAgain([weak] {
        if (auto s = weak.lock()) s->signedIn();
    });
    center.addObserver(key, QVPPurchaseObserver::kUpdateNotification, [weak](const Notification& n) {
        if (auto s = weak.lock()) s->purchaseUpdated(n.userInfo());
    });
    QVPPurchaseObserver::start();  // normally running since launch
}

void PayController::viewDidLayoutSubviews() {
    BaseViewController::viewDidLayoutSubviews();
    // The rows one under the other; a row of height 0 takes no room.
    double y = HeadView::kHeight + 196;
    const std::pair<ViewPtr, ConstraintPtr> rows[] = {
        {weixinWrap, weixinHeightConstrains}, {aliWrap, aliPayConstraint}, {generalWrap, nullptr}};
    for (const auto& [row, height] : rows) {
        if (!row) continue;
        // The store row has no constraint and so takes the full row height, as would a row whose
        // constraint was not bound.
        const double h = height ? height->constant() : kRowHeight;
        row->setFrame({row->frame().origin.x, y, row->frame().size.width, h});
        // The gap of 8 is added only after a visible row. With weixinWrap at height 0, aliWrap
        // starts at exactly the y that weixinWrap was given.
        if (h > 0) y += h + 8;
    }
}

void PayController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // The first time, the labels were just filled by viewDidLoad, so only ChatPayment is told.
    // Later showings also reload the user, and there refreshUserInfo tells ChatPayment itself.
    if (appearedBefore_) {
        showsAgain();
    } else {
        ChatPayment::walletShows();  // opened again after a payment
    }
    appearedBefore_ = true;
}

void PayController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    // The sign-out observer acts only while the screen is in a window, so a sign-out that happened
    // before the screen was shown is caught here.
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) signInExpired();
}

// Back on screen (a screen over it closed, the application active again): a payment may
// have landed on the server meanwhile, whatever came back or did not.
void PayController::showsAgain() {
    // Signed out there is no user to ask for; signedIn does the reload once someone has signed in
    // again.
    if (QvCurrentUserInfo::sharedInstance().isLogined()) refreshUserInfo();
}

bool PayController::isOnScreen() const {
    // viewIfLoaded does not build the view just to answer the question, so a notification can ask
    // this at any time.
    auto v = viewIfLoaded();
    return v && v->window();
}

PayController::~PayController() {
    NotificationCenter::defaultCenter().removeObserver(static_cast<const Object*>(this));
    // The screen is the delegate of the product lookup, so a lookup still under way is cancelled
    // along with it.
    if (productsRequest_) productsRequest_->cancel();
}

void PayController::showHUD() {
    // At most one HUD is put on the view, since several steps of one payment may ask for it, such
    // as payWithStore and then the "checking" event. Shows are not counted: a single hideHUD ends
    // them all.
    if (auto v = viewIfLoaded(); v && !ProgressHUD::HUDForView(v)) QvProgressHUD::showHUDAddedTo(v, true);
}

void PayController::hideHUD() {
    if (auto v = viewIfLoaded()) ProgressHUD::hideAllHUDsForView(v, true);
}

void PayController::clickPayView(int tag) {
    // Checked before the way is chosen, so none of the three payments starts without a signed-in
    // user.
    if (!QvCurrentUserInfo::sharedInstance().isLogined()) return signInExpired();
    switch (tag) {
        case kWeixinTag: {
            if (!sdk::WXApi::isWXAppInstalled()) {
                QvUtil_Views::showAlertWithTitle("温馨提示", "您的手机未安装微信客户端");
                return;
            }
            std::weak_ptr<PayController> weak = me();
            // The callback may come more than once: the started status shows the HUD, and any
            // other status takes it down. Only the sent status reloads the user, through
            // reloadUser and not refreshUserInfo, so ChatPayment is not called again from within
            // its own callback.
            ChatPayment::start(type == "0" ? ChatPayment::Records::Coins : ChatPayment::Records::Vip,
                               kit::integerValue(creditAmount), currentProductId, moneyNum, productSubject,
                               [weak](int status) {
                                   auto s = weak.lock();
                                   if (!s) return;
                                   if (status == WXPayStatusStarted) return s->showHUD();
                                   s->hideHUD();
                                   if (status == WXPayStatusSent) s->reloadUser();  // the balance follows the server
                               });
            return;
        }
        case kAliTag: return payWithVendor();
        case kGeneralTag: return payWithStore();
        default: return;
    }
}

// ---- the payment vendor ----------------------------------------------------------------

std::string PayController::generateTradeNO() {
    // Ten digits of date and time are followed by the leading digits of a random number, cut to 15
    // characters: "0314092653" and "1804289383" give "031409265318042". A random number of fewer
    // than five digits gives a shorter result, so do not rely on a fixed length.
    std::random_device device;
    std::uniform_int_distribution<long> below(0, 0x7fffffffL);
    std::string text = QvUtil::formatLongDate(kit::Clock::nowSeconds(), "MMddHHmmss") + std::to_string(below(device));
    return text.substr(0, 15);
}

std::string PayController::getOrderInfo(const PayProduct& product) {
    // The record's orderId carries the exact "%.2f" amount text (see payWithVendor).
    return Order::forProduct(product.tradeNo.value_or(""), product.subject.value_or(""), product.body.value_or(""),
                             product.orderId.value_or(""), "30m")
        ->description();
}

void PayController::payWithVendor() {
    // The work goes in three steps: check the texts, ask the server for the sign, then hand the
    // signed order to alipayOrder. A price that yuanText refuses gives no amount and ends in the
    // alert below, before any request is made.
    const auto amount = Order::yuanText(moneyNum);
    if (!currentProduct) currentProduct = std::make_shared<PayProduct>();
    currentProduct->price = float(kit::doubleValue(std::string_view(moneyNum)));
    currentProduct->subject = productSubject;
    currentProduct->body = currentProductId;
    currentProduct->productId = currentProductId;
    currentProduct->tradeNo = generateTradeNO();
    // The exact amount text travels with the record, so the order shows what the price
    // list says ("12.5" is "12.50", never a rounded float).
    currentProduct->orderId = amount.value_or("");
    // A trial order with the texts that vary by product. A subject such as A&B fails here, because
    // the ampersand would read as the start of a new pair. The amount needs no test: yuanText
    // builds it from digits and a point.
    Order check;
    check.tradeNO = currentProduct->tradeNo;
    check.productName = productSubject;
    check.productDescription = currentProductId;
    if (!amount || !check.isWellFormed()) {
        QvUtil_Views::showAlertWithTitle("温馨提示", "订单信息有误,无法支付");
        return;
    }
    showHUD();
    // currentProduct is shared and a second tap writes a new trade number into it. The copy keeps
    // the number this request was made with, so the sign and the order text stay together.
    const PayProduct product = *currentProduct;  // this payment's own record
    aliPayReq = std::make_shared<AliPayReq>();
    std::weak_ptr<PayController> weak = me();
    // Held weakly so the callback does not keep its own request alive; it serves only to tell
    // which request is answering.
    std::weak_ptr<AliPayReq> thisRequest = aliPayReq;
    auto reply = QvRequestReply::make(aliPayReq, [weak, thisRequest, product](QvRequestReply& r,
                                                                          const nlohmann::json* data,
                                                                          const RequestError* error) {
        auto s = weak.lock();
        if (!s) return;
        // After a second tap aliPayReq points to the newer request, so the older answer does not
        // match. Returning before hideHUD leaves the HUD up for the request still awaited.
        if (thisRequest.lock() != s->aliPayReq) return;  // an earlier tap's answer
        s->hideHUD();
        // An error means the request itself failed. An answer that arrived but reports no success
        // is handled next, with the server's message or a general one.
        if (error) return wallet_ui::alertRequestError(error->code);
        if (!r.request->isSucess || !data) {
            QvUtil_Views::showAlertWithTitle("温馨提示", r.request->failMessage.value_or("亲,网络异常,请重试"));
            return;
        }
        // The sign is URL-encoded because it is placed between quotation marks in a text that has
        // no escaping of its own. Each pair brings its own leading ampersand, so the parts are
        // simply joined.
        const std::string sign = QvUtil::urlEncode(kit::jsonScalarText(*data, "alipay_sign").value_or(""));
        s->alipayOrder(getOrderInfo(product) + Order::pair("sign", sign) + Order::pair("sign_type", "RSA"));
    });
    aliPayReq->requestMethod = "post";
    aliPayReq->cacheType = RequestCacheTypeNone;
    // The member keeps the reply object after this method returns, and it is set before the
    // request goes out.
    aliPayReply_ = reply;
    // These values have to equal what getOrderInfo writes, down to "1" and "30m", since the sign
    // that comes back is attached to that text. Both dereferences hold: the trade number was set
    // above, and a missing amount has already returned.
    aliPayReq->alipay(currentProductId, QvConfigPlist::text("alipayPartnerId"), QvConfigPlist::text("alipayPartnerId"),
                      *product.tradeNo, productSubject, currentProductId, *amount, std::string("1"),
                      std::string("30m"));
}

void PayController::alipayOrder(const std::string& order) {
    auto& app = Application::shared();
    auto windows = app.windows();
    WindowPtr payWindow = windows.empty() ? nullptr : windows.front();
    // The page takes the keyboard and the touches while it is shown, as the vendor's does.
    WindowPtr previousKey = app.keyWindow();
    // The app's first window is brought forward only when the vendor's app cannot be opened and
    // the payment page has to appear inside this application.
    if (payWindow && !app.canOpenURL("alipay:")) {
        payWindow->setHidden(false);
        if (payWindow != previousKey) payWindow->makeKeyWindow();
    }
    std::weak_ptr<PayController> weakMe = me();
    // The result can arrive long after this call, so the callback holds the windows and the screen
    // weakly and handles each one only if it still exists.
    std::weak_ptr<Window> weakWindow = payWindow;
    std::weak_ptr<Window> weakPrevious = previousKey;
    // The vendor's result comes back here or, from its app, as a returned address, which
    // counts only for this order's trade number, once.
    const std::string trade = PaymentReturns::tradeNumberOf(order);
    // Registered before payOrder, so the trade number is already known whichever way the result
    // comes back.
    PaymentReturns::current()->vendorOrderSent(trade);
    sdk::AlipaySDK::defaultService().payOrder(order, "zadodeda", [weakMe, weakWindow, weakPrevious, trade](
                                                                     const nlohmann::json& result) {
        // Done first and without needing the screen, so the order is settled even when the user
        // has left the page meanwhile.
        PaymentReturns::current()->takeVendorResult(trade);  // answered: no address counts for it now
        if (auto w = weakWindow.lock()) w->setHidden(true);
        if (auto previous = weakPrevious.lock(); previous && !previous->isKeyWindow()) previous->makeKeyWindow();
        auto s = weakMe.lock();
        // Only status "9000" leads to a reload. Any other result ends quietly once the windows
        // have been put back.
        if (s && !kit::isMissing(result, "resultStatus") && kit::jsonText(result, "resultStatus") == "9000")
            s->refreshUserInfo();
    });
}

// ---- in-app purchase -----------------------------------------------------------------------

void PayController::payWithStore() {
    // Asked before the HUD is shown, so this early return has nothing to take down.
    if (!sdk::PaymentQueue::canMakePayments()) {
        QvUtil_Views::showAlertWithTitle("系统提示:", "您的手机暂不支持苹果应用内支付");
        return;
    }
    showHUD();
    // A further tap replaces the lookup under way, since an answer to each of them would queue a
    // payment of its own.
    if (productsRequest_) productsRequest_->cancel();
    productsRequest_ = std::make_shared<sdk::ProductsRequest>();
    productsRequest_->initWithProductIdentifiers({currentProductId});
    productsRequest_->delegate = std::static_pointer_cast<sdk::ProductsRequestDelegate>(me());
    productsRequest_->start();
}

void PayController::productsRequest(sdk::ProductsRequest&, const sdk::ProductsResponse& response) {
    // The store may not know the product id; then nothing is queued, and requestDidFinish takes
    // the HUD down. Otherwise one id was asked for, so the first product is the one wanted. The
    // outcome of the payment arrives later, in purchaseUpdated.
    if (response.products.empty()) return;
    sdk::PaymentQueue::defaultQueue().addPayment(sdk::Payment::paymentWithProduct(response.products.front()));
}

// Ends only the lookup's HUD; purchaseUpdated shows it again while the purchase is being checked.
void PayController::requestDidFinish(sdk::ProductsRequest&) { hideHUD(); }

void PayController::request(sdk::ProductsRequest&, const sdk::Error&) {
    QvUtil_Views::showAlertWithTitle("温馨提示", "苹果服务器异常,请重试");
    // A failed lookup does not go on to requestDidFinish, so the HUD is taken down here.
    hideHUD();
}

void PayController::purchaseUpdated(const nlohmann::json& info) {
    const std::string event = kit::jsonText(info, "event");
    // The only event that leaves the HUD up. Every other one, known or not, takes it down before
    // its message is chosen.
    if (event == "checking") return showHUD();
    hideHUD();
    if (event == "failed") {
        QvUtil_Views::showAlertWithTitle("温馨提示", kit::jsonInt(info, "code") == sdk::SKErrorPaymentCancelled
                                                         ? "购买失败，您取消了购买"
                                                         : "购买失败，请重新尝试购买～");
    } else if (event == "checked") {
        // A "checked" event has three outcomes: ok reloads the user, a code is shown as a request
        // error, and neither of them gives the plain failure toast.
        if (kit::jsonBool(info, "ok")) {
            Toast::makeToast(viewIfLoaded(), "支付成功");
            refreshUserInfo();
        } else if (kit::member(info, "code")) {
            wallet_ui::alertRequestError(int(kit::jsonInt(info, "code")));
        } else {
            Toast::makeToast(viewIfLoaded(), "支付失败");
        }
    }
}

// ---- the user reload ---------------------------------------------------------------------

void PayController::refreshUserInfo() {
    // ChatPayment gets its turn on each refresh, then the user is reloaded. Code that runs inside
    // a ChatPayment callback uses reloadUser alone.
    ChatPayment::walletShows();
    reloadUser();
}

// Asks are merged: three calls while a request is out lead to one more request, not three.
void PayController::reloadUser() { reloads_.ask(); }

// Sends one request for the user. The request object is made once and used again, which works
// because the next one waits until reloads_ has been told of the answer.
void PayController::sendReload() {
    if (!userInfoReq) {
        userInfoReq = std::make_shared<UserInfoReq>();
        userInfoReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(me()));
    }
    userInfoReq->cacheType = RequestCacheTypeNone;
    userInfoReq->getCurrentUserInfo();
}

void PayController::showBalance() {
    if (!typeResult) return;
    const auto& user = QvCurrentUserInfo::sharedInstance();
    // After a reload the value comes from the current user, no longer from the sAccount or
    // vipExpire the screen was opened with.
    typeResult->setText(type == "0" ? user.quvelaCoins.value_or("") : user.vipValidateDate.value_or(""));
}

void PayController::onReceiveResponse(const nlohmann::json& data, const std::string& requestType) {
    // Answers of another type must not reach answered() below, or a second reload could start
    // while the first is still out.
    if (requestType != UserInfoReq::getRequestType() || !userInfoReq) return;
    if (!userInfoReq->isSucess) {
        wallet_ui::toastFailure(viewIfLoaded(), userInfoReq->failMessage);
    } else {
        // The copy into the current user comes first, because the name and showBalance read from
        // there. On a failure the labels keep what they showed.
        CurrentUserProfileCopy(data, "intro");
        if (nickName) nickName->setText(QvCurrentUserInfo::sharedInstance().quvelaNickname.value_or(""));
        showBalance();
    }
    // Reached after success and failure alike. Without this call reloads_ would count the request
    // as still out and send no other.
    reloads_.answered();
}

void PayController::onReceiveException(const RequestError& error, const std::string& requestType) {
    wallet_ui::alertRequestError(error.code);  // an expired sign-in: the sign-out says it
    // The alert is for any request, but only a failed user request frees reloads_ for the next
    // one.
    if (requestType == UserInfoReq::getRequestType()) reloads_.answered();
}

// ---- an expired sign-in -------------------------------------------------------------------

void PayController::signInExpired() {
    // The step that put the HUD up may get no further answer after a sign-out, so it is taken down
    // before the user is told.
    hideHUD();
    ExpiredSignIn::tell(viewIfLoaded());
}

// Signed in again: the payer and the balance follow.
void PayController::signedIn() {
    // The name is known locally and changes at once; the balance waits for the server's answer.
    if (nickName) nickName->setText(QvCurrentUserInfo::sharedInstance().quvelaNickname.value_or(""));
    refreshUserInfo();
}
