/*
 * Signs and checks payment texts with RSA, MD5 and SHA-1, and drives two payments that use such
 * signatures. In the vendor trade, tradeProcess stores the product and asks the server for a
 * signature, and onReceiveResponse joins that signature to an order text built here and hands it
 * to the stored target. In the chat platform's payment, sendPay fetches a token, prepay trades a
 * signed package for a prepay id, and a second signed request then goes to the chat app. Each
 * sendPay takes a new serial, and answers that carry an older one are dropped. The handler's log
 * gathers the steps and becomes the alert's text when no prepay id comes.
 */
#include "wallet/DataSigner.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "UtilHelper/Other/QvText.h"
#include "UtilHelper/Other/QvUtil.h"
#include "UtilHelper/Other/TenpayUtil.h"
#include "core/requests/AliPayReq.h"
#include "core/user/QvConfigPlist.h"
#include "platform/foundation/Json.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/WXApi.h"
#include "platform/ui/AlertView.h"
#include "shell/util/QvUtil_Views.h"
#include "wallet/ChatPayment.h"
#include "wallet/Order.h"
#include "wallet/PayController.h"
#include "wallet/PaymentInstance.h"
#include "wallet/PaymentReturns.h"
#include "wallet/WXPayClient.h"

namespace {

// With these deleters a unique_ptr frees its OpenSSL object on every early return of the functions
// below.
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using SignerPkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Gives a null key when the text cannot be parsed, so callers test the pointer before they use it.
SignerPkey signerReadKey(const std::string& pem, bool isPrivate) {
    // The memory BIO reads the caller's bytes in place without copying them, so pem has to outlive
    // bio; here both last until the return.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    if (!bio) return nullptr;
    // With no callback and a non-null last argument, OpenSSL takes that argument as the passphrase
    // instead of prompting on the terminal, which would block the application.
    EVP_PKEY* key = isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(""))
                              : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    return SignerPkey(key);
}

// No value means the file could not be opened; an empty file gives an empty text, which then fails
// as a key in signerReadKey.
std::optional<std::string> signerReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The key's characters without line breaks, a line feed after every `width`.
std::string signerPem(const std::string& key, size_t width, const char* kind, bool finalNewline) {
    // Old line breaks go first, so a key stored on one line and the same key already wrapped give
    // the same PEM text.
    std::string clean;
    for (char c : key)
        if (c != '\n' && c != '\r') clean += c;
    std::string pem = std::string("-----BEGIN ") + kind + "-----\n";
    // The last line takes what is left: 160 characters at width 79 give lines of 79, 79 and 2. An
    // empty key gives no lines between the markers.
    for (size_t at = 0; at < clean.size(); at += width) pem += clean.substr(at, width) + "\n";
    pem += std::string("-----END ") + kind + "-----";
    if (finalNewline) pem += "\n";
    return pem;
}

// Keys compared with runs of digits by their value.
bool signerKeyLess(const std::string& a, const std::string& b) {
    // The two positions move separately because equal numbers may differ in length: after "02"
    // against "2", i has moved by two and j by one.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // Without leading zeros the longer run is the larger number, so no conversion is
            // needed and long runs cannot overflow. For "a2" and "a10" the runs are "2" and "10",
            // sizes 1 and 2, so "a2" comes first. A run of zeros only has no other digit to find;
            // min then erases all of it, and "0" equals "00".
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        // The unsigned comparison keeps bytes above 127, as in UTF-8 text, after ASCII whether or
        // not char is signed.
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // At least one key is used up here, so a key that is the start of another sorts before it.
    // Keys such as "a02" and "a2" leave nothing on either side and count as equal.
    return a.size() - i < b.size() - j;
}

// Works on its own copy, so the caller's order stays as it was. The stable sort leaves keys that
// compare equal in the order they were given, which keeps the signed text the same from run to
// run.
payRequsestHandler::Entries signerSorted(payRequsestHandler::Entries entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& x, const auto& y) { return signerKeyLess(x.first, y.first); });
    return entries;
}

