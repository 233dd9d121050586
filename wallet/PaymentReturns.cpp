#include "wallet/PaymentReturns.h"

#include "platform/foundation/Clock.h"
#include "platform/sdk/AlipaySDK.h"
#include "wallet/PaymentInstance.h"

std::shared_ptr<PaymentReturns> PaymentReturns::current() { return PaymentInstance<PaymentReturns>::current(); }

bool PaymentReturns::fresh(const std::optional<Waiting>& w) {
    const double age = kit::Clock::now() - (w ? w->since : 0);
    return w && age >= 0 && age <= kWaitSeconds;
}

void PaymentReturns::weChatPaySent(const std::string& prepayId) { weChat_ = Waiting{prepayId, kit::Clock::now()}; }

std::optional<std::string> PaymentReturns::takeWeChatResult() {
    const bool waiting = fresh(weChat_);
    std::optional<std::string> answered = waiting ? std::optional<std::string>(weChat_->id) : std::nullopt;
    weChat_.reset();
    return answered;
}

void PaymentReturns::vendorOrderSent(const std::string& tradeNo) {
    if (tradeNo.empty()) return;
    vendor_ = Waiting{tradeNo, kit::Clock::now()};
}

bool PaymentReturns::takeVendorResult(const std::string& tradeNo) {
    if (tradeNo.empty() || !vendor_ || vendor_->id != tradeNo) return false;
    const bool waiting = fresh(vendor_);
    vendor_.reset();
    return waiting;
}

std::string PaymentReturns::tradeNumberOf(const std::string& resultText) {
    return kit::sdk::alipayOrderValue(resultText, "out_trade_no");
}

void PaymentReturns::signedOut() {
    weChat_.reset();
    vendor_.reset();
}
