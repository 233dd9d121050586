// The local order signing: RSA-SHA1 sign and verify round trips with a key made in the
// test, refusals of bad keys and signatures, Base64 that gives back exactly its bytes,
// and the chat platform's client-side signatures.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fstream>
#include <map>

#include "UtilHelper/Other/QvText.h"
#include "platform/foundation/Json.h"
#include "UtilHelper/Other/TenpayUtil.h"
#include "tests/support/HeldReply.h"
#include "tests/wallet/PayFixture.h"
#include "wallet/DataSigner.h"

namespace paytest {
namespace {

struct TestKeys {
    std::string privatePem, publicPem, privateBody, publicBody;
};

// The Base64 body of a PEM text (its lines between the markers, joined).
std::string pemBody(const std::string& pem) {
    std::string body;
    std::istringstream in(pem);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("-----", 0) != 0) body += line;
    return body;
}

TestKeys makeKeys(int bits) {
    EVP_PKEY* key = EVP_RSA_gen(unsigned(bits));
    TestKeys keys;
    BIO* priv = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(priv, key, nullptr, nullptr, 0, nullptr, nullptr);
    BUF_MEM* mem = nullptr;
    BIO_get_mem_ptr(priv, &mem);
    keys.privatePem.assign(mem->data, mem->length);
    BIO* pub = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(pub, key);
    BIO_get_mem_ptr(pub, &mem);
    keys.publicPem.assign(mem->data, mem->length);
    BIO_free(priv);
    BIO_free(pub);
    EVP_PKEY_free(key);
    keys.privateBody = pemBody(keys.privatePem);
    keys.publicBody = pemBody(keys.publicPem);
    return keys;
}

TEST(LocalOrderSigning, RsaSignAndVerifyRoundTripWithKeysOfTwoSizes) {
    for (int bits : {1024, 3072}) {  // 3072 bits: more than the old fixed 256-byte buffer held
        const TestKeys keys = makeKeys(bits);
        const std::string order = "partner=\"2088\"&out_trade_no=\"T1\"&total_fee=\"6.00\"";
        auto signature = RSADataSigner(keys.privateBody).signString(order);
        ASSERT_TRUE(signature) << bits;
        const std::string base64 = *QvText::percentUnescape(*signature);
        EXPECT_EQ(decodeBase64ToData(base64).size(), size_t(bits / 8)) << bits;
        RSADataVerifier verifier(keys.publicBody);
        EXPECT_TRUE(verifier.verifyString(order, base64)) << bits;
        EXPECT_FALSE(verifier.verifyString(order + " ", base64)) << bits;
        EXPECT_FALSE(verifier.verifyString(order, "")) << bits;
        EXPECT_FALSE(RSADataVerifier(makeKeys(1024).publicBody).verifyString(order, base64)) << bits;
    }
    // Keys that cannot sign give no signature, never an empty one.
    EXPECT_FALSE(RSADataSigner("").signString("x"));
    EXPECT_FALSE(RSADataSigner("bm90IGEga2V5").signString("x"));
    EXPECT_FALSE(MD5DataSigner().signString("x"));
    EXPECT_FALSE(QVPAlixPayVendor::doRsa("x"));
}

TEST_F(PayTest, KeyFilesAreReadButNeverWritten) {
    const TestKeys keys = makeKeys(1024);
    const auto folder = std::filesystem::temp_directory_path() / ("qv-keys-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "private.pem") << keys.privatePem;
    std::ofstream(folder / "public.pem") << keys.publicPem;
    auto raw = signWithRSAPrivateKeyFile("hello", (folder / "private.pem").string());
    ASSERT_TRUE(raw);
    bool valid = false;
    verifyRSASignatureOfString("hello", encodeBase64OfData(*raw), (folder / "public.pem").string(), valid);
    EXPECT_TRUE(valid);
    verifyRSASignatureOfString("hello", encodeBase64OfData(*raw), (folder / "missing.pem").string(), valid);
    EXPECT_FALSE(valid);
    std::filesystem::remove_all(folder);
    // Signing in memory leaves no key file in the application's folders.
    RSADataSigner(keys.privateBody).signString("x");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_))
        EXPECT_EQ(entry.path().filename().string().find("AlixPay"), std::string::npos) << entry.path();
}

