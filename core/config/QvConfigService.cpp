/*
 * Holds the configuration in force: the server addresses in ServerRoles, the other values in a
 * snapshot per application context. At start loadConfigServer() reads what was stored, falls back
 * to Config.plist when an essential text is empty, then asks the server. onReceiveResponse() lays
 * the reply over those values, saveConfig() stores the result for the next start, and a
 * notification announces the change. Tables tie fields to their keys, so that loading, defaults,
 * reply and saving walk the same rows. loadConfigData() has to run before the addresses and values
 * are read.
 */
#include "core/config/QvConfigService.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "core/config/GetConfigReq.h"
#include "core/request/RequestService.h"
#include "core/user/QvConfigPlist.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Checks.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Snapshot.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using Values = QvConfigService::Values;

// The values in force in the application context (read by workers, which the context
// joins before it goes).
struct InForce {
    kit::Snapshot<Values> values;
};
kit::Snapshot<Values>& inForce() { return kit::AppContext::current().get<InForce>().values; }

// The nine server roles: field, "Config.plist" key, reply key, user-defaults key.
struct Address {
    // A pointer to member, so that one loop reaches every role as r.*(a.field).
    std::string ServerRoles::*field;
    const char* plistKey;
    const char* replyKey;  // null: not in the reply
    const char* storeKey;
};
// The configuration server has no reply key, so a reply cannot move it. Changing a store key makes
// the next start miss the value stored under the old one.
const Address kAddresses[] = {
    {&ServerRoles::configServer, "defaultConfigServer", nullptr, "quvelapro_configserver"},
    {&ServerRoles::httpServer, "defaultHttpServer", "http_server", "quvelapro_httpserver"},
    {&ServerRoles::shareServer, "defaultShareServer", "share_server", "quvelapro_shareserver"},
    {&ServerRoles::httpUploadServer, "defaultHttpUploadServer", "http_upload_server", "quvelapro_httpuploadserver"},
    {&ServerRoles::tcpUploadServer, "defaultTcpUploadServer", "tcp_upload_server", "quvelapro_tcpuploadserver"},
    {&ServerRoles::apnsServer, "defaultApnsServer", "apns_server", "quvelapro_apnsserver"},
    {&ServerRoles::pmServer, "defaultPmServer", "pm_server", "quvelapro_pmserver"},
    {&ServerRoles::payServer, "defaultPayServer", "pay_server", "quvelapro_payserver"},
    {&ServerRoles::flipServer, "defaultHttpFlipServer", "flip_server", "quvelapro_flipserver"},
};

struct Count {
    int64_t Values::*field;
    const char* plistKey;
    const char* replyKey;
    const char* storeKey;
};
// The three keys of a row often differ: needFansNum is "sign_needFansNum" in Config.plist,
// "needFansNum" in the reply and "qv_sign_needfansnum" in the store.
const Count kCounts[] = {
    {&Values::videoDefinition, "videoDefinition", "videoDefinition", "quvela_videoDefinition"},
    {&Values::videoFrame, "videoFrame", "videoFrame", "quvela_videoFrame"},
    {&Values::needFansNum, "sign_needFansNum", "needFansNum", "qv_sign_needfansnum"},
    {&Values::needFocusNum, "sign_needFocusNum", "needFocusNum", "qv_sign_needfocusnum"},
    {&Values::needUploadVideoNum, "nsign_eedUploadVideoNum", "needUploadVideoNum", "qv_sign_needuploadvideonum"},
    {&Values::minRechargeGoldBeanNum, "sign_minRechargeGoldBeanNum", "minRechargeGoldBeanNum",
     "qv_sign_minrechargegoldbeannum"},
};

