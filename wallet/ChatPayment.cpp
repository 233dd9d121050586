#include "wallet/ChatPayment.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/requests/GetUserReChargeCoinsHistoryReq.h"
#include "core/requests/GetUserReChargeVipHistoryReq.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/sdk/WXApi.h"
#include "shell/base/QvRequestReply.h"
#include "shell/util/QvUtil_Views.h"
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

void ChatPayment::walletShows() {
    if (auto payment = PaymentReturns::current()->chatPayment()) payment->lookAgain();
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

// The pay request is signed: it goes to the chat app once the records before it answered
// (the read asked when the payment started, or one asked again after a failure), so that
// they cannot hold the payment itself.
void ChatPayment::beforeHandOver(std::function<bool()> go) {
    if (ended_) return;
    auto handOver = [weak = std::weak_ptr<ChatPayment>(self<ChatPayment>()), go = std::move(go)] {
        auto p = weak.lock();
        if (!p || p->ended_) return;
        p->sent(WXPayClient::shareInstance()->prePayId);  // its result may come at once
        if (!go()) p->end();  // it never reached the chat app
    };
    if (records_ == Records::None || before_) return handOver();
    if (beforeFailures_ >= kBeforeTries) return stopBeforeHandOver();
    handOver_ = std::move(handOver);  // the read out, or the one asked again, tells
}

// The records cannot be read: a payment whose credit could never be told is not made.
void ChatPayment::stopBeforeHandOver() {
    auto keep = self<ChatPayment>();
    handOver_ = nullptr;
    status(WXPayStatusFailed);
    QvUtil_Views::showAlertWithTitle("温馨提示:", "服务器繁忙,请重试");
}

void ChatPayment::sent(const std::string& prepayId) {
    prepayId_ = prepayId;
    sentAt_ = kit::Clock::now();
    if (records_ == Records::None) return;
    kit::dispatch::after(kResultWaitSeconds, [weak = std::weak_ptr<ChatPayment>(self<ChatPayment>())] {
        if (auto p = weak.lock()) p->noResultYet();
    });
}

// No result came back in time (the user came back without the chat app's return, or is
// still there): nothing is claimed; the balance follows the server.
void ChatPayment::noResultYet() {
    if (!waiting() || paid_ || refused_) return;
    PaymentReturns::current()->showPayMessage(unknownMessage(records_));
    kit::NotificationCenter::defaultCenter().postOnMain(PaymentReturns::kChatResultNotification);
}

void ChatPayment::lookAgain() {
    if (paid_ && waiting() && records_ != Records::None) checks_.ask();
}

void ChatPayment::lookAfterPaid(size_t index) {
    if (ended_) return;
    looksDone_ = std::max(looksDone_, index + 1);
    checks_.ask();
}

void ChatPayment::chatPayResult(int errCode) {
    if (!waiting()) return;
    const bool paid = errCode == kit::sdk::WXSuccess;
    // Only the first of each kind counts, and nothing after the paid result.
    if (paid_ || (!paid && refused_)) return;
    auto keep = self<ChatPayment>();
    auto& center = kit::NotificationCenter::defaultCenter();
    center.postOnMain(PaymentReturns::kChatResultNotification);
    if (!paid) {
        refused_ = true;
        PaymentReturns::current()->showPayResult(errCode);
        if (records_ == Records::None) end();
        return;  // a paid result may still follow
    }
    paid_ = true;
    center.postOnMain("QVPPurchasedNotification");
    if (records_ == Records::None) return end();
    checks_.ask();
    for (size_t i = 0; i < kLookCount; ++i) {
        kit::dispatch::after(kLooksAfterPaid[i], [weak = std::weak_ptr<ChatPayment>(self<ChatPayment>()), i] {
            if (auto p = weak.lock()) p->lookAfterPaid(i);
        });
    }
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

// A read of the records has answered (`reply` none when it failed). Before the hand-over
// only an answer that holds the records is the records before; a failure is read again a
// little later, and the hand-over it held goes on the next turn.
void ChatPayment::checkAnswered(const nlohmann::json* reply) {
    auto keep = self<ChatPayment>();
    auto now = reply ? credits(*reply, records_) : std::nullopt;
    if (ended_) {
        // nothing to judge any more
    } else if (prepayId_.empty()) {
        if (now) {
            before_ = std::move(now);
            if (handOver_) kit::dispatch::main().async(std::exchange(handOver_, nullptr));
        } else if (++beforeFailures_ < kBeforeTries) {
            const double later = double(1 << (beforeFailures_ - 1));
            kit::dispatch::after(later, [weak = std::weak_ptr<ChatPayment>(self<ChatPayment>())] {
                auto p = weak.lock();
                if (p && !p->ended_ && !p->before_) p->checks_.ask();
            });
        } else if (handOver_) {
            stopBeforeHandOver();
        }
    } else {
        judge(now);
    }
    checks_.answered();
}

void ChatPayment::judge(const std::optional<std::multiset<std::string>>& now) {
    if (!paid_) return;  // no success is claimed without the platform's paid result
    if (now && before_ && creditedSince(*before_, *now)) {
        PaymentReturns::current()->showPayResult(kit::sdk::WXSuccess);
        kit::NotificationCenter::defaultCenter().postOnMain("QVPPurchasedNotification");
        return end();
    }
    if (looksDone_ >= kLookCount) {
        if (!unknownTold_) PaymentReturns::current()->showPayMessage(unknownMessage(records_));
        unknownTold_ = true;
    } else if (!processingTold_) {
        processingTold_ = true;
        PaymentReturns::current()->showPayMessage(processingMessage());
    }
}

void ChatPayment::end() {
    if (ended_) return;
    auto keep = self<ChatPayment>();
    ended_ = true;
    handOver_ = nullptr;
    PaymentReturns::current()->chatPayEnded(*this);
}

std::string ChatPayment::processingMessage() { return "您的付款正在处理中，到帐后我们会立即通知您，请稍候~"; }

std::string ChatPayment::unknownMessage(Records records) {
    const char* where = records == Records::Vip ? "充值VIP记录" : "充值金币记录";
    return std::string("暂时无法确认本次付款的结果，请稍后在帐单中心的") + where + "中查看，如有疑问请联系Quvela小秘书~";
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
