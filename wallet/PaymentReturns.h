#pragma once
// The payments that wait for their result to come back from outside. The chat platform's
// pay and the payment vendor's app answer through an address handed to the application
// (AppDelegate), which any program of the user can hand over (the single-instance
// socket, a later start's arguments): a result is acted on only while a payment this
// application started waits for one.
//
// - The chat platform: each payment is one ChatPayment, kept here from its start until
//   its outcome is told. The platform's results go to the one that waits for a result
//   (chatPayResult: the newest, handed over and without a paid result yet), which judges
//   them with the server's records (ChatPayment.h). A new payment replaces the one that
//   waits for a result; payments with a paid result keep looking for their own credits,
//   each told once (a credit one of them takes is no other's). The payments of the
//   signed-in account kept by an earlier run (KeptPayments) are taken up again at the
//   start (restoreKept) and, for an account signed in later, when a wallet screen shows
//   (lookAgain); a result that comes while they are read is handed on once they are. A
//   result never takes them up itself: it belongs to the payment that waits for one, of
//   this run or taken up at the start (a sign-out ends those of the run). When kept
//   payments could not be read back, the user is told so, and where to see the results,
//   until the notice is answered (tellUnread).
// - The payment vendor: an order waits from the moment it went to the vendor's SDK
//   until a result names its trade number (the order text the vendor returns with a
//   result, out_trade_no), or the SDK's own completion answered it. A newer order
//   replaces the one waiting.
//
// A payment waits at most kWaitSeconds (on kit::Clock; the vendor's orders are valid 30
// minutes, the chat platform's prepay ids two hours); a sign-out ends every one in the run
// (the PaymentInstance of the application context); what is kept stays for its account.
// Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/Object.h"

class ChatPayment;
namespace kit {
class AlertView;
}

class PaymentReturns : public kit::Object {
public:
    static constexpr double kWaitSeconds = 2 * 3600;
    // At most this many chat-platform payments look for their credits at once; the oldest
    // is told its result is not known when one more would.
    static constexpr size_t kMaxPayments = 8;
    // Whether a payment handed over at `since` (kit::Clock) still waits for its result.
    static bool waitsSince(double since);
    // Posted (no object) for a chat-platform result a payment took, whatever it says, and
    // when none came in time: the pay screen reloads the balance.
    static constexpr char kChatResultNotification[] = "QVPChatPayResultNotification";

    // The one of the application context.
    static std::shared_ptr<PaymentReturns> current();

    // The chat-platform payment `payment` started: it is kept here until it ends, in the
    // place of the one that waited for a result.
    void chatPayStarted(std::shared_ptr<ChatPayment> payment);
    // The chat-platform payment that takes the platform's results (with the chat app or
    // waiting for a result, or not yet with the chat app), if any.
    std::shared_ptr<ChatPayment> chatPayment() const;
    // Every chat-platform payment in process, oldest first.
    const std::vector<std::shared_ptr<ChatPayment>>& chatPayments() const { return chats_; }
    // The prepay id of the chat-platform payment that waits for its result, if any.
    std::optional<std::string> chatPayWaiting() const;
    // `payment` has its outcome, never reached the chat app, or was replaced or dropped.
    void chatPayEnded(const ChatPayment& payment);
    // The chat platform's result `errCode`: to the payment that waits (none waits: nothing).
    void chatPayResult(int errCode);
    // A wallet screen shows: the payments of the signed-in account that wait for their
    // credits look again (those kept by an earlier run taken up first).
    void lookAgain();
    // At the start: the payments the signed-in account had in process are taken up again.
    void restoreKept();
    // `by` took the credit `credit` (on record `onRecord` times): no other payment's.
    void creditTaken(const ChatPayment& by, const std::string& credit, size_t onRecord);

    // The chat platform's pay result alert "支付结果": the success (only once the server
    // shows the payment), the cancel or the failure; or a word of the payment
    // (showPayMessage: being processed, result not known). A payment's words take one
    // another's place (`shown`, the payment's own alert); those of different payments
    // stand one over the other. Without a slot, the one of this object.
    void showPayResult(int errCode);
    void showPayMessage(const std::string& message);
    void showPayMessage(const std::string& message, std::weak_ptr<kit::AlertView>& shown);
    static std::string payResultMessage(int errCode);
    // What the user is told when kept payments could not be read back.
    static std::string unreadMessage();

    // The vendor's SDK was given the order of trade `tradeNo`.
    void vendorOrderSent(const std::string& tradeNo);
    // A vendor result naming `tradeNo` came back: true, once, when that order waits.
    bool takeVendorResult(const std::string& tradeNo);
    // The trade number named by a vendor's result text (its out_trade_no="..."), or "".
    static std::string tradeNumberOf(const std::string& resultText);

    // A sign-out: no payment waits any more in this run.
    void signedOut();

    std::string className() const override { return "PaymentReturns"; }

private:
    struct Waiting {
        std::string id;
        double since = 0;
    };
    static bool fresh(const std::optional<Waiting>& w);
    // Takes up the kept payments of the signed-in account, unless taken already; then
    // `then`.
    void loadKept(std::function<void()> then);
    // The files of `account` set aside as unreadable (KeptPayments::Loaded::unread) are told
    // in an alert; once it is answered they are told.
    void tellUnread(const std::string& account, std::vector<kit::files::AsideEntry> unread);
    std::vector<std::shared_ptr<ChatPayment>> chats_;
    // The account whose kept payments are taken up (or being read), and the results that
    // came meanwhile.
    std::string keptAccount_;
    bool readingKept_ = false;
    std::vector<int> resultsWhileReading_;
    std::vector<std::function<void()>> afterReading_;
    std::optional<Waiting> vendor_;
    std::weak_ptr<kit::AlertView> resultAlert_;  // the pay result on screen
};
