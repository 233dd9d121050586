// The application against the stand-in: a user signs in through the application's own
// request classes, then the real `quvela` binary starts headless with that data root
// and resources whose configuration server is the stand-in on a random port. Start-up
// must fetch the configuration and the version check, and the signed-in home's first
// request (the profile) must succeed.

#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/config/QvConfigService.h"
#include "core/requests/LoginReq.h"
#include "core/user/QvConfigPlist.h"
#include "core/user/QvCurrentUserInfo.h"
#include "core/user/QvHttpHeader.h"
#include "core/user/QvLocationService.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/Await.h"
#include "tests/support/TestEnv.h"
#include "tests/tools/standin-server/StandinFixture.h"
#include "tools/standin-server/World.h"

extern char** environ;

namespace standin::test {
namespace {

namespace fs = std::filesystem;

class LoginCatcher : public RequestDelegate {
public:
    void onReceiveResponse(const nlohmann::json& data, const std::string&) override { reply = data; }
    void onReceiveException(const RequestError& error, const std::string&) override { failure = error.code; }
    std::optional<nlohmann::json> reply;
    std::optional<int> failure;
};

class EndToEndTest : public kit::test::TestEnv {
protected:
    void SetUp() override {
        TestEnv::SetUp();
        ServerOptions options;
        options.port = -1;
        options.worldFolder = (temp_.path() / "world").string();
        options.mediaFolder = QV_STANDIN_MEDIA;
        options.configPlist = std::string(QV_STANDIN_RESOURCES) + "/Config.plist";
        options.passwordCost = {1024, 8, 1};
        options.logPath = (temp_.path() / "standin.log").string();
        server_ = std::make_unique<Server>(options);
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;

        // The application's resources with every default server address pointing here.
        resources_ = temp_.path() / "resources";
        fs::create_directories(resources_);
        for (const auto& entry : fs::directory_iterator(QV_STANDIN_RESOURCES)) {
            if (entry.path().filename() == "Config.plist") continue;
            fs::create_symlink(entry.path(), resources_ / entry.path().filename());
        }
        std::string plist = readFile(entry(QV_STANDIN_RESOURCES, "Config.plist"));
        const std::string key = "<key>defaultConfigServer</key>";
        size_t at = plist.find(key);
        ASSERT_NE(at, std::string::npos);
        std::string original = plist.substr(plist.find("<string>", at) + 8);
        original = original.substr(0, original.find("</string>"));
        for (size_t p = plist.find(original); p != std::string::npos; p = plist.find(original, p))
            plist.replace(p, original.size(), server_->address());
        std::ofstream(resources_ / "Config.plist") << plist;
        ::setenv("QUVELA_RESOURCES", resources_.c_str(), 1);
    }

    void TearDown() override {
        ::unsetenv("QUVELA_RESOURCES");
        if (server_) server_->stop();
        TestEnv::TearDown();
    }

    static std::string entry(const char* folder, const char* name) { return std::string(folder) + "/" + name; }

    // Runs the application headless until it has written its snapshot; its exit status.
    int runApplication(const fs::path& snapshot) {
        std::string binary = QV_APP_BINARY;
        std::vector<std::string> args = {binary, "--headless", "--snapshot", snapshot.string(), "--settle", "6"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Under the sanitizers the application reports leaks at its end: those inside the
        // libraries below it are named in tests/lsan.supp.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("LSAN_OPTIONS=", 0) != 0) env.emplace_back(*e);
        env.push_back(std::string("LSAN_OPTIONS=suppressions=") + QV_STANDIN_RESOURCES + "/../tests/lsan.supp");
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
            ADD_FAILURE() << "cannot start " << binary << " (build the quvela target)";
            return -1;
        }
        // The application ends by itself once the snapshot is written: sleep until it
        // does (its process descriptor becomes readable), at most two minutes.
        int status = 0;
        int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        pollfd ended{process, POLLIN, 0};
        if (process >= 0 && poll(&ended, 1, 120'000) == 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(process);
            ADD_FAILURE() << "the application did not end";
            return -1;
        }
        if (process >= 0) close(process);
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    kit::test::TempDir temp_;
    fs::path resources_;
    std::unique_ptr<Server> server_;
};

TEST_F(EndToEndTest, SignedInStartFetchesConfigurationAndProfileFromTheStandIn) {
    // Sign the demo account in through the application's request classes; the session
    // lands in the data root the application will start from.
    QvConfigService::sharedInstance()->loadConfigData();
    std::string account = server_->world().demoAccount();
    std::string phone = account.substr(0, account.find(' '));
    std::string password = account.substr(account.rfind(' ') + 1);
    auto catcher = std::make_shared<LoginCatcher>();
    auto login = std::make_shared<LoginReq>();
    login->initWithDelegate(catcher);
    login->loginToServer("phone", std::nullopt, std::nullopt, std::nullopt, phone, password, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(kit::test::runMainUntil([&] { return catcher->reply || catcher->failure; }, 30));
    ASSERT_TRUE(catcher->reply) << "request error " << catcher->failure.value_or(0);
    ASSERT_TRUE(login->isSucess) << catcher->reply->dump();
    CurrentUserLoginCopy(*catcher->reply);
    const std::string userId = catcher->reply->value("quvela_userid", "");
    kit::test::TestEnv::drain();

    size_t before = server_->journal().size();
    fs::path snapshot = temp_.path() / "start.png";
    ASSERT_EQ(runApplication(snapshot), 0);
    EXPECT_TRUE(fs::exists(snapshot));

    auto journal = server_->journal();
    bool config = false, version = false, profile = false;
    for (size_t i = before; i < journal.size(); ++i) {
        const auto& e = journal[i];
        EXPECT_NE(e.state, kStateBadSignature) << e.path << " " << e.reason;
        EXPECT_NE(e.state, kStateLoginExpired) << e.path;
        if (e.path == "/config" && e.state == 1) config = true;
        if (e.path == "/version_control" && e.state == 1) version = true;
        if (e.path == "/get_profile" && e.state == 1 && e.user == userId) profile = true;
    }
    EXPECT_TRUE(config) << "start-up did not fetch the configuration";
    EXPECT_TRUE(version) << "start-up did not check the version";
    EXPECT_TRUE(profile) << "the signed-in home did not get its profile";

    // To look at: STANDIN_E2E_KEEP=<folder> keeps this start's picture and that of a
    // second start (the first-run guide is gone by then).
    if (const char* keep = std::getenv("STANDIN_E2E_KEEP"); keep && *keep) {
        fs::create_directories(keep);
        fs::copy_file(snapshot, fs::path(keep) / "first-start.png", fs::copy_options::overwrite_existing);
        ASSERT_EQ(runApplication(fs::path(keep) / "second-start.png"), 0);
    }
}

}  // namespace
}  // namespace standin::test
