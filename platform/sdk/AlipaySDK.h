#pragma once
// Stand-in of the payment vendor's SDK (Alipay): pay with an order text and the
// application's return scheme, and process the URLs with which the vendor's app
// returns ("<scheme>://safepay/?..." for an order result, "<scheme>://platformapi/..."
// for an authorisation result). A result is a dictionary with "resultStatus" ("9000"
// paid, "8000" processing, "4000" failed, "6001" cancelled, "6002" network error),
// "memo" and "result".
//
// With the vendor's app installed, payOrder "switches" to it and the result comes
// back as a URL through returnToApplication(); payOrder's own completion is not called.
// Without it, the SDK draws its web payment page into the application's first window
// and calls payOrder's completion on the main thread. Like the real vendor, a paid order
// is first confirmed by the vendor's server (vendorServer(), StandIn.h), which checks the
// payment server's signature of the order text and tells the merchant's server; an order
// it refuses ends as failed ("4000"). Without a vendor server the scripted result stands.

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace kit::sdk {

class AlipaySDK {
public:
    using CompletionBlock = std::function<void(const nlohmann::json& resultDic)>;

    static AlipaySDK& defaultService();

    void payOrder(const std::string& orderStr, const std::string& fromScheme, CompletionBlock completionBlock);
    // Parse the vendor app's return URL and call `completionBlock` at once with its
    // result dictionary. A URL of another host is ignored.
    void processOrderWithPaymentResult(const std::string& resultUrl, CompletionBlock completionBlock);
    void processAuthResult(const std::string& resultUrl, CompletionBlock completionBlock);

    // Result texts.
    static constexpr const char* ResultPaid = "9000";
    static constexpr const char* ResultProcessing = "8000";
    static constexpr const char* ResultFailed = "4000";
    static constexpr const char* ResultCancelled = "6001";
    static constexpr const char* ResultNetworkError = "6002";
};

struct AlipayScript {
    std::string resultStatus = AlipaySDK::ResultPaid;
    std::string authResultStatus = AlipaySDK::ResultPaid;
    double delay = 0;
};

AlipayScript& alipayScript();

// The value of `key="..."` in an order or result text ("a=\"1\"&b=\"2\""), or "".
std::string alipayOrderValue(const std::string& text, const std::string& key);

}  // namespace kit::sdk