struct Switch {
    bool Values::*field;
    const char* plistKey;
    const char* replyKey;  // in "switch"
    const char* storeKey;
};
// These are stored as the integers 0 and 1, unlike the settings below, which are stored as
// booleans; loadConfig() and saveConfig() must agree on that.
const Switch kSwitches[] = {
    {&Values::alipay, "alipay", "alipay", "quvelapro_alipay"},
    {&Values::weixinpay, "weixinpay", "weixinpay", "quvelapro_weixinpay"},
    {&Values::review_new_video, "review_new_video", "review_new_video", "quvelapro_reviewnewvideo"},
    {&Values::isFilter, "isFilter", "isfilter", "qv_isfilter"},
};

struct Setting {
    bool Values::*field;
    const char* plistKey;
    const char* storeKey;
};
// There is no reply key here: these belong to the user, and a server reply leaves them alone.
const Setting kSettings[] = {
    {&Values::isHighVideo, "setting_highvideo", "qv_setting_highvideo"},
    {&Values::isMirrorVideo, "setting_mirrorvideo", "qv_setting_mirrorvideo"},
    {&Values::isAutoPlay, "setting_autoplay", "qv_setting_autoplay"},
    {&Values::isReNewMessage, "setting_renewmessage", "qv_setting_renewmessage"},
};

struct ShareText {
    std::string Values::*field;
    const char* plistKey;
    const char* replyKey;
    const char* storeKey;
};
const ShareText kShareTexts[] = {
    {&Values::shareSina, "share_sina", "shareSina", "qv_share_sina"},
    {&Values::shareQQ, "share_qq", "shareQq", "qv_share_qq"},
    {&Values::shareQQZone, "share_qqzone", "shareQqzone", "qv_share_qqzone"},
    {&Values::shareWx, "share_wx", "shareWx", "qv_share_wx"},
    {&Values::shareWxTimeLine, "share_wxtimeline", "shareWxtimeline", "qv_share_wxtimeline"},
};

kit::UserDefaults& store() { return kit::UserDefaults::standard(); }

// When nothing is stored the field keeps the value it had, so an absent key never empties a text.
void assignIfStored(std::string& field, const char* key) {
    if (auto v = store().stringForKey(key)) field = *v;
}

std::shared_ptr<const Values> current() { return inForce().get(); }

// One of the user's settings: stored under its key (without forcing a write to disk)
// and put in force.
void updateSetting(bool Values::*field, bool on) {
    // Finds the store key by comparing member pointers; a field without a row in kSettings would
    // be put in force but not stored.
    for (const auto& s : kSettings) {
        if (s.field == field) store().setBool(on, s.storeKey);
    }
    inForce().update([&](Values& v) { v.*field = on; });
}
std::shared_ptr<const ServerRoles> roles() { return ServerRoles::current(); }

}  // namespace

// For the main thread only; workers read through the static getters, which need no instance.
std::shared_ptr<QvConfigService> QvConfigService::sharedInstance() {
    kit::checkMainThread("QvConfigService::sharedInstance");
    return kit::AppContext::current().getShared<QvConfigService>();
}

std::shared_ptr<const Values> QvConfigService::values() { return current(); }

void QvConfigService::updateValues(const std::function<void(Values&)>& change) { inForce().update(change); }


void QvConfigService::loadConfigData() { loadConfigServer(); }

void QvConfigService::loadConfigServer() {
    loadConfig();
    // Any one of these texts being empty, as on a first start, makes loadDefaults() replace the
    // whole set: with a stored httpServer but no channel, the stored counts, switches and settings
    // give way to Config.plist's too.
    if (httpServer().empty() || httpUploadServer().empty() || channel().empty()) loadDefaults();
    // Kept as a member because onReceiveResponse() asks this object whether the request succeeded.
    // The stored or default addresses are already in force here, and the request needs them to
    // find the configuration server.
    getConfigReq = std::make_shared<GetConfigReq>();
    getConfigReq->initWithDelegate(self<QvConfigService>());
    getConfigReq->cacheType = RequestCacheTypeNone;
    getConfigReq->getConfig(std::string());
}

