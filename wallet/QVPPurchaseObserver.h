#pragma once
// The observer of the in-app purchase queue, from launch to the end of the run: a
// service of the application context, for the main thread. A
// purchased transaction's receipt goes to the payment server (as Base64 text in lines of
// 64 characters ended by "\r\n", POSTed with the transaction's own product); the
// transaction is finished only once the server has answered it. A receipt whose check
// could not reach the server stays in the queue, which hands it back at the next launch,
// and is checked again then. Failed and restored transactions are finished at once.
//
// What happens is posted as kUpdateNotification (main thread) with a userInfo of
// "event" ("checking", "checked", "failed", "restored", "finished"), "ok" (a checked
// receipt the server accepted), "code" (the error code of a failed transaction or of a
// check that did not reach the server) and "product".

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/sdk/Store.h"

class QvRequestReply;

class QVPPurchaseObserver : public kit::Object, public kit::sdk::PaymentTransactionObserver {
public:
    static constexpr char kUpdateNotification[] = "QVPPurchaseUpdateNotification";

    static std::shared_ptr<QVPPurchaseObserver> sharedInstance();
    // Adds the shared observer to the default payment queue (once; later calls do nothing),
    // and names the signed-in user as the store's buyer (storeBuyer()).
    static void start();
    // The buyer the store stand-in's server issues receipts to: the signed-in user and their
    // session, while the vendor server is the payment server's own host (the session goes to
    // no other); none otherwise.
    static std::optional<kit::sdk::StoreBuyer> storeBuyer();
    // The receipt's bytes as Base64 in lines of 64 characters joined by "\r\n".
    static std::string receiptText(const std::string& receipt);

    void paymentQueueUpdatedTransactions(kit::sdk::PaymentQueue& queue,
                                         const std::vector<kit::sdk::PaymentTransactionPtr>& transactions) override;

    // Receipt checks waiting for the server, by the queue's key of the transaction.
    size_t pendingChecks() const { return checks_.size(); }
    // The end of the application context: off the payment queue, checks under way dropped.
    void contextWillEnd();

    std::string className() const override { return "QVPPurchaseObserver"; }

private:
    void check(const kit::sdk::PaymentTransactionPtr& transaction);
    static void post(const nlohmann::json& info);

    std::map<std::string, std::shared_ptr<QvRequestReply>> checks_;
    bool started_ = false;
};
