#pragma once
// The payments that wait for their result to come back from outside. The chat platform's
// pay and the payment vendor's app answer through an address handed to the application
// (AppDelegate), which anyone can hand over: a result is acted on only when it answers a
// payment this application started, and only once.
//
// - The chat platform: a payment waits from the moment its pay request went to the chat
//   app (its prepay id) until the chat app's one pay result comes back; the result
//   carries nothing else of the payment.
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

class PaymentReturns : public kit::Object {
public:
    static constexpr double kWaitSeconds = 2 * 3600;

    // The one of the application context.
    static std::shared_ptr<PaymentReturns> current();

    // The chat app was asked to pay `prepayId`.
    void weChatPaySent(const std::string& prepayId);
    // The chat app's pay result came back: the prepay id of the payment it answers, once;
    // nothing when no payment of this application waits for one.
    std::optional<std::string> takeWeChatResult();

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
    std::optional<Waiting> weChat_, vendor_;
};
