#include "core/config/QvConfigService.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "core/requests/GetConfigReq.h"
#include "core/user/QvConfigPlist.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using Self = QvConfigService;

std::mutex g_mutex;
std::shared_ptr<QvConfigService> g_shared;

std::mutex g_refererMutex;
std::optional<std::string> g_referer;

// The nine server roles: field, "Config.plist" key, reply key, user-defaults key.
struct Address {
    std::string Self::*field;
    const char* plistKey;
    const char* replyKey;  // null: not in the reply
    const char* storeKey;
};
const Address kAddresses[] = {
    {&Self::configServer_, "defaultConfigServer", nullptr, "quvelapro_configserver"},
    {&Self::httpServer_, "defaultHttpServer", "http_server", "quvelapro_httpserver"},
    {&Self::shareServer_, "defaultShareServer", "share_server", "quvelapro_shareserver"},
    {&Self::httpUploadServer_, "defaultHttpUploadServer", "http_upload_server", "quvelapro_httpuploadserver"},
    {&Self::tcpUploadServer_, "defaultTcpUploadServer", "tcp_upload_server", "quvelapro_tcpuploadserver"},
    {&Self::apnsServer_, "defaultApnsServer", "apns_server", "quvelapro_apnsserver"},
    {&Self::pmServer_, "defaultPmServer", "pm_server", "quvelapro_pmserver"},
    {&Self::payServer_, "defaultPayServer", "pay_server", "quvelapro_payserver"},
    {&Self::flipServer_, "defaultHttpFlipServer", "flip_server", "quvelapro_flipserver"},
};

struct Count {
    int64_t Self::*field;
    const char* plistKey;
    const char* replyKey;
    const char* storeKey;
};
const Count kCounts[] = {
    {&Self::videoDefinition_, "videoDefinition", "videoDefinition", "quvela_videoDefinition"},
    {&Self::videoFrame_, "videoFrame", "videoFrame", "quvela_videoFrame"},
    {&Self::needFansNum_, "sign_needFansNum", "needFansNum", "qv_sign_needfansnum"},
    {&Self::needFocusNum_, "sign_needFocusNum", "needFocusNum", "qv_sign_needfocusnum"},
    {&Self::needUploadVideoNum_, "nsign_eedUploadVideoNum", "needUploadVideoNum", "qv_sign_needuploadvideonum"},
    {&Self::minRechargeGoldBeanNum_, "sign_minRechargeGoldBeanNum", "minRechargeGoldBeanNum",
     "qv_sign_minrechargegoldbeannum"},
};

struct Switch {
    bool Self::*field;
    const char* plistKey;
    const char* replyKey;  // in "switch"
    const char* storeKey;
};
const Switch kSwitches[] = {
    {&Self::alipay_, "alipay", "alipay", "quvelapro_alipay"},
    {&Self::weixinpay_, "weixinpay", "weixinpay", "quvelapro_weixinpay"},
    {&Self::review_new_video_, "review_new_video", "review_new_video", "quvelapro_reviewnewvideo"},
    {&Self::isFilter_, "isFilter", "isfilter", "qv_isfilter"},
};

struct Setting {
    bool Self::*field;
    const char* plistKey;
    const char* storeKey;
};
const Setting kSettings[] = {
    {&Self::isHighVideo_, "setting_highvideo", "qv_setting_highvideo"},
    {&Self::isMirrorVideo_, "setting_mirrorvideo", "qv_setting_mirrorvideo"},
    {&Self::isAutoPlay_, "setting_autoplay", "qv_setting_autoplay"},
    {&Self::isReNewMessage_, "setting_renewmessage", "qv_setting_renewmessage"},
};

struct ShareText {
    std::string Self::*field;
    const char* plistKey;
    const char* replyKey;
    const char* storeKey;
};
const ShareText kShareTexts[] = {
    {&Self::shareSina_, "share_sina", "shareSina", "qv_share_sina"},
    {&Self::shareQQ_, "share_qq", "shareQq", "qv_share_qq"},
    {&Self::shareQQZone_, "share_qqzone", "shareQqzone", "qv_share_qqzone"},
    {&Self::shareWx_, "share_wx", "shareWx", "qv_share_wx"},
    {&Self::shareWxTimeLine_, "share_wxtimeline", "shareWxtimeline", "qv_share_wxtimeline"},
};

bool isWebAddress(const std::string& text) {
    return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}

kit::UserDefaults& store() { return kit::UserDefaults::standard(); }

void assignIfStored(std::string& field, const char* key) {
    if (auto v = store().stringForKey(key)) field = *v;
}

std::shared_ptr<QvConfigService> shared() { return QvConfigService::sharedInstance(); }

}  // namespace

std::shared_ptr<QvConfigService> QvConfigService::sharedInstance() {
    std::lock_guard lock(g_mutex);
    if (!g_shared) g_shared = std::make_shared<QvConfigService>();
    return g_shared;
}

void QvConfigService::resetForTests() {
    {
        std::lock_guard lock(g_mutex);
        g_shared.reset();
    }
    std::lock_guard lock(g_refererMutex);
    g_referer.reset();
}

