#pragma once
// The ground of the journeys: the whole application (its delegate launched as the host
// launches it, every screen, a fresh data root) against a stand-in server in this process
// over a fresh world, worked through the application's own developer scripts as a person
// works it: taps, typing, swipes and waits. Between two stretches of steps a journey reads
// what only the server knows (a texted code, a balance) straight from the world, and
// checks there what the steps changed. Every step is followed by the layout check.
// Snapshots go to <build>/snapshots/journeys.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "capture/upload/QVPUploadService.h"
#include "core/config/QVPupgradeService.h"
#include "core/config/QvConfigService.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/Lifecycle.h"
#include "platform/host/ScriptRunner.h"
#include "platform/media/Player.h"
#include "platform/media/audio/AudioBus.h"
#include "platform/media/audio/AudioSink.h"
#include "platform/render/Renderer.h"
#include "platform/sdk/StandIn.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Toast.h"
#include "app/AppDelegate.h"
#include "tests/support/Await.h"
#include "tests/support/UiDriver.h"
#include "tests/tools/standin-server/InProcessStandin.h"
#include "tools/standin-server/Server.h"
#include "tools/standin-server/World.h"

namespace journeys {

namespace fs = std::filesystem;

class Journey : public kit::test::UiTest {
protected:
    // The folder of this journey's snapshots, under <build>/snapshots/journeys.
    virtual std::string name() const = 0;

    void SetUp() override {
        UiTest::SetUp();
        kit::render::install();

        clock_.follow();  // world users answer on the virtual clock
        auto options = standin::test::inProcessOptions(temp_.path(), clock_);
        options.threads = 8;
        std::string error;
        server_ = standin::test::startInProcess(options, &error);
        ASSERT_TRUE(server_) << error;
        writeResources();

        // QV_SNAPSHOT_DIR in the environment sends them elsewhere (several copies of one
        // journey at once, each to its own folder).
        const char* folder = std::getenv("QV_SNAPSHOT_DIR");
        snapshots_ = fs::path(folder && *folder ? folder : QV_SNAPSHOT_DIR) / "journeys" / name();
        fs::remove_all(snapshots_);
        fs::create_directories(snapshots_);

        Journey::setUpContext();
    }

    // Each start of the application: silent sound, the stand-ins as Config.plist sets
    // them (their notifications reach this server), the delegate launched as the host
    // launches it.
    void setUpContext() override {
        clock_.follow();
        kit::media::AudioBus::shared().setSink(std::make_shared<kit::media::NullAudioSink>());
        kit::sdk::resetStandIns(true);
        delegate_ = std::make_shared<AppDelegate>();
        kit::Application::shared().setDelegate(delegate_);
        kit::host::connectApplication();
        kit::host::launch(nlohmann::json::object());
        kit::host::becomeActive();
    }

    void TearDown() override {
        kit::RunLoop::main().runUntilIdle();
        kit::host::disconnectApplication();
        delegate_.reset();
        UiTest::TearDown();
        ::unsetenv("QUVELA_RESOURCES");
        if (server_) server_->stop();
    }

    // The application ended as a person ends it and started again as a new process on
    // the same data root and against the same server: what it kept is only what it wrote.
    void relaunchOnSameDataRoot() {
        kit::host::terminate();
        kit::RunLoop::main().runUntilIdle();
        kit::host::disconnectApplication();
        delegate_.reset();
        restartContext();
    }

    // Runs the application (the loop, and the virtual clock in steps of 0.2 s while no work
    // is under way) until `done`, for at most `seconds` of real time; returns done().
    bool runApplicationUntil(const std::function<bool()>& done, double seconds = 60) {
        return kit::test::runMainUntil([&] {
            // The clock stands still while work is under way (a call on its way to the
            // server, a clip written or exported on a worker): a timeout, retry or delay of
            // the application passes no deadline the work would beat.
            kit::RunLoop::main().advanceUntilBusy(0.2);
            return done();
        }, seconds);
    }

    // Runs developer-script steps in the running application, the layout check after each
    // (LayoutCheck.h); a failed step or a finding fails the journey with the steps' log.
    // `snapshot NAME` steps write into this journey's folder.
    void steps(const std::string& text) {
        std::string script = std::regex_replace(text, std::regex("(^|\n)snapshot "), "$1snapshot " + snapshots_.string() + "/");
        auto parsed = kit::host::parseScript(script, name());
        ASSERT_EQ(parsed.error, "");
        std::ostringstream out, err;
        kit::host::HeadlessHost headless;
        const int status = kit::host::runScriptHeadless(headless, parsed, 1, out, err, true);
        ASSERT_EQ(status, 0) << out.str() << err.str();
    }

    // The first-run guide swiped through and tapped away.
    static std::string guide() {
        return "settle\nswipe 320 400 40 400; settle 2\nswipe 320 400 40 400; settle 2\ntap-at 187 520\nsettle\n";
    }
    // From the signed-out landing, a sign-in with a phone number and password, to the home.
    static std::string signIn(const std::string& phone, const std::string& password) {
        return "tap 手机登录; settle\ntap-outlet phoneNumberTextfield; type " + phone +
               "\ntap-outlet passwordTextfield; type " + password + "\ntap \"登 录\"\n" + onHome();
    }
    // The home once the sign-in's answers came (waits wait for calls under way).
    static std::string onHome() { return "wait-for-text 热门 10; settle 3\n"; }

    // The world's demo account: {phone, password}.
    std::pair<std::string, std::string> demo() const {
        const std::string account = server_->world().demoAccount();  // "phone / password"
        return {account.substr(0, account.find(' ')), account.substr(account.rfind(' ') + 1)};
    }
    // The code the server texted to `phone` for `kind` ("reg", "forget"), as its log says.
    std::string codeFor(const std::string& phone, const std::string& kind) const {
        std::ifstream log(temp_.path() / "standin.log");
        const std::string marker = "verification code for " + phone + " (" + kind + "): ";
        std::string line, code;
        while (std::getline(log, line))
            if (auto at = line.find(marker); at != std::string::npos) code = line.substr(at + marker.size());
        return code;
    }
    // One number of the world, e.g. scalar("SELECT coins FROM users WHERE id = ?", id).
    int64_t scalar(const std::string& sql, const std::string& bound = "") {
        auto c = server_->world().db().acquire();
        return bound.empty() ? c->scalar(sql) : c->scalar(sql, bound);
    }
    std::string text(const std::string& sql, const std::string& bound) {
        auto c = server_->world().db().acquire();
        auto statement = c->prepare(sql);
        statement.bind(1, bound);
        return statement.step() ? statement.text(0) : std::string();
    }
    std::string signedInUser() const { return QvCurrentUserInfo::sharedInstance().quvelaUserId.value_or(""); }

    // Every call the application made carried a good signature and, where one was needed,
    // a live session.
    void expectCleanJournal() {
        for (const auto& entry : server_->journal()) {
            EXPECT_NE(entry.state, standin::kStateBadSignature) << entry.path << " " << entry.reason;
            EXPECT_NE(entry.state, standin::kStateLoginExpired) << entry.path;
        }
    }
    size_t served(const std::string& path) const {
        size_t n = 0;
        for (const auto& entry : server_->journal()) n += entry.path == path;
        return n;
    }

    kit::test::TempDir temp_;
    standin::test::StandinClock clock_;
    std::unique_ptr<standin::Server> server_;
    std::shared_ptr<AppDelegate> delegate_;
    fs::path snapshots_;

private:
    // The application's resources, every address of the configuration on this server.
    void writeResources() { standin::test::useResourcesOn(*server_, temp_.path() / "resources"); }
};

}  // namespace journeys
