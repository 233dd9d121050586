#pragma once
// Shared ground of the rank and wallet tests: a fixture server standing for every server
// role, a signed-in user, and helpers that wait on the main loop and write snapshots into
// the build folder (snapshots/wallet).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "platform/render/Renderer.h"
#include "platform/sdk/Analytics.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/LayoutShot.h"
#include "tests/support/UiDriver.h"

namespace wallettest {

using nlohmann::json;
using kit::test::CannedReply;
using kit::test::RecordedRequest;

inline const std::string kMe = "5b00000000000000000000a1";

class WalletTest : public kit::test::SuiteServer<kit::test::UiTest> {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ServerRoles::update([&](ServerRoles& r) {
            r.configServer = r.httpServer = r.pmServer = r.payServer = server().baseUrl();
        });
        server().clearRequests();
        auto& user = QvCurrentUserInfo::sharedInstance();
        user.quvelaUserId = kMe;
        user.quvelaToken = "token-" + kMe;
        user.quvelaNickname = "我";
        user.saveUserInfo();
        RequestService::reInitHeader();
    }

    // Runs the main loop (real time) until `done`.
    static bool until(const std::function<bool()>& done, double seconds = kit::test::kRealWaitSeconds) {
        return kit::test::runMainUntil(done, seconds);
    }
    bool requestsReach(const std::string& path, size_t count) {
        return until([&] { return server().requests(path).size() >= count; });
    }
    // Lets pictures arrive, then writes the application's windows as a PNG to look at.
    static void snapshot(kit::test::UiDriver& ui, const std::string& name) {
        EXPECT_TRUE(kit::test::runMainUntilQuiescent()) << name;
        ui.settle();
        kit::render::install();
        std::filesystem::create_directories(QV_WALLET_SNAPSHOTS);
        kit::test::snapshotAndCheckLayout(std::string(QV_WALLET_SNAPSHOTS) + "/" + name + ".png");
    }
    static size_t analyticsCount(const std::string& event) {
        size_t n = 0;
        for (const auto& e : kit::sdk::Analytics::events()) n += e.eventId == event;
        return n;
    }
};

}  // namespace wallettest