TEST(LocalOrderSigning, Base64GivesBackExactlyItsBytesAndPemLinesHaveTheirWidths) {
    for (const std::string& bytes : {std::string(""), std::string("a"), std::string("ab"), std::string("abc"),
                                    std::string("\0\xff\x10", 3)}) {
        const std::string text = encodeBase64OfData(bytes);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_EQ(decodeBase64ToData(text), bytes);
    }
    EXPECT_EQ(decodeBase64ToData("YQ=="), "a");
    EXPECT_EQ(decodeBase64ToData("not base64!"), "");
    const std::string key(200, 'A');
    const std::string pem = RSADataSigner::formatPrivateKey(key);
    EXPECT_EQ(pem.substr(0, 28), "-----BEGIN PRIVATE KEY-----\n");
    EXPECT_EQ(pem.find('\n', 28), 28u + 79u);
    EXPECT_NE(pem.back(), '\n');
    const std::string pub = RSADataVerifier::formatPublicKey(key);
    EXPECT_EQ(pub.find('\n', 27), 27u + 76u);
    EXPECT_EQ(pub.back(), '\n');
}

TEST(LocalOrderSigning, TheChatPlatformsSignaturesLeaveEmptyValuesOutAndSortDigitsByValue) {
    auto handler = std::make_shared<payRequsestHandler>();
    handler->init("wxapp", "app-secret", "partner-key", "app-key");
    const payRequsestHandler::Entries entries = {{"b", "2"}, {"a10", "x"}, {"a9", "y"}, {"empty", ""}};
    const payRequsestHandler::Entries withoutEmpty = {{"b", "2"}, {"a10", "x"}, {"a9", "y"}};
    EXPECT_EQ(handler->createMd5Sign(entries), handler->createMd5Sign(withoutEmpty));
    EXPECT_EQ(handler->createMd5Sign(entries), TenpayUtil::md5("a9=y&a10=x&b=2&key=partner-key"));
    EXPECT_EQ(handler->createSHA1Sign(withoutEmpty), TenpayUtil::sha1("a9=y&a10=x&b=2"));
    EXPECT_EQ(handler->genPackage({{"body", "a b"}, {"fee", "1"}}),
              "body=a%20b&fee=1&sign=" + TenpayUtil::md5("body=a b&fee=1&key=partner-key"));
    const std::string log = handler->getDebugifo();
    EXPECT_EQ(log.find("partner-key"), std::string::npos);
    EXPECT_EQ(log.find("app-secret"), std::string::npos);
    EXPECT_TRUE(handler->getDebugifo().empty());
}

TEST_F(PayTest, TheLocalVendorTradeHandsOnTheServerSignedOrder) {
    server().reply("*", "/zfb_genSign", CannedReply::json({{"state", 1}, {"alipay_sign", "s+1"}}));
    std::optional<std::string> order;
    QVPAlixPayVendor::shareInstance()->tradeProcess([&](const std::string& text) { order = text; }, "coin_6", 6.0f,
                                                    "Quvela:60金币", "coin_6");
    ASSERT_TRUE(until([&] { return order.has_value(); }));
    EXPECT_NE(order->find("&total_fee=\"6.00\"&"), std::string::npos);
    EXPECT_NE(order->find("&it_b_pay=\"10m\"&"), std::string::npos);
    EXPECT_EQ(order->substr(order->find("&sign=")), "&sign=\"s%2B1\"&sign_type=\"RSA\"");
    EXPECT_EQ(field(server().requests("/zfb_genSign")[0], "it_b_pay"), "10m");
}

