/*
 * Runs one payment as a chain of five requests and then opens the chat app with the signed result.
 * payProduct resets the shared members and starts the first step; send builds the request for a
 * step, answered drops stale or failed answers, and next stores the value that the following step
 * needs and calls send again. serial_ ties it together: handlers remember the number they were
 * made under and do nothing once it has changed. A failed step clears the replies, reports the
 * failure and ends the chain.
 */
#include "wallet/WXPayClient.h"

#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <random>

#include "UtilHelper/Other/QvText.h"
#include "UtilHelper/Other/TenpayUtil.h"
#include "core/requests/WxPayFinalSignReq.h"
#include "core/requests/WxPayGetPayIdReq.h"
#include "core/requests/WxPayPackage.h"
#include "core/requests/WxPaySignReq.h"
#include "core/requests/WxPayTokenReq.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/sdk/WXApi.h"
#include "shell/util/QvUtil_Views.h"
#include "shell/base/QvRequestReply.h"
#include "wallet/PaymentInstance.h"

// Each byte becomes two digits, high half first, so the byte 0x3f gives "3f" and 16 bytes give 32
// characters.
std::string wxPayRandomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    // RAND_bytes returns 1 on success. On any other result every byte is drawn again, the low
    // eight bits of each device value being kept.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), int(bytes)) != 1) {
        std::random_device device;  // the system's own random source
        for (auto& c : raw) c = char(device());
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The loop variable must be unsigned: a negative char would index outside the digit table.
    for (unsigned char c : raw) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string wxPayTimeStamp() {
    char text[32];
    // Rounds to the nearest second, so 1700000000.6 gives "1700000001"; "%.0f" prints neither a
    // fraction nor an exponent.
    std::snprintf(text, sizeof text, "%.0f", std::round(kit::Clock::now()));
    return text;
}

std::shared_ptr<WXPayClient> WXPayClient::shareInstance() { return PaymentInstance<WXPayClient>::current(); }

// Raising the serial disarms both the request handlers and a go function that a gate may still
// hold. The payment's values stay in place here; signedOut clears them.
void WXPayClient::cancelPayment() {
    ++serial_;  // answers still on their way have nobody to go to
    replies_.clear();
    dealPayStatus = nullptr;
    beforeHandOver = nullptr;
}

void WXPayClient::signedOut() {
    // Cancelling comes with the clearing because a late answer under the old serial could
    // otherwise fill the emptied values again.
    cancelPayment();
    for (std::string* value : {&pid, &price, &subject, &body, &timeStamp, &nonceStr, &traceId, &tradeNoStr,
                               &accessToken, &packageValue, &signValue, &prePayId})
        value->clear();
}

std::string WXPayClient::merchantId() { return QvConfigPlist::text("wechatPartnerId"); }

// For example, "Sign=WXPay" becomes "Sign%3DWXPay".
std::string WXPayClient::escapeForSign(const std::string& text) { return QvText::percentEscape(text, "-._~"); }

void WXPayClient::payProduct(const std::string& productId, const std::string& priceText, const std::string& subjectText,
                             const std::string& bodyText, StatusBlock dealWithStatus, HandOverGate gate) {
    ++serial_;
    replies_.clear();  // answers of the payment before have nobody to go to now
    dealPayStatus = std::move(dealWithStatus);
    beforeHandOver = std::move(gate);
    pid = productId;
    price = priceText;
    subject = subjectText;
    body = bodyText;
    // These four are filled step by step from the answers, so nothing of the previous payment may
    // remain in them.
    accessToken.clear();
    packageValue.clear();
    signValue.clear();
    prePayId.clear();
    // The time stamp, nonce and trace id are made once per payment. Both signing requests and the
    // prepay request send the same three, and the pay request repeats the first two, so making
    // them anew between steps would break the match with what was signed.
    timeStamp = wxPayTimeStamp();
    nonceStr = TenpayUtil::md5(wxPayRandomHex(16));
    const std::string user = QvCurrentUserInfo::getQvUserId().value_or("");
    // User "42" at second 1700000000 gives "WX421700000000"; without a signed-in user the id part
    // is empty.
    traceId = "WX" + user + wxPayTimeStamp();
    // The random part keeps two orders of one user within the same second apart.
    tradeNoStr = TenpayUtil::md5("WX" + user + wxPayTimeStamp() + wxPayRandomHex(8));
    report(WXPayStatusStarted);
    send(Step::Token);
}

