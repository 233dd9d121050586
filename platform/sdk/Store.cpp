/*
 * Keeps the purchase queue in memory and in a JSON file, and takes each payment from purchasing to
 * its outcome. addPayment() stores a new transaction, asks the page or the script, and hands the
 * answer to purchase() or straight to settle(), which writes the outcome, saves, and uses
 * announce() to reach the observers. Product requests are answered from the script alone. These
 * paths share one State per application context; its mutex is not recursive, so it is released
 * before observers or the buyer function are called. Code that needs the queue goes through
 * loaded() first, which reads the file at first use.
 */
#include "platform/sdk/Store.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/sdk/Internal.h"

namespace kit::sdk {

namespace {

// The raw address is only compared, never followed. It still identifies an observer whose
// destructor is running, when the weak pointer can no longer be locked.
struct ObserverEntry {
    const PaymentTransactionObserver* raw = nullptr;
    std::weak_ptr<PaymentTransactionObserver> weak;
};

struct State {
    std::mutex mutex;
    bool loaded = false;
    std::vector<PaymentTransactionPtr> queue;
    uint64_t nextId = 1;
    // Numbers the queue's own keys, apart from nextId, which numbers purchases made without a
    // server. Both are saved with the queue, so a restart does not hand out a number that a stored
    // transaction already carries.
    uint64_t nextKey = 1;
    std::vector<ObserverEntry> observers;
    StoreScript script;
    std::function<std::optional<StoreBuyer>()> buyer;
};

// Turns the scripted word into a state and corrects the error code to match it. An unknown or
// empty word keeps the fallback and leaves the code alone.
int purchaseStateFrom(const std::string& text, int fallback, int* errorCode) {
    if (text == "purchased") return PaymentTransactionStatePurchased;
    if (text == "deferred") return PaymentTransactionStateDeferred;
    if (text == "cancelled") {
        *errorCode = SKErrorPaymentCancelled;
        return PaymentTransactionStateFailed;
    }
    if (text == "failed") {
        // The script's default code is 2 (cancelled), so a plain "failed" would look like the
        // user's own cancel. It becomes 0 (unknown) here, while a code such as 3 is kept.
        if (*errorCode == SKErrorPaymentCancelled) *errorCode = SKErrorUnknown;
        return PaymentTransactionStateFailed;
    }
    return fallback;
}

// Each setting that is absent keeps the default of StoreScript, and settings that are not an
// object give a wholly default script.
StoreScript scriptFrom(const nlohmann::json& s) {
    StoreScript script;
    if (!s.is_object()) return script;
    script.canMakePayments = detail::flag(s, "canMakePayments", script.canMakePayments);
    script.acceptAnyIdentifier = detail::flag(s, "acceptAnyIdentifier", script.acceptAnyIdentifier);
    script.productsRequestFails = detail::flag(s, "productsRequestFails", script.productsRequestFails);
    script.productsRequestError = detail::text(s, "productsRequestError", script.productsRequestError);
    script.errorCode = int(detail::number(s, "errorCode", script.errorCode));
    // Must follow the reading of errorCode, because the word may override it: "cancelled" with
    // errorCode 3 ends as 2.
    script.purchaseState = purchaseStateFrom(detail::text(s, "purchase", ""), script.purchaseState, &script.errorCode);
    script.delay = detail::number(s, "delay", script.delay);
    if (s.contains("products") && s["products"].is_array()) {
        for (const auto& p : s["products"]) {
            Product product;
            product.productIdentifier = detail::text(p, "productIdentifier", "");
            product.localizedTitle = detail::text(p, "title", product.productIdentifier);
            product.localizedDescription = detail::text(p, "description", "");
            product.price = detail::text(p, "price", product.price);
            // An entry without an identifier could not be matched by a request, so it is dropped.
            if (!product.productIdentifier.empty()) script.products.push_back(product);
        }
    }
    return script;
}

// The stand-in's state in the application context, scripted by the settings at first use.
struct ContextState : State {
    ContextState() { script = scriptFrom(standInSection("store")); }
};
State& state() { return AppContext::current().get<ContextState>(); }

std::string queuePath() { return detail::stateFolder("Store") + "/queue.json"; }

// The keys written here must match those fromJson() reads. The error is written only when there is
// one, so its absence survives the round trip.
nlohmann::json toJson(const PaymentTransaction& t) {
    nlohmann::json j = {{"key", t.key},
                        {"state", t.transactionState},
                        {"transactionIdentifier", t.transactionIdentifier},
                        {"productIdentifier", t.payment.productIdentifier},
                        {"quantity", t.payment.quantity},
                        {"applicationUsername", t.payment.applicationUsername},
                        {"receipt", t.transactionReceipt},
                        {"date", t.transactionDate}};
    if (t.error) j["error"] = {{"domain", t.error->domain}, {"code", t.error->code}, {"description", t.error->description}};
    return j;
}

// Missing fields get defaults instead of failing the load. An entry without a state reads as 0,
// purchasing, which loadLocked() then turns into a failure.
PaymentTransactionPtr fromJson(const nlohmann::json& j) {
    auto t = std::make_shared<PaymentTransaction>();
    t->key = detail::text(j, "key", "");
    t->transactionState = int(detail::number(j, "state", 0));
    t->transactionIdentifier = detail::text(j, "transactionIdentifier", "");
    t->payment.productIdentifier = detail::text(j, "productIdentifier", "");
    t->payment.quantity = int(detail::number(j, "quantity", 1));
    t->payment.applicationUsername = detail::text(j, "applicationUsername", "");
    t->transactionReceipt = detail::text(j, "receipt", "");
    t->transactionDate = detail::number(j, "date", 0);
    if (j.contains("error") && j["error"].is_object()) {
        const auto& e = j["error"];
        t->error = Error{detail::text(e, "domain", "SKErrorDomain"), int64_t(detail::number(e, "code", 0)),
                         detail::text(e, "description", "")};
    }
    return t;
}

// Caller holds the mutex.
void saveLocked(State& s) {
    // The whole queue and both counters are rewritten at each change, so the file does not depend
    // on earlier writes. Mode 0600 limits it to the owning user, since it holds receipts.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& t : s.queue) list.push_back(toJson(*t));
    nlohmann::json all = {{"nextId", s.nextId}, {"nextKey", s.nextKey}, {"transactions", list}};
    files::writeFileAtomic(queuePath(), all.dump(), 0600);
}

// Caller holds the mutex. Reads the queue kept by an earlier run, once per run.
void loadLocked(State& s) {
    if (s.loaded) return;
    // Set before reading, so a missing or unreadable file counts as an empty queue and is not
    // tried again on every call.
    s.loaded = true;
    auto text = files::readFile(queuePath());
    if (!text) return;
    // With exceptions turned off, malformed text gives a discarded value, which fails the object
    // test below and leaves the queue empty and the counters at 1.
    auto all = nlohmann::json::parse(*text, nullptr, false);
    if (!all.is_object()) return;
    s.nextId = uint64_t(detail::number(all, "nextId", 1));
    s.nextKey = uint64_t(detail::number(all, "nextKey", 1));
    if (all.contains("transactions") && all["transactions"].is_array()) {
        for (const auto& j : all["transactions"]) {
            auto t = fromJson(j);
            // A purchase sheet that was open when the run ended charged nothing.
            if (t->transactionState == PaymentTransactionStatePurchasing) {
                // Changed in memory only. If the run ends before the next save, the following load
                // finds purchasing again and makes the same change.
                t->transactionState = PaymentTransactionStateFailed;
                t->error = Error{"SKErrorDomain", SKErrorUnknown, "购买被中断"};
            }
            s.queue.push_back(t);
        }
    }
}

// The lock is released on return, so callers lock again to use the queue. Call this before taking
// the mutex, as locking it twice on one thread would deadlock.
State& loaded() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    loadLocked(s);
    return s;
}

// States with a final answer, which a newly added observer is told about. Purchasing and deferred
// are left out because their outcome is still open.
bool isSettled(int st) {
    return st == PaymentTransactionStatePurchased || st == PaymentTransactionStateFailed ||
           st == PaymentTransactionStateRestored;
}

// Tells `only` (or every observer) about `transactions` on a later turn of the main loop.
void announce(std::vector<PaymentTransactionPtr> transactions, const PaymentTransactionObserver* only = nullptr,
              double delay = 0) {
    if (transactions.empty()) return;
    // Observers are looked up when the task runs, not when it is queued: one added in between is
    // told, one removed in between is not.
    detail::onMain(delay, [transactions, only] {
        // Strong pointers are gathered under the lock and called after it is released. This keeps
        // the observers alive during the call and lets them call finishTransaction(), which takes
        // the same mutex.
        std::vector<std::shared_ptr<PaymentTransactionObserver>> targets;
        {
            std::lock_guard lock(state().mutex);
            for (const auto& e : state().observers) {
                if (only && e.raw != only) continue;
                if (auto o = e.weak.lock()) targets.push_back(o);
            }
        }
        nlohmann::json states = nlohmann::json::array();
        // The transactions are shared objects, so this records, and observers see, the state at
        // delivery, which may be later than the one that caused the announcement.
        for (const auto& t : transactions) states.push_back({{"key", t->key}, {"state", t->transactionState}});
        Record::add("store", "updatedTransactions", {{"transactions", states}, {"observers", targets.size()}});
        for (const auto& o : targets) o->paymentQueueUpdatedTransactions(PaymentQueue::defaultQueue(), transactions);
    });
}

// A transaction identifier and receipt that the store's server issued.
struct Issued {
    std::string transactionIdentifier;
    std::string receipt;
};

// Writes the outcome of a transaction, then saves and announces it. The error code matters only
// for a failure, and `issued` only for a purchase; without it the identifier and receipt are made
// here.
void settle(const PaymentTransactionPtr& t, int outcome, int errorCode, const std::optional<Issued>& issued = {}) {
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        t->transactionState = outcome;
        t->transactionDate = Clock::now();
        if (outcome == PaymentTransactionStatePurchased && issued) {
            t->transactionIdentifier = issued->transactionIdentifier;
            t->transactionReceipt = issued->receipt;
        } else if (outcome == PaymentTransactionStatePurchased) {
            // With nextId at 1 the first identifier is 1000000000000001, and nextId becomes 2,
            // which the save below stores.
            t->transactionIdentifier = std::to_string(1000000000000000ULL + s.nextId++);
            nlohmann::json receipt = {{"receipt-type", "stand-in"},
                                      {"transaction_id", t->transactionIdentifier},
                                      {"product_id", t->payment.productIdentifier},
                                      {"quantity", t->payment.quantity},
                                      {"purchase_date", int64_t(t->transactionDate)}};
            t->transactionReceipt = receipt.dump();
        } else if (outcome == PaymentTransactionStateFailed) {
            t->error = Error{"SKErrorDomain", errorCode,
                             errorCode == SKErrorPaymentCancelled ? "已取消购买" : "无法连接到 iTunes Store"};
        }
        // The transaction may have been finished meanwhile (a deferred one never is).
        if (std::find(s.queue.begin(), s.queue.end(), t) == s.queue.end()) return;
        // Reached only while this very object is in the queue. One that was finished, or dropped
        // by resetStore(), is neither written back nor announced.
        saveLocked(s);
    }
    Record::add("store", "transactionState",
                {{"key", t->key}, {"state", outcome}, {"transactionIdentifier", t->transactionIdentifier}});
    announce({t});
}

