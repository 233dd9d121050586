#pragma once
// Registration of the device token with the outside push relay, which the product's
// servers use to reach the device: a JSON body {"appkey","token","sign"} sent to the
// relay's "/register" endpoint, POST to register and DELETE to unregister. The sign is
// the MD5 of {"appkey","token"} followed by the relay key. Nothing reads the relay's
// answer; a failure changes nothing and the next launch registers again.
//
// The relay's host, port, application key and key are the settings "pushRelayHost",
// "pushRelayPort", "pushRelayAppKey" and "pushRelayKey" of Config.plist.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Object.h"

// Receives the registration call's events; keeps the reply text.
class PushDelegate : public kit::Object {
public:
    std::string className() const override { return "PushDelegate"; }

    void didFailWithError(const std::string& error) {}
    void didReceiveResponse(long statusCode) {}
    // Appends a piece of the reply that is valid UTF-8 text; other pieces are skipped.
    void didReceiveData(std::string_view data);
    void didFinishLoading() {}

    std::string res;
};

class IXTNotification : public kit::Object {
public:
    std::string className() const override { return "IXTNotification"; }

    // `token`: the raw token bytes, kept as 64 lower-case hex digits. Without a delegate
    // a new PushDelegate receives the call's events.
    void init(int32_t appkey, const std::string& token, std::shared_ptr<PushDelegate> delegate = nullptr);
    // Registers (flag YES) or unregisters with the relay key; true when the call started.
    bool registerFlag(const std::string& key, bool flag);
    // 32 lower-case hex digits of the MD5 of the UTF-8 text up to its first zero byte.
    static std::string md5(const std::string& text);
    // Sends `body` to `address` with `method` and the content type "application/json";
    // false when the address is no URL with a host.
    bool httpRequest(const std::string& address, const std::string& body, const std::string& method);

    // The texts that registerFlag sends.
    static std::string signText(int32_t appkey, const std::string& deviceToken, const std::string& key);
    static std::string body(int32_t appkey, const std::string& deviceToken, const std::string& sign);

    // The settings.
    static std::string relayRegisterAddress();  // "http://<host>:<port>/register"
    static int32_t relayAppKey();
    static std::string relayKey();

    int32_t appkey = 0;
    std::string deviceToken;
    std::shared_ptr<PushDelegate> delegate;
    // Where registerFlag sends (the relay's address unless changed).
    std::string registerAddress;
};
