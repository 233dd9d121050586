#pragma once
// One payment through the chat platform's pay, from the tap to its outcome: the pay
// client's chain (WXPayClient), the hand-over to the chat app, the platform's results and
// the server's records of what it credited. The payment waiting for its outcome belongs
// to the application context (PaymentReturns); the pay screen only shows it (the busy
// HUD from the status values), and the pay screen and the wallet's screens ask it to look
// again whenever they show (walletShows).
//
// The platform's result comes back as an address that any program of the user can hand
// over, and it names no payment (the pay request carries no key that comes back); the
// server's records name no order either. So the payment is judged by both:
// - before the pay request goes to the chat app, the records are read: the chat
//   platform's credits "before" (a record of "微信支付", status "1"). Only an answer
//   that holds the record list counts; a failed one is asked again (kBeforeTries in all,
//   a little apart), and when none answers the payment stops there, nothing paid;
// - the success shows once, for a payment with the platform's paid result and a credit
//   on record that was not there before: the records are read on the paid result, then
//   kLooksAfterPaid times over some minutes, and whenever the pay screen or a wallet
//   screen shows; until the credit shows, the user is told the payment is being processed,
//   and after the last look without it, that its result is not known and where to see the
//   records. A failed records answer finds nothing;
// - a cancel or a failure shows its text; the payment still waits, and a paid result
//   after it whose credit shows ends in the success. A cancel or failure after the paid
//   result changes nothing, and so does any result after the first of its kind;
// - no result at all kResultWaitSeconds after the hand-over: no success is claimed for
//   it (a credit on record may be another device's); the balance is reloaded from the
//   server and the user is told the result is not known and where to see the records.
//   A paid result that comes later is still judged as above.
// A paid result that is not the platform's, together with a credit of the same kind made
// elsewhere meanwhile, cannot be told from this payment's (docs/limits.md). The balance
// itself proves nothing either way. Records requests go out one at a time (OneAtATime).
// Main thread.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/Object.h"
#include "wallet/OneAtATime.h"

class QvRequestReply;

class ChatPayment : public kit::Object {
public:
    // Which of the server's recharge records tell this payment's credit (None: a pay
    // request handed over without the pay screen; its success is only posted).
    enum class Records { None, Coins, Vip };
    // The channel the payment server writes on its records of the chat platform's pay.
    static constexpr char kChannel[] = "微信支付";
    // With no result from the platform by then, the user is told it is not known.
    static constexpr double kResultWaitSeconds = 60;
    // Reads of the records before the hand-over, the first and those after a failure
    // (1, 2, 4 s later).
    static constexpr int kBeforeTries = 4;
    // After a paid result: when the records are read again, in seconds after it.
    static constexpr double kLooksAfterPaid[] = {10, 30, 60, 120, 240, 480};
    static constexpr size_t kLookCount = sizeof kLooksAfterPaid / sizeof kLooksAfterPaid[0];

    using StatusBlock = std::function<void(int status)>;

    // Starts a payment through the pay client for the product id, price (decimal yuan),
    // subject; `status` hears the pay client's WXPayStatus values. Replaces the payment of
    // the context that waits, if any.
    static std::shared_ptr<ChatPayment> start(Records records, const std::string& pid, const std::string& price,
                                              const std::string& subject, StatusBlock status);
    // A pay request for `prepayId` went to the chat app without the pay screen.
    static std::shared_ptr<ChatPayment> handedOver(const std::string& prepayId);
    // The pay screen or a wallet screen shows: the payment that waits for its credit
    // looks at the records again.
    static void walletShows();

    // A result of the platform for this payment (PaymentReturns hands it while it waits).
    void chatPayResult(int errCode);
    // A payment with a paid result and no credit yet looks at the records again.
    void lookAgain();

    const std::string& prepayId() const { return prepayId_; }
    // With the chat app and no outcome yet.
    bool waiting() const;
    // The chat platform's credits in a page of recharge records (each "date\namount"),
    // none when the answer holds no record list.
    static std::optional<std::multiset<std::string>> credits(const nlohmann::json& reply, Records records);

    // What the user is told while a paid result waits for its credit, and when the result
    // is not known (no result, or no credit after the last look).
    static std::string processingMessage();
    static std::string unknownMessage(Records records);

    std::string className() const override { return "ChatPayment"; }
    ChatPayment() : checks_([this] { sendCheck(); }) {}

private:
    void status(int value);
    void beforeHandOver(std::function<bool()> go);
    void stopBeforeHandOver();
    void sent(const std::string& prepayId);
    void noResultYet();
    void lookAfterPaid(size_t index);
    void sendCheck();
    void checkAnswered(const nlohmann::json* records);
    void judge(const std::optional<std::multiset<std::string>>& now);
    void tellUnknown();
    void end();

    Records records_ = Records::None;
    StatusBlock status_;
    std::string prepayId_;
    double sentAt_ = 0;
    bool ended_ = false;
    bool paid_ = false;     // the platform's paid result came
    bool refused_ = false;  // a cancel or failure came (and was shown)
    bool processingTold_ = false, unknownTold_ = false;
    size_t looksDone_ = 0;  // of kLooksAfterPaid
    // The chat platform's credits on record before the hand-over, from an answer that
    // held the records.
    std::optional<std::multiset<std::string>> before_;
    int beforeFailures_ = 0;
    std::function<void()> handOver_;  // waits for the records before
    OneAtATime checks_;
    std::shared_ptr<QvRequestReply> checkReply_;
};
