/*
 * Turns the raw device token into hex text, signs it with the relay key and sends it to the relay.
 * init must run first: it fills the key, token text and address that registerFlag reads.
 * registerFlag then builds the signed text and the body from the same two values and passes them
 * to httpRequest, which returns at once; the reply reaches the delegate later.
 */
#include "app/IXTNotification.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "UtilHelper/Other/QvText.h"
#include "UtilHelper/Other/QvUtil.h"
#include "core/user/QvConfigPlist.h"
#include "platform/foundation/Url.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/Push.h"

using namespace kit;

void PushDelegate::didReceiveData(std::string_view data) {
    // httpRequest passes the whole reply as one piece, so one invalid byte leaves res as it was.
    if (QvText::isValidUTF8(data)) res.append(data);
}

void IXTNotification::init(int32_t key, const std::string& token, std::shared_ptr<PushDelegate> receiver) {
    appkey = key;
    // The platform's text form of the token ("<0a1b2c3d 4e5f...>") without blanks and
    // brackets: the 32 bytes as 64 hex digits.
    std::string description = sdk::Push::tokenDescription(token);
    description.erase(std::remove_if(description.begin(), description.end(),
                                     [](unsigned char c) { return std::isspace(c) != 0; }),
                      description.end());
    // Position 1 skips the opening bracket, and 64 characters stop before the closing one.
    deviceToken = description.size() > 1 ? description.substr(1, 64) : "";
    delegate = receiver ? std::move(receiver) : std::make_shared<PushDelegate>();
    registerAddress = relayRegisterAddress();
}

std::string IXTNotification::signText(int32_t key, const std::string& token, const std::string& relayKey) {
    // The ordered type keeps appkey before token; another order gives another MD5. Key 7, token
    // "ab" and relay key "k" give {"appkey":"7","token":"ab"}k.
    nlohmann::ordered_json unsigned_;
    unsigned_["appkey"] = std::to_string(key);
    unsigned_["token"] = token;
    return unsigned_.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + relayKey;
}

std::string IXTNotification::body(int32_t key, const std::string& token, const std::string& sign) {
    nlohmann::ordered_json signed_;
    signed_["appkey"] = std::to_string(key);
    signed_["token"] = token;
    signed_["sign"] = sign;
    return signed_.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool IXTNotification::registerFlag(const std::string& key, bool flag) {
    // The relay key goes into the sign only, never into the body.
    std::string sign = md5(signText(appkey, deviceToken, key));
    return httpRequest(registerAddress, body(appkey, deviceToken, sign), flag ? "POST" : "DELETE");
}

std::string IXTNotification::md5(const std::string& text) {
    return QvUtil::md5(std::string_view(text.c_str()));  // up to the first zero byte
}

bool IXTNotification::httpRequest(const std::string& address, const std::string& body, const std::string& method) {
    auto url = Url::parse(address);
    if (!url || url->host.empty()) return false;  // nothing to connect to
    HttpRequest request;
    request.url = address;
    // A method other than "DELETE" or "GET" is sent as POST.
    request.method = method == "DELETE" ? HttpMethod::Delete : method == "GET" ? HttpMethod::Get : HttpMethod::Post;
    request.body = HttpBody::raw(body, "application/json");
    request.setHeader("Content-type", "application/json");
    request.parsing = ReplyParsing::Raw;
    // The call keeps the receiver alive until the reply has ended.
    auto receiver = delegate;
    HttpClient::shared().send(std::move(request), [receiver](const HttpResponse& response) {
        if (!receiver) return;
        // Status 0 means no HTTP answer came; an error status such as 500 takes the normal path
        // below.
        if (response.status == 0 && !response.ok()) {
            receiver->didFailWithError(response.error.description);
            return;
        }
        receiver->didReceiveResponse(response.status);
        receiver->didReceiveData(response.body);
        receiver->didFinishLoading();
    });
    return true;
}

std::string IXTNotification::relayRegisterAddress() {
    std::string host = QvConfigPlist::text("pushRelayHost");
    int64_t port = QvConfigPlist::integer("pushRelayPort");
    if (host.empty()) return "";
    // A missing, zero or negative port becomes 8200.
    return "http://" + host + ":" + std::to_string(port > 0 ? port : 8200) + "/register";
}

int32_t IXTNotification::relayAppKey() { return static_cast<int32_t>(QvConfigPlist::integer("pushRelayAppKey")); }

std::string IXTNotification::relayKey() { return QvConfigPlist::text("pushRelayKey"); }
