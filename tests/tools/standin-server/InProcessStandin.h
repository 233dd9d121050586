#pragma once
// A stand-in server inside a test process for the walks that drive the application's
// screens: a fresh world in a folder of the test, a free port, the generated clips and
// the application's Config.plist, cheap password hashes, its log beside the world and
// the test's virtual clock; every server role of the application pointed at it.
// The test unit defines QV_STANDIN_MEDIA and QV_STANDIN_RESOURCES.

#include <filesystem>
#include <memory>
#include <string>

#include "core/request/ServerRoles.h"
#include "platform/foundation/Clock.h"
#include "tools/standin-server/Server.h"

namespace standin::test {

inline ServerOptions inProcessOptions(const std::filesystem::path& folder) {
    ServerOptions options;
    options.port = -1;
    options.worldFolder = (folder / "world").string();
    options.mediaFolder = QV_STANDIN_MEDIA;
    options.configPlist = std::string(QV_STANDIN_RESOURCES) + "/Config.plist";
    options.passwordCost = {1024, 8, 1};
    options.logPath = (folder / "standin.log").string();
    options.clock = [] { return kit::Clock::nowSeconds(); };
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

}  // namespace standin::test