void QvConfigService::loadConfigData() { loadConfigServer(); }

void QvConfigService::loadConfigServer() {
    loadConfig();
    if (httpServer_.empty() || httpUploadServer_.empty() || channel_.empty()) loadDefaults();
    getConfigReq = std::make_shared<GetConfigReq>();
    getConfigReq->initWithDelegate(self<QvConfigService>());
    getConfigReq->cacheType = RequestCacheTypeNone;
    getConfigReq->getConfig(std::string());
}

void QvConfigService::loadDefaults() {
    const auto& p = QvConfigPlist::values();
    for (const auto& a : kAddresses) this->*(a.field) = kit::jsonText(p, a.plistKey);
    website_ = kit::jsonText(p, "website");
    uploadChannel_ = kit::jsonText(p, "upload_channel");
    channel_ = kit::jsonText(p, "channel");
    showRank_ = kit::jsonBool(p, "show_rank");
    hexColor_ = static_cast<uint64_t>(kit::jsonInt(p, "hexColor"));
    uploadQiniu_ = kit::jsonBool(p, "uploadQiniu");
    for (const auto& c : kCounts) this->*(c.field) = kit::jsonInt(p, c.plistKey);
    iosRechargeRate_ = kit::jsonDouble(p, "sign_iosRechargeRate");
    for (const auto& s : kSwitches) this->*(s.field) = kit::jsonBool(p, s.plistKey);
    for (const auto& s : kSettings) this->*(s.field) = kit::jsonBool(p, s.plistKey);
    for (const auto& t : kShareTexts) this->*(t.field) = kit::jsonText(p, t.plistKey);
}

void QvConfigService::loadConfig() {
    for (const auto& a : kAddresses) assignIfStored(this->*(a.field), a.storeKey);
    assignIfStored(channel_, "channel");
    assignIfStored(showAd_, "quvelapro_showAd");
    assignIfStored(uploadChannel_, "quvelapro_uploadChannel");
    for (const auto& t : kShareTexts) assignIfStored(this->*(t.field), t.storeKey);
    for (const auto& s : kSwitches) this->*(s.field) = store().integerForKey(s.storeKey).value_or(0) != 0;
    showRank_ = store().boolForKey("qv_showrank").value_or(false);
    for (const auto& s : kSettings) this->*(s.field) = store().boolForKey(s.storeKey).value_or(false);
    for (const auto& c : kCounts) this->*(c.field) = store().integerForKey(c.storeKey).value_or(0);
    iosRechargeRate_ = store().doubleForKey("qv_sign_iosrechargerate").value_or(0);
}

void QvConfigService::onReceiveResponse(const nlohmann::json& reply, const std::string& type) {
    if (type != GetConfigReq::getRequestType() || !getConfigReq || !getConfigReq->isSucess) return;
    // An address replaces its field only when it is a web address.
    for (const auto& a : kAddresses) {
        if (!a.replyKey || kit::isMissing(reply, a.replyKey)) continue;
        std::string v = kit::jsonText(reply, a.replyKey);
        if (isWebAddress(v)) this->*(a.field) = v;
    }
    if (!kit::isMissing(reply, "show_ad")) showAd_ = kit::jsonText(reply, "show_ad");
    if (!kit::isMissing(reply, "uploadChannel")) uploadChannel_ = kit::jsonText(reply, "uploadChannel");
    // "show_rank" is a number: "0" turns the rank entry off again.
    if (!kit::isMissing(reply, "show_rank")) showRank_ = kit::jsonInt(reply, "show_rank") != 0;
    for (const auto& c : kCounts) this->*(c.field) = kit::jsonInt(reply, c.replyKey);
    iosRechargeRate_ = kit::jsonDouble(reply, "iosRechargeRate");
    const nlohmann::json* sw = kit::member(reply, "switch");
    for (const auto& s : kSwitches) this->*(s.field) = sw && kit::jsonInt(*sw, s.replyKey) != 0;
    for (const auto& t : kShareTexts) {
        if (!kit::isMissing(reply, t.replyKey)) this->*(t.field) = kit::jsonText(reply, t.replyKey);
    }
    saveConfig();
    kit::NotificationCenter::defaultCenter().post("QVPUpdateConfigNotificaton");
}

void QvConfigService::saveConfig() {
    auto& d = store();
    auto putText = [&](const std::string& v, const char* key) {
        if (!v.empty()) d.setString(v, key);
    };
    putText(configServer_, "quvelapro_configserver");
    putText(channel_, "channel");
    for (const auto& a : kAddresses) {
        if (a.field != &Self::configServer_) putText(this->*(a.field), a.storeKey);
    }
    putText(showAd_, "quvelapro_showAd");
    d.setBool(showRank_, "qv_showrank");  // stored off as well as on
    for (const auto& c : kCounts) {
        if (this->*(c.field) != 0) d.setInteger(this->*(c.field), c.storeKey);
    }
    if (iosRechargeRate_ != 0) d.setDouble(iosRechargeRate_, "qv_sign_iosrechargerate");
    d.setInteger(isFilter_ ? 1 : 0, "qv_isfilter");
    for (const auto& s : kSettings) d.setBool(this->*(s.field), s.storeKey);
    for (const auto& s : kSwitches) {
        if (s.field != &Self::isFilter_) d.setInteger(this->*(s.field) ? 1 : 0, s.storeKey);
    }
    for (const auto& t : kShareTexts) putText(this->*(t.field), t.storeKey);
    d.synchronize();
}

