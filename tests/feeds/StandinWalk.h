#pragma once
// The ground of the feeds' walks: the stand-in server in this process over a fresh world
// (every server role pointed at it), the demo account signed in through the
// application's own request, waiting on the main loop, and snapshots of the whole screen
// written under <build>/snapshots.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"
#include "core/request/ServerRoles.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "platform/foundation/Clock.h"
#include "platform/render/Renderer.h"
#include "tests/support/Await.h"
#include "tests/support/LayoutShot.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiDriver.h"
#include "tests/tools/standin-server/DemoSignIn.h"
#include "tests/tools/standin-server/InProcessStandin.h"
#include "tools/standin-server/Server.h"
#include "tools/standin-server/World.h"

namespace feedstest {

namespace fs = std::filesystem;
using kit::test::UiDriver;

class StandinWalk : public kit::test::UiTest {
protected:
    // Snapshots go to <build>/snapshots/<snapshotFolder()>.
    virtual std::string snapshotFolder() const { return "feeds"; }

    void SetUp() override {
        UiTest::SetUp();
        kit::render::install();
        clock_.follow();
        auto options = standin::test::inProcessOptions(temp_.path(), clock_);
        options.threads = 8;
        std::string error;
        server_ = standin::test::startInProcess(options, &error);
        ASSERT_TRUE(server_) << error;
        snapshots_ = fs::path(QV_SNAPSHOT_DIR) / snapshotFolder();
        fs::create_directories(snapshots_);
    }

    void TearDown() override {
        UiTest::TearDown();
        if (server_) server_->stop();
    }

    // The demo account signed in through the application's own request.
    void signIn() {
        ASSERT_EQ(standin::test::signInDemo(*server_), "");
        ASSERT_TRUE(QvCurrentUserInfo::sharedInstance().isLogined());
    }

    bool until(const std::function<bool()>& done, UiDriver& ui, double seconds = 30) {
        bool ok = kit::test::runMainUntil(done, seconds);
        ui.settle();
        return ok;
    }

    void snapshot(const std::string& name) { kit::test::snapshotAndCheckLayout((snapshots_ / name).string()); }

    kit::test::TempDir temp_;
    standin::test::StandinClock clock_;
    std::unique_ptr<standin::Server> server_;
    fs::path snapshots_;
};

}  // namespace feedstest
