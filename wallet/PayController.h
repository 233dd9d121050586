#pragma once
// The pay screen: one coin package or VIP membership chosen on a price page, paid in one
// of three ways, each on a row of its own: the chat platform's pay (WXPayClient), the
// payment vendor (an order the payment server signs, handed to the vendor's SDK) and
// in-app purchase (the purchase observer has the server check the receipt). The screen
// never changes coins or VIP itself: after a payment it reloads the signed-in user
// (UserInfoReq) and shows the balance or expiry the server gives.
//
// The chat platform's result comes back as an address anyone can hand over and names no
// payment, and no request the application has asks the server about one payment; so the
// screen judges a chat-platform payment by the server's records of what it credited
// (the recharge records of coins or VIP): when the payment goes to the chat app it asks
// for them, and when a result comes back and whenever the screen shows again it asks
// again; a credit of the chat platform's pay ("微信支付", status "1") that was not on
// record before is the payment, and then, and only then, the success alert shows, once.
// A cancel or a failure from the chat platform stands (PaymentReturns): no success
// shows after it, whatever the server credited meanwhile, unless the platform later says
// paid. The balance itself proves nothing either way (a top-up on another device raises
// it, a gift sent elsewhere lowers it). Reloads and record checks go out one at a time,
// each after what asked for it, so a late answer never covers a newer one.
//
// Signed out (an expired sign-in: the request layer signed the user out on a 5005), the
// screen says so and leads to signing in (ExpiredSignIn); signed in again, it reloads
// the user.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <set>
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
    // The channel the payment server writes on its records of the chat platform's pay.
    static constexpr char kChatPayChannel[] = "微信支付";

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
    void postReload();
    void sendReload();
    void reloadAnswered();
    void showsAgain();
    bool isOnScreen() const;
    // The chat platform's payment started: the credits on record before it are asked, and
    // the pay request goes to the chat app once they answered (`whenRecordsKnown`).
    void chatPaymentStarted();
    void whenRecordsKnown(std::function<void()> handOver);
    // The chat platform's payment went to the chat app.
    void chatPaymentSent();
    // Asks the server's records for the chat-platform payment that waits: now, or once
    // the check under way has answered.
    void checkChatPayment();
    void sendCheck();
    void checkAnswered(uint64_t serial, const nlohmann::json* records);
    void judgeChatPayment(uint64_t serial, const nlohmann::json& records);
    void signInExpired();
    void signedIn();
    std::shared_ptr<kit::sdk::ProductsRequest> productsRequest_;
    std::shared_ptr<QvRequestReply> aliPayReply_;
    // The reloads of the user: one under way at a time; counted as they go out. One is
    // due to go out when wanted while none is under way.
    bool reloading_ = false, reloadWanted_ = false;
    uint64_t reloadsSent_ = 0;
    // The checks of the server's records: one under way at a time (or due on the next
    // turn), counted as they go out; one is wanted while another is under way.
    bool checking_ = false, checkPosted_ = false, checkWanted_ = false;
    uint64_t checksSent_ = 0;
    std::shared_ptr<QvRequestReply> checkReply_;
    // The chat-platform payment this screen started, while it waits: its prepay id (none
    // until it is handed to the chat app), the last check asked before that, and the chat
    // platform's credits on record before it (each a "date\namount" text; those credited
    // while its cancel stands join them: they are not its own).
    struct ChatPayment {
        std::string prepayId;
        uint64_t lastBefore = 0;
        std::optional<std::multiset<std::string>> credits;
    };
    std::optional<ChatPayment> chatPayment_;
    // The hand-over to the chat app, waiting for the records before the payment.
    std::function<void()> handOver_;
    bool appearedBefore_ = false;
    kit::NotificationCenter::Token signedInAgain_;
};
