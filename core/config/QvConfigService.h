#pragma once
// The online configuration: base addresses of the server roles, feature switches,
// author sign-up thresholds, share texts, recording parameters and the user's own
// video and message settings. At start-up it takes the stored copy, or the defaults
// of "Config.plist" when there is no usable copy, then asks the server for a fresh
// one, which replaces the values and is stored for the next start. It also keeps the
// referer tag that every call carries.
//
// Everything else reads the configuration through the class methods, which carry the
// names the application uses; the fields behind them end in "_".

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/request/RequestBase.h"
#include "platform/foundation/Object.h"

class GetConfigReq;

class QvConfigService : public kit::Object, public RequestDelegate {
public:
    static std::shared_ptr<QvConfigService> sharedInstance();

    std::string configServer_, website_, httpServer_, flipServer_, httpUploadServer_, tcpUploadServer_,
        apnsServer_, shareServer_, channel_, pmServer_, showAd_, cityToken_, hotToken_, uploadChannel_, payServer_;
    bool loading_ = false;
    uint64_t hexColor_ = 0;
    bool uploadQiniu_ = false, alipay_ = false, isFilter_ = false, weixinpay_ = false, review_new_video_ = false,
         showRank_ = false;
    int64_t videoDefinition_ = 0, videoFrame_ = 0, needUploadVideoNum_ = 0, needFocusNum_ = 0, needFansNum_ = 0,
            minRechargeGoldBeanNum_ = 0;
    double iosRechargeRate_ = 0;
    std::shared_ptr<GetConfigReq> getConfigReq;
    bool isHighVideo_ = false, isReNewMessage_ = false, isMirrorVideo_ = false, isAutoPlay_ = false;
    std::string shareSina_, shareQQ_, shareQQZone_, shareWx_, shareWxTimeLine_;

    // Start of the configuration (once, at start-up).
    void loadConfigData();
    void loadConfigServer();
    void loadConfig();
    void saveConfig();
    void saveHotToken();

    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;

    // Base addresses of the server roles.
    static std::string configServer();
    static std::string httpServer();
    static std::string flipServer();
    static std::string httpUploadServer();
    static std::string shareServer();
    static std::string pmServer();
    static std::string payServer();
    static std::string tcpUploadServer();
    static std::string apnsServer();
    static std::string showAd();
    static std::string uploadChannel();
    static std::string channel();
    static bool supportAliPay();
    static bool supportWeixinPay();
    static bool showReviewNewVideo();
    static bool showRank();
    static bool isNeedFilter();
    static int64_t getVideoDefinition();
    static int64_t getVideoFrame();
    static int64_t getMinRechargeGoldBeanNum();
    static double getiosRechargeRate();
    static int64_t getNeedUploadVideoNum();
    static int64_t getNeedFocusNum();
    static int64_t getNeedFansNum();
    static bool loadDone();
    static bool uploadQiniu();
    // 1 Weibo, 6 QQ Zone, 22 chat session, 998 QQ, anything else the chat timeline.
    static std::string getShareTextByShareType(int64_t shareType);

    static bool isSettingHightVideo();
    static void updateSettingHighVideo(bool on);
    static bool isSettingMirrorVideo();
    static void updateSettingMirrorVideo(bool on);
    static bool isSettingAutoPlay();
    static void updateSettingAutoPlay(bool on);
    static bool isSettingReNewMessage();
    static void updateSettingReNewMessage(bool on);

    static std::string hotToken();
    static std::string cityToken();
    static void setHotToken(const std::string& token);
    static void setCityToken(const std::string& token);

    // The referer tag: where the user came from; sent with every later call. Read by
    // the upload thread too.
    static void setReferer(const std::optional<std::string>& referer);
    static std::optional<std::string> getReferer();

    static void resetForTests();
    std::string className() const override { return "QvConfigService"; }

private:
    void loadDefaults();
};
