#pragma once
// Shared ground of the application-shell tests: a resources folder of the test's own
// (the bundle's Info.plist and a Config.plist whose servers and push relay point at a
// fixture server), fresh services and stand-ins per case, and the application
// delegate connected to the application object as the host connects it.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/upload/QVPUploadService.h"
#include "core/config/QVPupgradeService.h"
#include "core/config/QvConfigService.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "core/user/SvUDIDTools.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/Lifecycle.h"
#include "platform/sdk/MapLocation.h"
#include "platform/sdk/StandIn.h"
#include "platform/sdk/StandInRecord.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "app/AppDelegate.h"
#include "app/New_HomeViewController.h"
#include "shell/base/RootSwitch.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/UiDriver.h"

namespace shelltest {

using nlohmann::json;
using kit::test::CannedReply;
using kit::test::RecordedRequest;

inline const std::string kUserId = "5a1b2c3d4e5f60718293a4b5";

class AppTest : public kit::test::SuiteServer<kit::test::UiTest> {
protected:
    void SetUp() override {
        UiTest::SetUp();
        writeResources("100");
        server().clearRequests();
        server().reply("*", "/register", CannedReply::text("ok"));
        setUpContext();
    }

    // Each context of the case: the stand-ins as scripted by default and a delegate
    // connected to the application.
    void setUpContext() override {
        kit::sdk::resetStandIns();
        delegate = std::make_shared<AppDelegate>();
        kit::Application::shared().setDelegate(delegate);
        kit::host::connectApplication();
    }

    void TearDown() override {
        kit::RunLoop::main().runUntilIdle();
        kit::host::disconnectApplication();
        delegate.reset();
        SuiteServer::TearDown();  // the context ends, then its calls on the server
        ::unsetenv("QUVELA_RESOURCES");
    }

    // A resources folder with Info.plist (of build `build`) and Config.plist, every
    // server role and the relay on the fixture server.
    void writeResources(const std::string& build) {
        namespace fs = std::filesystem;
        const fs::path source = kit::Bundle::main().resourcePath();
        resources_ = home_ / "resources";
        fs::create_directories(resources_);
        auto info = kit::plist::readFile((source / "Info.plist").string()).value_or(json::object());
        info["CFBundleVersion"] = build;
        kit::files::writeFileAtomic((resources_ / "Info.plist").string(),
                                    kit::plist::write(info, kit::plist::Format::Xml));
        auto config = kit::plist::readFile((source / "Config.plist").string()).value_or(json::object());
        for (const char* role : {"defaultConfigServer", "defaultHttpServer", "defaultShareServer",
                                 "defaultHttpUploadServer", "defaultTcpUploadServer", "defaultApnsServer",
                                 "defaultPmServer", "defaultPayServer", "defaultHttpFlipServer"}) {
            config[role] = server().baseUrl();
        }
        config["pushRelayHost"] = "127.0.0.1";
        config["pushRelayPort"] = server().port();
        config["appStoreUrl"] = "https://apps.example/quvela";
        config.erase("sdkStandIns");
        kit::files::writeFileAtomic((resources_ / "Config.plist").string(),
                                    kit::plist::write(config, kit::plist::Format::Xml));
        std::error_code ec;
        fs::copy_file(source / "userAgreement.html", resources_ / "userAgreement.html",
                      fs::copy_options::overwrite_existing, ec);
        ::setenv("QUVELA_RESOURCES", resources_.c_str(), 1);
    }

    // A signed-in user in the store, as a sign-in leaves it.
    static void storeSignedInUser() {
        auto& user = QvCurrentUserInfo::sharedInstance();
        user.quvelaUserId = kUserId;
        user.quvelaToken = "token-1";
        user.quvelaNickname = "小鹿";
        user.saveUserInfo();
    }

    // Launches the delegate as the host does; settles the UI.
    bool launch(const json& options = json::object()) {
        bool answer = kit::host::launch(options);
        kit::host::becomeActive();
        settle();
        return answer;
    }

    // Runs the loop and lets transitions end.
    void settle() {
        kit::RunLoop::main().runUntilIdle();
        kit::Transition::finishAll();
        kit::RunLoop::main().runUntilIdle();
    }

    // Runs the main loop (real time) until the fixture server saw a request of `path`.
    bool waitForRequest(const std::string& path, size_t count = 1) {
        return kit::test::runMainUntil([&] { return server().requests(path).size() >= count; });
    }

    // A new signed-in home as the root switch makes it.
    static std::shared_ptr<New_HomeViewController> makeHome() {
        return std::dynamic_pointer_cast<New_HomeViewController>(RootSwitch::makeHome());
    }

    std::shared_ptr<New_HomeViewController> home() const {
        if (!delegate->window) return nullptr;
        return std::dynamic_pointer_cast<New_HomeViewController>(delegate->window->rootViewController());
    }

    std::shared_ptr<AppDelegate> delegate;
    std::filesystem::path resources_;
};

}  // namespace shelltest
