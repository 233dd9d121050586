#pragma once
// Shared ground of the message tests: a fixture server standing for every server role,
// a signed-in user, stopped pollers and an icon badge of 0 at the start of each case,
// and helpers that put rows into the local message store.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/store/DBHelper.h"
#include "core/store/DBMessage.h"
#include "core/store/QvChatUserService.h"
#include "core/store/QvDBMessageService.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "app/New_HomeViewController.h"
#include "social/QvMessageBadge.h"
#include "social/QvMessageService.h"
#include "social/QvVideoMessageService.h"
#include "tests/support/Await.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/LayoutShot.h"
#include "tests/support/UiDriver.h"
#include "tests/tools/standin-server/DemoSignIn.h"
#include "tests/tools/standin-server/InProcessStandin.h"
#include "tools/standin-server/Server.h"
#include "tools/standin-server/World.h"

namespace socialtest {

using nlohmann::json;
using kit::test::CannedReply;
using kit::test::RecordedRequest;

inline const std::string kMe = "5b00000000000000000000a1";
inline const std::string kFriendA = "5b00000000000000000000f1";
inline const std::string kFriendB = "5b00000000000000000000f2";
inline const std::string kFriendC = "5b00000000000000000000f3";

class SocialTest : public kit::test::SuiteServer<kit::test::UiTest> {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ServerRoles::update([&](ServerRoles& r) {
            r.configServer = r.httpServer = r.pmServer = server().baseUrl();
        });
        server().clearRequests();
        kit::Application::shared().applicationIconBadgeNumber = 0;
        signIn(kMe);
    }

    void TearDown() override {
        if (auto fr = kit::Responder::currentFirstResponder()) fr->forceResignFirstResponder();
        kit::RunLoop::main().runUntilIdle();
        SuiteServer::TearDown();  // the context ends, then its calls on the server
    }

    static void signIn(const std::string& userId) {
        auto& user = QvCurrentUserInfo::sharedInstance();
        user.quvelaUserId = userId;
        user.quvelaToken = "token-" + userId;
        user.quvelaNickname = "我";
        user.saveUserInfo();
        RequestService::reInitHeader();
    }

    // A stored row of the signed-in user's conversation with `partner`, made now.
    static std::shared_ptr<DBMessage> store(const std::string& partner, int64_t type, const std::string& direction,
                                            const std::string& content, int64_t isRead = 0,
                                            const std::string& pmId = "") {
        auto m = std::make_shared<DBMessage>();
        m->pmId = pmId;
        m->userId = QvCurrentUserInfo::getQvUserId();
        m->targetUserId = partner;
        m->pmType = type;
        m->sendOrReceive = direction;
        m->content = content;
        m->isRead = isRead;
        m->sendTime = kit::Clock::nowSeconds();
        QvDBMessageService::sharedInstance()->saveMessage(m);
        return m;
    }

    static void storePartner(const std::string& id, const std::string& name, const std::string& avatar) {
        auto u = std::make_shared<ChatUser>();
        u->targetUserId = id;
        u->targetUserName = name;
        u->targetUserImage = avatar;
        u->targetUserVip = "0";
        QvChatUserService::sharedInstance()->saveUserInfo(u);
    }

    // Every stored row of the signed-in user (any partner, any type), oldest first.
    static std::vector<std::shared_ptr<DBMessage>> storedRows() {
        return DBMessage::getUsingLKDBHelper()->find<DBMessage>(
            {"userId = ?", {QvCurrentUserInfo::getQvUserId().value_or("")}}, "rowid asc");
    }

    // The application's windows as PNG in the build folder's snapshots/social (to look at).
    static void snapshot(const std::string& name) {
        kit::render::install();
        std::filesystem::create_directories(QV_SOCIAL_SNAPSHOTS);
        kit::test::snapshotAndCheckLayout(std::string(QV_SOCIAL_SNAPSHOTS) + "/" + name + ".png");
    }

    static std::optional<std::string> key(const char* name) { return kit::UserDefaults::standard().stringForKey(name); }
    static int iconBadge() { return kit::Application::shared().applicationIconBadgeNumber; }

    // Runs the main loop (real time) until `done`.
    static bool until(const std::function<bool()>& done, double seconds = kit::test::kRealWaitSeconds) {
        return kit::test::runMainUntil(done, seconds);
    }
    bool requestsReach(const std::string& path, size_t count) {
        return until([&] { return server().requests(path).size() >= count; });
    }
};

// The roads end to end: the stand-in server in this process over a fresh world, on the
// virtual clock, every server role pointing at it; nobody signed in until signInDemo.
class StandinWalkTest : public SocialTest {
protected:
    void SetUp() override {
        SocialTest::SetUp();
        QvCurrentUserInfo::sharedInstance().logout();
        kit::render::install();  // pictures are decoded for the snapshots
        std::string error;
        clock_.follow();
        server_ = standin::test::startInProcess(standin::test::inProcessOptions(temp_.path(), clock_), &error);
        ASSERT_TRUE(server_) << error;
    }
    void TearDown() override {
        if (server_) server_->stop();
        SocialTest::TearDown();
    }

    // The demo account signed in through the application's own request.
    void signInDemo() { ASSERT_EQ(standin::test::signInDemo(*server_), ""); }

    // Lets the calls and pictures in view come back, then writes the snapshot.
    void look(kit::test::UiDriver& ui, const std::string& name) {
        EXPECT_TRUE(kit::test::runMainUntilQuiescent()) << name;
        ui.settle();
        snapshot(name);
    }

    // The screen on top of the home's current tab.
    template <class T>
    static std::shared_ptr<T> visible(New_HomeViewController& home) {
        return home.currentVc ? std::dynamic_pointer_cast<T>(home.currentVc->topViewController()) : nullptr;
    }

    kit::test::TempDir temp_;
    standin::test::StandinClock clock_;
    std::unique_ptr<standin::Server> server_;
};

}  // namespace socialtest