// A purchase the buyer agreed to: the store's server confirms it with its receipt.
// Made by the store account signed in (the buyer): none signed in, it fails.
void purchase(const PaymentTransactionPtr& t) {
    // Without a server there is nobody to confirm the purchase, so it settles at once and the
    // buyer is not asked for.
    if (vendorServer().empty()) return settle(t, PaymentTransactionStatePurchased, 0);
    std::function<std::optional<StoreBuyer>()> asked;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        // Copied under the lock and called outside it, because the function belongs to the
        // application and may call back into the store.
        asked = s.buyer;
    }
    const std::optional<StoreBuyer> buyer = asked ? asked() : std::nullopt;
    if (!buyer) {
        Record::add("store", "noBuyer", {{"product_id", t->payment.productIdentifier}});
        return settle(t, PaymentTransactionStateFailed, SKErrorUnknown);
    }
    detail::askVendor("store", "/vendor/store/receipt",
                      {{"product_id", t->payment.productIdentifier}, {"quantity", std::to_string(t->payment.quantity)}},
                      [t](const std::optional<nlohmann::json>& reply) {
                          Issued issued{reply ? detail::text(*reply, "transaction_id", "") : "",
                                        reply ? detail::text(*reply, "receipt", "") : ""};
                          // Both parts are required: no reply, or a reply lacking the identifier
                          // or the receipt, counts as unconfirmed and fails with code 0.
                          if (issued.transactionIdentifier.empty() || issued.receipt.empty())
                              return settle(t, PaymentTransactionStateFailed, SKErrorUnknown);
                          settle(t, PaymentTransactionStatePurchased, 0, issued);
                      },
                      {{"Quvela-Userid", buyer->userId}, {"Quvela-Token", buyer->token}});
}

}  // namespace

