/*
 * Keeps the payments in process and routes each outside answer to the one that waits for it. Chat
 * results pass through chatPayResult to the newest unpaid entry of chats_, while a vendor result
 * must name the trade number held in the single slot vendor_. loadKept merges the payments of an
 * earlier run into chats_; while readingKept_ is set, results and callbacks queue up and run once
 * the merge is done. The list stays ordered oldest first, which chatPayStarted and chatPayment
 * rely on. signedOut empties all of this, and the cleared keptAccount_ tells a late read that it
 * is out of date.
 */
#include "wallet/PaymentReturns.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/sdk/AlipaySDK.h"
#include "platform/sdk/WXApi.h"
#include "platform/ui/AlertView.h"
#include "wallet/ChatPayment.h"
#include "wallet/KeptPayments.h"
#include "wallet/PaymentInstance.h"

namespace {
// Results that come while the kept payments are read: the first few are handed on.
constexpr size_t kResultsWhileReading = 8;
}  // namespace

std::shared_ptr<PaymentReturns> PaymentReturns::current() { return PaymentInstance<PaymentReturns>::current(); }

bool PaymentReturns::waitsSince(double since) {
    // The limit itself still counts: started at 1000, a payment waits at 8200 (age 7200) and no
    // longer at 8201. A start later than the present clock time gives a negative age and does not
    // wait.
    const double age = kit::Clock::now() - since;
    return age >= 0 && age <= kWaitSeconds;
}

bool PaymentReturns::fresh(const std::optional<Waiting>& w) { return w && waitsSince(w->since); }

// The loop runs over a copy because a replaced payment leaves chats_ through chatPayEnded, which
// would invalidate the iterators. The new payment goes to the back, where chatPayment looks first.
void PaymentReturns::chatPayStarted(std::shared_ptr<ChatPayment> payment) {
    // The payment that waited for a result is replaced; paid ones go on looking, while
    // they wait.
    for (const auto& p : std::vector(chats_))
        if (p->stage() != ChatPayment::Stage::Paid || !p->waitsForCredit()) p->replace();
    // The oldest of too many that look for their credits is told it is not known, unless
    // it was told so already.
    if (chats_.size() >= kMaxPayments) {
        // A copy of the pointer, so the payment stays alive while replace() may take it out of
        // chats_.
        auto oldest = chats_.front();
        if (!oldest->unknownTold()) {
            // An empty slot: showPayMessage finds no alert to dismiss, and no later message can
            // take this one's place.
            std::weak_ptr<kit::AlertView> none;
            showPayMessage(ChatPayment::unknownMessage(oldest->records()), none);
        }
        oldest->replace();
    }
    chats_.push_back(std::move(payment));
}

std::shared_ptr<ChatPayment> PaymentReturns::chatPayment() const {
    for (auto it = chats_.rbegin(); it != chats_.rend(); ++it)
        if ((*it)->stage() != ChatPayment::Stage::Paid) return *it;
    return nullptr;
}

std::optional<std::string> PaymentReturns::chatPayWaiting() const {
    auto chat = chatPayment();
    return chat && chat->waiting() ? std::optional<std::string>(chat->prepayId()) : std::nullopt;
}

void PaymentReturns::chatPayEnded(const ChatPayment& payment) {
    chats_.erase(std::remove_if(chats_.begin(), chats_.end(), [&](const auto& p) { return p.get() == &payment; }),
                 chats_.end());
}

void PaymentReturns::chatPayResult(int errCode) {
    // The payment this result belongs to may be among those still being read, so it is queued
    // rather than judged now. With eight held, a ninth is dropped.
    if (readingKept_) {
        if (resultsWhileReading_.size() < kResultsWhileReading) resultsWhileReading_.push_back(errCode);
        return;
    }
    if (auto payment = chatPayment()) payment->chatPayResult(errCode);  // taken only while it waits
}

void PaymentReturns::lookAgain() {
    // The callback may be stored in afterReading_, which this object owns, so it holds the object
    // weakly to avoid a cycle.
    loadKept([weak = std::weak_ptr<PaymentReturns>(self<PaymentReturns>())] {
        auto me = weak.lock();
        if (!me) return;
        for (const auto& p : std::vector(me->chats_)) p->lookAgain();
    });
}

void PaymentReturns::restoreKept() { loadKept({}); }

