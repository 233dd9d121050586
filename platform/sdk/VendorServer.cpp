// The stand-ins' calls to the outside vendors' own servers (played by the local stand-in
// server): what the real SDKs do behind their screens, with no key of the vendor's in the
// application.

#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"
#include "platform/net/HttpClient.h"
#include "platform/sdk/Internal.h"

namespace kit::sdk::detail {

void askVendor(const std::string& sdk, const std::string& path,
               const std::vector<std::pair<std::string, std::string>>& fields,
               std::function<void(const std::optional<Json>& reply)> done,
               const std::vector<std::pair<std::string, std::string>>& headers) {
    const std::string url = vendorServer() + path;
    auto address = Url::parse(url);
    const bool usable = !vendorServer().empty() && address && address->isWeb();
    Json recorded = Json::object();
    for (const auto& [k, v] : fields) recorded[k] = v;
    recorded["url"] = url;
    recorded["sent"] = usable;
    Record::add(sdk, "vendor", recorded);
    if (!usable) {
        if (done) onMain(0, [done] { done(std::nullopt); });
        return;
    }
    HttpFields form(fields.begin(), fields.end());
    HttpRequest request = HttpRequest::post(url, HttpBody::form(form));
    request.timeout = 10;
    request.redirects = RedirectPolicy::Never;
    for (const auto& [name, value] : headers) request.headers.emplace_back(name, value);
    HttpClient::shared().send(std::move(request), [done](const HttpResponse& response) {
        const bool accepted = response.ok() && response.json && response.json->is_object() &&
                              kit::jsonInt(*response.json, "state") == 1;
        if (done) done(accepted ? std::optional<Json>(*response.json) : std::nullopt);
    });
}

}  // namespace kit::sdk::detail
