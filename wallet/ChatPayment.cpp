#include "wallet/ChatPayment.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "core/requests/GetUserReChargeCoinsHistoryReq.h"
#include "core/requests/GetUserReChargeVipHistoryReq.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PlatformNotifications.h"
#include "platform/sdk/WXApi.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ScreenBound.h"
#include "shell/base/QvRequestReply.h"
#include "shell/util/QvUtil_Views.h"
#include "wallet/KeptPayments.h"
#include "wallet/PaymentReturns.h"
#include "wallet/WXPayClient.h"

namespace {

// A credit in `now` that `before` does not hold (as many times), if any.
std::optional<std::string> creditSince(const std::multiset<std::string>& before, const std::multiset<std::string>& now) {
    for (auto at = now.begin(); at != now.end(); at = now.upper_bound(*at))
        if (now.count(*at) > before.count(*at)) return *at;
    return std::nullopt;
}

const char* kindText(ChatPayment::Records records) { return records == ChatPayment::Records::Vip ? "vip" : "coins"; }

// The bill centre's list of the records that tell a credit of `records`' kind.
const char* recordsName(ChatPayment::Records records) {
    return records == ChatPayment::Records::Vip ? "充值VIP记录" : "充值金币记录";
}

}  // namespace

ChatPayment::~ChatPayment() {
    if (timer_) timer_->invalidate();
}

std::shared_ptr<ChatPayment> ChatPayment::start(Records records, int64_t amount, const std::string& pid,
                                                const std::string& price, const std::string& subject,
                                                StatusBlock status) {
    auto payment = std::make_shared<ChatPayment>();
    payment->records_ = records;
    payment->amount_ = amount;
    payment->account_ = QvCurrentUserInfo::getQvUserId().value_or("");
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
    payment->account_ = QvCurrentUserInfo::getQvUserId().value_or("");
    PaymentReturns::current()->chatPayStarted(payment);
    payment->sent(prepayId);
    return payment;
}

std::shared_ptr<ChatPayment> ChatPayment::kept(const KeptPayment& record) {
    auto payment = std::make_shared<ChatPayment>();
    payment->records_ = record.kind == "vip" ? Records::Vip : Records::Coins;
    payment->amount_ = record.amount;
    payment->account_ = QvCurrentUserInfo::getQvUserId().value_or("");
    payment->prepayId_ = record.id;
    payment->sentAt_ = record.handedAt;
    payment->before_.emplace(record.before.begin(), record.before.end());
    if (!record.paidAt) {
        // The user is in the application: the wait for the platform's result runs, unless
        // no result can come any more (the user stayed away past it): it is told now.
        payment->stage_ = Stage::Back;
        payment->arm(PaymentReturns::waitsSince(record.handedAt) ? kResultWaitSeconds : 0);
        return payment;
    }
    payment->stage_ = Stage::Paid;
    payment->paidAt_ = *record.paidAt;
    payment->processingTold_ = record.processingTold;
    // The looks the run before could not make are this one, now (a clock set back since
    // counts as no time gone).
    const double since = std::max(0.0, kit::Clock::now() - payment->paidAt_);
    while (payment->looksDone_ < kLookCount && kLooksAfterPaid[payment->looksDone_] <= since) ++payment->looksDone_;
    if (payment->looksDone_ < kLookCount) payment->arm(kLooksAfterPaid[payment->looksDone_] - since);
    payment->checks_.ask();
    return payment;
}

void ChatPayment::walletShows() { PaymentReturns::current()->lookAgain(); }

bool ChatPayment::waiting() const {
    switch (stage_) {
        case Stage::WithChatApp:
        case Stage::Back:
        case Stage::Refused:
        case Stage::NoResult: return PaymentReturns::waitsSince(sentAt_);
        default: return false;
    }
}

bool ChatPayment::waitsForCredit() const { return stage_ == Stage::Paid && PaymentReturns::waitsSince(sentAt_); }

// ---- the one timer -------------------------------------------------------------------------

void ChatPayment::arm(double seconds) {
    if (timer_) timer_->invalidate();
    std::weak_ptr<ChatPayment> weak = self<ChatPayment>();
    timer_ = kit::Timer::scheduled(std::max(0.0, seconds), false, [weak](kit::Timer&) {
        if (auto p = weak.lock()) p->timerFired();
    });
}

void ChatPayment::timerFired() {
    auto keep = self<ChatPayment>();
    timer_.reset();
    const double now = kit::Clock::now();
    switch (stage_) {
        case Stage::Signing:
            if (before_) return;
            if (now >= beforeDeadline_) return stopBeforeHandOver();
            if (retryAt_ > 0 && now >= retryAt_) {
                retryAt_ = 0;
                checks_.ask();
            }
            return arm(beforeDeadline_ - now);
        case Stage::Back: return noResultYet();
        case Stage::Paid:
            if (looksDone_ < kLookCount) ++looksDone_;
            checks_.ask();
            if (looksDone_ < kLookCount) arm(kLooksAfterPaid[looksDone_] - (now - paidAt_));
            return;
        default: return;
    }
}

