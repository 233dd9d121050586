#pragma once
// Shared ground of the sign-in road's tests: fresh services and stand-ins per case, every
// server role at one address (a fixture server that records each request, or the
// stand-in server in this process), the UI driver on the virtual clock, and waiting for
// what arrives over the network.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/sdk/SocialShare.h"
#include "platform/sdk/StandIn.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Transition.h"
#include "app/New_HomeViewController.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/UiDriver.h"
#include "tests/tools/standin-server/InProcessStandin.h"
#include "tools/standin-server/Server.h"

namespace accountstest {

using nlohmann::json;
using kit::test::CannedReply;
using kit::test::RecordedRequest;
using kit::test::UiDriver;

// Every server role at `base`.
inline void useServer(const std::string& base) {
    ServerRoles roles;
    for (auto field : {&ServerRoles::configServer, &ServerRoles::httpServer, &ServerRoles::httpUploadServer,
                        &ServerRoles::payServer, &ServerRoles::pmServer, &ServerRoles::flipServer,
                        &ServerRoles::shareServer, &ServerRoles::tcpUploadServer, &ServerRoles::apnsServer})
        roles.*field = base;
    ServerRoles::install(roles);
}

class AccountsTest : public kit::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        kit::sdk::resetStandIns();
    }
    void TearDown() override {
        // A code countdown holds its screen for up to 119 seconds: let any left running end.
        kit::RunLoop::main().advance(121);
        kit::RunLoop::main().runUntilIdle();
        UiTest::TearDown();
    }

    // Runs the main loop (real time) until `done`: for answers of a server.
    static bool waitFor(const std::function<bool()>& done, double seconds = kit::test::kRealWaitSeconds) {
        return kit::test::runMainUntil(done, seconds);
    }
    // Runs the loop and lets transitions end.
    static void settle(UiDriver& ui) {
        ui.settle();
        kit::Transition::finishAll();
        ui.runUntilIdle();
    }

    static bool signedIn() { return QvCurrentUserInfo::sharedInstance().isLogined(); }
    static std::string token() { return QvCurrentUserInfo::sharedInstance().quvelaToken.value_or(""); }

    // The text of the one-second prompt over the screen (ICAlert), "" when none shows.
    static std::string prompt(const UiDriver& ui) {
        auto hud = ui.hud();
        return hud ? hud->labelText() : "";
    }
};

// A fixture server shared by the suite, the roles pointing at it.
class FixtureTest : public kit::test::SuiteServer<AccountsTest> {
protected:
    void SetUp() override {
        AccountsTest::SetUp();
        server().clearRequests();
        useServer(server().baseUrl());
    }
    // The requests that reached `path`.
    std::vector<RecordedRequest> sent(const std::string& path) const { return server().requests(path); }
    // A reply with "state" 1 and `fields`, or with another state and a reason.
    static CannedReply okReply(json fields = json::object()) {
        fields["state"] = 1;
        return CannedReply::json(fields);
    }
    static CannedReply refusal(const std::string& reason) { return CannedReply::json({{"state", 0}, {"reason", reason}}); }
    // A sign-in answer.
    static CannedReply signInReply(const std::string& userId, const std::string& token) {
        return okReply({{"quvela_userid", userId}, {"quvela_token", token}, {"quvela_nickname", "小鹿"}});
    }
    // "u1" (小鹿, token-1) signed in on this device: the stored user, with what `fill`
    // adds, and the request headers made from it.
    static void signInLocally(const std::function<void(QvCurrentUserInfo&)>& fill = {}) {
        auto& me = QvCurrentUserInfo::sharedInstance();
        me.quvelaUserId = "u1";
        me.quvelaToken = "token-1";
        me.quvelaNickname = "小鹿";
        if (fill) fill(me);
        me.saveUserInfo();
        RequestService::reInitHeader();
    }
};

// The stand-in server in this process over a fresh world, shared by the suite (stopping
// it waits for the connections the application keeps open); the share stand-in signs
// outside tokens with the server's key. Its clock is the suite's, which each case's
// context keeps on the case's virtual time: the server's threads read no context. A case
// ends once the server has answered every call of its application, or seen its client
// go, so that none reaches the next case.
class StandinRoadTest : public AccountsTest {
protected:
    static void SetUpTestSuite() {
        temp_ = new kit::test::TempDir;
        clock_ = new standin::test::StandinClock;
        standin::ServerOptions options = standin::test::inProcessOptions(temp_->path(), *clock_);
        options.threads = 16;  // the screens and the image loader ask at once
        server_ = new standin::Server(options);
        std::string error;
        if (!server_->start(&error)) ADD_FAILURE() << error;
    }
    static void TearDownTestSuite() {
        server_->stop();
        delete server_;
        delete clock_;
        delete temp_;
        server_ = nullptr;
        clock_ = nullptr;
        temp_ = nullptr;
    }
    void SetUp() override {
        AccountsTest::SetUp();
        setUpContext();
        useServer(server_->address());
        kit::sdk::setVendorServer(server_->address());  // the outside platforms' server issues the tokens
    }
    void setUpContext() override { clock_->follow(); }
    void TearDown() override {
        AccountsTest::TearDown();
        EXPECT_TRUE(server_->waitUntilNoConnection(60)) << server_->openConnections() << " connections still open";
    }
    // The latest verification code the server's log shows for `account`.
    static std::string codeFromLog(const std::string& account);
    // Writes the screen to `file` once the pictures it asked for came (or 5 s passed)
    // and animations ended.
    static void writeSnapshot(UiDriver& ui, const std::string& file);

    static inline kit::test::TempDir* temp_ = nullptr;
    static inline standin::test::StandinClock* clock_ = nullptr;
    static inline standin::Server* server_ = nullptr;
};

}  // namespace accountstest
