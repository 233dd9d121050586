#include "core/config/QVPupgradeService.h"

#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/requests/VersionControl.h"
#include "core/user/QvConfigPlist.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/ui/AlertView.h"

std::function<void(const std::string&)> QVPupgradeService::openURL = [](const std::string&) {};
std::function<void(int)> QVPupgradeService::exitProcess = [](int code) { std::exit(code); };

namespace {
std::mutex g_mutex;
std::shared_ptr<QVPupgradeService> g_service;

std::string orDefault(const std::string& text, const char* fallback) { return text.empty() ? fallback : text; }
}  // namespace

void QVPupgradeService::startCheck() {
    std::shared_ptr<QVPupgradeService> created;
    {
        std::lock_guard lock(g_mutex);
        if (g_service) return;
        g_service = created = std::make_shared<QVPupgradeService>();
    }
    created->init();
}

std::shared_ptr<QVPupgradeService> QVPupgradeService::current() {
    std::lock_guard lock(g_mutex);
    return g_service;
}

void QVPupgradeService::resetForTests() {
    std::lock_guard lock(g_mutex);
    g_service.reset();
}

void QVPupgradeService::init() {
    versionControl = std::make_shared<VersionControl>();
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
    if (type != VersionControl::getRequestType() || !versionControl || !versionControl->isSucess) return;
    PupgradeBean bean;
    bean.update_title = kit::jsonText(data, "update_title");
    bean.update_upgrade = kit::jsonText(data, "update_upgrade");
    bean.kernel_new_version = kit::jsonText(data, "new_kernel_version");
    bean.version_state = kit::jsonText(data, "version_state", "(null)");
    bean.update_cancel = kit::jsonText(data, "update_cancel");
    bean.update_ignore = kit::jsonText(data, "update_ignore");
    bean.update_msg = kit::jsonText(data, "update_msg");
    bean.hasUpdateMsg = kit::jsonOptText(data, "update_msg").has_value();
    bean.client_download_url = kit::jsonText(data, "client_download_url");
    if (bean.kernel_new_version.empty() || bean.client_download_url.empty()) return;
    kernelNewVersion_ = bean.kernel_new_version;
    clientDownloadUrl_ = bean.client_download_url;
    if (bean.version_state == "1") {
        optionalUpgrade(bean);
    } else if (bean.version_state == "2") {
        forceUpgrade(bean);
    }
}

void QVPupgradeService::optionalUpgrade(const PupgradeBean& bean) {
    if (bean.kernel_new_version == kit::Bundle::main().shortVersion()) return;
    auto me = self<QVPupgradeService>();
    kit::dispatch::runOnMain([me, bean] { me->showOptionalUpgradeAlert(bean); }, true);
}

void QVPupgradeService::forceUpgrade(const PupgradeBean& bean) {
    auto me = self<QVPupgradeService>();
    kit::dispatch::runOnMain([me, bean] { me->showForceUpgradeAlert(bean); }, false);
}

void QVPupgradeService::showOptionalUpgradeAlert(const PupgradeBean& bean) {
    if (showOptionalUpgradeAlert_ || showForceUpgradeAlert_) return;
    showOptionalUpgradeAlert_ = true;
    optionalUpgradeVersion_ = bean.kernel_new_version;
    present(orDefault(bean.update_title, "升级提醒"), bean.hasUpdateMsg ? bean.update_msg : "新版本提醒",
            {orDefault(bean.update_cancel, "取消"), orDefault(bean.update_upgrade, "升级"),
             orDefault(bean.update_ignore, "忽略")});
}

void QVPupgradeService::showForceUpgradeAlert(const PupgradeBean& bean) {
    if (showOptionalUpgradeAlert_ || showForceUpgradeAlert_) return;
    showForceUpgradeAlert_ = true;
    present(orDefault(bean.update_title, "版本过低"), bean.hasUpdateMsg ? bean.update_msg : "强制升级客户端",
            {orDefault(bean.update_cancel, "关闭"), orDefault(bean.update_upgrade, "升级")});
}

void QVPupgradeService::present(const std::string& title, const std::string& message,
                                std::vector<std::string> buttons) {
    std::string cancel = buttons.front();
    std::vector<std::string> others(buttons.begin() + 1, buttons.end());
    auto alert = kit::AlertView::make(title, message, {}, cancel, others);
    std::weak_ptr<QVPupgradeService> weak = self<QVPupgradeService>();
    alert->onClick = [weak](kit::AlertView&, int index) {
        if (auto me = weak.lock()) me->alertViewClickedButtonAtIndex(index);
    };
    alert->show();
}

void QVPupgradeService::alertViewClickedButtonAtIndex(int index) {
    if (showForceUpgradeAlert_) {
        if (index == 1) doUpgrade();
        exitProcess(0);
        return;
    }
    if (showOptionalUpgradeAlert_) {
        if (index == 1) doUpgrade();
        showOptionalUpgradeAlert_ = false;
    }
}

void QVPupgradeService::doUpgrade() {
    if (clientDownloadUrl_.empty()) clientDownloadUrl_ = QvConfigPlist::text("appStoreUrl");
    if (openURL) openURL(clientDownloadUrl_);
}
