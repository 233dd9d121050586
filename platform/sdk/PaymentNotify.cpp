// The payment vendors' notifications to the payment server: after a payment the vendor
// (here its stand-in) tells the merchant's server, signed with a key the two share, so
// that the server never has to take the application's word for a payment.

#include <openssl/hmac.h>

#include "platform/foundation/Url.h"
#include "platform/net/HttpClient.h"
#include "platform/foundation/Json.h"
#include "platform/sdk/Internal.h"

namespace kit::sdk::detail {

std::string paymentNotifySign(const std::string& key, const std::string& message) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length))
        return "";
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[mac[i] >> 4];
        out += hex[mac[i] & 15];
    }
    return out;
}

void notifyPayment(const std::string& sdk, const std::string& url,
                   const std::vector<std::pair<std::string, std::string>>& fields, const std::string& key,
                   std::function<void(bool delivered)> done) {
    std::string message;
    Json recorded = Json::object();
    for (const auto& [k, v] : fields) {
        if (!message.empty()) message += '&';
        message += k + "=" + v;
        recorded[k] = v;
    }
    recorded["url"] = url;
    auto address = Url::parse(url);
    const bool usable = !key.empty() && address && address->isWeb();
    recorded["sent"] = usable;
    Record::add(sdk, "notify", recorded);  // the signature stays out of the journal
    if (!usable) {  // nothing to wait for: the payment goes on at once
        if (done) done(false);
        return;
    }
    HttpFields form;
    for (const auto& [k, v] : fields) form.emplace_back(k, v);
    form.emplace_back("sign", paymentNotifySign(key, message));
    HttpRequest request = HttpRequest::post(url, HttpBody::form(form));
    request.timeout = 10;
    request.redirects = RedirectPolicy::Never;
    HttpClient::shared().send(std::move(request), [done](const HttpResponse& response) {
        const bool delivered = response.ok() && response.json && kit::jsonInt(*response.json, "state") == 1;
        if (done) done(delivered);
    });
}

}  // namespace kit::sdk::detail
