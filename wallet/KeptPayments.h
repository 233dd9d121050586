#pragma once
// The chat-platform payments of an account that are in process, kept past a quit until
// they are told: from the hand-over of the pay request to the chat app until the user was
// told the success, the cancel or failure, or that the result is not known. The next
// start (and the first wallet screen of an account signed in later) takes them up again
// (PaymentReturns), so that a promise made before a quit ("到帐后我们会立即通知您") is kept.
//
// One file per account, <data root>/Library/wallet/<MD5 of the account id>.json, naming
// its account inside: a file of another account, or one that names another, is never
// read for it. `Library/wallet` is held as the application's other folders are: a link
// standing there is removed as a link (what it leads to is neither read nor touched) and
// the folder made in its place. The file is outside input: read as a regular file within
// kMaxFileBytes; each payment is taken only when all its values are of their kind and
// within their bounds (at most kMaxPayments of them, each with at most kMaxBefore credits
// before it). However long the user stayed away, a payment kept is told when it is taken
// up again (one whose result can no longer come is judged at once). Written atomically (a
// temporary file renamed over it); removed when no payment is left. The reads and writes
// run in order on a serial queue of the application context, never on the main thread;
// `done` runs on the main thread once the file is as asked, or with why not, as one value
// (kit::files::Failure: the file could not be written, or it could not be read first and
// nothing is written over it; the payment is then kept for the run only, and the log names
// the cause).
//
// A file that cannot be read back as one the application wrote (cut short, garbage, past
// its budget, a payment of no kind, a link, a pipe), and the payments a link standing at
// `Library/wallet` hid, are a promise that cannot be kept: such a file is set aside beside
// it, not removed, by the data root's one rule (kit::files::setAside) as
// "<file>.unread-n<number>" (for a link, a note of what it led to takes that name), until
// the user is told that a payment's result could not be read (Loaded::unread, then
// unreadTold: it becomes "<file>.corrupt-n<number>"); of each word the newest
// kit::files::kAsideKept are kept. One that cannot be moved (a folder the user cannot
// write) is told from where it stands. What is unread is found by its name, however many
// other files the folder holds (names an earlier build gave, "<file>.unread-<time>[-n]",
// too), and told at every start until the user answers; only what was told, judged by its
// identity, is set aside as told. A file that cannot be read for a passing cause (no
// descriptor left) stays as it is, and nothing is written over it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Files.h"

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

    // What a read found for an account: its payments, and what the user was not told of
    // yet (the files set aside, by their names in `Library/wallet` and their identities,
    // newest first; the account's file itself while it cannot be read back nor set aside;
    // at most kMaxUnread).
    struct Loaded {
        std::vector<KeptPayment> payments;
        std::vector<kit::files::AsideEntry> unread;
    };
    static constexpr size_t kMaxUnread = 16;

    // The payments kept for `account`, to `done`.
    static void load(const std::string& account, std::function<void(Loaded)> done);
    // Keeps `payment` for `account`, in place of the one with its id; the oldest goes when
    // more than kMaxPayments would be kept. `done` hears that it was, or why not: the file
    // could not be written, or could not be read first (then nothing is written over it).
    static void keep(const std::string& account, const KeptPayment& payment,
                     std::function<void(kit::files::Result<>)> done = {});
    // The payment `id` of `account` is told: it goes.
    static void forget(const std::string& account, const std::string& id, std::function<void()> done = {});
    // The user was told that the files `unread` (of Loaded::unread) could not be read: each
    // still where it was listed (the same file) is set aside as told.
    static void unreadTold(const std::string& account, std::vector<kit::files::AsideEntry> unread);

    // The file of `account` in the data root of the run.
    static std::string fileOf(const std::string& account);
    // The payments of `account` in a file's text, and what in it could not be taken
    // (nullopt: nothing; the same payment twice is taken once without more).
    struct Parsed {
        std::vector<KeptPayment> payments;
        std::optional<std::string> damage;
    };
    static Parsed parse(const std::string& text, const std::string& account);
    static std::string text(const std::vector<KeptPayment>& payments, const std::string& account);
};
