#pragma once
// Payment helpers that work on the device, beside the server-signed payment flows (no
// screen calls them): RSA with SHA-1 signing and verification of order texts, Base64,
// a local payment-vendor trade flow that has the payment server sign an order, and the
// chat platform's client-side signing.
//
// Keys stay in memory: the PEM texts are read from memory and never written to a file;
// the signature buffer is sized by the key; a signer that cannot sign answers nothing
// (never an empty signature); network calls are asynchronous; no secret goes into a log.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/PayProduct.h"
#include "core/request/RequestBase.h"
#include "platform/foundation/Object.h"

class AliPayReq;
class QvRequestReply;

class DataSigner {
public:
    virtual ~DataSigner() = default;
    virtual std::string algorithmName() const = 0;
    // The signature text, or nothing when the text cannot be signed.
    virtual std::optional<std::string> signString(const std::string& text) const = 0;
};

class DataVerifier {
public:
    virtual ~DataVerifier() = default;
    virtual std::string algorithmName() const = 0;
    virtual bool verifyString(const std::string& text, const std::string& signString) const = 0;
};

// RSA over SHA-1 (PKCS #1 v1.5) with a private key given as Base64 text (PKCS #8 body).
class RSADataSigner : public DataSigner {
public:
    explicit RSADataSigner(std::string privateKey) : privateKey(std::move(privateKey)) {}
    std::string algorithmName() const override { return "RSA"; }
    // The URL-escaped Base64 signature.
    std::optional<std::string> signString(const std::string& text) const override;
    // The PEM text: begin marker, the key in lines of 79 characters, end marker.
    static std::string formatPrivateKey(const std::string& key);
    std::string privateKey;
};

// Verifies against a public key given as Base64 text (SubjectPublicKeyInfo body).
class RSADataVerifier : public DataVerifier {
public:
    explicit RSADataVerifier(std::string publicKey) : publicKey(std::move(publicKey)) {}
    std::string algorithmName() const override { return "RSA"; }
    bool verifyString(const std::string& text, const std::string& signString) const override;
    // The PEM text: begin marker, the key in lines of 76 characters, end marker.
    static std::string formatPublicKey(const std::string& key);
    std::string publicKey;
};

// Signs nothing: every text answers no signature.
class MD5DataSigner : public DataSigner {
public:
    std::string algorithmName() const override { return "MD5"; }
    std::optional<std::string> signString(const std::string&) const override { return std::nullopt; }
};

std::shared_ptr<DataSigner> makeRSADataSigner(const std::string& privateKey);

// The raw RSA-SHA1 signature of `message` with a PEM private key (text or file), sized by
// the key; nothing when the key cannot be read or checked, or signing fails.
std::optional<std::string> signWithRSAPrivateKey(std::string_view message, const std::string& privateKeyPem);
std::optional<std::string> signWithRSAPrivateKeyFile(std::string_view message, const std::string& keyPath);
// Whether `signature` is valid for `message` under a PEM public key (text or file); an
// unreadable key makes every signature invalid.
bool verifyWithRSAPublicKey(std::string_view message, std::string_view signature, const std::string& publicKeyPem);
bool verifyWithRSAPublicKeyFile(std::string_view message, std::string_view signature, const std::string& keyPath);
// verifyWithRSAPublicKeyFile of the message's bytes and the decoded Base64 signature.
void verifyRSASignatureOfString(const std::string& message, const std::string& signBase64, const std::string& keyPath,
                                bool& isValid);

// Standard Base64 without line breaks; decoding gives exactly the encoded bytes (the "="
// at the end add none) and nothing of an invalid text.
std::string encodeBase64OfData(std::string_view bytes);
std::string decodeBase64ToData(std::string_view text);

// A local vendor trade: a new product and trade number, the payment server's signature
// of the order (AliPayReq), and the signed order text handed to the caller's callback.
class QVPAlixPayVendor : public kit::Object, public RequestDelegate {
public:
    using Target = std::function<void(const std::string& orderString)>;
    // The application context's vendor trade (a new context starts without the order of
    // an earlier one).
    static std::shared_ptr<QVPAlixPayVendor> shareInstance();

    void tradeProcess(Target target, const std::string& productId, float price, const std::string& subject,
                      const std::string& body);
    // The order text of a product (it_b_pay "10m"); its amount the exact "%.2f" text.
    static std::string getOrderInfo(const PayProduct& product, const std::string& amount);
    // No key, no signature: the local signer is never given one.
    static std::optional<std::string> doRsa(const std::string& text);

    std::shared_ptr<PayProduct> product_;
    Target target_;
    std::string orderString_;
    std::shared_ptr<AliPayReq> aliPayReq;

    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    void onReceiveException(const RequestError& error, const std::string& type) override;
    std::string className() const override { return "QVPAlixPayVendor"; }

private:
    std::string amount_;
};

// The chat platform's client-side signing, with asynchronous token and prepay calls.
// The log (getDebugifo) never holds the secret, the keys or the access token.
class payRequsestHandler : public kit::Object {
public:
    using Entries = std::vector<std::pair<std::string, std::string>>;

    bool init(const std::string& appId, const std::string& appSecret, const std::string& partnerKey,
              const std::string& appKey);
    void setKey(const std::string& key) { partnerkey = key; }
    std::string getDebugifo();
    int64_t getLasterrCode() const { return last_errcode; }

    // MD5 over the non-empty entries (not "sign" or "key") in key order as "k=v&", then
    // "key=<partner key>"; lower-case hex.
    std::string createMd5Sign(const Entries& entries);
    // The entries in their own order, values escaped, then "sign=<MD5 signature>".
    std::string genPackage(const Entries& entries);
    // SHA-1 over the entries in key order as "k=v" joined by "&"; lower-case hex.
    std::string createSHA1Sign(const Entries& entries);
    // The access token (absent on failure, last_errcode then set), later, on the main thread.
    void GetToken(std::function<void(std::optional<std::string> token)> done);
    // The prepay id (absent unless "errcode" is 0), later, on the main thread.
    void sendPrepay(const nlohmann::json& entries, std::function<void(std::optional<std::string> prepayId)> done);

    std::string tokenUrl, gateUrl, notifyUrl;
    std::string appid, appsecret, partnerkey, appkey;
    std::string Token;
    int32_t token_time = 0;
    int64_t last_errcode = 0;
    std::string debugInfo;
    std::string className() const override { return "payRequsestHandler"; }
};

// A chat-platform payment signed on the device (the live payments have the payment
// server sign): the access token, the signed order package, the prepay id, then the
// pay request to the chat application. Every step is asynchronous on the main thread;
// the keys are settings, kept in memory and out of every log and alert. A new payment
// drops the answers of an earlier one. A failure shows an alert ("提示信息").
class QVWXPayCore : public kit::Object {
public:
    // The application context's payment (a new context starts without the token of an
    // earlier one).
    static std::shared_ptr<QVWXPayCore> shareInstance();
    void sendPay();
    // A plain alert with one button "OK".
    static void alert(const std::string& title, const std::string& msg);

    std::string Token;
    int64_t token_time = 0;
    std::string className() const override { return "QVWXPayCore"; }

private:
    void prepay(uint64_t serial, const std::shared_ptr<payRequsestHandler>& handler, const std::string& now);
    uint64_t serial_ = 0;
    std::shared_ptr<payRequsestHandler> handler_;
};
