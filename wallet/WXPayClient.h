#pragma once
// One payment through the chat platform's pay. The client holds no pay key: the payment
// server makes the access token, the order package and both signatures; the chat
// platform's prepay endpoint issues the prepay id. Five requests run as a chain, each
// started by the answer of the one before; then the pay request goes to the chat app.
// The outcome comes back to the application delegate, not here (ChatPayment judges it).
//
// Each payment carries its own context (values and request objects): an answer that
// arrives for an earlier payment is dropped and never continues a newer one. The client
// belongs to the application context, and a sign-out ends the payment under way.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/request/RequestBase.h"
#include "platform/foundation/Object.h"

class QvRequestReply;

// Hex text of `bytes` random bytes of OpenSSL's generator (the nonces of the chat
// platform's pay).
std::string wxPayRandomHex(size_t bytes);
// Whole seconds since 1970 on kit::Clock, as "%.0f".
std::string wxPayTimeStamp();

enum WXPayStatus : int {
    WXPayStatusStarted = 1001,  // the first request goes out
    WXPayStatusFailed = 1002,   // the payment stopped; an alert follows
    WXPayStatusSent = 1003,     // the pay request is being handed to the chat platform's SDK
};

class WXPayClient : public kit::Object {
public:
    using StatusBlock = std::function<void(int status)>;

    // The client of the application context.
    static std::shared_ptr<WXPayClient> shareInstance();

    // Starts a payment for the product id, the price (decimal yuan text), subject and body
    // (kept, not sent). The callback hears the WXPayStatus values; a new payment replaces
    // the callback and every value of the one before.
    // `beforeHandOver`, when given, is asked once the pay request is signed: the request
    // goes to the chat app only when it calls `go` (at once or later; a call for a payment
    // replaced or ended meanwhile, or a second call, does nothing). `go` answers whether
    // the pay request went to the chat app.
    using HandOverGate = std::function<void(std::function<bool()> go)>;
    void payProduct(const std::string& pid, const std::string& price, const std::string& subject,
                    const std::string& body, StatusBlock dealWithStatus, HandOverGate beforeHandOver = {});

    // The payment under way (its values as they are taken from the answers).
    std::string pid, price, subject, body;
    StatusBlock dealPayStatus;
    HandOverGate beforeHandOver;
    std::string timeStamp;   // whole seconds since 1970
    std::string nonceStr;    // 32 hex digits from a cryptographic random source
    std::string traceId;     // "WX" + the signed-in user's id + a time stamp
    std::string tradeNoStr;  // MD5 of a fresh trace id and a random part
    std::string accessToken, packageValue, signValue, prePayId;

    // The chat platform's pay merchant id (setting "wechatPartnerId").
    static std::string merchantId();
    // Percent-escaping of the package and of "Sign=WXPay" for the signing requests:
    // everything but letters, digits and "-._~".
    static std::string escapeForSign(const std::string& text);

    // The payment under way ends without a word to its callback (its answers are dropped;
    // nothing more goes out for it).
    void cancelPayment();
    // Sign-out: the payment under way is cancelled and every value of it is forgotten.
    void signedOut();

    // Test hook: the number of payments started so far.
    uint64_t paymentSerial() const { return serial_; }

    std::string className() const override { return "WXPayClient"; }

private:
    enum class Step { Token, Package, Sign, PayId, FinalSign };
    void send(Step step);
    void answered(uint64_t serial, Step step, const RequestBase& request, const nlohmann::json* data,
                  const RequestError* error);
    void next(Step step, const nlohmann::json& data);
    void failA();
    void failB(const nlohmann::json& data);
    // Whether the pay request went to the chat app.
    bool handOver(const std::string& sign);
    void report(int status);

    uint64_t serial_ = 0;
    // The replies of the payment under way (dropped when a new one starts).
    std::vector<std::shared_ptr<QvRequestReply>> replies_;
};
