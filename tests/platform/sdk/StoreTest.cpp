/*
 * Drives the payment queue and the product request against a scripted store. A test writes the
 * script where it needs one, starts a request or adds a payment, and calls drain() so that the
 * pending callbacks reach a recording observer or delegate. The tests share the queue that
 * defaultQueue() returns, so an observer has to leave it when it dies. In the middle of a test
 * resetStandIns() plays an application restart, which unfinished transactions are expected to
 * outlive.
 */
#include "platform/sdk/Store.h"

#include "tests/platform/sdk/SdkTestEnv.h"

namespace kit::sdk::test {
namespace {

// A pay screen's part: observes the queue, remembers every update, finishes what it is
// told to finish.
class Observer : public PaymentTransactionObserver {
public:
    // Removal goes by raw address: once the destructor runs the last shared owner is gone, and a
    // weak pointer to this object can no longer be locked.
    ~Observer() override { PaymentQueue::defaultQueue().removeTransactionObserver(this); }
    // Finishes transactions from inside the queue's own callback, so the queue has to accept
    // finishTransaction() while it is still delivering an update.
    void paymentQueueUpdatedTransactions(PaymentQueue& queue, const std::vector<PaymentTransactionPtr>& list) override {
        for (const auto& t : list) {
            seen.push_back(t->transactionState);
            last = t;
            // Purchasing and deferred are not outcomes yet. Such a transaction stays in the queue,
            // which is why the deferred case below still counts one.
            if (finishSettled && t->transactionState != PaymentTransactionStatePurchasing &&
                t->transactionState != PaymentTransactionStateDeferred)
                queue.finishTransaction(t);
        }
    }
    void paymentQueueRestoreCompletedTransactionsFinished(PaymentQueue&) override { ++restores; }
    // Set to false to leave a settled transaction in the queue, either to inspect it there or to
    // carry it over a restart.
    bool finishSettled = true;
    // One entry per transaction per update, so a purchase that settles normally gives two:
    // purchasing, then the outcome.
    std::vector<int> seen;
    PaymentTransactionPtr last;
    int restores = 0;
};

// Logs the callbacks as text in arrival order, so one comparison checks both which came and their
// sequence. A failure is expected to give the error alone, with no "finish" after it.
class ProductsAnswer : public ProductsRequestDelegate {
public:
    void productsRequest(ProductsRequest&, const ProductsResponse& r) override {
        calls.push_back("response");
        response = r;
    }
    void requestDidFinish(ProductsRequest&) override { calls.push_back("finish"); }
    void request(ProductsRequest&, const Error& e) override { calls.push_back("error:" + e.description); }
    std::vector<std::string> calls;
    ProductsResponse response;
};

class StoreTest : public SdkTestEnv {
protected:
    static PaymentQueue& queue() { return PaymentQueue::defaultQueue(); }
    static Payment payment(const std::string& id) {
        Payment p;
        p.productIdentifier = id;
        return p;
    }
};

TEST_F(StoreTest, ProductRequestAnswersKnownUnknownAndFailure) {
    struct Case {
        const char* name;
        bool acceptAny;
        bool fails;
        std::vector<std::string> calls;
        size_t products;
        size_t invalid;
    };
    // Two identifiers are requested and the catalogue holds one of them. The plain catalogue gives
    // 1 product and 1 invalid identifier, accepting any identifier gives 2 and 0, and a failed
    // request leaves the default response with 0 and 0.
    for (const Case& c : {Case{"catalogue only", false, false, {"response", "finish"}, 1, 1},
                          Case{"any identifier", true, false, {"response", "finish"}, 2, 0},
                          Case{"store unreachable", true, true, {"error:无法连接到 iTunes Store"}, 0, 0}}) {
        resetStandIns();
        storeScript().products = {Product{"com.quvela.coin6", "60金币", "", "6"}};
        storeScript().acceptAnyIdentifier = c.acceptAny;
        storeScript().productsRequestFails = c.fails;
        auto answer = std::make_shared<ProductsAnswer>();
        auto request = std::make_shared<ProductsRequest>();
        request->initWithProductIdentifiers({"com.quvela.coin6", "com.quvela.vip1"});
        request->delegate = answer;
        request->start();
        drain();
        EXPECT_EQ(answer->calls, c.calls) << c.name;
        EXPECT_EQ(answer->response.products.size(), c.products) << c.name;
        EXPECT_EQ(answer->response.invalidProductIdentifiers.size(), c.invalid) << c.name;
    }
}

TEST_F(StoreTest, APurchaseGoesThroughPurchasingToPurchasedWithAReceipt) {
    auto observer = std::make_shared<Observer>();
    // With finishing off the purchased transaction remains queued, so the test can see the count
    // go from 1 to 0 when it finishes the transaction itself.
    observer->finishSettled = false;
    queue().addTransactionObserver(observer);
    EXPECT_TRUE(PaymentQueue::canMakePayments());
    queue().addPayment(Payment::paymentWithProduct(Product{"com.quvela.vip1", "VIP", "", "18"}));
    drain();
    EXPECT_EQ(observer->seen, (std::vector<int>{PaymentTransactionStatePurchasing, PaymentTransactionStatePurchased}));
    auto t = observer->last;
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->transactionIdentifier.empty());
    // parse() throws on malformed text, so a receipt that is not JSON fails the test here, before
    // its fields are compared.
    auto receipt = nlohmann::json::parse(t->transactionReceipt);
    EXPECT_EQ(receipt["product_id"], "com.quvela.vip1");
    EXPECT_EQ(receipt["transaction_id"], t->transactionIdentifier);
    EXPECT_EQ(queue().transactions().size(), 1u);
    queue().finishTransaction(t);
    EXPECT_TRUE(queue().transactions().empty());
}

// The expected codes are written as plain numbers, not as the constants, so renumbering
// SKErrorPaymentCancelled or SKErrorUnknown would fail the test. A deferred purchase carries no
// error at all, which the empty optional stands for.
TEST_F(StoreTest, FailedAndCancelledPurchasesCarryTheirErrorCode) {
    struct Case {
        int state;
        int code;
        std::optional<int> expectedCode;
    };
    for (const Case& c : {Case{PaymentTransactionStateFailed, SKErrorPaymentCancelled, 2},
                          Case{PaymentTransactionStateFailed, SKErrorUnknown, 0},
                          Case{PaymentTransactionStateDeferred, 0, std::nullopt}}) {
        resetStandIns();
        storeScript().purchaseState = c.state;
        storeScript().errorCode = c.code;
        auto observer = std::make_shared<Observer>();
        queue().addTransactionObserver(observer);
        queue().addPayment(payment("com.quvela.coin6"));
        drain();
        // Has to stop the test on a mismatch, because seen[1] is read next.
        ASSERT_EQ(observer->seen.size(), 2u);
        EXPECT_EQ(observer->seen[1], c.state);
        EXPECT_EQ(observer->last->error.has_value(), c.expectedCode.has_value());
        if (c.expectedCode) {
            EXPECT_EQ(observer->last->error->code, *c.expectedCode);
        }
        EXPECT_TRUE(observer->last->transactionReceipt.empty());
        // The observer finishes a failed transaction, leaving 0 in the queue, but skips a deferred
        // one, leaving 1.
        EXPECT_EQ(queue().transactions().size(), c.state == PaymentTransactionStateDeferred ? 1u : 0u);
    }
}

// Follows one purchase over two restarts. The first shows that an unfinished transaction is
// delivered again with the same identifier and receipt, the second that finishing it is remembered
// as well.
TEST_F(StoreTest, UnfinishedTransactionsAreRedeliveredToTheNextObserverAfterARestart) {
    {
        auto observer = std::make_shared<Observer>();
        observer->finishSettled = false;  // the screen goes away before finishing
        queue().addTransactionObserver(observer);
        queue().addPayment(payment("com.quvela.coin6"));
        drain();
        ASSERT_EQ(observer->seen.back(), PaymentTransactionStatePurchased);
    }
    std::string id = queue().transactions().at(0)->transactionIdentifier;
    resetStandIns();  // the application ends and starts again
    auto next = std::make_shared<Observer>();
    queue().addTransactionObserver(next);
    EXPECT_TRUE(next->seen.empty()) << "delivered on a later turn";
    drain();
    // Only the settled state is delivered again; the purchasing step is not replayed.
    ASSERT_EQ(next->seen, std::vector<int>{PaymentTransactionStatePurchased});
    EXPECT_EQ(next->last->transactionIdentifier, id);
    EXPECT_FALSE(next->last->transactionReceipt.empty());
    EXPECT_TRUE(queue().transactions().empty()) << "finished by the new observer";
    resetStandIns();
    auto third = std::make_shared<Observer>();
    queue().addTransactionObserver(third);
    drain();
    EXPECT_TRUE(third->seen.empty()) << "a finished transaction never comes back";
}

// With a page presenter set, the purchase waits for a choice on its sheet. Restarting before any
// choice has to settle it as failed, and the empty identifier shows that no store transaction was
// issued.
TEST_F(StoreTest, APurchaseSheetOpenAtTheEndOfARunChargesNothing) {
    auto presenter = std::make_shared<ScriptedPresenter>();
    setPagePresenter(presenter);
    queue().addPayment(payment("com.quvela.coin6"));
    drain();
    ASSERT_EQ(presenter->pages.size(), 1u);
    resetStandIns();  // ended while the sheet was open
    auto observer = std::make_shared<Observer>();
    queue().addTransactionObserver(observer);
    drain();
    ASSERT_EQ(observer->seen, std::vector<int>{PaymentTransactionStateFailed});
    EXPECT_TRUE(observer->last->transactionIdentifier.empty());
}

TEST_F(StoreTest, ThePurchaseSheetChoosesTheOutcome) {
    auto presenter = std::make_shared<ScriptedPresenter>();
    setPagePresenter(presenter);
    auto observer = std::make_shared<Observer>();
    queue().addTransactionObserver(observer);
    queue().addPayment(payment("com.quvela.vip1"));
    drain();
    ASSERT_EQ(presenter->pages.size(), 1u);
    EXPECT_EQ(presenter->pages[0].choices, (std::vector<std::string>{"Buy", "Failure", "Cancel"}));
    // Choices count from zero, so 2 is "Cancel" in the list checked above.
    presenter->choose(2);
    drain();
    EXPECT_EQ(observer->seen, (std::vector<int>{PaymentTransactionStatePurchasing, PaymentTransactionStateFailed}));
    // The observer has already finished the transaction; its own shared pointer keeps the object
    // readable.
    EXPECT_EQ(observer->last->error->code, SKErrorPaymentCancelled);
}

// Adding the same observer twice must count once. Dropping the test's pointer must bring the count
// to 0, which could not happen if the queue held a strong reference, since the destructor would
// never run.
TEST_F(StoreTest, ObserversAreWeakAndRemovableFromTheirDestructor) {
    auto observer = std::make_shared<Observer>();
    queue().addTransactionObserver(observer);
    queue().addTransactionObserver(observer);
    EXPECT_EQ(queue().observerCount(), 1u);
    observer.reset();
    EXPECT_EQ(queue().observerCount(), 0u);
    queue().addPayment(payment("com.quvela.coin6"));
    drain();  // nobody to tell; nothing breaks
    // The purchase still runs without an observer, and its transaction waits in the queue for
    // someone to finish it.
    EXPECT_EQ(queue().transactions().size(), 1u);
    storeScript().canMakePayments = false;
    EXPECT_FALSE(PaymentQueue::canMakePayments());
}

// The finished callback must come exactly once even though this test has bought nothing that could
// be restored.
TEST_F(StoreTest, RestoreReportsFinished) {
    auto observer = std::make_shared<Observer>();
    queue().addTransactionObserver(observer);
    queue().restoreCompletedTransactions();
    drain();
    EXPECT_EQ(observer->restores, 1);
}

}  // namespace
}  // namespace kit::sdk::test