// Gives the live script, not a copy, so edits apply to later calls. Requests and payments already
// started keep the copy they took.
StoreScript& storeScript() { return state().script; }

void setStoreBuyer(std::function<std::optional<StoreBuyer>()> buyer) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.buyer = std::move(buyer);
}

namespace detail {
void resetStore(const nlohmann::json& settings) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // The next loaded() reads the queue file again, since only memory is cleared here and the file
    // is left as it is. The buyer function also stays installed.
    s.loaded = false;
    s.queue.clear();
    s.nextId = 1;
    s.nextKey = 1;
    s.observers.clear();
    s.script = scriptFrom(settings);
}
}  // namespace detail

// ---- products ------------------------------------------------------------------------

void ProductsRequest::initWithProductIdentifiers(const std::set<std::string>& productIdentifiers) {
    identifiers_ = productIdentifiers;
}

// The answer is worked out now from a copy of the script and delivered after its delay, so later
// script changes do not affect it.
void ProductsRequest::start() {
    Record::add("store", "productsRequest.start",
                {{"productIdentifiers", std::vector<std::string>(identifiers_.begin(), identifiers_.end())}});
    StoreScript script = storeScript();
    ProductsResponse response;
    for (const auto& id : identifiers_) {
        auto known = std::find_if(script.products.begin(), script.products.end(),
                                  [&](const Product& p) { return p.productIdentifier == id; });
        if (known != script.products.end()) {
            response.products.push_back(*known);
        } else if (script.acceptAnyIdentifier && !id.empty()) {
            // An unlisted identifier "a" becomes a product titled "a" with price "0". An empty one
            // is always reported as invalid.
            response.products.push_back(Product{id, id, "", "0"});
        } else {
            response.invalidProductIdentifiers.push_back(id);
        }
    }
    auto self = this->self<ProductsRequest>();  // kept alive until answered, as the real request is
    detail::onMain(script.delay, [self, response, script] {
        // Checked at delivery, so cancel() works until the delegate is called. Nothing clears the
        // flag, so a cancelled request stays silent even if started again.
        if (self->cancelled_) return;
        auto d = self->delegate.lock();
        if (!d) return;
        if (script.productsRequestFails) {
            d->request(*self, Error{"SKErrorDomain", SKErrorUnknown, script.productsRequestError});
            // A failure ends here: the delegate gets the error and no requestDidFinish().
            return;
        }
        d->productsRequest(*self, response);
        d->requestDidFinish(*self);
    });
}