void QvConfigService::saveHotToken() {
    if (!hotToken_.empty()) store().setString(hotToken_, "quvelapro_hotToken");
}

std::string QvConfigService::configServer() { return shared()->configServer_; }
std::string QvConfigService::httpServer() { return shared()->httpServer_; }
std::string QvConfigService::flipServer() { return shared()->flipServer_; }
std::string QvConfigService::httpUploadServer() { return shared()->httpUploadServer_; }
std::string QvConfigService::shareServer() { return shared()->shareServer_; }
std::string QvConfigService::pmServer() { return shared()->pmServer_; }
std::string QvConfigService::payServer() { return shared()->payServer_; }
std::string QvConfigService::tcpUploadServer() { return shared()->tcpUploadServer_; }
std::string QvConfigService::apnsServer() { return shared()->apnsServer_; }
std::string QvConfigService::showAd() { return shared()->showAd_; }
std::string QvConfigService::uploadChannel() { return shared()->uploadChannel_; }
std::string QvConfigService::channel() { return shared()->channel_; }
bool QvConfigService::supportAliPay() { return shared()->alipay_; }
bool QvConfigService::supportWeixinPay() { return shared()->weixinpay_; }
bool QvConfigService::showReviewNewVideo() { return shared()->review_new_video_; }
bool QvConfigService::showRank() { return shared()->showRank_; }
bool QvConfigService::isNeedFilter() { return shared()->isFilter_; }
int64_t QvConfigService::getVideoDefinition() { return shared()->videoDefinition_; }
int64_t QvConfigService::getVideoFrame() { return shared()->videoFrame_; }
int64_t QvConfigService::getMinRechargeGoldBeanNum() { return shared()->minRechargeGoldBeanNum_; }
double QvConfigService::getiosRechargeRate() { return shared()->iosRechargeRate_; }
int64_t QvConfigService::getNeedUploadVideoNum() { return shared()->needUploadVideoNum_; }
int64_t QvConfigService::getNeedFocusNum() { return shared()->needFocusNum_; }
int64_t QvConfigService::getNeedFansNum() { return shared()->needFansNum_; }
bool QvConfigService::loadDone() { return !shared()->httpServer_.empty() && !shared()->httpUploadServer_.empty(); }
bool QvConfigService::uploadQiniu() { return shared()->uploadQiniu_; }

std::string QvConfigService::getShareTextByShareType(int64_t shareType) {
    auto s = shared();
    switch (shareType) {
        case 1: return s->shareSina_;
        case 6: return s->shareQQZone_;
        case 22: return s->shareWx_;
        case 998: return s->shareQQ_;
        default: return s->shareWxTimeLine_;
    }
}

bool QvConfigService::isSettingHightVideo() { return shared()->isHighVideo_; }
bool QvConfigService::isSettingMirrorVideo() { return shared()->isMirrorVideo_; }
bool QvConfigService::isSettingAutoPlay() { return shared()->isAutoPlay_; }
bool QvConfigService::isSettingReNewMessage() { return shared()->isReNewMessage_; }

void QvConfigService::updateSettingHighVideo(bool on) {
    store().setBool(on, "qv_setting_highvideo");
    shared()->isHighVideo_ = on;
}
void QvConfigService::updateSettingMirrorVideo(bool on) {
    store().setBool(on, "qv_setting_mirrorvideo");
    shared()->isMirrorVideo_ = on;
}
void QvConfigService::updateSettingAutoPlay(bool on) {
    store().setBool(on, "qv_setting_autoplay");
    shared()->isAutoPlay_ = on;
}
void QvConfigService::updateSettingReNewMessage(bool on) {
    store().setBool(on, "qv_setting_renewmessage");
    shared()->isReNewMessage_ = on;
}

std::string QvConfigService::hotToken() { return store().stringForKey("quvelapro_hotToken").value_or(""); }
std::string QvConfigService::cityToken() { return store().stringForKey("quvelapro_cityToken").value_or(""); }
void QvConfigService::setHotToken(const std::string& t) { store().setString(t, "quvelapro_hotToken"); }
void QvConfigService::setCityToken(const std::string& t) { store().setString(t, "quvelapro_cityToken"); }

void QvConfigService::setReferer(const std::optional<std::string>& referer) {
    std::lock_guard lock(g_refererMutex);
    g_referer = referer;
}

std::optional<std::string> QvConfigService::getReferer() {
    std::lock_guard lock(g_refererMutex);
    return g_referer;
}
