#pragma once
// Stand-in of the platform's in-app purchase: products, a product request, the
// payment queue with its transaction observers, transaction states, a receipt, and
// the re-delivery of unfinished transactions.
//
// A payment added to the queue becomes a transaction in state purchasing; the
// purchase sheet (a stand-in page, or the script) then makes it purchased, failed
// (error code 2 when the user cancelled) or deferred. Observers hear every update on
// the main thread. The queue is kept under the data root until finishTransaction():
// an unfinished transaction is delivered to each observer added later, also after the
// application restarts, as the real queue does.
//
// The receipt is a UTF-8 JSON text of the stand-in's own:
//   {"receipt-type":"stand-in","transaction_id":...,"buyer":...,"product_id":...,
//    "quantity":...,"purchase_date":<seconds since 1970>,"signature":...}
// The store's server (vendorServer(), StandIn.h) issues the transaction identifier and
// the receipt of a purchase to the store account signed in on the machine (the buyer,
// setStoreBuyer()), signed with a key only it holds, which the product's payment server
// checks; a purchase it does not confirm, or made with no buyer signed in, fails
// (SKErrorUnknown). Without a vendor server the stand-in numbers the transaction itself
// and its receipt is unsigned.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/sdk/StandIn.h"

namespace kit {
struct ContextAccess;
}

namespace kit::sdk {

// Error codes of the store's errors (domain "SKErrorDomain").
enum SKErrorCode {
    SKErrorUnknown = 0,
    SKErrorClientInvalid = 1,
    SKErrorPaymentCancelled = 2,
    SKErrorPaymentInvalid = 3,
    SKErrorPaymentNotAllowed = 4,
};

struct Product {
    std::string productIdentifier;
    std::string localizedTitle;
    std::string localizedDescription;
    std::string price = "0";  // decimal text, in yuan
    std::string priceLocale = "zh_CN@currency=CNY";
};

struct ProductsResponse {
    std::vector<Product> products;
    std::vector<std::string> invalidProductIdentifiers;
};

class ProductsRequest;

class ProductsRequestDelegate {
public:
    virtual ~ProductsRequestDelegate() = default;
    virtual void productsRequest(ProductsRequest& request, const ProductsResponse& response) {}
    virtual void requestDidFinish(ProductsRequest& request) {}
    virtual void request(ProductsRequest& request, const Error& error) {}
};

class ProductsRequest : public Object {
public:
    void initWithProductIdentifiers(const std::set<std::string>& productIdentifiers);
    std::weak_ptr<ProductsRequestDelegate> delegate;

    // The answer reaches the delegate on the main thread: productsRequest() followed by
    // requestDidFinish(), or request() with an error. Nothing after cancel().
    void start();
    void cancel();

    const std::set<std::string>& productIdentifiers() const { return identifiers_; }
    std::string className() const override { return "ProductsRequest"; }

private:
    std::set<std::string> identifiers_;
    bool cancelled_ = false;
};

struct Payment {
    std::string productIdentifier;
    int quantity = 1;
    std::string applicationUsername;

    static Payment paymentWithProduct(const Product& product);
};

enum PaymentTransactionState {
    PaymentTransactionStatePurchasing = 0,
    PaymentTransactionStatePurchased = 1,
    PaymentTransactionStateFailed = 2,
    PaymentTransactionStateRestored = 3,
    PaymentTransactionStateDeferred = 4,
};

class PaymentTransaction {
public:
    int transactionState = PaymentTransactionStatePurchasing;
    std::string transactionIdentifier;  // set once purchased
    Payment payment;
    std::string transactionReceipt;     // bytes; empty until purchased
    double transactionDate = 0;
    std::optional<Error> error;         // set when failed

    // The queue's own key of the transaction (stable also before it has an identifier).
    std::string key;
};

using PaymentTransactionPtr = std::shared_ptr<PaymentTransaction>;

class PaymentQueue;

class PaymentTransactionObserver {
public:
    virtual ~PaymentTransactionObserver() = default;
    virtual void paymentQueueUpdatedTransactions(PaymentQueue& queue,
                                                 const std::vector<PaymentTransactionPtr>& transactions) {}
    virtual void paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue& queue) {}
    virtual void paymentQueueRestoreCompletedTransactionsFailedWithError(PaymentQueue& queue, const Error& error) {}
};

class PaymentQueue {
public:
    static bool canMakePayments();
    static PaymentQueue& defaultQueue();

    // Observers are held weakly. A new observer hears the unfinished transactions that
    // are purchased, failed or restored, on a later turn of the main loop.
    void addTransactionObserver(const std::shared_ptr<PaymentTransactionObserver>& observer);
    // Also safe from the observer's destructor.
    void removeTransactionObserver(const PaymentTransactionObserver* observer);

    void addPayment(const Payment& payment);
    // Removes a purchased, failed or restored transaction from the queue for good.
    void finishTransaction(const PaymentTransactionPtr& transaction);
    void restoreCompletedTransactions();

    // The transactions in the queue (unfinished), oldest first.
    std::vector<PaymentTransactionPtr> transactions() const;
    size_t observerCount() const;

private:
    friend struct kit::ContextAccess;
    PaymentQueue() = default;
};

struct StoreScript {
    bool canMakePayments = true;
    // Known products; with `acceptAnyIdentifier` an identifier that is not listed is
    // answered as a product too (title = identifier).
    std::vector<Product> products;
    bool acceptAnyIdentifier = true;
    bool productsRequestFails = false;
    std::string productsRequestError = "无法连接到 iTunes Store";
    // The purchase sheet's answer: purchased, failed (with `errorCode`) or deferred.
    int purchaseState = PaymentTransactionStatePurchased;
    int errorCode = SKErrorPaymentCancelled;
    double delay = 0;
};

StoreScript& storeScript();

// The store account signed in on this machine. The local stand-in server plays the store's
// server over the application's own users, so the buyer is a user of the application and
// their session, which the application hands over (only while that server is its own).
struct StoreBuyer {
    std::string userId;
    std::string token;
};
// Who buys now (asked on the main thread at each purchase); none: no account is signed in.
void setStoreBuyer(std::function<std::optional<StoreBuyer>()> buyer);

}  // namespace kit::sdk