void ProductsRequest::cancel() {
    Record::add("store", "productsRequest.cancel");
    cancelled_ = true;
}

Payment Payment::paymentWithProduct(const Product& product) {
    Payment p;
    p.productIdentifier = product.productIdentifier;
    return p;
}

// ---- queue -----------------------------------------------------------------------------

bool PaymentQueue::canMakePayments() {
    bool can = storeScript().canMakePayments;
    Record::add("store", "canMakePayments", {{"answer", can}});
    return can;
}

PaymentQueue& PaymentQueue::defaultQueue() { return AppContext::current().get<PaymentQueue>(); }

void PaymentQueue::addTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer) {
    Record::add("store", "addTransactionObserver");
    if (!observer) return;
    std::vector<PaymentTransactionPtr> pending;
    {
        auto& s = loaded();
        std::lock_guard lock(s.mutex);
        auto same = [&](const ObserverEntry& e) { return e.raw == observer.get(); };
        // Adding an observer twice keeps one entry, so each update reaches it once. The settled
        // transactions are still announced to it again.
        if (std::none_of(s.observers.begin(), s.observers.end(), same)) {
            s.observers.push_back({observer.get(), observer});
        }
        for (const auto& t : s.queue)
            if (isSettled(t->transactionState)) pending.push_back(t);
    }
    // Only the new observer is addressed, as the others were told when these transactions settled
    // or when they were added themselves.
    announce(pending, observer.get());
}