// A configured full base wins over the host name, which is used with https.
std::string wxPayApiBase() {
    std::string base = QvConfigPlist::text("wxPayApiBase");
    if (base.empty()) base = "https://" + QvConfigPlist::text("wxPayApiHost");
    while (!base.empty() && base.back() == '/') base.pop_back();
    // The trailing slashes are gone because init appends paths that start with one; a base kept
    // with its slash would give "//cgi-bin/token".
    return base;
}

}  // namespace

// ---- RSA and Base64 -------------------------------------------------------------------------

std::string RSADataSigner::formatPrivateKey(const std::string& key) {
    // The label decides how OpenSSL parses the body: "PRIVATE KEY" stands for unencrypted PKCS#8,
    // so a bare PKCS#1 key under it does not load.
    return signerPem(key, 79, "PRIVATE KEY", false);
}

// "PUBLIC KEY" is the label PEM_read_bio_PUBKEY looks for, with a SubjectPublicKeyInfo body;
// signerReadKey finds no key under another label.
std::string RSADataVerifier::formatPublicKey(const std::string& key) { return signerPem(key, 76, "PUBLIC KEY", true); }

// Makes a SHA-1 signature with OpenSSL's default RSA padding, PKCS#1 v1.5. The result is raw bytes
// that may hold zeros, so it is text only after encodeBase64OfData.
std::optional<std::string> signWithRSAPrivateKey(std::string_view message, const std::string& privateKeyPem) {
    SignerPkey key = signerReadKey(privateKeyPem, true);
    if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) return std::nullopt;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> check(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                      EVP_PKEY_CTX_free);
    // A key can parse and still have parts that do not belong together; this check turns such a
    // key away before it signs.
    if (!check || EVP_PKEY_check(check.get()) != 1) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1) return std::nullopt;
    // The key's size is the upper limit of the signature, 256 bytes for a 2048-bit key.
    // EVP_DigestSign reads length as the room available and writes back the bytes used, hence the
    // resize after it.
    std::string signature(size_t(EVP_PKEY_size(key.get())), '\0');  // sized by the key
    size_t length = signature.size();
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        length == 0)
        return std::nullopt;
    signature.resize(length);
    return signature;
}

std::optional<std::string> signWithRSAPrivateKeyFile(std::string_view message, const std::string& keyPath) {
    auto pem = signerReadFile(keyPath);
    return pem ? signWithRSAPrivateKey(message, *pem) : std::nullopt;
}

bool verifyWithRSAPublicKey(std::string_view message, std::string_view signature, const std::string& publicKeyPem) {
    SignerPkey key = signerReadKey(publicKeyPem, false);
    if (!key || signature.empty()) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1) return false;
    // OpenSSL answers 1 for a match, 0 for a mismatch and possibly a negative value for an error.
    // Only the comparison with 1 keeps an error from counting as true.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

bool verifyWithRSAPublicKeyFile(std::string_view message, std::string_view signature, const std::string& keyPath) {
    auto pem = signerReadFile(keyPath);
    return pem && verifyWithRSAPublicKey(message, signature, *pem);
}

void verifyRSASignatureOfString(const std::string& message, const std::string& signBase64, const std::string& keyPath,
                                bool& isValid) {
    isValid = verifyWithRSAPublicKeyFile(message, decodeBase64ToData(signBase64), keyPath);
}

std::string encodeBase64OfData(std::string_view bytes) {
    // Every 3 bytes, or the rest of them, become 4 characters, and EVP_EncodeBlock adds a
    // terminating zero that needs the extra byte. For 256 bytes this is 86 * 4 + 1 = 345; the
    // resize then leaves 344.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(std::max(written, 0)));
    return out;
}

