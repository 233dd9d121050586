#pragma once
// Shared ground of the wallet's tests: a fixture server standing for every server role
// (the chat platform's pay API included, under "localhost" so that it counts as an
// outside host), a signed-in user, fresh SDK stand-ins and purchase observer, and
// snapshots written into the build folder (snapshots/wallet).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/Lifecycle.h"
#include "platform/render/Renderer.h"
#include "platform/sdk/StandIn.h"
#include "platform/sdk/StandInRecord.h"
#include "platform/ui/Keyboard.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/LayoutShot.h"
#include "tests/support/UiDriver.h"
#include "platform/foundation/Files.h"
#include "wallet/KeptPayments.h"
#include "wallet/PaymentReturns.h"
#include "wallet/QVPPurchaseObserver.h"

namespace paytest {

using nlohmann::json;
using kit::test::CannedReply;
using kit::test::RecordedRequest;

inline const std::string kMe = "5b00000000000000000000a1";

// Runs the main loop (real time) until `done`.
inline bool until(const std::function<bool()>& done, double seconds = kit::test::kRealWaitSeconds) {
    return kit::test::runMainUntil(done, seconds);
}

// The application's windows as PNG in the build folder's snapshots/wallet (to look at).
inline void snapshot(const std::string& name) {
    kit::render::install();
    std::filesystem::create_directories(QV_WALLET_SNAPSHOTS);
    kit::test::snapshotAndCheckLayout(std::string(QV_WALLET_SNAPSHOTS) + "/" + name + ".png");
}

// The calls of one stand-in recorded since the start of the case.
inline std::vector<json> recorded(const std::string& sdk, const std::string& call) {
    std::vector<json> out;
    for (const auto& c : kit::sdk::Record::calls(sdk, call)) out.push_back(c.args);
    return out;
}

// A parameter of a recorded call: its form field, else its query value.
inline std::string field(const RecordedRequest& r, const std::string& name) {
    for (const auto& [k, v] : r.form)
        if (k == name) return v;
    return r.param(name);
}

// The chat app in front of the application, and the user back from it, as the host tells
// the application (kit::host::connectApplication): not active while the chat app's page is
// open, active again once the user is back.
inline void connectTheChatApp() {
    kit::sdk::setOutsideAppHandler([](bool inFront) {
        if (inFront) {
            kit::host::resignActive();
        } else {
            kit::host::becomeActive();
        }
    });
}

// A hook of an in-process stand-in server on the reads of the recharge records (coins and
// VIP): the calls up to `failUpTo` answered 500, and every call held while hold() is in
// force.
struct RecordsCalls {
    void onCall(const std::string& path) {
        if (path != "/getUserReChargeCoinsHistory" && path != "/getUserReChargeVipHistory") return;
        std::unique_lock lock(mutex);
        if (++calls <= failUpTo) throw std::runtime_error("the records fail");
        changed.wait(lock, [&] { return !holding; });
    }
    void hold() {
        std::lock_guard lock(mutex);
        holding = true;
    }
    void letGo() {
        std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }
    // The next `n` calls fail.
    void failNext(int n) {
        std::lock_guard lock(mutex);
        failUpTo = calls + n;
    }
    bool holds() {
        std::lock_guard lock(mutex);
        return holding;
    }
    int count() {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0, failUpTo = 0;
    bool holding = false;
};

// All that follows from what just happened, or, while `records` holds the reads of the
// records, what the main loop has (a wait for all would wait for them); false when it did
// not settle.
inline bool settleBeside(RecordsCalls& records) {
    if (!records.holds()) return kit::test::runMainUntilQuiescent();
    kit::RunLoop::main().runUntilIdle();
    return true;
}

// No payment of the signed-in account in process any more, in the run or kept for a later
// one (a case of a table starts afresh).
inline void forgetPayments() {
    PaymentReturns::current()->signedOut();
    EXPECT_TRUE(kit::test::runMainUntilQuiescent());
    kit::files::remove(KeptPayments::fileOf(QvCurrentUserInfo::getQvUserId().value_or("")));
}

inline void signIn(const std::string& userId, const std::string& nickname = "我") {
    auto& user = QvCurrentUserInfo::sharedInstance();
    user.quvelaUserId = userId;
    user.quvelaToken = "token-" + userId;
    user.quvelaNickname = nickname;
    user.saveUserInfo();
    RequestService::reInitHeader();
}

class PayTest : public kit::test::SuiteServer<kit::test::UiTest> {
protected:
    void SetUp() override {
        UiTest::SetUp();
        server().clearRequests();
        PayTest::setUpContext();
    }
    // Each context of the case: default stand-ins, the fixture server as every role, the
    // signed-in user.
    void setUpContext() override {
        kit::sdk::resetStandIns();
        ServerRoles::update([&](ServerRoles& r) {
            r.configServer = r.httpServer = r.payServer = r.pmServer = server().baseUrl();
        });
        QvConfigPlist::setForTesting("wxPayApiBase", "http://localhost:" + std::to_string(server().port()));
        signIn(kMe);
    }

    void TearDown() override {
        kit::RunLoop::main().runUntilIdle();
        UiTest::TearDown();
    }

    bool requestsReach(const std::string& path, size_t count) {
        return until([&] { return server().requests(path).size() >= count; });
    }
};

}  // namespace paytest
