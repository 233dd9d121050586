/*
 * Asks whether a newer version exists and turns the reply into at most one open upgrade offer.
 * startCheck() makes the service, init() sends the request, and fresh and cached replies meet in
 * dealWithServerData(), which takes the optional or the forced path by the reply's state. Offers
 * are made on the main thread, and the tapped button comes back by index to
 * alertViewClickedButtonAtIndex(). Two flags remember which offer is open.
 */
#include "core/config/QVPupgradeService.h"

#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/config/VersionControl.h"
#include "core/user/QvConfigPlist.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"

kit::ContextLocal<std::function<void(const UpgradeOffer&, QVPupgradeService::Answer)>> QVPupgradeService::presentOffer;
kit::ContextLocal<std::function<void(const std::string&)>> QVPupgradeService::openURL{[](const std::string&) {}};
kit::ContextLocal<std::function<void(int)>> QVPupgradeService::exitProcess{[](int code) { std::exit(code); }};

namespace {
// The check of the application context: made once by startCheck().
struct Check {
    std::mutex mutex;
    std::shared_ptr<QVPupgradeService> service;
};
Check& check() { return kit::AppContext::current().get<Check>(); }

std::string orDefault(const std::string& text, const char* fallback) { return text.empty() ? fallback : text; }

// A text of the reply: a text or a number (written as text). Absent, null and a value
// of another type (a list or an object where a text belongs) count as absent.
std::optional<std::string> replyText(const nlohmann::json& data, const char* key) {
    const nlohmann::json* value = kit::member(data, key);
    if (!value || !(value->is_string() || value->is_number())) return std::nullopt;
    return kit::textValue(*value);
}
}  // namespace

void QVPupgradeService::startCheck() {
    std::shared_ptr<QVPupgradeService> created;
    {
        auto& c = check();
        std::lock_guard lock(c.mutex);
        // A second call in the same context does nothing, even when the first request failed.
        if (c.service) return;
        c.service = created = std::make_shared<QVPupgradeService>();
    }
    // Runs after the lock is released: the mutex is not recursive, so a callback that reached
    // current() during init() would otherwise block itself.
    created->init();
}

// Null until startCheck() has run in this context.
std::shared_ptr<QVPupgradeService> QVPupgradeService::current() {
    auto& c = check();
    std::lock_guard lock(c.mutex);
    return c.service;
}

void QVPupgradeService::init() {
    versionControl = std::make_shared<VersionControl>();
    // The member and the delegate are set before the request goes out, because
    // dealWithServerData() reads versionControl to accept a reply.
    versionControl->initWithDelegate(self<QVPupgradeService>());
    versionControl->versionControl();
}

void QVPupgradeService::onReceiveResponse(const nlohmann::json& data, const std::string& type) {
    dealWithServerData(data, type);
}

void QVPupgradeService::onReceiveCache(const nlohmann::json& data, const std::string& type) {
    dealWithServerData(data, type);
}

void QVPupgradeService::dealWithServerData(const nlohmann::json& data, const std::string& type) {
    // A reply of another type, or one whose request did not succeed, changes nothing.
    if (type != VersionControl::getRequestType() || !versionControl || !versionControl->isSucess) return;
    PupgradeBean bean;
    bean.update_title = replyText(data, "update_title").value_or("");
    bean.update_upgrade = replyText(data, "update_upgrade").value_or("");
    bean.kernel_new_version = replyText(data, "new_kernel_version").value_or("");
    // An absent state becomes a text that matches neither "1" nor "2", so no offer follows.
    bean.version_state = replyText(data, "version_state").value_or("(null)");
    bean.update_cancel = replyText(data, "update_cancel").value_or("");
    bean.update_ignore = replyText(data, "update_ignore").value_or("");
    auto message = replyText(data, "update_msg");
    bean.update_msg = message.value_or("");
    bean.hasUpdateMsg = message.has_value();
    bean.client_download_url = replyText(data, "client_download_url").value_or("");
    // An offer needs both a version and an address; without them the values of an earlier reply
    // stay.
    if (bean.kernel_new_version.empty() || bean.client_download_url.empty()) return;
    // Kept in the service because the tap comes long after this bean is gone: doUpgrade() reads
    // the address from here.
    kernelNewVersion_ = bean.kernel_new_version;
    clientDownloadUrl_ = bean.client_download_url;
    if (bean.version_state == "1") {
        optionalUpgrade(bean);
    } else if (bean.version_state == "2") {
        forceUpgrade(bean);
    }
}

