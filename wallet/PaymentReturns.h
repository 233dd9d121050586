#pragma once
// The payments that wait for their result to come back from outside. The chat platform's
// pay and the payment vendor's app answer through an address handed to the application
// (AppDelegate), which any program of the user can hand over (the single-instance
// socket, a later start's arguments): a result is acted on only while a payment this
// application started waits for one.
//
// - The chat platform: each payment is one ChatPayment, kept here from its start until
//   its outcome; it waits from the moment its pay request went to the chat app. The
//   platform's results go to it (chatPayResult), which judges them with the server's
//   records (ChatPayment.h).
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

class ChatPayment;
namespace kit {
class AlertView;
}

class PaymentReturns : public kit::Object {
public:
    static constexpr double kWaitSeconds = 2 * 3600;
    // Whether a payment handed over at `since` (kit::Clock) still waits for its result.
    static bool waitsSince(double since);
    // Posted (no object) for a chat-platform result a payment took, whatever it says, and
    // when none came in time: the pay screen reloads the balance.
    static constexpr char kChatResultNotification[] = "QVPChatPayResultNotification";

    // The one of the application context.
    static std::shared_ptr<PaymentReturns> current();

    // The chat-platform payment `payment` started: it is kept here, replacing the one
    // before, until it ends.
    void chatPayStarted(std::shared_ptr<ChatPayment> payment);
    // The chat-platform payment kept here (waiting for its outcome or not yet with the
    // chat app), if any.
    std::shared_ptr<ChatPayment> chatPayment() const { return chat_; }
    // The prepay id of the chat-platform payment that waits for its result, if any.
    std::optional<std::string> chatPayWaiting() const;
    // `payment` has its outcome, or never reached the chat app.
    void chatPayEnded(const ChatPayment& payment);
    // The chat platform's result `errCode`: to the payment that waits (none waits: nothing).
    void chatPayResult(int errCode);

    // The chat platform's pay result alert "支付结果", one on screen at a time (a new one
    // takes the place of the one shown): the success (only once the server shows the
    // payment), the cancel or the failure; or a word of the payment (showPayMessage:
    // being processed, result not known).
    void showPayResult(int errCode);
    void showPayMessage(const std::string& message);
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
    };
    static bool fresh(const std::optional<Waiting>& w);
    std::shared_ptr<ChatPayment> chat_;
    std::optional<Waiting> vendor_;
    std::weak_ptr<kit::AlertView> resultAlert_;  // the pay result on screen
};