// Silent when there is no callback, as after cancelPayment. The copy matters because payProduct
// and cancelPayment overwrite dealPayStatus, which would destroy the function while it is running.
void WXPayClient::report(int status) {
    if (dealPayStatus) {
        auto block = dealPayStatus;  // the callback may start another payment
        block(status);
    }
}

// Each case stores the reply in replies_ before starting its request, so the receiver of the
// answer is already held when the answer can arrive.
void WXPayClient::send(Step step) {
    const uint64_t serial = serial_;
    // The client holds the replies that are given this handler, so a strong pointer here would
    // form a cycle and keep the client alive.
    std::weak_ptr<WXPayClient> weak = self<WXPayClient>();
    auto handler = [weak, serial, step](QvRequestReply& reply, const nlohmann::json* data, const RequestError* error) {
        if (auto client = weak.lock()) client->answered(serial, step, *reply.request, data, error);
    };
    switch (step) {
        case Step::Token: {
            auto r = std::make_shared<WxPayTokenReq>();
            replies_.push_back(QvRequestReply::make(r, handler));
            r->getToken();
            break;
        }
        case Step::Package: {
            auto r = std::make_shared<WxPayPackage>();
            replies_.push_back(QvRequestReply::make(r, handler));
            r->requestMethod = "post";
            r->wxPackage(pid, subject, tradeNoStr, price, merchantId());
            break;
        }
        case Step::Sign: {
            auto r = std::make_shared<WxPaySignReq>();
            replies_.push_back(QvRequestReply::make(r, handler));
            r->requestMethod = "post";
            // Only the signing request takes the package escaped; the prepay request below sends
            // the same package as it was received.
            r->sign(nonceStr, escapeForSign(packageValue), timeStamp, traceId);
            break;
        }
        case Step::PayId: {
            auto r = std::make_shared<WxPayGetPayIdReq>();
            replies_.push_back(QvRequestReply::make(r, handler));
            // replies_.back() is the reply pushed just above, passed here as the request's
            // delegate, so this line must stay after the push.
            r->initWithAccessToken(accessToken, std::static_pointer_cast<RequestDelegate>(replies_.back()));
            // A prepay id belongs to one payment, so an answer from a cache would be of no use.
            r->cacheType = RequestCacheTypeNone;
            r->isJsonReq = true;
            r->requestMethod = "post";
            r->getPayId(nonceStr, packageValue, timeStamp, traceId, signValue);
            break;
        }
        case Step::FinalSign: {
            auto r = std::make_shared<WxPayFinalSignReq>();
            replies_.push_back(QvRequestReply::make(r, handler));
            r->requestMethod = "post";
            // This signature covers the prepay id and the fixed text "Sign=WXPay" in place of the
            // order package. handOver puts the same text into the pay request, so the two must
            // change together.
            r->sign(nonceStr, escapeForSign("Sign=WXPay"), timeStamp, traceId, prePayId, merchantId());
            break;
        }
    }
}

void WXPayClient::answered(uint64_t serial, Step step, const RequestBase& request, const nlohmann::json* data,
                           const RequestError* error) {
    if (serial != serial_) return;  // an earlier payment's answer
    if (error) {
        replies_.clear();
        report(WXPayStatusFailed);
        // Only these two codes raise an alert here; for others the callback's failed status is the
        // only sign.
        if (error->code == RequestErrorCodeOffline) {
            QvUtil_Views::showAlertWithTitle("温馨提示:", "亲,网络异常,请检查配置");
        } else if (error->code == RequestErrorCodeFailed) {
            QvUtil_Views::showAlertWithTitle("温馨提示:", "亲,网络异常,请重试");
        }
        return;
    }
    // The prepay endpoint answers in the chat platform's own form, not an envelope.
    if (step != Step::PayId && step != Step::FinalSign && !request.isSucess) return failA();
    // An answer without data becomes an empty object, so next finds no value and takes its failure
    // branch.
    next(step, data ? *data : nlohmann::json::object());
}

