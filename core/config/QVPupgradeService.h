#pragma once
// The upgrade check, once per application context shortly after start-up: asks whether a newer
// version exists and offers the optional or the forced upgrade. The core shows
// nothing itself: it hands the offer (title, message, buttons) to the presenter that
// the shell installs, which shows it as an alert and reports the tapped button. After
// a forced offer the application ends, whichever button was tapped.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/request/RequestBase.h"
#include "platform/foundation/AppContext.h"
#include "platform/foundation/Object.h"

class VersionControl;

namespace kit {
class Timer;
}

// What the user is asked: the optional or the forced upgrade.
struct UpgradeOffer {
    bool forced = false;
    std::string title, message;
    // By index: 0 cancel (optional) or close (forced), 1 upgrade, 2 ignore (optional only).
    std::vector<std::string> buttons;
};

struct PupgradeBean {
    std::string update_title, update_upgrade, kernel_new_version, version_state, update_cancel, update_ignore,
        update_msg, client_download_url;
    bool hasUpdateMsg = false;  // the message wins whenever present, also when empty
};

class QVPupgradeService : public kit::Object, public RequestDelegate {
public:
    // Creates the service once and keeps it; creating it sends the version request.
    static void startCheck();
    static std::shared_ptr<QVPupgradeService> current();

    void init();
    void onReceiveResponse(const nlohmann::json& data, const std::string& type) override;
    void onReceiveCache(const nlohmann::json& data, const std::string& type) override;
    void dealWithServerData(const nlohmann::json& data, const std::string& type);
    void optionalUpgrade(const PupgradeBean& bean);
    void showOptionalUpgradeAlert(const PupgradeBean& bean);
    void forceUpgrade(const PupgradeBean& bean);
    void showForceUpgradeAlert(const PupgradeBean& bean);
    void doUpgrade();
    void alertViewClickedButtonAtIndex(int index);

    std::shared_ptr<VersionControl> versionControl;

    // How an offer reaches the user (the shell shows it and calls `answer` with the
    // tapped button's index), how the platform opens an address outside the
    // application and how the process ends; the application wires them in (for its
    // context), tests replace them. Without a presenter no offer is shown.
    using Answer = std::function<void(int index)>;
    static kit::ContextLocal<std::function<void(const UpgradeOffer& offer, Answer answer)>> presentOffer;
    static kit::ContextLocal<std::function<void(const std::string& url)>> openURL;
    static kit::ContextLocal<std::function<void(int code)>> exitProcess;

    std::string className() const override { return "QVPupgradeService"; }

    bool showOptionalUpgradeAlert_ = false;
    bool showForceUpgradeAlert_ = false;
    std::shared_ptr<kit::Timer> checkUpgradeTimer_;
    std::string kernelNewVersion_;
    std::string clientDownloadUrl_;
    std::string optionalUpgradeVersion_;

private:
    void present(const UpgradeOffer& offer);
};
