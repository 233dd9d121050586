#pragma once
// The chat-platform payments of an account that are in process, kept past a quit until
// they are told: from the hand-over of the pay request to the chat app until the user was
// told the success, the cancel or failure, or that the result is not known. The next
// start (and the first wallet screen of an account signed in later) takes them up again
// (PaymentReturns), so that a promise made before a quit ("到帐后我们会立即通知您") is kept.
//
// One file per account, <data root>/Library/wallet/<MD5 of the account id>.json, naming
// its account inside: a file of another account, or one that names another, is never
// read for it. The file is outside input: read as a regular file within kMaxFileBytes;
// each payment is taken only when all its values are of their kind and within their
// bounds (at most kMaxPayments of them, each with at most kMaxBefore credits before it);
// the rest is dropped. However long the user stayed away, a payment kept is told when it
// is taken up again (one whose result can no longer come is judged at once). Written atomically (a temporary file renamed over it); removed when no payment
// is left. The reads and writes run in order on a serial queue of the application
// context, never on the main thread; `done` runs on the main thread once the file is as
// asked (or could not be written: the payment is then kept for the run only).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct KeptPayment {
    std::string id;        // the prepay id of its pay request
    double handedAt = 0;   // kit::Clock: the pay request went to the chat app
    std::string kind;      // "coins" or "vip": the records that tell its credit
    int64_t amount = 0;    // the coins or months it credits
    // Its kind and amount's credits of the chat platform on record before it (and those
    // another payment took since), each "date\namount".
    std::vector<std::string> before;
    std::optional<double> paidAt;  // the platform's paid result came
    bool processingTold = false;   // told it is being processed

    bool operator==(const KeptPayment&) const = default;
};

class KeptPayments {
public:
    static constexpr uint64_t kMaxFileBytes = 64 * 1024;
    static constexpr size_t kMaxPayments = 8;
    static constexpr size_t kMaxBefore = 64;
    static constexpr size_t kMaxTextBytes = 128;  // of an id or a credit

    // The payments kept for `account`, to `done`.
    static void load(const std::string& account, std::function<void(std::vector<KeptPayment>)> done);
    // Keeps `payment` for `account`, in place of the one with its id; the oldest goes when
    // more than kMaxPayments would be kept.
    static void keep(const std::string& account, const KeptPayment& payment, std::function<void()> done = {});
    // The payment `id` of `account` is told: it goes.
    static void forget(const std::string& account, const std::string& id, std::function<void()> done = {});

    // The file of `account` in the data root of the run.
    static std::string fileOf(const std::string& account);
    // The payments of `account` in a file's text.
    static std::vector<KeptPayment> parse(const std::string& text, const std::string& account);
    static std::string text(const std::vector<KeptPayment>& payments, const std::string& account);
};