std::string decodeBase64ToData(std::string_view text) {
    // Malformed text gives an empty result, the same as empty text. The verifying functions rely
    // on this: verifyWithRSAPublicKey refuses an empty signature.
    if (text.empty() || text.size() % 4 != 0) return {};
    std::string out(text.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (written < 0) return {};
    size_t size = size_t(written);
    // EVP_DecodeBlock counts whole groups of 3 bytes, with zeros for the padding. "TWE=" reports
    // 3, the one "=" takes off 1, and the 2 bytes of "Ma" remain. The test of size keeps the
    // unsigned count from wrapping below zero.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;  // padding adds no bytes
    out.resize(size);
    return out;
}

// Wraps the stored key as PEM, signs, encodes as Base64 and then escapes for use in a URL or a
// list of pairs. No value comes back when the key does not load or signing fails.
std::optional<std::string> RSADataSigner::signString(const std::string& text) const {
    auto signature = signWithRSAPrivateKey(text, formatPrivateKey(privateKey));
    if (!signature) return std::nullopt;
    return QvText::percentEscape(encodeBase64OfData(*signature), "-._~");
}

// Expects plain Base64, not the percent-escaped form that signString returns.
bool RSADataVerifier::verifyString(const std::string& text, const std::string& signString) const {
    return verifyWithRSAPublicKey(text, decodeBase64ToData(signString), formatPublicKey(publicKey));
}

std::shared_ptr<DataSigner> makeRSADataSigner(const std::string& privateKey) {
    return std::make_shared<RSADataSigner>(privateKey);
}

// ---- the local vendor trade ----------------------------------------------------------------

std::shared_ptr<QVPAlixPayVendor> QVPAlixPayVendor::shareInstance() { return PaymentInstance<QVPAlixPayVendor>::current(); }

// The target goes too, so that a callback of the signed-out account's screen is not held or called
// later.
void QVPAlixPayVendor::signedOut() {
    target_ = nullptr;
    product_.reset();
    orderString_.clear();
    amount_.clear();
    aliPayReq.reset();  // an answer still on its way finds no trade
}

// The signature from the server is attached to this text, so its fields, including the "10m", have
// to equal those tradeProcess sends; a change in one place needs the same change in the other.
std::string QVPAlixPayVendor::getOrderInfo(const PayProduct& product, const std::string& amount) {
    return Order::forProduct(product.tradeNo.value_or(""), product.subject.value_or(""), product.body.value_or(""),
                             amount, "10m")
        ->description();
}

std::optional<std::string> QVPAlixPayVendor::doRsa(const std::string& text) {
    return makeRSADataSigner("")->signString(text);
}

void QVPAlixPayVendor::tradeProcess(Target target, const std::string& productId, float price,
                                    const std::string& subject, const std::string& body) {
    target_ = std::move(target);
    product_ = std::make_shared<PayProduct>();
    product_->price = price;
    product_->subject = subject;
    product_->body = body;
    product_->productId = productId;
    // The trade number is made once and kept in product_, because the request and the order text
    // built on the answer both need it.
    product_->tradeNo = PayController::generateTradeNO();
    char amount[32];
    // The amount is fixed as text with two decimals here, 6 as "6.00", and both later uses take
    // this text rather than formatting the price again.
    std::snprintf(amount, sizeof amount, "%.2f", double(price));
    amount_ = amount;
    // The request object is kept between trades and made again only after signedOut has dropped
    // it.
    if (!aliPayReq) {
        aliPayReq = std::make_shared<AliPayReq>();
        aliPayReq->initWithDelegate(std::static_pointer_cast<RequestDelegate>(self<QVPAlixPayVendor>()));
    }
    aliPayReq->cacheType = RequestCacheTypeNone;
    aliPayReq->requestMethod = "post";
    const std::string partner = QvConfigPlist::text("alipayPartnerId");
    aliPayReq->alipay(productId, partner, partner, *product_->tradeNo, subject, body, amount_, std::string("1"),
                      std::string("10m"));
}

void QVPAlixPayVendor::onReceiveResponse(const nlohmann::json& data, const std::string&) {
    // Both are empty after signedOut, so a late answer stops here before either is dereferenced.
    if (!aliPayReq || !product_) return;
    if (!aliPayReq->isSucess) {
        QvUtil_Views::showAlertWithTitle("温馨提示", aliPayReq->failMessage.value_or("亲,网络异常,请重试"));
        return;
    }
    const std::string sign = QvUtil::urlEncode(kit::jsonScalarText(data, "alipay_sign").value_or(""));
    // Order::pair adds the signature after the signed text; the text itself must not change once
    // the server has signed it.
    orderString_ = getOrderInfo(*product_, amount_) + Order::pair("sign", sign) + Order::pair("sign_type", "RSA");
    if (target_) target_(orderString_);
}

// Only these two errors show an alert; any other code passes silently. The target is not called on
// an error.
void QVPAlixPayVendor::onReceiveException(const RequestError& error, const std::string&) {
    if (error.code == RequestErrorCodeOffline) QvUtil_Views::showAlertWithTitle("温馨提示", "亲,网络异常,请检查配置");
    if (error.code == RequestErrorCodeFailed) QvUtil_Views::showAlertWithTitle("温馨提示", "亲,网络异常,请重试");
}

// ---- the chat platform's client-side signing ---------------------------------------------------

bool payRequsestHandler::init(const std::string& appId, const std::string& appSecret, const std::string& partnerKey,
                              const std::string& appKey) {
    const std::string base = wxPayApiBase();
    tokenUrl = base + "/cgi-bin/token";
    gateUrl = base + "/pay/genprepay";
    notifyUrl = base + "/pay/notifyquery";
    appid = appId;
    appsecret = appSecret;
    partnerkey = partnerKey;
    appkey = appKey;
    token_time = 0;
    debugInfo.clear();
    return true;
}

// Reading empties the log, so a second call returns only what was added since the first.
std::string payRequsestHandler::getDebugifo() {
    std::string out;
    out.swap(debugInfo);
    return out;
}

std::string payRequsestHandler::createMd5Sign(const Entries& entries) {
    std::string text;
    for (const auto& [k, v] : signerSorted(entries)) {
        if (v.empty() || v == "sign" || v == "key") continue;
        text += k + "=" + v + "&";
    }
    // This log can reach the screen through prepay's alert, so the key is replaced in it; the
    // digest below uses the real one.
    debugInfo += "MD5签名字符串：\n" + text + "key=(hidden)\n";
    // The key is appended last, outside the sorting: pairs b=2 and a=1 are hashed as
    // "a=1&b=2&key=" followed by the partner key.
    return TenpayUtil::md5(text + "key=" + partnerkey);
}

// The signature covers the raw values in sorted order, while the package carries percent-escaped
// values in the caller's order. Signing the escaped text instead would give a different digest.
std::string payRequsestHandler::genPackage(const Entries& entries) {
    const std::string sign = createMd5Sign(entries);
    std::string text;
    for (const auto& [k, v] : entries) text += k + "=" + QvText::percentEscape(v, "-._~") + "&";
    return text + "sign=" + sign;
}

// Joins the sorted pairs with "&" between them and none at the end, so a=1 and b=2 give "a=1&b=2".
// Unlike createMd5Sign it appends no key; the callers pass the app key as one of the entries.
std::string payRequsestHandler::createSHA1Sign(const Entries& entries) {
    std::string text;
    for (const auto& [k, v] : signerSorted(entries)) text += (text.empty() ? "" : "&") + k + "=" + v;
    // The entries hold the app key, so the log gets only their count.
    debugInfo += "SHA1签名字符串：\n(" + std::to_string(entries.size()) + " entries)\n";
    return TenpayUtil::sha1(text);
}

// Stores the token in the handler for sendPrepay, which puts it in its query; sendPrepay therefore
// has to wait for a successful answer from here.
void payRequsestHandler::GetToken(std::function<void(std::optional<std::string>)> done) {
    debugInfo += "Get Token url:" + tokenUrl + "\n";  // without the secret
    auto request = kit::HttpRequest::get(tokenUrl, {{"grant_type", "client_credential"}, {"appid", appid},
                                                     {"secret", appsecret}});
    request.timeout = 5;
    // The app's secret travels in the query, and without redirects it goes to no address other
    // than tokenUrl.
    request.redirects = kit::RedirectPolicy::Never;
    std::weak_ptr<payRequsestHandler> weak = self<payRequsestHandler>();
    kit::HttpClient::shared().send(std::move(request), [weak, done](const kit::HttpResponse& response) {
        auto me = weak.lock();
        if (!me) return;
        // An answer without JSON becomes an empty object, so a failed connection takes the same
        // path as a refusal: no token, and the code falls back to -1.
        const nlohmann::json reply = response.json ? *response.json : nlohmann::json::object();
        me->Token = kit::jsonScalarText(reply, "access_token").value_or("");
        if (me->Token.empty()) {
            // The failure's code is looked for under "retcode", then under "errcode".
            me->last_errcode = kit::jsonInt(reply, "retcode", kit::jsonInt(reply, "errcode", -1));
            me->token_time = 0;
            me->debugInfo += "Get Token failed: " + std::to_string(me->last_errcode) + "\n";
            if (done) done(std::nullopt);
            return;
        }
        if (done) done(me->Token);
    });
}

void payRequsestHandler::sendPrepay(const nlohmann::json& entries, std::function<void(std::optional<std::string>)> done) {
    debugInfo += "send prePay url:" + gateUrl + "\n";
    auto request = *TenpayUtil::jsonRequest(gateUrl, "POST", TenpayUtil::toJson(entries));
    request.query = {{"access_token", Token}};
    std::weak_ptr<payRequsestHandler> weak = self<payRequsestHandler>();
    kit::HttpClient::shared().send(std::move(request), [weak, done](const kit::HttpResponse& response) {
        auto me = weak.lock();
        if (!me) return;
        const nlohmann::json reply = response.json ? *response.json : nlohmann::json::object();
        me->last_errcode = kit::jsonInt(reply, "errcode", -1);
        me->debugInfo += "send prePay res json:" + TenpayUtil::toJson(reply) + "\n";
        const auto prepay = kit::jsonScalarText(reply, "prepayid");
        // A missing errcode was read as -1, so only an explicit 0 together with a non-empty prepay
        // id counts as success.
        if (me->last_errcode == 0 && prepay && !prepay->empty()) {
            if (done) done(*prepay);
            return;
        }
        if (done) done(std::nullopt);
    });
}

// ---- the client-side chat-platform payment ----------------------------------------------------------

std::shared_ptr<QVWXPayCore> QVWXPayCore::shareInstance() { return PaymentInstance<QVWXPayCore>::current(); }

void QVWXPayCore::signedOut() {
    ++serial_;  // the payment under way drops its answers
    handler_.reset();
    Token.clear();
    token_time = 0;
}

void QVWXPayCore::alert(const std::string& title, const std::string& msg) {
    kit::AlertView::make(title, msg, {}, std::string("OK"))->show();
}

// Starts over each time with a fresh handler and a fresh token. The callbacks hold the handler
// themselves, so it lives until the answer even when handler_ has been replaced; the serial, not
// the handler's lifetime, is what turns a late answer away.
void QVWXPayCore::sendPay() {
    const uint64_t serial = ++serial_;
    auto handler = std::make_shared<payRequsestHandler>();
    handler->init(QvConfigPlist::text("wechatAppId"), QvConfigPlist::text("wechatAppSecret"),
                  QvConfigPlist::text("wechatPartnerKey"), QvConfigPlist::text("wechatAppKey"));
    handler_ = handler;
    // One time stamp serves the whole payment: the trade number, both signatures and the request
    // to the chat app. Taking it again later would make the signed and the sent values differ.
    const std::string now = wxPayTimeStamp();
    std::weak_ptr<QVWXPayCore> weak = self<QVWXPayCore>();
    handler->GetToken([weak, serial, handler, now](std::optional<std::string> token) {
        auto me = weak.lock();
        if (!me || serial != me->serial_) return;  // a newer payment took over
        me->Token = token.value_or("");
        me->token_time = token ? kit::integerValue(now) + 600 : 0;
        if (!token) return alert("提示信息", "获取Token失败");
        me->prepay(serial, handler, now);
    });
}

// Runs only with a token in the handler. The package is built first because its text, with its own
// MD5 signature inside, is one of the entries that createSHA1Sign covers.
void QVWXPayCore::prepay(uint64_t serial, const std::shared_ptr<payRequsestHandler>& handler, const std::string& now) {
    const std::string partner = QvConfigPlist::text("wechatPartnerId");
    const std::string package = handler->genPackage({{"bank_type", "WX"},
                                                     {"body", "Quvela test payment"},
                                                     {"fee_type", "1"},
                                                     {"input_charset", "UTF-8"},
                                                     {"notify_url", handler->notifyUrl},
                                                     {"out_trade_no", now + wxPayRandomHex(4)},
                                                     {"partner", partner},
                                                     {"spbill_create_ip", "127.0.0.1"},
                                                     {"total_fee", "1"}});
    const std::string noncestr = TenpayUtil::md5(wxPayRandomHex(16));
    payRequsestHandler::Entries entries = {{"appid", handler->appid},     {"appkey", handler->appkey},
                                           {"noncestr", noncestr},        {"package", package},
                                           {"timestamp", now},            {"traceid", "quvela_test"}};
    const std::string appSignature = handler->createSHA1Sign(entries);
    nlohmann::json body = nlohmann::json::object();
    for (const auto& [k, v] : entries) body[k] = v;
    // These two are added to the body after signing and stay out of entries, so the signature does
    // not cover them.
    body["sign_method"] = "sha1";
    body["app_signature"] = appSignature;
    std::weak_ptr<QVWXPayCore> weak = self<QVWXPayCore>();
    handler->sendPrepay(body, [weak, serial, handler, now, noncestr, partner](std::optional<std::string> prepayId) {
        auto me = weak.lock();
        // The user may have signed out or started another payment meanwhile; without this check
        // the old prepay id would still open the chat app.
        if (!me || serial != me->serial_) return;
        if (!prepayId) return alert("提示信息", handler->getDebugifo());
        kit::sdk::PayReq req;
        req.openID = handler->appid;
        req.partnerId = partner;
        req.prepayId = *prepayId;
        req.nonceStr = noncestr;
        req.timeStamp = uint32_t(kit::integerValue(now));
        req.package = "Sign=WXPay";
        // The second signature covers the fields of this request, so "Sign=WXPay", the nonce and
        // the time stamp must match what req carries, character for character.
        req.sign = handler->createSHA1Sign({{"appid", handler->appid},
                                            {"appkey", handler->appkey},
                                            {"noncestr", noncestr},
                                            {"package", "Sign=WXPay"},
                                            {"partnerid", partner},
                                            {"timestamp", now},
                                            {"prepayid", *prepayId}});
        // The payment exists before the request is sent, so a result cannot arrive ahead of it.
        // When sendReq reports failure no result will come, and the payment is ended at once
        // instead of waiting for one.
        auto payment = ChatPayment::handedOver(*prepayId);
        if (!kit::sdk::WXApi::sendReq(req)) PaymentReturns::current()->chatPayEnded(*payment);  // nothing went out
    });
}
