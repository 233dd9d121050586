#pragma once
// The payments that wait for their result to come back from outside. The chat platform's
// pay and the payment vendor's app answer through an address handed to the application
// (AppDelegate), which any program of the user can hand over (the single-instance
// socket, a later start's arguments): a result is acted on only while a payment this
// application started waits for one.
//
// - The chat platform: a payment waits from the moment its pay request went to the chat
//   app (its prepay id) until the pay screen has seen it paid on the server (a result
//   names no payment, so no result proves it: weChatPayEnded, then showPayResult). Each
//   result while it waits is its platform's last word on it (weChatPayResult): a cancel
//   or a failure is shown as it comes and stands as the payment's outcome, so the pay
//   screen shows no success for it whatever the server credited meanwhile; only a later
//   success result from the platform reopens it. No result ends the wait (a success
//   still needs the server).
// - The payment vendor: an order waits from the moment it went to the vendor's SDK
//   until a result names its trade number (the order text the vendor returns with a
//   result, out_trade_no), or the SDK's own completion answered it.
//
// A newer payment of a kind replaces the one waiting; a payment waits at most
// kWaitSeconds (on kit::Clock; the vendor's orders are valid 30 minutes, the chat
// platform's prepay ids two hours); a sign-out ends every one (the PaymentInstance of
// the application context). Main thread.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"

namespace kit {
class AlertView;
}

class PaymentReturns : public kit::Object {
public:
    static constexpr double kWaitSeconds = 2 * 3600;
    // Posted (no object) for each chat-platform result that came back while a payment
    // waits, whatever it says: whether anything was paid, only the server can tell.
    static constexpr char kWeChatResultNotification[] = "QVPWeChatPayResultNotification";

    // The one of the application context.
    static std::shared_ptr<PaymentReturns> current();

    // The chat app was asked to pay `prepayId`.
    void weChatPaySent(const std::string& prepayId);
    // The prepay id of the chat-platform payment that waits for its result, if any.
    std::optional<std::string> weChatPayWaiting() const;
    // That payment waits no more: the server has it, or it never reached the chat app.
    void weChatPayEnded();
    // The chat platform's result `errCode` for the payment that waits (none waits: nothing).
    void weChatPayResult(int errCode);
    // The platform's last word on the payment that waits is a cancel or a failure.
    bool weChatPayCancelled() const;

    // The chat platform's pay result alert "支付结果", one on screen at a time: the
    // success (only once the server shows the payment), the cancel or the failure.
    void showPayResult(int errCode);
    static std::string payResultMessage(int errCode);

    // The vendor's SDK was given the order of trade `tradeNo`.
    void vendorOrderSent(const std::string& tradeNo);
    // A vendor result naming `tradeNo` came back: true, once, when that order waits.
    bool takeVendorResult(const std::string& tradeNo);
    // The trade number named by a vendor's result text (its out_trade_no="..."), or "".
    static std::string tradeNumberOf(const std::string& resultText);

    // A sign-out: no payment waits any more.
    void signedOut();

    std::string className() const override { return "PaymentReturns"; }

private:
    struct Waiting {
        std::string id;
        double since = 0;
        std::optional<int> lastResult;  // the platform's last word (the chat platform's)
    };
    static bool fresh(const std::optional<Waiting>& w);
    std::optional<Waiting> weChat_, vendor_;
    std::weak_ptr<kit::AlertView> resultAlert_;  // the pay result on screen
};
