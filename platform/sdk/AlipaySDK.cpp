/*
 * Plays out a payment from start to finish. payOrder gets a status from a page the user answers
 * or, if no page can be shown, from the script. It has a paid status confirmed by the vendor
 * server where there is one, then delivers a result dictionary to the completion or as a return
 * URL. The two process methods take such a URL apart again, so the building and parsing helpers
 * must agree on its keys and escaping. The script lives in the application context, and every
 * entry point writes to the journal before it acts.
 */
#include "platform/sdk/AlipaySDK.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Url.h"
#include "platform/sdk/Internal.h"

namespace kit::sdk {

namespace {

// The struct's own defaults are handed in as fallbacks, so settings that name only some keys leave
// the others at "paid" and no delay.
AlipayScript scriptFrom(const nlohmann::json& s) {
    AlipayScript script;
    script.resultStatus = detail::text(s, "resultStatus", script.resultStatus);
    script.authResultStatus = detail::text(s, "authResultStatus", script.authResultStatus);
    script.delay = detail::number(s, "delay", script.delay);
    return script;
}

AlipayScript& scriptStore() {
    // The script of the application context, from the settings at first use.
    struct Scripted {
        AlipayScript script = scriptFrom(standInSection("alipay"));
    };
    return AppContext::current().get<Scripted>().script;
}

// A status outside the four tested here, including an unknown one from the script, gets the
// failure text.
std::string memoFor(const std::string& status) {
    if (status == AlipaySDK::ResultPaid) return "";
    if (status == AlipaySDK::ResultProcessing) return "正在处理中";
    if (status == AlipaySDK::ResultCancelled) return "用户中途取消";
    if (status == AlipaySDK::ResultNetworkError) return "网络连接出错";
    return "订单支付失败";
}

nlohmann::json resultFor(const std::string& status, const std::string& orderStr) {
    // Only a paid result echoes the order, with the success mark appended in the same key="value"
    // form, so alipayOrderValue can read both. The order total_fee="5" becomes
    // total_fee="5"&success="true".
    return {{"resultStatus", status},
            {"memo", memoFor(status)},
            {"result", status == AlipaySDK::ResultPaid ? orderStr + "&success=\"true\"" : std::string()}};
}

std::string returnUrl(const std::string& scheme, const std::string& host, const nlohmann::json& result) {
    std::string url = scheme + "://" + host + "/?";
    bool first = true;
    for (const char* key : {"resultStatus", "memo", "result"}) {
        if (!first) url += '&';
        first = false;
        url += key;
        url += '=';
        // Escaping is needed because a paid "result" itself holds '&', '=' and quotes, which would
        // otherwise split into extra query items.
        url += detail::percentEscape(result.value(key, std::string()));
    }
    return url;
}

nlohmann::json resultFromUrl(const std::string& url) {
    nlohmann::json query = detail::queryOf(url);
    nlohmann::json out = nlohmann::json::object();
    // A key missing from the URL stays missing rather than becoming empty; processAuthResult
    // relies on that to notice an absent status.
    for (const char* key : {"resultStatus", "memo", "result"})
        if (query.contains(key)) out[key] = query[key];
    return out;
}

}  // namespace

AlipayScript& alipayScript() { return scriptStore(); }

namespace detail {
// Assigns into the existing object, so references obtained earlier from alipayScript() stay valid
// and see the new values.
void resetAlipay(const nlohmann::json& settings) { scriptStore() = scriptFrom(settings); }
}  // namespace detail

AlipaySDK& AlipaySDK::defaultService() { return AppContext::current().get<AlipaySDK>(); }

void AlipaySDK::payOrder(const std::string& orderStr, const std::string& fromScheme, CompletionBlock completionBlock) {
    bool viaApp = isAppInstalled("alipay");
    Record::add("alipay", "payOrder", {{"orderStr", orderStr}, {"fromScheme", fromScheme}, {"viaApp", viaApp}});

    // Everything is captured by value because the answer can come after payOrder has returned.
    auto answer = [orderStr, fromScheme, viaApp, completionBlock](const std::string& status) {
        nlohmann::json result = resultFor(status, orderStr);
        if (viaApp) {
            // The vendor's app returns to the application through its scheme.
            returnToApplication(returnUrl(fromScheme, "safepay", result));
        } else if (completionBlock) {
            Record::add("alipay", "completion", result);
            completionBlock(result);
        }
    };
    // A paid order is confirmed by the vendor's server first.
    auto finish = [orderStr, answer](const std::string& status) {
        // Failed and cancelled orders skip the server. For a paid one, the presence of a reply
        // decides and its content is not read; no reply turns the order into a failed one.
        if (status != ResultPaid || vendorServer().empty()) return answer(status);
        detail::askVendor("alipay", "/vendor/alipay/pay", {{"order", orderStr}},
                          [answer](const std::optional<nlohmann::json>& reply) {
                              answer(reply ? ResultPaid : ResultFailed);
                          });
    };

    StandInPage page;
    page.sdk = "alipay";
    page.title = viaApp ? "Stand-in: Alipay app" : "Stand-in: Alipay web payment";
    std::string subject = alipayOrderValue(orderStr, "subject");
    std::string fee = alipayOrderValue(orderStr, "total_fee");
    // An order with subject="Tea" and total_fee="12.50" shows as "Tea  ￥12.50"; with neither
    // value, the raw order text is shown.
    page.message = subject.empty() && fee.empty() ? orderStr : subject + "  ￥" + fee;
    page.choices = {"Success", "Failure", "Cancel"};
    page.inFirstWindow = !viaApp;
    bool shown = detail::askPage(page, [finish](size_t choice) {
        // The order must match page.choices above. An index beyond the three buttons counts as
        // cancelled.
        static const char* statuses[] = {ResultPaid, ResultFailed, ResultCancelled};
        finish(statuses[choice < 3 ? choice : 2]);
    });
    if (!shown) {
        AlipayScript script = alipayScript();
        // The status is copied now, so changing the script during the delay does not alter this
        // order.
        detail::onMain(script.delay, [finish, status = script.resultStatus] { finish(status); });
    }
}

void AlipaySDK::processOrderWithPaymentResult(const std::string& resultUrl, CompletionBlock completionBlock) {
    Record::add("alipay", "processOrderWithPaymentResult", {{"url", resultUrl}});
    if (hostOf(resultUrl) != "safepay") return;
    if (completionBlock) completionBlock(resultFromUrl(resultUrl));
}

void AlipaySDK::processAuthResult(const std::string& resultUrl, CompletionBlock completionBlock) {
    Record::add("alipay", "processAuthResult", {{"url", resultUrl}});
    if (hostOf(resultUrl) != "platformapi") return;
    nlohmann::json result = resultFromUrl(resultUrl);
    // A status in the URL wins; the scripted one only fills the gap.
    if (!result.contains("resultStatus")) result["resultStatus"] = alipayScript().authResultStatus;
    if (completionBlock) completionBlock(result);
}

std::string alipayOrderValue(const std::string& text, const std::string& key) {
    const std::string needle = key + "=\"";
    size_t at = 0;
    while ((at = text.find(needle, at)) != std::string::npos) {
        // The key must open the text or follow '&', so looking for "fee" does not match inside
        // total_fee="5", where the character before it is '_'.
        if (at == 0 || text[at - 1] == '&') {
            const size_t start = at + needle.size();
            const size_t end = text.find('"', start);
            // A value without its closing quote reads as empty, just like a missing key.
            return end == std::string::npos ? std::string() : text.substr(start, end - start);
        }
        at += needle.size();
    }
    return {};
}

}  // namespace kit::sdk
