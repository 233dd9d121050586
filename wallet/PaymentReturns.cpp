#include "wallet/PaymentReturns.h"

#include "platform/foundation/Clock.h"
#include "platform/sdk/AlipaySDK.h"
#include "platform/sdk/WXApi.h"
#include "platform/ui/AlertView.h"
#include "wallet/ChatPayment.h"
#include "wallet/PaymentInstance.h"

std::shared_ptr<PaymentReturns> PaymentReturns::current() { return PaymentInstance<PaymentReturns>::current(); }

bool PaymentReturns::waitsSince(double since) {
    const double age = kit::Clock::now() - since;
    return age >= 0 && age <= kWaitSeconds;
}

bool PaymentReturns::fresh(const std::optional<Waiting>& w) { return w && waitsSince(w->since); }

void PaymentReturns::chatPayStarted(std::shared_ptr<ChatPayment> payment) { chat_ = std::move(payment); }

std::optional<std::string> PaymentReturns::chatPayWaiting() const {
    return chat_ && chat_->waiting() ? std::optional<std::string>(chat_->prepayId()) : std::nullopt;
}

void PaymentReturns::chatPayEnded(const ChatPayment& payment) {
    if (chat_.get() == &payment) chat_.reset();
}

void PaymentReturns::chatPayResult(int errCode) {
    if (auto payment = chat_) payment->chatPayResult(errCode);  // taken only while it waits
}

std::string PaymentReturns::payResultMessage(int errCode) {
    switch (errCode) {
    case kit::sdk::WXSuccess: return "恭喜您成功完成了付款，请稍等，我们将立即对您的订单进行处理~";
    case kit::sdk::WXErrCodeUserCancel: return "您已经忍痛取消了付款T_T";
    default: return "很抱歉，由于系统故障，您的付款操作尚未完成，如多次失败，请联系Quvela小秘书~";
    }
}

void PaymentReturns::showPayResult(int errCode) { showPayMessage(payResultMessage(errCode)); }

void PaymentReturns::showPayMessage(const std::string& message) {
    if (auto shown = resultAlert_.lock(); shown && shown->isVisible()) shown->dismissWithClickedButtonIndex(0, false);
    auto alert = kit::AlertView::make("支付结果", message, {}, std::nullopt, {"确认"});
    resultAlert_ = alert;
    alert->show();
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
    chat_.reset();
    vendor_.reset();
}