void QvConfigService::loadDefaults() {
    const auto& p = QvConfigPlist::values();
    // Addresses and other values are changed in two separate updates, so a reader on another
    // thread may briefly see new addresses beside old values.
    ServerRoles::update([&](ServerRoles& r) {
        for (const auto& a : kAddresses) r.*(a.field) = kit::jsonText(p, a.plistKey);
    });
    updateValues([&](Values& v) {
        v.website = kit::jsonText(p, "website");
        v.uploadChannel = kit::jsonText(p, "upload_channel");
        v.channel = kit::jsonText(p, "channel");
        v.showRank = kit::jsonBool(p, "show_rank");
        v.hexColor = static_cast<uint64_t>(kit::jsonInt(p, "hexColor"));
        v.uploadQiniu = kit::jsonBool(p, "uploadQiniu");
        for (const auto& c : kCounts) v.*(c.field) = kit::jsonInt(p, c.plistKey);
        v.iosRechargeRate = kit::jsonDouble(p, "sign_iosRechargeRate");
        for (const auto& s : kSwitches) v.*(s.field) = kit::jsonBool(p, s.plistKey);
        for (const auto& s : kSettings) v.*(s.field) = kit::jsonBool(p, s.plistKey);
        for (const auto& t : kShareTexts) v.*(t.field) = kit::jsonText(p, t.plistKey);
    });
}

// Texts and addresses that are not stored keep their present value, while switches, settings and
// numbers that are not stored are reset to off or 0.
void QvConfigService::loadConfig() {
    ServerRoles::update([](ServerRoles& r) {
        for (const auto& a : kAddresses) assignIfStored(r.*(a.field), a.storeKey);
    });
    updateValues([](Values& v) {
        // The web site is neither stored nor replied: Config.plist's at every start.
        v.website = kit::jsonText(QvConfigPlist::values(), "website");
        assignIfStored(v.channel, "channel");
        assignIfStored(v.showAd, "quvelapro_showAd");
        assignIfStored(v.uploadChannel, "quvelapro_uploadChannel");
        for (const auto& t : kShareTexts) assignIfStored(v.*(t.field), t.storeKey);
        // Any stored integer other than 0 counts as on.
        for (const auto& s : kSwitches) v.*(s.field) = store().integerForKey(s.storeKey).value_or(0) != 0;
        v.showRank = store().boolForKey("qv_showrank").value_or(false);
        for (const auto& s : kSettings) v.*(s.field) = store().boolForKey(s.storeKey).value_or(false);
        for (const auto& c : kCounts) v.*(c.field) = store().integerForKey(c.storeKey).value_or(0);
        v.iosRechargeRate = store().doubleForKey("qv_sign_iosrechargerate").value_or(0);
    });
}

void QvConfigService::onReceiveResponse(const nlohmann::json& reply, const std::string& type) {
    // Only a successful reply to the configuration request is taken; otherwise the values loaded
    // at start stay in force.
    if (type != GetConfigReq::getRequestType() || !getConfigReq || !getConfigReq->isSucess) return;
    // An address replaces its field only when it is a web address.
    ServerRoles::update([&](ServerRoles& r) {
        for (const auto& a : kAddresses) {
            // A role that the reply leaves out keeps its address, so a partial reply is enough to
            // move a single server.
            if (!a.replyKey || kit::isMissing(reply, a.replyKey)) continue;
            std::string v = kit::jsonText(reply, a.replyKey);
            if (kit::isWebAddress(v)) r.*(a.field) = v;
        }
    });
    updateValues([&](Values& v) {
        if (!kit::isMissing(reply, "show_ad")) v.showAd = kit::jsonText(reply, "show_ad");
        if (!kit::isMissing(reply, "uploadChannel")) v.uploadChannel = kit::jsonText(reply, "uploadChannel");
        // "show_rank" is a number: "0" turns the rank entry off again.
        if (!kit::isMissing(reply, "show_rank")) v.showRank = kit::jsonInt(reply, "show_rank") != 0;
        // Unlike the texts around them, the counts and the rate are assigned without asking
        // whether the reply has them.
        for (const auto& c : kCounts) v.*(c.field) = kit::jsonInt(reply, c.replyKey);
        v.iosRechargeRate = kit::jsonDouble(reply, "iosRechargeRate");
        const nlohmann::json* sw = kit::member(reply, "switch");
        // Without a "switch" object all these switches go off. With {"alipay": 1, "weixinpay": 0}
        // the first goes on and the second off.
        for (const auto& s : kSwitches) v.*(s.field) = sw && kit::jsonInt(*sw, s.replyKey) != 0;
        for (const auto& t : kShareTexts) {
            if (!kit::isMissing(reply, t.replyKey)) v.*(t.field) = kit::jsonText(reply, t.replyKey);
        }
    });
    // Saving comes after both updates because saveConfig() reads the values in force, and the
    // notification comes last so that its observers find the new ones.
    saveConfig();
    kit::NotificationCenter::defaultCenter().postOnMain("QVPUpdateConfigNotificaton");
}

