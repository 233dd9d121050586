/*
 * Builds and sends JSON calls for the pay service, and supplies the digests, JSON text and device
 * address that go with them. httpSendJson() relies on jsonRequest() for the method check and the
 * request settings, then waits for the shared HTTP client on the calling thread.
 */
#include "UtilHelper/Other/TenpayUtil.h"

#include <nlohmann/json.hpp>

#include "UtilHelper/Other/Digests.h"

#include "platform/foundation/Device.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/HttpClient.h"

std::map<std::string, std::string> TenpayUtil::getIPAddresses() { return kit::Device::addressesByKey(); }

std::string TenpayUtil::getIPAddress(bool preferIPv4) { return getIPAddress(getIPAddresses(), preferIPv4); }

std::string TenpayUtil::getIPAddress(const std::map<std::string, std::string>& addresses, bool preferIPv4) {
    const char* first = preferIPv4 ? "ipv4" : "ipv6";
    const char* second = preferIPv4 ? "ipv6" : "ipv4";
    // Both families of one interface are tried before the next interface. With preferIPv4 set, an
    // "en0/ipv6" address is still chosen over "pdp_ip0/ipv4"; empty addresses are skipped.
    for (const char* name : {"en0", "pdp_ip0"}) {
        for (const char* family : {first, second}) {
            auto it = addresses.find(std::string(name) + "/" + family);
            if (it != addresses.end() && !it->second.empty()) return it->second;
        }
    }
    return "0.0.0.0";
}

std::string TenpayUtil::md5(std::string_view text) { return NSString_Hash::md5String(text); }

std::string TenpayUtil::sha1(std::string_view text) {
    // This digest is raw bytes, possibly including zeros, so its length is passed along when it is
    // turned into hex.
    const std::string digest = QvDigest::sha1(text);
    return NSString_Hash::stringFromBytes(reinterpret_cast<const unsigned char*>(digest.data()), long(digest.size()))
        .value_or("");
}

std::string TenpayUtil::toJson(const nlohmann::json& value) { return value.dump(4); }

std::optional<kit::HttpRequest> TenpayUtil::jsonRequest(const std::string& url, const std::string& method,
                                                        const std::string& data) {
    kit::HttpRequest request;
    if (method == "GET") {
        // `data` is dropped for a GET. The method comparison is case-sensitive, so "get" is
        // refused.
        request = kit::HttpRequest::get(url);
    } else if (method == "POST") {
        request = kit::HttpRequest::post(url, kit::HttpBody::raw(data, "text/json"));
    } else {
        return std::nullopt;
    }
    request.setHeader("charset", "UTF-8");
    request.timeout = 5;
    request.redirects = kit::RedirectPolicy::Never;
    request.parsing = kit::ReplyParsing::JsonAnyType;
    return request;
}

std::optional<nlohmann::json> TenpayUtil::httpSendJson(const std::string& url, const std::string& method,
                                                       const std::string& data) {
    // Tested before the request is built, so a refused call has no effect on the network.
    if (kit::dispatch::isMainThread()) return std::nullopt;  // would freeze the screens
    auto request = jsonRequest(url, method, data);
    if (!request) return std::nullopt;
    kit::HttpResponse response = kit::HttpClient::shared().sendAndWait(std::move(*request));
    // A successful answer without parsed JSON is treated like a failure; the caller cannot tell
    // the two apart.
    if (!response.ok() || !response.json) return std::nullopt;
    return *response.json;
}
