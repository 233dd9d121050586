#pragma once
// The online configuration: base addresses of the server roles, feature switches,
// author sign-up thresholds, share texts, recording parameters and the user's own
// video and message settings. At start-up it takes the stored copy, or the defaults
// of "Config.plist" when there is no usable copy, then asks the server for a fresh
// one, which replaces the values and is stored for the next start. It also sets and
// reads the referer tag that the request road sends with every call.
//
// Everything else reads the configuration through the class methods, which carry the
// names the application uses. Several threads read it (the upload worker takes its
// addresses and share texts while the main thread applies a reply), so the values are
// immutable snapshots replaced whole: the server roles are the request road's
// `ServerRoles`, everything else is `Values`. A reader that needs several values takes
// one snapshot (`ServerRoles::current()`, `values()`) and keeps it for its operation.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/request/RequestBase.h"
#include "core/request/ServerRoles.h"
#include "platform/foundation/Object.h"

class GetConfigReq;

// A service of the application context. The object (loading, the request) is for the
// main thread (checked in debug builds); the class methods read snapshots on any thread.
class QvConfigService : public kit::Object, public RequestDelegate {
public:
    static std::shared_ptr<QvConfigService> sharedInstance();

    // The configuration besides the server roles, under the names of its fields.
    struct Values {
        std::string website, channel, showAd, cityToken, hotToken, uploadChannel;
        uint64_t hexColor = 0;
        bool uploadQiniu = false, alipay = false, isFilter = false, weixinpay = false, review_new_video = false,
             showRank = false;
        int64_t videoDefinition = 0, videoFrame = 0, needUploadVideoNum = 0, needFocusNum = 0, needFansNum = 0,
                minRechargeGoldBeanNum = 0;
        double iosRechargeRate = 0;
        bool isHighVideo = false, isReNewMessage = false, isMirrorVideo = false, isAutoPlay = false;
        std::string shareSina, shareQQ, shareQQZone, shareWx, shareWxTimeLine;
    };
    // The values in force (never null): one snapshot per operation.
    static std::shared_ptr<const Values> values();
    // Puts in force a copy of the current values edited by `change`.
    static void updateValues(const std::function<void(Values&)>& change);

    bool loading = false;  // never set
    std::shared_ptr<GetConfigReq> getConfigReq;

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

    // The referer tag: where the user came from; sent with every later call (kept by
    // the request road).
    static void setReferer(const std::optional<std::string>& referer);
    static std::optional<std::string> getReferer();

    std::string className() const override { return "QvConfigService"; }

private:
    void loadDefaults();
};
