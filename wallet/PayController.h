#pragma once
// The pay screen: one coin package or VIP membership chosen on a price page, paid in one
// of three ways, each on a row of its own: the chat platform's pay (WXPayClient), the
// payment vendor (an order the payment server signs, handed to the vendor's SDK) and
// in-app purchase (the purchase observer has the server check the receipt). The screen
// never changes coins or VIP itself: after a payment it reloads the signed-in user
// (UserInfoReq) and shows the balance or expiry the server gives.
//
// A chat-platform payment is a ChatPayment of the wallet's own, which takes the
// platform's results and judges them with the server's records of the item's kind and
// amount; the screen shows its busy state, reloads the balance on its results and asks
// the payments in process to look again whenever the screen shows (also a new pay screen
// opened after the payment). The balance itself proves nothing (a top-up on another device
// raises it, a gift sent elsewhere lowers it). Reloads go out one at a time, each after
// what asked for it, so a late answer never covers a newer one (OneAtATime).
//
// Signed out (an expired sign-in: the request layer signed the user out on a 5005), the
// screen says so and leads to signing in (ExpiredSignIn); signed in again, it reloads
// the user.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

#include "core/models/PayProduct.h"
#include "core/request/RequestBase.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/sdk/Store.h"
#include "platform/ui/Button.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "shell/base/BaseViewController.h"
#include "wallet/OneAtATime.h"

class AliPayReq;
class QvRequestReply;
class UserInfoReq;

class PayController : public BaseViewController,
                      public kit::sdk::ProductsRequestDelegate,
                      public RequestDelegate {
public:
    static constexpr int kWeixinTag = 1001;
    static constexpr int kAliTag = 1002;
    static constexpr int kGeneralTag = 1003;
    static constexpr double kRowHeight = 55;

    std::string className() const override { return "PayController"; }
    void init() override { initWithNibName("PayController"); }
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    ~PayController() override;

    // type "0" buys coins, any other VIP; flag picks the item's picture (coins: the price
    // row counted from 0; VIP: the row plus 1).
    void initWithType(const std::string& type, const std::string& flag);

    // A tap on a row (by its tag).
    void clickPayView(int tag);
    // Pays the server-signed order through the payment vendor. Without the vendor's app
    // its web payment page is drawn into the application's first window (the platform's
    // hidden one), shown for the payment and hidden again when it ends.
    void alipayOrder(const std::string& order);
    // Reloads the signed-in user after a payment: on the next turn of the main loop, or
    // once the reload under way has answered; asks that meet on the way share one.
    void refreshUserInfo();
    // The vendor's order text of the product record (without the signature pairs).
    static std::string getOrderInfo(const PayProduct& product);
    // "MMddHHmmss" of the local time and a random number, cut to 15 characters.
    static std::string generateTradeNO();

    // ---- inputs ----
    std::string type = "0";
    std::string flag = "0";
    std::string sAccount;
    std::string vipExpire;
    std::string moneyNum;
    std::string currentProductId;
    std::string productSubject;
    // What the item credits, as the price list says: the coins of a coin package (its
    // "descript" begins with them), the months of a VIP membership (its "number"). A
    // chat-platform payment counts a credit of that amount alone.
    std::string creditAmount;

    std::shared_ptr<PayProduct> currentProduct;
    std::shared_ptr<AliPayReq> aliPayReq;
    std::shared_ptr<UserInfoReq> userInfoReq;

    // ---- outlets ----
    std::shared_ptr<kit::Label> nickName, rechargeTypeTitle, typeResult, productLabel;
    std::shared_ptr<kit::View> weixinWrap, aliWrap, generalWrap, moneyWrap;
    std::shared_ptr<kit::ImageView> moneyImageView;
    std::shared_ptr<kit::Button> moneyButton;
    std::shared_ptr<kit::Constraint> weixinHeightConstrains, aliPayConstraint;
    bool setOutlet(std::string_view name, const kit::ObjectPtr& object) override;

    // ---- requests ----
    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;
    // ---- the product request of an in-app purchase ----
    void productsRequest(kit::sdk::ProductsRequest& request, const kit::sdk::ProductsResponse& response) override;
    void requestDidFinish(kit::sdk::ProductsRequest& request) override;
    void request(kit::sdk::ProductsRequest& request, const kit::sdk::Error& error) override;

private:
    std::shared_ptr<PayController> me();
    void showHUD();
    void hideHUD();
    void payWithVendor();
    void payWithStore();
    void purchaseUpdated(const nlohmann::json& info);
    void showBalance();
    void reloadUser();
    void sendReload();
    void showsAgain();
    bool isOnScreen() const;
    void signInExpired();
    void signedIn();
    std::shared_ptr<kit::sdk::ProductsRequest> productsRequest_;
    std::shared_ptr<QvRequestReply> aliPayReply_;
    // The reloads of the user, one out at a time.
    OneAtATime reloads_{[this] { sendReload(); }};
    bool appearedBefore_ = false;
    kit::NotificationCenter::Token signedInAgain_;
};
