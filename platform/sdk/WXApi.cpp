#include "platform/sdk/WXApi.h"

#include <cctype>
#include <mutex>

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Url.h"
#include "platform/sdk/Internal.h"

namespace kit::sdk {

namespace {

struct State {
    std::mutex mutex;
    std::string appId;
    WeChatPayScript script;
};

WeChatPayScript scriptFrom(const nlohmann::json& s) {
    WeChatPayScript script;
    script.errCode = int(detail::number(s, "payErrCode", script.errCode));
    script.delay = detail::number(s, "delay", script.delay);
    script.answers = detail::flag(s, "payAnswers", script.answers);
    return script;
}

// The stand-in's state in the application context, scripted by the settings at first use.
struct ContextState : State {
    ContextState() { script = scriptFrom(standInSection("wechat")); }
};
State& state() { return AppContext::current().get<ContextState>(); }

// The user leaves the chat app for the application (after its return, if any, which goes
// on the main loop before this).
void backFromTheChatApp() {
    detail::onMain(0, [] { detail::outsideAppInFront(false); });
}

// Returns a copy taken under the lock, so the caller's id stays the same through a later
// registration or reset. It must not be called with the mutex held, since std::mutex cannot be
// locked twice by one thread.
std::string appIdNow() {
    std::lock_guard lock(state().mutex);
    return state().appId;
}

// The chat app returns the result, and the user is back in the application with it.
void returnPay(const std::string& appId, int code) {
    returnToApplication(appId + "://pay/?returnKey=&ret=" + std::to_string(code));
    backFromTheChatApp();
}

// A payment is confirmed by the chat platform's server first, then the chat app returns.
void answerPay(const std::string& appId, const PayReq& pay, int code) {
    // Failures and cancels need no confirmation, so they go back without asking the server.
    if (code != WXSuccess || vendorServer().empty()) return returnPay(appId, code);
    detail::askVendor("wechat", "/vendor/wechat/pay",
                      {{"appid", appId},
                       {"partnerid", pay.partnerId},
                       {"prepayid", pay.prepayId},
                       {"noncestr", pay.nonceStr},
                       {"timestamp", std::to_string(pay.timeStamp)},
                       {"package", pay.package},
                       {"sign", pay.sign}},
                      [appId](const std::optional<nlohmann::json>& reply) {
                          // askVendor() passes a value just for an accepted reply (state 1), so
                          // having a reply at all means success. A refusal or a failed call
                          // arrives as nullopt and becomes WXErrCodeCommon.
                          returnPay(appId, reply ? WXSuccess : WXErrCodeCommon);
                      });
}

}  // namespace

// Hands out the live script, not a copy: a change made through the reference applies to the next
// request that falls back to the script.
WeChatPayScript& weChatPayScript() { return state().script; }

namespace detail {
// Overwrites the fields in place, so references from weChatPayScript() stay valid. The application
// has to register again afterwards.
void resetWeChat(const nlohmann::json& settings) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.appId.clear();
    s.script = scriptFrom(settings);
}
}  // namespace detail

bool WXApi::registerApp(const std::string& appid) {
    Record::add("wechat", "registerApp", {{"appid", appid}});
    // An empty id is recorded but leaves an earlier registration in force.
    if (appid.empty()) return false;
    std::lock_guard lock(state().mutex);
    state().appId = appid;
    return true;
}

std::string WXApi::registeredAppId() { return appIdNow(); }

bool WXApi::isWXAppInstalled() {
    bool installed = isAppInstalled("wechat");
    Record::add("wechat", "isWXAppInstalled", {{"answer", installed}});
    return installed;
}

// Gives the same answer as isWXAppInstalled(), as an installed chat app counts as supporting the
// API.
bool WXApi::isWXAppSupportApi() {
    bool installed = isAppInstalled("wechat");
    Record::add("wechat", "isWXAppSupportApi", {{"answer", installed}});
    return installed;
}

bool WXApi::handleOpenURL(const std::string& url, WXApiDelegate* delegate) {
    Record::add("wechat", "handleOpenURL", {{"url", url}});
    std::string appId = appIdNow();
    std::string appScheme = appId;  // schemes compare without case; kit::Url lower-cases them
    for (char& c : appScheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    auto address = Url::parse(url);
    if (appScheme.empty() || !address || address->scheme != appScheme) return false;
    if (address->host != "pay") return false;
    nlohmann::json query = detail::queryOf(url);
    PayResp resp;
    resp.type = 0;
    // A missing "ret" counts as -1, the value of WXErrCodeCommon. Text that std::stoi cannot
    // convert, or a number too large for int, ends with the same code.
    std::string ret = query.value("ret", std::string("-1"));
    try {
        resp.errCode = std::stoi(ret);
    } catch (...) {
        resp.errCode = WXErrCodeCommon;
    }
    resp.returnKey = query.value("returnKey", std::string());
    // The response is a local object, so a delegate that needs it after onResp() has to copy it.
    if (delegate) delegate->onResp(resp);
    return true;
}

bool WXApi::sendReq(const BaseReq& req) {
    nlohmann::json args = {{"type", req.type}, {"openID", req.openID}};
    const auto* pay = dynamic_cast<const PayReq*>(&req);
    if (pay) {
        args["kind"] = "PayReq";
        args["partnerId"] = pay->partnerId;
        args["prepayId"] = pay->prepayId;
        args["nonceStr"] = pay->nonceStr;
        args["timeStamp"] = pay->timeStamp;
        args["package"] = pay->package;
        args["sign"] = pay->sign;
    }
    Record::add("wechat", "sendReq", args);
    std::string appId = appIdNow();
    // Checked after the record is made, so refused requests are recorded too.
    if (appId.empty() || !isAppInstalled("wechat")) return false;
    // Other kinds of request are accepted without bringing the chat app to the front, and get no
    // response.
    if (!pay) return true;

    // The chat app comes to the front with its payment page.
    detail::outsideAppInFront(true);
    StandInPage page;
    page.sdk = "wechat";
    page.title = "Stand-in: WeChat Pay";
    page.message = "partner " + pay->partnerId + ", prepay id " + pay->prepayId;
    page.choices = {"Success", "Failure", "Cancel", "Back without a result"};
    // The answer can come after sendReq() has returned, so the callback owns a copy of the
    // request; `pay` points into the caller's object.
    bool shown = detail::askPage(page, [appId, request = *pay](size_t choice) {
        static const int codes[] = {WXSuccess, WXErrCodeCommon, WXErrCodeUserCancel};
        // The codes follow the order of page.choices: 0 is success, 1 failure, 2 cancel. Choice 3
        // has no code and just brings the application back, without a return URL.
        if (choice >= 3) return backFromTheChatApp();
        answerPay(appId, request, codes[choice]);
    });
    if (!shown) {
        // The script is copied now, so a change made during the delay does not alter this
        // payment's answer.
        WeChatPayScript script = weChatPayScript();
        detail::onMain(script.delay, [appId, request = *pay, script] {
            if (!script.answers) return backFromTheChatApp();
            answerPay(appId, request, script.errCode);
        });
    }
    return true;
}

}  // namespace kit::sdk