void PaymentReturns::loadKept(std::function<void()> then) {
    const std::string account = QvCurrentUserInfo::getQvUserId().value_or("");
    // Nothing to read: `then` runs at once, or joins the queue if this account's read is still
    // under way.
    if (account.empty() || account == keptAccount_) {
        if (!then) return;
        if (readingKept_) {
            afterReading_.push_back(std::move(then));
        } else {
            then();
        }
        return;
    }
    // Account, flag and callback are set before load(), so a second call meanwhile does not read
    // again, and an answer that comes at once finds everything in place.
    keptAccount_ = account;
    readingKept_ = true;
    if (then) afterReading_.push_back(std::move(then));
    std::weak_ptr<PaymentReturns> weak = self<PaymentReturns>();
    KeptPayments::load(account, [weak, account](KeptPayments::Loaded loaded) {
        auto me = weak.lock();
        if (!me || me->keptAccount_ != account) return;  // signed out meanwhile
        if (!loaded.unread.empty()) me->tellUnread(account, std::move(loaded.unread));
        const auto& kept = loaded.payments;
        // Older than those of this run: a kept one without a result is replaced by one of
        // this run that waits for a result.
        const bool waitsHere = me->chatPayment() != nullptr;
        std::vector<std::shared_ptr<ChatPayment>> taken;
        for (const auto& record : kept) {
            const bool known = std::any_of(me->chats_.begin(), me->chats_.end(),
                                           [&](const auto& p) { return p->prepayId() == record.id; });
            if (known) continue;
            if (!record.paidAt && waitsHere) {
                // Removed from the store too, or the next start would take it up again.
                KeptPayments::forget(account, record.id);
                continue;
            }
            taken.push_back(ChatPayment::kept(record));
        }
        // Kept payments go in front in their own order: kept A and B with C of this run give A, B,
        // C.
        me->chats_.insert(me->chats_.begin(), taken.begin(), taken.end());
        // The flag falls first, or chatPayResult would queue the results again. They are handed on
        // before the callbacks, so a payment that looks again already knows its result. Each list
        // is emptied before it is run, so entries added meanwhile cannot disturb the loop.
        me->readingKept_ = false;
        for (const int code : std::exchange(me->resultsWhileReading_, {})) me->chatPayResult(code);
        for (auto& then : std::exchange(me->afterReading_, {}))
            if (then) then();
    });
}

// The click handler carries account and entries by value, so the answer marks the files of the
// account they were read for, whoever is signed in by then.
void PaymentReturns::tellUnread(const std::string& account, std::vector<kit::files::AsideEntry> unread) {
    auto alert = kit::AlertView::make("支付结果", unreadMessage(), {}, std::nullopt, {"确认"});
    // Kept until the user has read it: a start that ends before tells again.
    alert->onClick = [account, unread = std::move(unread)](kit::AlertView&, int) {
        KeptPayments::unreadTold(account, unread);
    };
    alert->show();
}

std::string PaymentReturns::unreadMessage() {
    return "本机保存的付款记录无法读取，之前正在处理的付款结果将无法通知您，请在帐单中心的充值金币记录或充值VIP记录中查看，"
           "如有疑问请联系Quvela小秘书~";
}

// Only payments with the same records and the same amount could mistake this credit for their own,
// so only those are told.
void PaymentReturns::creditTaken(const ChatPayment& by, const std::string& credit, size_t onRecord) {
    for (const auto& p : std::vector(chats_))
        if (p.get() != &by && p->records() == by.records() && p->amount() == by.amount()) p->creditTaken(credit, onRecord);
}

std::string PaymentReturns::payResultMessage(int errCode) {
    switch (errCode) {
    case kit::sdk::WXSuccess: return "恭喜您成功完成了付款，请稍等，我们将立即对您的订单进行处理~";
    case kit::sdk::WXErrCodeUserCancel: return "您已经忍痛取消了付款T_T";
    default: return "很抱歉，由于系统故障，您的付款操作尚未完成，如多次失败，请联系Quvela小秘书~";
    }
}

void PaymentReturns::showPayResult(int errCode) { showPayMessage(payResultMessage(errCode)); }

void PaymentReturns::showPayMessage(const std::string& message) { showPayMessage(message, resultAlert_); }

void PaymentReturns::showPayMessage(const std::string& message, std::weak_ptr<kit::AlertView>& shown) {
    // Closes the earlier message in this slot if it is still visible, so "being processed" does
    // not remain under the outcome.
    if (auto alert = shown.lock(); alert && alert->isVisible()) alert->dismissWithClickedButtonIndex(0, false);
    auto alert = kit::AlertView::make("支付结果", message, {}, std::nullopt, {"确认"});
    shown = alert;
    alert->show();
}

void PaymentReturns::vendorOrderSent(const std::string& tradeNo) {
    if (tradeNo.empty()) return;
    vendor_ = Waiting{tradeNo, kit::Clock::now()};
}

bool PaymentReturns::takeVendorResult(const std::string& tradeNo) {
    if (tradeNo.empty() || !vendor_ || vendor_->id != tradeNo) return false;
    // Read before the slot is cleared. An expired order is used up as well and gives false, while
    // a result naming another trade leaves the slot untouched.
    const bool waiting = fresh(vendor_);
    vendor_.reset();
    return waiting;
}

std::string PaymentReturns::tradeNumberOf(const std::string& resultText) {
    return kit::sdk::alipayOrderValue(resultText, "out_trade_no");
}

void PaymentReturns::signedOut() {
    // Again over a copy, since dropping a payment can remove it from chats_.
    for (const auto& p : std::vector(chats_)) p->drop();
    chats_.clear();
    keptAccount_.clear();
    readingKept_ = false;
    resultsWhileReading_.clear();
    afterReading_.clear();
    vendor_.reset();
}