void QVPupgradeService::optionalUpgrade(const PupgradeBean& bean) {
    // The versions are compared as exact text, without ordering: with "2.1" installed, "2.1" is
    // not offered but "2.1.0" is. The forced path makes no such comparison.
    if (bean.kernel_new_version == kit::Bundle::main().shortVersion()) return;
    auto me = self<QVPupgradeService>();
    // The closure holds the service and its own copy of the bean, so both outlive the reply.
    kit::dispatch::runOnMain([me, bean] { me->showOptionalUpgradeAlert(bean); }, true);
}

void QVPupgradeService::forceUpgrade(const PupgradeBean& bean) {
    auto me = self<QVPupgradeService>();
    kit::dispatch::runOnMain([me, bean] { me->showForceUpgradeAlert(bean); }, false);
}

void QVPupgradeService::showOptionalUpgradeAlert(const PupgradeBean& bean) {
    // While one offer is open, a second one, such as from a cached reply followed by a fresh one,
    // is dropped. Without a presenter the flag stays unset, so a later reply can still make an
    // offer.
    if (showOptionalUpgradeAlert_ || showForceUpgradeAlert_ || !presentOffer) return;
    showOptionalUpgradeAlert_ = true;
    optionalUpgradeVersion_ = bean.kernel_new_version;
    UpgradeOffer offer;
    offer.title = orDefault(bean.update_title, "升级提醒");
    // Titles and button labels fall back when empty, the message only when absent: a present "" is
    // shown as an empty message.
    offer.message = bean.hasUpdateMsg ? bean.update_msg : "新版本提醒";
    offer.buttons = {orDefault(bean.update_cancel, "取消"), orDefault(bean.update_upgrade, "升级"),
                     orDefault(bean.update_ignore, "忽略")};
    present(offer);
}

void QVPupgradeService::showForceUpgradeAlert(const PupgradeBean& bean) {
    if (showOptionalUpgradeAlert_ || showForceUpgradeAlert_ || !presentOffer) return;
    showForceUpgradeAlert_ = true;
    UpgradeOffer offer;
    offer.forced = true;
    offer.title = orDefault(bean.update_title, "版本过低");
    offer.message = bean.hasUpdateMsg ? bean.update_msg : "强制升级客户端";
    offer.buttons = {orDefault(bean.update_cancel, "关闭"), orDefault(bean.update_upgrade, "升级")};
    present(offer);
}

void QVPupgradeService::present(const UpgradeOffer& offer) {
    std::weak_ptr<QVPupgradeService> weak = self<QVPupgradeService>();
    // The weak reference keeps a presenter that stores the answer from keeping the service alive;
    // an answer after its end is ignored.
    presentOffer(offer, [weak](int index) {
        if (auto me = weak.lock()) me->alertViewClickedButtonAtIndex(index);
    });
}

void QVPupgradeService::alertViewClickedButtonAtIndex(int index) {
    if (showForceUpgradeAlert_) {
        // The address is opened first, since the default exitProcess does not return. When a
        // replacement does return, the forced flag stays set and no further offer appears.
        if (index == 1) doUpgrade();
        exitProcess(0);
        return;
    }
    if (showOptionalUpgradeAlert_) {
        if (index == 1) doUpgrade();
        // Cancel (0) and ignore (2) both just close the offer, and a later reply may make a new
        // one.
        showOptionalUpgradeAlert_ = false;
    }
}

void QVPupgradeService::doUpgrade() {
    if (clientDownloadUrl_.empty()) clientDownloadUrl_ = QvConfigPlist::text("appStoreUrl");
    if (openURL) openURL(clientDownloadUrl_);
}
