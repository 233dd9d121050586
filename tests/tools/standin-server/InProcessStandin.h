#pragma once
// A stand-in server inside a test process for the walks that drive the application's
// screens: a fresh world in a folder of the test, a free port, the generated clips and
// the application's Config.plist, cheap password hashes, its log beside the world and a
// clock that the test's contexts keep on their virtual time; every server role of the
// application pointed at it. The test unit defines QV_STANDIN_MEDIA and
// QV_STANDIN_RESOURCES.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

#include "core/request/ServerRoles.h"
#include "platform/foundation/Clock.h"
#include "tools/standin-server/Server.h"

namespace standin::test {

// The server's clock: seconds of its own, which the server's threads read and nothing
// else, never an application context (a context may end while a call of its
// application is still on the server). The contexts that follow it (follow(): in every
// context of the case, a restarted one too) tell it their virtual time at each move; it
// starts at the time in force when it is made and keeps the last time told. Copies share
// the seconds, which live as long as the server that reads them.
class StandinClock {
public:
    StandinClock() : seconds_(std::make_shared<std::atomic<int64_t>>(kit::Clock::nowSeconds())) {}
    std::function<int64_t()> reader() const {
        return [seconds = seconds_] { return seconds->load(std::memory_order_acquire); };
    }
    // The context in force tells this clock its virtual time from now on.
    void follow() const {
        kit::Clock::onVirtualTime(
            [seconds = seconds_](double now) { seconds->store(int64_t(now), std::memory_order_release); });
    }

private:
    std::shared_ptr<std::atomic<int64_t>> seconds_;
};

inline ServerOptions inProcessOptions(const std::filesystem::path& folder, const StandinClock& clock) {
    ServerOptions options;
    options.port = -1;
    options.worldFolder = (folder / "world").string();
    options.mediaFolder = QV_STANDIN_MEDIA;
    options.configPlist = std::string(QV_STANDIN_RESOURCES) + "/Config.plist";
    options.passwordCost = {1024, 8, 1};
    options.logPath = (folder / "standin.log").string();
    options.clock = clock.reader();
    return options;
}

// Starts the server and points every role at it; null (and `error` set) when it did not
// start.
inline std::unique_ptr<Server> startInProcess(const ServerOptions& options, std::string* error) {
    auto server = std::make_unique<Server>(options);
    if (!server->start(error)) return nullptr;
    const std::string address = server->address();
    ServerRoles::update([&](ServerRoles& r) {
        for (std::string* role : {&r.configServer, &r.httpServer, &r.httpUploadServer, &r.payServer, &r.pmServer,
                                  &r.flipServer, &r.shareServer})
            *role = address;
    });
    return server;
}

// The application's resources in `folder` with every address of its configuration on
// `server` (the other resources linked from QV_STANDIN_RESOURCES), made the resources of
// the process ($QUVELA_RESOURCES): a launched application asks this server, never the
// default port.
inline void useResourcesOn(const Server& server, const std::filesystem::path& folder) {
    const std::filesystem::path source = QV_STANDIN_RESOURCES;
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(source))
        if (entry.path().filename() != "Config.plist")
            std::filesystem::create_symlink(entry.path(), folder / entry.path().filename());
    std::ifstream in(source / "Config.plist");
    std::string plist((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string port = std::to_string(server.port());
    plist = std::regex_replace(plist, std::regex("127\\.0\\.0\\.1:18080"), "127.0.0.1:" + port);
    plist = std::regex_replace(plist, std::regex("localhost:18080"), "localhost:" + port);
    if (size_t key = plist.find("<key>pushRelayPort</key>"); key != std::string::npos) {
        const size_t from = plist.find("<integer>", key) + 9, to = plist.find("</integer>", from);
        plist.replace(from, to - from, port);
    }
    std::ofstream(folder / "Config.plist") << plist;
    ::setenv("QUVELA_RESOURCES", folder.c_str(), 1);
}

}  // namespace standin::test