// A missing field and an empty one count alike as failure, so send runs only when the value it
// depends on is there.
void WXPayClient::next(Step step, const nlohmann::json& data) {
    switch (step) {
        case Step::Token:
            accessToken = kit::jsonScalarText(data, "access_token").value_or("");
            if (accessToken.empty()) return failB(data);
            return send(Step::Package);
        case Step::Package:
            packageValue = kit::jsonScalarText(data, "weixin_package").value_or("");
            if (packageValue.empty()) return failB(data);
            return send(Step::Sign);
        case Step::Sign:
            signValue = kit::jsonScalarText(data, "weixin_sign").value_or("");
            if (signValue.empty()) return failB(data);
            return send(Step::PayId);
        case Step::PayId: {
            const auto* code = kit::member(data, "errcode");
            prePayId = kit::jsonScalarText(data, "prepayid").value_or("");
            // errcode must be present and 0; the fallback of -1 makes an unreadable code fail.
            // {"errcode": 0} without a prepay id fails too.
            if (!code || kit::isMissing(code) || kit::intValue(*code, -1) != 0 || prePayId.empty()) return failA();
            return send(Step::FinalSign);
        }
        case Step::FinalSign: {
            const auto* state = kit::member(data, "state");
            const std::string sign = kit::jsonScalarText(data, "weixin_sign").value_or("");
            // Here 1 means success, unlike errcode above, so the fallback is 0.
            if (!state || kit::isMissing(state) || kit::intValue(*state, 0) != 1 || sign.empty()) return failA();
            if (!beforeHandOver) {
                handOver(sign);
                return;
            }
            const uint64_t serial = serial_;
            std::weak_ptr<WXPayClient> weak = self<WXPayClient>();
            auto gate = beforeHandOver;  // it may start another payment
            // The flag is shared because copies of a std::function copy their captures, and a
            // plain bool would let each copy run once. It is set before handOver, so a call made
            // from within the status callback already gets false.
            gate([weak, serial, sign, once = std::make_shared<bool>(false)] {
                auto s = weak.lock();
                if (!s || s->serial_ != serial || *once) return false;
                *once = true;
                return s->handOver(sign);
            });
            return;
        }
    }
}

void WXPayClient::failA() {
    replies_.clear();
    report(WXPayStatusFailed);
    QvUtil_Views::showAlertWithTitle("温馨提示:", "服务器繁忙,请重试");
}

// Used where the answer may carry its own error: a code of 7 with no message shows "errcode: 7,
// errmsg:(null)". failA shows a fixed text instead.
void WXPayClient::failB(const nlohmann::json& data) {
    replies_.clear();
    report(WXPayStatusFailed);
    QvUtil_Views::showAlertWithTitle("温馨提示:", "errcode: " + kit::jsonScalarText(data, "errcode").value_or("(null)") +
                                                    ", errmsg:" + kit::jsonScalarText(data, "errmsg").value_or("(null)"));
}

// The sent status is reported before the check for the app, so the callback hears it even when the
// app is missing and false is returned.
bool WXPayClient::handOver(const std::string& sign) {
    replies_.clear();
    report(WXPayStatusSent);
    kit::sdk::PayReq req;
    req.openID = QvConfigPlist::text("wechatAppId");
    req.partnerId = merchantId();
    req.prepayId = prePayId;
    req.package = "Sign=WXPay";
    req.nonceStr = nonceStr;
    // The same second that was signed as text, turned into the number that the SDK's field takes.
    req.timeStamp = uint32_t(kit::integerValue(timeStamp));
    // This is the signature from the final step, not signValue, which served the prepay request.
    req.sign = sign;
    if (!kit::sdk::WXApi::isWXAppInstalled()) {
        QvUtil_Views::showAlertWithTitle("温馨提示", "您的手机未安装微信客户端");
        return false;
    }
    return kit::sdk::WXApi::sendReq(req);
}
