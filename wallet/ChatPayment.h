#pragma once
// One payment through the chat platform's pay, from the tap to its outcome: the pay
// client's chain (WXPayClient), the hand-over to the chat app, the platform's results and
// the server's records of what it credited. The payments in process belong to the
// application context (PaymentReturns); the pay screen only shows one (the busy HUD from
// the status values), and the pay screen and the wallet's screens ask them to look again
// whenever they show (walletShows).
//
// The platform's result comes back as an address that any program of the user can hand
// over, and it names no payment (the pay request carries no key that comes back); the
// server's records name no order either. So the payment is judged by both, and by what
// it bought: its kind (coins or VIP, the records it reads) and its amount (the coins or
// months it credits). A credit of it is a record of the chat platform's pay ("微信支付",
// status "1") of that amount:
// - before the pay request goes to the chat app, the records are read: its credits
//   "before". Only an answer that holds the record list counts; a failed one is asked
//   again (kBeforeTries in all, a little apart), and when none answers within
//   kBeforeWaitSeconds the payment stops there ("服务器繁忙,请重试"), nothing paid;
// - the success shows once, for a payment with the platform's paid result and a credit
//   on record that was not there before and that no other payment took: the records are
//   read on the paid result, then at kLooksAfterPaid after it, and whenever the pay screen
//   or a wallet screen shows; until the credit shows, the user is told the payment is being
//   processed, and after the last look without it, that its result is not known and where
//   to see the records. A failed records answer finds nothing;
// - a cancel or a failure shows its text; the payment still waits, and a paid result
//   after it whose credit shows ends in the success. A cancel or failure after the paid
//   result changes nothing, and so does any result after the first of its kind;
// - while the user is in the chat app nothing is claimed. Back in the application (it is
//   active again) without a result, the user gets kResultWaitSeconds for it; with none by
//   then no success is claimed (a credit on record may be another device's): the balance
//   is reloaded and the user is told the result is not known and where to see the records.
//   A paid result that comes later is still judged as above.
// A payment with its kind is kept from the hand-over until it is told (KeptPayments), so
// that a quit does not lose it: the next start takes it up again (kept()). When its file
// cannot be written, the user is told that the result may not be told after a quit, and
// where to see it (once a payment, titled kNotKeptTitle: it is no result), as soon as the
// user is back in the application (kit::screen_bound::showAlert; the write fails while
// the chat app is in front); the looks go on while the application runs.
// A paid result that is not the platform's, together with a credit of the same kind and
// amount made elsewhere meanwhile, cannot be told from this payment's (docs/limits.md).
// The balance itself proves nothing either way. Records requests go out one at a time
// (OneAtATime). The payment's stage is one field, and it has one timer (the wait for the
// records before, for a result, or for its next look), cancelled when it ends. Main
// thread.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Timer.h"
#include "wallet/OneAtATime.h"

class QvRequestReply;
struct KeptPayment;
namespace kit {
class AlertView;
}

class ChatPayment : public kit::Object {
public:
    // Which of the server's recharge records tell this payment's credit (None: a pay
    // request handed over without the pay screen; its success is only posted).
    enum class Records { None, Coins, Vip };
    enum class Stage {
        Signing,      // the pay client's chain runs; the records before it are read
        WithChatApp,  // the pay request went to the chat app; the user is there
        Back,         // the user is back without a result: the wait for it runs
        Refused,      // a cancel or failure came (and was told); a paid result may follow
        NoResult,     // none came in time (told not known); a paid result may follow
        Paid,         // the platform's paid result: its credit is looked for
        Ended,        // told, replaced, or dropped
    };
    // The channel the payment server writes on its records of the chat platform's pay.
    static constexpr char kChannel[] = "微信支付";
    // Back in the application with no result from the platform by then, the user is told
    // it is not known.
    static constexpr double kResultWaitSeconds = 60;
    // Reads of the records before the hand-over, the first and those after a failure
    // (1, 2, 4 s later), all within kBeforeWaitSeconds of the start.
    static constexpr int kBeforeTries = 4;
    static constexpr double kBeforeWaitSeconds = 15;
    // After a paid result: when the records are read again, in seconds after it.
    static constexpr double kLooksAfterPaid[] = {10, 30, 60, 120, 240, 480};
    static constexpr size_t kLookCount = sizeof kLooksAfterPaid / sizeof kLooksAfterPaid[0];

