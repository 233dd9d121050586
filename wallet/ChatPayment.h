#pragma once
// One payment through the chat platform's pay, from the tap to its outcome: the pay
// client's chain (WXPayClient), the hand-over to the chat app, the platform's result and
// the server's records of what it credited. The payment waiting for its outcome belongs
// to the application context (PaymentReturns); the pay screen only shows it (the busy
// HUD from the status values) and asks it to look again when it shows again.
//
// The platform's result comes back as an address that any program of the user can hand
// over, and it names no payment (the pay request carries no key that comes back), so:
// - only the first result while the payment waits counts; later ones change nothing;
// - a cancel or a failure stands: its alert shows and the payment ends, whatever the
//   server credits meanwhile (a top-up on another device, a gift received...);
// - a paid result alone proves nothing: the success shows once the server's records
//   hold this payment's own credit, a record of the chat platform's pay ("微信支付",
//   status "1") that was not on record before the pay request went to the chat app
//   (the pay request waits for the records before it, so they cannot hold it);
// - no result at all (the user came back without the chat app's return): a credit found
//   on record counts once kResultWaitSeconds passed since the hand-over with no result.
// The balance itself proves nothing either way. Records requests go out one at a time
// (OneAtATime). Main thread.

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
    // With no result from the platform, a credit on record counts after this long.
    static constexpr double kResultWaitSeconds = 60;

    using StatusBlock = std::function<void(int status)>;

    // Starts a payment through the pay client for the product id, price (decimal yuan),
    // subject; `status` hears the pay client's WXPayStatus values. Replaces the payment of
    // the context that waits, if any.
    static std::shared_ptr<ChatPayment> start(Records records, const std::string& pid, const std::string& price,
                                              const std::string& subject, StatusBlock status);
    // A pay request for `prepayId` went to the chat app without the pay screen.
    static std::shared_ptr<ChatPayment> handedOver(const std::string& prepayId);

    // The platform's result for this payment (PaymentReturns hands it while it waits).
    void chatPayResult(int errCode);
    // The pay screen shows again: a payment that waits asks the records.
    void lookAgain();

    const std::string& prepayId() const { return prepayId_; }
    // With the chat app and no outcome yet.
    bool waiting() const;
    // The chat platform's credits in a page of recharge records (each "date\namount"),
    // none when the answer holds no record list.
    static std::optional<std::multiset<std::string>> credits(const nlohmann::json& reply, Records records);

    std::string className() const override { return "ChatPayment"; }
    ChatPayment() : checks_([this] { sendCheck(); }) {}

private:
    void status(int value);
    void beforeHandOver(std::function<bool()> go);
    void sent(const std::string& prepayId);
    void sendCheck();
    void checkAnswered(const nlohmann::json* records);
    void judge(const std::multiset<std::string>& now);
    void end();

    Records records_ = Records::None;
    StatusBlock status_;
    std::string prepayId_;
    double sentAt_ = 0;
    bool ended_ = false;
    std::optional<int> result_;  // the platform's first word
    // The chat platform's credits on record before the hand-over.
    std::optional<std::multiset<std::string>> before_;
    std::function<void()> handOver_;  // waits for the records before
    OneAtATime checks_;
    std::shared_ptr<QvRequestReply> checkReply_;
};