void QvConfigService::saveConfig() {
    auto& d = store();
    // One snapshot of each is taken for the whole save, so an update from elsewhere cannot mix old
    // and new values within the addresses or within the other values.
    const auto r = roles();
    const auto v = current();
    auto putText = [&](const std::string& text, const char* key) {
        // An empty text is not written, so a text stored earlier remains and is loaded at the next
        // start.
        if (!text.empty()) d.setString(text, key);
    };
    putText(r->configServer, "quvelapro_configserver");
    putText(v->channel, "channel");
    for (const auto& a : kAddresses) {
        // Already written above, so the loop leaves it out; the same holds for isFilter among the
        // switches below.
        if (a.field != &ServerRoles::configServer) putText((*r).*(a.field), a.storeKey);
    }
    putText(v->showAd, "quvelapro_showAd");
    d.setBool(v->showRank, "qv_showrank");  // stored off as well as on
    for (const auto& c : kCounts) {
        // A count of 0 is not written either: with 20 stored and 0 in force, the store still holds
        // 20.
        if ((*v).*(c.field) != 0) d.setInteger((*v).*(c.field), c.storeKey);
    }
    if (v->iosRechargeRate != 0) d.setDouble(v->iosRechargeRate, "qv_sign_iosrechargerate");
    d.setInteger(v->isFilter ? 1 : 0, "qv_isfilter");
    for (const auto& s : kSettings) d.setBool((*v).*(s.field), s.storeKey);
    for (const auto& s : kSwitches) {
        if (s.field != &Values::isFilter) d.setInteger((*v).*(s.field) ? 1 : 0, s.storeKey);
    }
    for (const auto& t : kShareTexts) putText((*v).*(t.field), t.storeKey);
    // Also forces out the settings that updateSetting() stored without a write to disk.
    d.synchronize();
}

void QvConfigService::saveHotToken() {
    // Takes the token from the values in force, whereas hotToken() reads the store, so a token put
    // in the values becomes visible there only after this call.
    const auto v = current();
    if (!v->hotToken.empty()) store().setString(v->hotToken, "quvelapro_hotToken");
}