// ---- from the tap to the hand-over -------------------------------------------------------

void ChatPayment::status(int value) {
    auto keep = self<ChatPayment>();
    if (value == WXPayStatusStarted && records_ != Records::None) {
        checks_.ask();  // the records before it
        beforeDeadline_ = kit::Clock::now() + kBeforeWaitSeconds;
        arm(kBeforeWaitSeconds);
    }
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
    if (stage_ != Stage::Signing) return;
    auto handOver = [weak = std::weak_ptr<ChatPayment>(self<ChatPayment>()), go = std::move(go)] {
        auto p = weak.lock();
        if (!p || p->stage_ != Stage::Signing) return;
        p->sent(WXPayClient::shareInstance()->prePayId);  // its result may come at once
        if (!go()) {  // it never reached the chat app
            p->forget();
            p->end();
        }
    };
    if (records_ == Records::None || before_) return handOver();
    handOver_ = std::move(handOver);  // the read out, or the one asked again, tells
}

// The records cannot be read in time: a payment whose credit could never be told is not
// made. The pay client's chain stops there too.
void ChatPayment::stopBeforeHandOver() {
    auto keep = self<ChatPayment>();
    WXPayClient::shareInstance()->cancelPayment();
    handOver_ = nullptr;
    status(WXPayStatusFailed);
    QvUtil_Views::showAlertWithTitle("温馨提示:", "服务器繁忙,请重试");
}

void ChatPayment::sent(const std::string& prepayId) {
    prepayId_ = prepayId;
    sentAt_ = kit::Clock::now();
    stage_ = Stage::WithChatApp;
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (records_ == Records::None) return;
    keep();
    // Nothing is claimed while the user is in the chat app: the application is active
    // again once the user is back.
    std::weak_ptr<ChatPayment> weak = self<ChatPayment>();
    backObserver_ = kit::NotificationCenter::defaultCenter().addObserverForName(
        kit::UIApplicationDidBecomeActiveNotification, nullptr, [weak](const kit::Notification&) {
            if (auto p = weak.lock()) p->userBack();
        });
}

void ChatPayment::userBack() {
    if (stage_ != Stage::WithChatApp) return;
    backObserver_.reset();
    stage_ = Stage::Back;
    arm(kResultWaitSeconds);
}

// No result came back in time since the user is back: nothing is claimed; the balance
// follows the server.
void ChatPayment::noResultYet() {
    if (stage_ != Stage::Back) return;
    auto keep = self<ChatPayment>();
    // A result that can no longer come (a payment kept from long ago) ends it once told.
    const bool over = !waiting();
    stage_ = Stage::NoResult;
    tell(unknownMessage(records_));
    forget();
    kit::NotificationCenter::defaultCenter().postOnMain(PaymentReturns::kChatResultNotification);
    if (over) end();
}

// ---- the platform's result -----------------------------------------------------------------

void ChatPayment::chatPayResult(int errCode) {
    if (!waiting()) return;
    const bool paid = errCode == kit::sdk::WXSuccess;
    // Only the first of each kind counts, and nothing after the paid result.
    if (!paid && stage_ == Stage::Refused) return;
    auto keep = self<ChatPayment>();
    backObserver_.reset();  // the result brought the user back
    auto& center = kit::NotificationCenter::defaultCenter();
    center.postOnMain(PaymentReturns::kChatResultNotification);
    if (!paid) {
        stage_ = Stage::Refused;
        if (timer_) timer_->invalidate();
        timer_.reset();
        tell(PaymentReturns::payResultMessage(errCode));
        if (records_ == Records::None) return end();
        forget();
        return;  // a paid result may still follow
    }
    stage_ = Stage::Paid;
    paidAt_ = kit::Clock::now();
    center.postOnMain("QVPPurchasedNotification");
    if (records_ == Records::None) return end();
    this->keep();
    looksDone_ = 0;
    checks_.ask();
    arm(kLooksAfterPaid[0]);
}

void ChatPayment::lookAgain() {
    if (waitsForCredit() && records_ != Records::None) checks_.ask();
}

void ChatPayment::creditTaken(const std::string& credit, size_t onRecord) {
    if (!before_ || before_->count(credit) >= onRecord) return;
    while (before_->count(credit) < onRecord) before_->insert(credit);
    if (stage_ != Stage::Signing && stage_ != Stage::Ended) keep();
}

// ---- the records -------------------------------------------------------------------------

void ChatPayment::sendCheck() {
    if (stage_ == Stage::Ended) return;  // nothing to judge any more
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
    auto now = reply ? credits(*reply, records_, amount_) : std::nullopt;
    if (stage_ == Stage::Signing && !before_) {
        if (now) {
            before_ = std::move(now);
            retryAt_ = 0;
            if (timer_) timer_->invalidate();
            timer_.reset();
            if (handOver_) kit::dispatch::main().async(std::exchange(handOver_, nullptr));
        } else if (++beforeFailures_ < kBeforeTries) {
            retryAt_ = kit::Clock::now() + double(1 << (beforeFailures_ - 1));
            arm(std::min(retryAt_, beforeDeadline_) - kit::Clock::now());
        } else {
            stopBeforeHandOver();
        }
    } else if (stage_ == Stage::Paid) {
        judge(now);
    }
    checks_.answered();
}

