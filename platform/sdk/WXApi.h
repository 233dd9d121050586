#pragma once
// Stand-in of the chat platform's SDK (WeChat): registration with the application id,
// the install check, sending a pay request, and the return of the chat app to the
// application through a URL ("<appid>://pay/?ret=<code>") that handleOpenURL turns
// into a pay response for the delegate.
//
// Sending a pay request "switches to the chat app": the chat app is in front of the
// application (StandIn.h, isOutsideAppInFront) until the user is back. With a page
// presenter installed a stand-in page asks for success, failure, cancel, or going back
// to the application without a result; otherwise the script answers after its delay. A
// payment is first confirmed by the chat platform's server (vendorServer(), StandIn.h),
// which knows the prepay id it issued and tells the merchant's server; one it refuses
// ends as failed (WXErrCodeCommon); without a vendor server the scripted answer stands.
// The answer comes back through returnToApplication() as the real app's return would,
// and the user is back in the application right after it.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sdk/StandIn.h"

namespace kit::sdk {

enum WXErrCode {
    WXSuccess = 0,
    WXErrCodeCommon = -1,
    WXErrCodeUserCancel = -2,
    WXErrCodeSentFail = -3,
    WXErrCodeAuthDeny = -4,
    WXErrCodeUnsupport = -5,
};

struct BaseReq {
    virtual ~BaseReq() = default;
    int type = 0;
    std::string openID;
};

struct PayReq : BaseReq {
    std::string partnerId;
    std::string prepayId;
    std::string nonceStr;
    uint32_t timeStamp = 0;
    std::string package;
    std::string sign;
};

struct BaseResp {
    virtual ~BaseResp() = default;
    int errCode = 0;
    std::string errStr;
    int type = 0;
};

struct PayResp : BaseResp {
    std::string returnKey;
};

class WXApiDelegate {
public:
    virtual ~WXApiDelegate() = default;
    virtual void onReq(const BaseReq& req) {}
    virtual void onResp(const BaseResp& resp) {}
};

class WXApi {
public:
    // True for a non-empty id; the id is also the scheme of the chat app's return URLs.
    static bool registerApp(const std::string& appid);
    static bool isWXAppInstalled();
    static bool isWXAppSupportApi();
    // Hands a URL from the chat app to the SDK: a pay return ("<appid>://pay/...")
    // becomes a PayResp for `delegate` (called at once) and answers true; any other URL
    // answers false.
    static bool handleOpenURL(const std::string& url, WXApiDelegate* delegate);
    // Sends a request to the chat app; false when the app is missing or the SDK was
    // not registered. A PayReq is answered later through the application's URL return.
    static bool sendReq(const BaseReq& req);

    static std::string registeredAppId();
};

struct WeChatPayScript {
    int errCode = WXSuccess;  // the chat app's answer to a pay request
    double delay = 0;         // seconds until the chat app returns
    bool answers = true;      // false: the user goes back to the application without a result
};

WeChatPayScript& weChatPayScript();

}  // namespace kit::sdk