void PaymentQueue::removeTransactionObserver(const PaymentTransactionObserver* observer) {
    Record::add("store", "removeTransactionObserver");
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.observers.erase(std::remove_if(s.observers.begin(), s.observers.end(),
                                     [&](const ObserverEntry& e) { return e.raw == observer; }),
                      s.observers.end());
}

size_t PaymentQueue::observerCount() const {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Entries whose observer has died stay in the list until removed, so only the live ones are
    // counted.
    return size_t(std::count_if(s.observers.begin(), s.observers.end(),
                                [](const ObserverEntry& e) { return !e.weak.expired(); }));
}

// Queues the transaction, announces it as purchasing, then gets the answer from a page or, if none
// is shown, from the script.
void PaymentQueue::addPayment(const Payment& payment) {
    Record::add("store", "addPayment",
                {{"productIdentifier", payment.productIdentifier}, {"quantity", payment.quantity}});
    auto t = std::make_shared<PaymentTransaction>();
    t->payment = payment;
    StoreScript script;
    {
        auto& s = loaded();
        std::lock_guard lock(s.mutex);
        t->key = "t" + std::to_string(s.nextKey++);
        s.queue.push_back(t);
        // Saved before the buyer is asked, so a run that ends with the sheet open leaves an entry
        // that the next load reports as failed.
        saveLocked(s);
        script = s.script;
    }
    announce({t});

    StandInPage page;
    page.sdk = "store";
    page.title = "Stand-in: App Store purchase";
    page.message = payment.productIdentifier + " × " + std::to_string(payment.quantity);
    page.choices = {"Buy", "Failure", "Cancel"};
    bool shown = detail::askPage(page, [t](size_t choice) {
        // The choices follow the order of the buttons: 0 buys, 1 fails with code 0, and 2 cancels
        // with code 2.
        if (choice == 0) return purchase(t);
        settle(t, PaymentTransactionStateFailed, choice == 1 ? SKErrorUnknown : SKErrorPaymentCancelled);
    });
    if (!shown) {
        detail::onMain(script.delay, [t, script] {
            if (t->transactionState != PaymentTransactionStatePurchasing) return;
            // A scripted purchase takes the same path as the Buy button, so it also needs a buyer
            // and the server's confirmation when a server is set. Other outcomes settle directly.
            if (script.purchaseState == PaymentTransactionStatePurchased) return purchase(t);
            settle(t, script.purchaseState, script.errorCode);
        });
    }
}

void PaymentQueue::finishTransaction(const PaymentTransactionPtr& transaction) {
    if (!transaction) return;
    Record::add("store", "finishTransaction",
                {{"key", transaction->key}, {"transactionIdentifier", transaction->transactionIdentifier},
                 {"state", transaction->transactionState}});
    if (transaction->transactionState == PaymentTransactionStatePurchasing) return;  // not allowed: ignored
    auto& s = loaded();
    std::lock_guard lock(s.mutex);
    // Matched by key, not by pointer, so a caller may pass an object it held from before the queue
    // was reloaded.
    auto it = std::find_if(s.queue.begin(), s.queue.end(),
                           [&](const PaymentTransactionPtr& t) { return t->key == transaction->key; });
    // Finishing a transaction twice is harmless: the second call finds nothing and does not write
    // the file.
    if (it == s.queue.end()) return;
    s.queue.erase(it);
    saveLocked(s);
}

// Only reports completion to the observers alive after the delay. No transaction is added, changed
// or announced again.
void PaymentQueue::restoreCompletedTransactions() {
    Record::add("store", "restoreCompletedTransactions");
    detail::onMain(storeScript().delay, [] {
        std::vector<std::shared_ptr<PaymentTransactionObserver>> targets;
        {
            std::lock_guard lock(state().mutex);
            for (const auto& e : state().observers)
                if (auto o = e.weak.lock()) targets.push_back(o);
        }
        for (const auto& o : targets) o->paymentQueueRestoreCompletedTransactionsFinished(defaultQueue());
    });
}

std::vector<PaymentTransactionPtr> PaymentQueue::transactions() const {
    auto& s = loaded();
    std::lock_guard lock(s.mutex);
    // The list is a copy, so the caller can go through it while finishing transactions, but its
    // elements are the queue's own shared objects.
    return s.queue;
}

}  // namespace kit::sdk