void ChatPayment::judge(const std::optional<std::multiset<std::string>>& now) {
    if (now && before_) {
        if (auto credit = creditSince(*before_, *now)) {
            // Its credit: no other payment's, and told once the payment is no longer kept.
            PaymentReturns::current()->creditTaken(*this, *credit, now->count(*credit));
            auto shown = told_;
            forget([shown]() mutable {
                PaymentReturns::current()->showPayMessage(PaymentReturns::payResultMessage(kit::sdk::WXSuccess),
                                                          shown);
                kit::NotificationCenter::defaultCenter().postOnMain("QVPPurchasedNotification");
            });
            return end();
        }
    }
    if (looksDone_ >= kLookCount) {
        if (unknownTold_) return;
        unknownTold_ = true;
        tell(unknownMessage(records_));
        forget();
    } else if (!processingTold_) {
        // Told once it is kept: the promise holds past a quit.
        processingTold_ = true;
        keep([weak = std::weak_ptr<ChatPayment>(self<ChatPayment>())] {
            if (auto p = weak.lock(); p && p->stage_ == Stage::Paid && !p->unknownTold_) p->tell(processingMessage());
        });
    }
}

void ChatPayment::tell(const std::string& message) { PaymentReturns::current()->showPayMessage(message, told_); }

// ---- kept past a quit ------------------------------------------------------------------------

bool ChatPayment::isKept() const { return records_ != Records::None && !account_.empty() && !prepayId_.empty(); }

void ChatPayment::keep(std::function<void()> then) {
    if (!isKept()) {
        if (then) then();
        return;
    }
    KeptPayment record;
    record.id = prepayId_;
    record.handedAt = sentAt_;
    record.kind = kindText(records_);
    record.amount = amount_;
    if (before_) record.before.assign(before_->begin(), before_->end());
    if (stage_ == Stage::Paid) record.paidAt = paidAt_;
    record.processingTold = processingTold_;
    std::weak_ptr<ChatPayment> weak = self<ChatPayment>();
    KeptPayments::keep(account_, record, [weak, then = std::move(then)](kit::files::Result<> kept) {
        if (then) then();
        if (auto p = weak.lock(); p && !kept) p->notKept();
    });
}

// Its file could not be written: the user is told, over the screen shown, that its result
// may not be told after a quit and where to see it, as soon as the user can read it (back
// in the application from the chat app, whose page it must not cover); the looks go on
// while the application runs. It is no result: it has a title of its own.
void ChatPayment::notKept() {
    if (notKeptTold_ || stage_ == Stage::Ended) return;
    notKeptTold_ = true;
    auto alert = kit::AlertView::make(kNotKeptTitle, notKeptMessage(records_), {}, std::nullopt, {"确认"});
    kit::screen_bound::showAlert(alert, nullptr);
}

void ChatPayment::forget(std::function<void()> then) {
    if (!isKept()) {
        if (then) then();
        return;
    }
    KeptPayments::forget(account_, prepayId_, std::move(then));
}

void ChatPayment::replace() {
    forget();
    end();
}

void ChatPayment::drop() { end(); }

void ChatPayment::end() {
    if (stage_ == Stage::Ended) return;
    auto keep = self<ChatPayment>();
    stage_ = Stage::Ended;
    if (timer_) timer_->invalidate();
    timer_.reset();
    backObserver_.reset();
    handOver_ = nullptr;
    PaymentReturns::current()->chatPayEnded(*this);
}

// ---- texts ---------------------------------------------------------------------------------

std::string ChatPayment::processingMessage() { return "您的付款正在处理中，到帐后我们会立即通知您，请稍候~"; }

std::string ChatPayment::unknownMessage(Records records) {
    return std::string("暂时无法确认本次付款的结果，请稍后在帐单中心的") + recordsName(records) +
           "中查看，如有疑问请联系Quvela小秘书~";
}

std::string ChatPayment::notKeptMessage(Records records) {
    return std::string("本次付款的记录未能保存在本机，退出应用后可能无法通知您付款结果，请稍后在帐单中心的") +
           recordsName(records) + "中查看~";
}

std::optional<std::multiset<std::string>> ChatPayment::credits(const nlohmann::json& reply, Records records,
                                                               int64_t amount) {
    const char* listKey = records == Records::Vip ? "rechargeVipList" : "rechargeCoinsList";
    const char* amountKey = records == Records::Vip ? "times" : "coinNum";
    const auto* list = kit::member(reply, listKey);
    if (!list || !list->is_array()) return std::nullopt;
    const std::string amountText = std::to_string(amount);
    std::multiset<std::string> out;
    for (const auto& record : *list) {
        if (kit::jsonScalarText(record, "channel") != kChannel || kit::jsonScalarText(record, "status") != "1" ||
            kit::jsonScalarText(record, amountKey) != amountText)
            continue;
        out.insert(kit::jsonScalarText(record, "rechargeDate").value_or("") + "\n" + amountText);
    }
    return out;
}