    using StatusBlock = std::function<void(int status)>;

    // Starts a payment through the pay client for the product id, price (decimal yuan),
    // subject; it credits `amount` (coins, or months of VIP) of `records`' kind; `status`
    // hears the pay client's WXPayStatus values. Replaces the payment that waits for a
    // result, if any; paid payments keep looking for their credits.
    static std::shared_ptr<ChatPayment> start(Records records, int64_t amount, const std::string& pid,
                                              const std::string& price, const std::string& subject,
                                              StatusBlock status);
    // A pay request for `prepayId` went to the chat app without the pay screen.
    static std::shared_ptr<ChatPayment> handedOver(const std::string& prepayId);
    // A payment of the signed-in account kept by an earlier run, taken up again: a paid
    // one looks for its credit at once; one without a result waits for it (the user is in
    // the application).
    static std::shared_ptr<ChatPayment> kept(const KeptPayment& record);
    // The pay screen or a wallet screen shows: the payments that wait for their credits
    // look at the records again.
    static void walletShows();

    // A result of the platform for this payment (PaymentReturns hands it while it waits).
    void chatPayResult(int errCode);
    // A payment with a paid result and no credit yet looks at the records again.
    void lookAgain();
    // Another payment took the credit `credit`, which the records hold `onRecord` times:
    // it is not this one's.
    void creditTaken(const std::string& credit, size_t onRecord);
    // Replaced by a newer payment: ends without a word, not kept any more.
    void replace();
    // Signed out, or the run ends: ends without a word; what is kept stays for the account.
    void drop();

    Stage stage() const { return stage_; }
    const std::string& prepayId() const { return prepayId_; }
    const std::string& account() const { return account_; }
    Records records() const { return records_; }
    int64_t amount() const { return amount_; }
    // Handed over, within the wait, with no paid result yet: the platform's results are
    // its.
    bool waiting() const;
    // With a paid result, within the wait, its credit not found yet.
    bool waitsForCredit() const;
    // Told, after its last look, that its result is not known.
    bool unknownTold() const { return unknownTold_; }
    // The chat platform's credits of `amount` in a page of recharge records (each
    // "date\namount"), none when the answer holds no record list.
    static std::optional<std::multiset<std::string>> credits(const nlohmann::json& reply, Records records,
                                                             int64_t amount);

    // What the user is told while a paid result waits for its credit, and when the result
    // is not known (no result, or no credit after the last look).
    static std::string processingMessage();
    static std::string unknownMessage(Records records);
    // What the user is told when the payment could not be kept past a quit, and its title.
    static std::string notKeptMessage(Records records);
    static constexpr char kNotKeptTitle[] = "温馨提示";

    std::string className() const override { return "ChatPayment"; }
    ChatPayment() : checks_([this] { sendCheck(); }) {}
    ~ChatPayment() override;

private:
    void status(int value);
    void beforeHandOver(std::function<bool()> go);
    void stopBeforeHandOver();
    void sent(const std::string& prepayId);
    void userBack();
    void noResultYet();
    void arm(double seconds);
    void timerFired();
    void sendCheck();
    void checkAnswered(const nlohmann::json* records);
    void judge(const std::optional<std::multiset<std::string>>& now);
    void tell(const std::string& message);
    void keep(std::function<void()> then = {});
    void forget(std::function<void()> then = {});
    void notKept();
    bool isKept() const;
    void end();

    Stage stage_ = Stage::Signing;
    Records records_ = Records::None;
    int64_t amount_ = 0;
    std::string account_;  // who started it
    StatusBlock status_;
    std::string prepayId_;
    double sentAt_ = 0, paidAt_ = 0;
    bool processingTold_ = false, unknownTold_ = false, notKeptTold_ = false;
    size_t looksDone_ = 0;  // of kLooksAfterPaid
    // The credits on record before the hand-over, from an answer that held the records
    // (and those other payments took since).
    std::optional<std::multiset<std::string>> before_;
    int beforeFailures_ = 0;
    double beforeDeadline_ = 0, retryAt_ = 0;
    std::function<void()> handOver_;  // waits for the records before
    kit::TimerPtr timer_;
    kit::NotificationCenter::Token backObserver_;  // while the user is in the chat app
    OneAtATime checks_;
    std::shared_ptr<QvRequestReply> checkReply_;
    std::weak_ptr<kit::AlertView> told_;  // this payment's word on screen
};