// ---- the client-side chat-platform payment ----------------------------------------------------------

// SHA-1 over "k=v" pairs in key order joined by "&", as the chat platform checks it.
std::string sha1Of(const std::map<std::string, std::string>& fields) {
    std::string text;
    for (const auto& [k, v] : fields) text += (text.empty() ? "" : "&") + k + "=" + v;
    return TenpayUtil::sha1(text);
}

TEST_F(PayTest, AClientSignedChatPlatformPaymentSignsEachStepAndHandsOverThePayRequest) {
    server().reply("*", "/cgi-bin/token", CannedReply::json({{"access_token", "T-1"}, {"expires_in", 7200}}));
    server().reply("*", "/pay/genprepay", CannedReply::json({{"errcode", 0}, {"prepayid", "wx-local-1"}}));
    auto core = QVWXPayCore::shareInstance();
    core->sendPay();
    ASSERT_TRUE(until([] { return !recorded("wechat", "sendReq").empty(); }));

    const std::string appId = QvConfigPlist::text("wechatAppId"), appKey = QvConfigPlist::text("wechatAppKey");
    auto token = server().requests("/cgi-bin/token");
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(token[0].method, "GET");
    EXPECT_EQ(token[0].param("grant_type"), "client_credential");
    EXPECT_EQ(token[0].param("appid"), appId);
    EXPECT_EQ(token[0].param("secret"), QvConfigPlist::text("wechatAppSecret"));
    EXPECT_FALSE(token[0].hasHeader("Quvela-Token"));

    auto prepay = server().requests("/pay/genprepay");
    ASSERT_EQ(prepay.size(), 1u);
    EXPECT_EQ(prepay[0].param("access_token"), "T-1");
    EXPECT_EQ(prepay[0].header("Content-Type"), "text/json");
    EXPECT_FALSE(prepay[0].hasHeader("Quvela-Token"));
    EXPECT_FALSE(prepay[0].hasHeader("sign"));
    auto body = json::parse(prepay[0].body);
    const std::string nonce = body.value("noncestr", ""), stamp = body.value("timestamp", ""),
                      package = body.value("package", "");
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_EQ(body.value("appkey", ""), appKey);
    EXPECT_EQ(body.value("sign_method", ""), "sha1");
    EXPECT_NE(package.find("total_fee=1&"), std::string::npos);
    EXPECT_NE(package.find("partner=" + QvConfigPlist::text("wechatPartnerId") + "&"), std::string::npos);
    EXPECT_EQ(package.substr(package.rfind("&sign=") + 6).size(), 32u);
    EXPECT_EQ(body.value("app_signature", ""),
              sha1Of({{"appid", appId}, {"appkey", appKey}, {"noncestr", nonce}, {"package", package},
                      {"timestamp", stamp}, {"traceid", body.value("traceid", "")}}));

    auto sent = recorded("wechat", "sendReq");
    ASSERT_EQ(sent.size(), 1u);
    const std::string partner = QvConfigPlist::text("wechatPartnerId");
    EXPECT_EQ(sent[0].value("prepayId", ""), "wx-local-1");
    EXPECT_EQ(sent[0].value("package", ""), "Sign=WXPay");
    EXPECT_EQ(sent[0].value("nonceStr", ""), nonce);
    EXPECT_EQ(sent[0].value("partnerId", ""), partner);
    EXPECT_EQ(sent[0].value("sign", ""),
              sha1Of({{"appid", appId}, {"appkey", appKey}, {"noncestr", nonce}, {"package", "Sign=WXPay"},
                      {"partnerid", partner}, {"prepayid", "wx-local-1"}, {"timestamp", stamp}}));
    EXPECT_EQ(core->Token, "T-1");
    EXPECT_EQ(core->token_time, kit::integerValue(stamp) + 600);
}