// Each getter takes a snapshot of its own, so two calls in a row may straddle an update. Code that
// needs several matching values should take values() once and read them from there.
std::string QvConfigService::configServer() { return roles()->configServer; }
std::string QvConfigService::httpServer() { return roles()->httpServer; }
std::string QvConfigService::flipServer() { return roles()->flipServer; }
std::string QvConfigService::httpUploadServer() { return roles()->httpUploadServer; }
std::string QvConfigService::shareServer() { return roles()->shareServer; }
std::string QvConfigService::pmServer() { return roles()->pmServer; }
std::string QvConfigService::payServer() { return roles()->payServer; }
std::string QvConfigService::tcpUploadServer() { return roles()->tcpUploadServer; }
std::string QvConfigService::apnsServer() { return roles()->apnsServer; }
std::string QvConfigService::showAd() { return current()->showAd; }
std::string QvConfigService::uploadChannel() { return current()->uploadChannel; }
std::string QvConfigService::channel() { return current()->channel; }
bool QvConfigService::supportAliPay() { return current()->alipay; }
bool QvConfigService::supportWeixinPay() { return current()->weixinpay; }
bool QvConfigService::showReviewNewVideo() { return current()->review_new_video; }
bool QvConfigService::showRank() { return current()->showRank; }
bool QvConfigService::isNeedFilter() { return current()->isFilter; }
int64_t QvConfigService::getVideoDefinition() { return current()->videoDefinition; }
int64_t QvConfigService::getVideoFrame() { return current()->videoFrame; }
int64_t QvConfigService::getMinRechargeGoldBeanNum() { return current()->minRechargeGoldBeanNum; }
double QvConfigService::getiosRechargeRate() { return current()->iosRechargeRate; }
int64_t QvConfigService::getNeedUploadVideoNum() { return current()->needUploadVideoNum; }
int64_t QvConfigService::getNeedFocusNum() { return current()->needFocusNum; }
int64_t QvConfigService::getNeedFansNum() { return current()->needFansNum; }
// True as soon as both addresses are known, whether from the store, Config.plist or a reply; it
// does not mean that the server has answered.
bool QvConfigService::loadDone() {
    const auto r = roles();
    return !r->httpServer.empty() && !r->httpUploadServer.empty();
}
bool QvConfigService::uploadQiniu() { return current()->uploadQiniu; }

std::string QvConfigService::getShareTextByShareType(int64_t shareType) {
    const auto v = current();
    switch (shareType) {
        case 1: return v->shareSina;
        case 6: return v->shareQQZone;
        case 22: return v->shareWx;
        case 998: return v->shareQQ;
        // Every other number, 0 included, gets this text, so an unknown share type yields no
        // error.
        default: return v->shareWxTimeLine;
    }
}

bool QvConfigService::isSettingHightVideo() { return current()->isHighVideo; }
bool QvConfigService::isSettingMirrorVideo() { return current()->isMirrorVideo; }
bool QvConfigService::isSettingAutoPlay() { return current()->isAutoPlay; }
bool QvConfigService::isSettingReNewMessage() { return current()->isReNewMessage; }

// The four setters store the choice and put it in force at once, so the matching getter returns it
// right after the call.
void QvConfigService::updateSettingHighVideo(bool on) { updateSetting(&Values::isHighVideo, on); }
void QvConfigService::updateSettingMirrorVideo(bool on) { updateSetting(&Values::isMirrorVideo, on); }
void QvConfigService::updateSettingAutoPlay(bool on) { updateSetting(&Values::isAutoPlay, on); }
void QvConfigService::updateSettingReNewMessage(bool on) { updateSetting(&Values::isReNewMessage, on); }

// The tokens are read from and written to the store directly, past the snapshot; one that was
// never stored reads as an empty text.
std::string QvConfigService::hotToken() { return store().stringForKey("quvelapro_hotToken").value_or(""); }
std::string QvConfigService::cityToken() { return store().stringForKey("quvelapro_cityToken").value_or(""); }
// Writes whatever it is given, an empty text included, where saveHotToken() would skip it.
void QvConfigService::setHotToken(const std::string& t) { store().setString(t, "quvelapro_hotToken"); }
void QvConfigService::setCityToken(const std::string& t) { store().setString(t, "quvelapro_cityToken"); }

// The referer is kept by RequestService, not among the values here, so loading and saving the
// configuration do not touch it.
void QvConfigService::setReferer(const std::optional<std::string>& referer) { RequestService::setReferer(referer); }

std::optional<std::string> QvConfigService::getReferer() { return RequestService::referer(); }
