/*
 * Takes store transactions from the payment queue to the payment server and reports each step as a
 * notification. paymentQueueUpdatedTransactions finishes failed, restored and productless
 * transactions on the spot and passes the rest of the purchased ones to check, which sends the
 * receipt and holds the reply in checks_ until the answer. Such a transaction is finished only
 * after the server has decided, so an unanswered one is not lost. start() registers the observer
 * and contextWillEnd() undoes it.
 */
#include "wallet/QVPPurchaseObserver.h"

#include <nlohmann/json.hpp>

#include "UtilHelper/Other/Base64.h"
#include "core/config/QvConfigService.h"
#include "core/requests/ApplePayReq.h"
#include "core/user/QvHttpHeader.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Checks.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Url.h"
#include "shell/base/QvRequestReply.h"

using kit::sdk::PaymentQueue;
using kit::sdk::PaymentTransactionPtr;

std::shared_ptr<QVPPurchaseObserver> QVPPurchaseObserver::sharedInstance() {
    kit::checkMainThread("QVPPurchaseObserver::sharedInstance");
    return kit::AppContext::current().getShared<QVPPurchaseObserver>();
}

void QVPPurchaseObserver::start() {
    auto observer = sharedInstance();
    // Keeps the observer from being registered twice; contextWillEnd clears the flag, so a later
    // start() registers again.
    if (observer->started_) return;
    observer->started_ = true;
    kit::sdk::setStoreBuyer(&QVPPurchaseObserver::storeBuyer);
    PaymentQueue::defaultQueue().addTransactionObserver(observer);
}

std::optional<kit::sdk::StoreBuyer> QVPPurchaseObserver::storeBuyer() {
    const auto fields = QvHttpHeader::sharedInstance().fields();
    if (fields.quvelaToken.empty() || fields.quvelaUserId.empty()) return std::nullopt;
    const auto vendor = kit::Url::parse(kit::sdk::vendorServer());
    const auto own = kit::Url::parse(QvConfigService::payServer());
    // An address that does not parse also gives no buyer: the token is handed out only after the
    // origins have been found equal.
    if (!vendor || !own || !vendor->isWeb() || !vendor->sameOrigin(*own)) return std::nullopt;
    return kit::sdk::StoreBuyer{fields.quvelaUserId, fields.quvelaToken};
}

void QVPPurchaseObserver::contextWillEnd() {
    // Checks under way are dropped: their transactions stay in the queue for the next launch.
    if (started_) PaymentQueue::defaultQueue().removeTransactionObserver(this);
    checks_.clear();
    started_ = false;
}

std::string QVPPurchaseObserver::receiptText(const std::string& receipt) {
    const std::string encoded = NSData_NSDataBase64Additions::base64Encoding(receipt);
    std::string text;
    // The break goes before every line but the first, so the text does not end with one. A receipt
    // of 100 bytes encodes to 136 characters: lines of 64, 64 and 8 with two breaks.
    for (size_t at = 0; at < encoded.size(); at += 64) {
        if (at) text += "\r\n";
        text += encoded.substr(at, 64);
    }
    return text;
}

void QVPPurchaseObserver::post(const nlohmann::json& info) {
    kit::NotificationCenter::defaultCenter().post(kUpdateNotification, nullptr, info);
}

void QVPPurchaseObserver::paymentQueueUpdatedTransactions(PaymentQueue& queue,
                                                          const std::vector<PaymentTransactionPtr>& transactions) {
    for (const auto& t : transactions) {
        const std::string product = t->payment.productIdentifier;
        switch (t->transactionState) {
            case kit::sdk::PaymentTransactionStatePurchased:
                if (product.empty()) {
                    queue.finishTransaction(t);  // nothing to check it against
                    post({{"event", "finished"}, {"product", product}});
                } else {
                    check(t);
                }
                break;
            case kit::sdk::PaymentTransactionStateFailed:
                queue.finishTransaction(t);
                // Code 0 stands for a failed transaction that carries no error object.
                post({{"event", "failed"}, {"product", product}, {"code", t->error ? t->error->code : 0}});
                break;
            case kit::sdk::PaymentTransactionStateRestored:
                queue.finishTransaction(t);
                post({{"event", "restored"}, {"product", product}});
                break;
            default:
                break;  // purchasing or deferred: the queue tells again later
        }
    }
}

void QVPPurchaseObserver::check(const PaymentTransactionPtr& transaction) {
    if (checks_.count(transaction->key)) return;  // already with the server
    const std::string product = transaction->payment.productIdentifier;
    auto request = std::make_shared<ApplePayReq>();
    // checks_ keeps the reply and the reply its callback, so a strong pointer here would let the
    // observer keep itself alive through its own map.
    std::weak_ptr<QVPPurchaseObserver> weak = self<QVPPurchaseObserver>();
    auto reply = QvRequestReply::make(request, [weak, transaction, product](QvRequestReply& r, const nlohmann::json*,
                                                                          const RequestError* error) {
        auto me = weak.lock();
        if (!me) return;
        // Holds the reply while its own callback runs, since the erase drops the map's reference.
        // The entry goes on failure too, so the transaction can be checked again when the queue
        // hands it back.
        auto keep = me->checks_[transaction->key];
        me->checks_.erase(transaction->key);
        if (error) {
            // Not confirmed: the transaction stays in the queue for the next launch.
            post({{"event", "checked"}, {"ok", false}, {"product", product}, {"code", error->code}});
            return;
        }
        // The server has decided on this receipt (credited, or refused for good).
        PaymentQueue::defaultQueue().finishTransaction(transaction);
        // A refusal also arrives here, with "ok" false and the server's message in "reason"; a
        // check that got no answer carries "code" instead.
        post({{"event", "checked"},
              {"ok", r.request->isSucess},
              {"product", product},
              {"reason", r.request->failMessage.value_or("")}});
    });
    // Stored and announced before the request goes out: a repeated update then stops at the guard
    // above, and "checking" is posted ahead of "checked" even if the answer comes at once.
    checks_[transaction->key] = reply;
    post({{"event", "checking"}, {"product", product}});
    request->applePay(std::string("apple"), product, receiptText(transaction->transactionReceipt),
                      transaction->transactionIdentifier);
}