TEST_F(PayTest, AClientSignedPaymentStopsWithAnAlertThatHoldsNoSecret) {
    const struct {
        const char* name;
        json token, prepay;
        std::string message;  // empty: the handler's log
    } cases[] = {
        {"no token", {{"errcode", 40013}, {"errmsg", "invalid appid"}}, {}, "获取Token失败"},
        {"prepay refused", {{"access_token", "T-2"}}, {{"errcode", 40001}, {"errmsg", "invalid credential"}}, ""},
        {"empty prepay id", {{"access_token", "T-3"}}, {{"errcode", 0}, {"prepayid", ""}}, ""},
    };
    for (const auto& c : cases) {
        server().replyOnce("*", "/cgi-bin/token", CannedReply::json(c.token));
        if (c.token.contains("access_token")) server().replyOnce("*", "/pay/genprepay", CannedReply::json(c.prepay));
        kit::test::UiDriver ui;
        QVWXPayCore::shareInstance()->sendPay();
        ASSERT_TRUE(until([&] { return ui.alert() != nullptr; })) << c.name;
        EXPECT_EQ(ui.alert()->title, "提示信息") << c.name;
        if (!c.message.empty()) {
            EXPECT_EQ(ui.alert()->message, c.message) << c.name;
        }
        for (const char* secret : {"wechatAppSecret", "wechatPartnerKey", "wechatAppKey"})
            EXPECT_EQ(ui.alert()->message.find(QvConfigPlist::text(secret)), std::string::npos) << c.name << secret;
        EXPECT_EQ(ui.alert()->message.find("T-"), std::string::npos) << c.name;
        ui.answerAlert(0);
    }
    EXPECT_TRUE(recorded("wechat", "sendReq").empty());
}

TEST_F(PayTest, ALateAnswerOfAnEarlierClientSignedPaymentIsDropped) {
    kit::test::HeldReply old;
    server().replyOnce("*", "/cgi-bin/token", old.reply(CannedReply::json({{"access_token", "old"}})));
    server().reply("*", "/cgi-bin/token", CannedReply::json({{"access_token", "new"}}));
    server().reply("*", "/pay/genprepay", CannedReply::json({{"errcode", 0}, {"prepayid", "p-1"}}));
    auto core = QVWXPayCore::shareInstance();
    core->sendPay();
    ASSERT_TRUE(until([&] { return old.arrived() == 1; }));
    core->sendPay();
    ASSERT_TRUE(until([] { return !recorded("wechat", "sendReq").empty(); }))
        << server().requests("/cgi-bin/token").size() << " " << server().requests("/pay/genprepay").size();
    old.release();
    ASSERT_TRUE(kit::test::runMainUntilQuiescent());  // the old token arrives
    EXPECT_EQ(recorded("wechat", "sendReq").size(), 1u);
    auto prepay = server().requests("/pay/genprepay");
    ASSERT_EQ(prepay.size(), 1u);
    EXPECT_EQ(prepay[0].param("access_token"), "new");
    EXPECT_EQ(core->Token, "new");
}

// The local pay helpers belong to the application context: what one context's payment
// left (a token, an order) is not there in the next one.
TEST_F(PayTest, ANewApplicationContextStartsTheLocalPayHelpersAfresh) {
    auto core = QVWXPayCore::shareInstance();
    core->Token = "T-old";
    core->token_time = 1700000000;
    auto vendor = QVPAlixPayVendor::shareInstance();
    vendor->orderString_ = "partner=\"2088\"&out_trade_no=\"T1\"";
    restartContext();
    EXPECT_NE(QVWXPayCore::shareInstance(), core);
    EXPECT_EQ(QVWXPayCore::shareInstance()->Token, "");
    EXPECT_EQ(QVWXPayCore::shareInstance()->token_time, 0);
    EXPECT_NE(QVPAlixPayVendor::shareInstance(), vendor);
    EXPECT_EQ(QVPAlixPayVendor::shareInstance()->orderString_, "");
}

}  // namespace
}  // namespace paytest
