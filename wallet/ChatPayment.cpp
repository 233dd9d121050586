#include "wallet/ChatPayment.h"

#include <nlohmann/json.hpp>

#include "core/requests/GetUserReChargeCoinsHistoryReq.h"
#include "core/requests/GetUserReChargeVipHistoryReq.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/sdk/WXApi.h"
#include "shell/base/QvRequestReply.h"
#include "wallet/PaymentReturns.h"
#include "wallet/WXPayClient.h"

namespace {

// A credit in `now` that `before` does not hold (as many times).
bool creditedSince(const std::multiset<std::string>& before, const std::multiset<std::string>& now) {
    for (auto at = now.begin(); at != now.end(); at = now.upper_bound(*at))
        if (now.count(*at) > before.count(*at)) return true;
    return false;
}

}  // namespace

std::shared_ptr<ChatPayment> ChatPayment::start(Records records, const std::string& pid, const std::string& price,
                                                const std::string& subject, StatusBlock status) {
    auto payment = std::make_shared<ChatPayment>();
    payment->records_ = records;
    payment->status_ = std::move(status);
    PaymentReturns::current()->chatPayStarted(payment);
    std::weak_ptr<ChatPayment> weak = payment;
    WXPayClient::shareInstance()->payProduct(
        pid, price, subject, pid,
        [weak](int value) {
            if (auto p = weak.lock()) p->status(value);
        },
        [weak](std::function<bool()> go) {
            if (auto p = weak.lock()) p->beforeHandOver(std::move(go));
        });
    return payment;
}

std::shared_ptr<ChatPayment> ChatPayment::handedOver(const std::string& prepayId) {
    auto payment = std::make_shared<ChatPayment>();
    PaymentReturns::current()->chatPayStarted(payment);
    payment->sent(prepayId);
    return payment;
}

bool ChatPayment::waiting() const {
    return !ended_ && !prepayId_.empty() && PaymentReturns::waitsSince(sentAt_);
}

void ChatPayment::status(int value) {
    auto keep = self<ChatPayment>();
    if (value == WXPayStatusStarted && records_ != Records::None) checks_.ask();  // the records before it
    if (value == WXPayStatusFailed) end();
    if (status_) {
        auto block = status_;  // it may start another payment
        block(value);
    }
}

// The pay request is signed: it goes to the chat app once the records before it answered,
// so that they cannot hold the payment itself. A check that failed lets it go too (the
// next answer then tells the credits before: no success rather than a false one).
void ChatPayment::beforeHandOver(std::function<bool()> go) {
    if (ended_) return;
    auto handOver = [weak = std::weak_ptr<ChatPayment>(self<ChatPayment>()), go = std::move(go)] {
        auto p = weak.lock();
        if (!p || p->ended_) return;
        p->sent(WXPayClient::shareInstance()->prePayId);  // its result may come at once
        if (!go()) p->end();  // it never reached the chat app
    };
    if (records_ == Records::None || before_) return handOver();
    handOver_ = std::move(handOver);
    if (!checks_.out()) checks_.ask();  // else the one out tells
}

void ChatPayment::sent(const std::string& prepayId) {
    prepayId_ = prepayId;
    sentAt_ = kit::Clock::now();
    if (records_ == Records::None) return;
    // Still waiting by then (no result, or a paid one the records did not hold yet): the
    // records are asked again.
    kit::dispatch::after(kResultWaitSeconds, [weak = std::weak_ptr<ChatPayment>(self<ChatPayment>())] {
        if (auto p = weak.lock()) p->lookAgain();
    });
}

void ChatPayment::lookAgain() {
    if (waiting() && records_ != Records::None) checks_.ask();
}

void ChatPayment::chatPayResult(int errCode) {
    if (!waiting() || result_) return;  // only the first word counts
    auto keep = self<ChatPayment>();
    result_ = errCode;
    auto& center = kit::NotificationCenter::defaultCenter();
    center.postOnMain(PaymentReturns::kChatResultNotification);
    if (errCode != kit::sdk::WXSuccess) {
        PaymentReturns::current()->showPayResult(errCode);
        return end();
    }
    center.postOnMain("QVPPurchasedNotification");
    if (records_ == Records::None) return end();
    checks_.ask();
}

void ChatPayment::sendCheck() {
    if (ended_) return;  // nothing to judge any more
    auto answered = [weak = std::weak_ptr<ChatPayment>(self<ChatPayment>())](
                        QvRequestReply& r, const nlohmann::json* data, const RequestError*) {
        if (auto p = weak.lock()) p->checkAnswered(data && r.request->isSucess ? data : nullptr);
    };
    if (records_ == Records::Coins) {
        auto request = std::make_shared<GetUserReChargeCoinsHistoryReq>();
        checkReply_ = QvRequestReply::make(request, answered);
        request->getUserReChargeCoinsHistoryWithCount(std::string("20"), std::nullopt);
    } else {
        auto request = std::make_shared<GetUserReChargeVipHistoryReq>();
        checkReply_ = QvRequestReply::make(request, answered);
        request->getUserReChargeVipHistoryWithCount(std::string("20"), std::nullopt);
    }
}

// A check has answered (`reply` none when it failed). The hand-over it held goes on the
// next turn, before a check wanted meanwhile.
void ChatPayment::checkAnswered(const nlohmann::json* reply) {
    auto keep = self<ChatPayment>();
    auto now = reply ? credits(*reply, records_) : std::nullopt;
    if (prepayId_.empty()) {  // not with the chat app yet: the records before
        if (now && !before_) before_ = std::move(*now);
        if (handOver_) kit::dispatch::main().async(std::exchange(handOver_, nullptr));
    } else if (now && !ended_) {
        judge(*now);
    }
    checks_.answered();
}

void ChatPayment::judge(const std::multiset<std::string>& now) {
    if (!before_) {
        before_ = now;
        return;
    }
    if (!creditedSince(*before_, now)) return;
    // A credit on record is this payment's with the platform's paid result, or with none
    // at all once the wait for it is over.
    const bool paid = result_ == kit::sdk::WXSuccess;
    const bool noResult = !result_ && kit::Clock::now() - sentAt_ >= kResultWaitSeconds;
    if (!paid && !noResult) return;
    PaymentReturns::current()->showPayResult(kit::sdk::WXSuccess);
    kit::NotificationCenter::defaultCenter().postOnMain("QVPPurchasedNotification");
    end();
}

void ChatPayment::end() {
    if (ended_) return;
    auto keep = self<ChatPayment>();
    ended_ = true;
    handOver_ = nullptr;
    PaymentReturns::current()->chatPayEnded(*this);
}

std::optional<std::multiset<std::string>> ChatPayment::credits(const nlohmann::json& reply, Records records) {
    const char* listKey = records == Records::Vip ? "rechargeVipList" : "rechargeCoinsList";
    const char* amountKey = records == Records::Vip ? "times" : "coinNum";
    const auto* list = kit::member(reply, listKey);
    if (!list || !list->is_array()) return std::nullopt;
    std::multiset<std::string> out;
    for (const auto& record : *list) {
        if (kit::jsonScalarText(record, "channel") != kChannel || kit::jsonScalarText(record, "status") != "1")
            continue;
        out.insert(kit::jsonScalarText(record, "rechargeDate").value_or("") + "\n" +
                   kit::jsonScalarText(record, amountKey).value_or(""));
    }
    return out;
}
