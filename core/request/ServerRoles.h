#pragma once
// The base addresses of the product's server roles, as one value. The request road
// keeps the value in force and reads it; the configuration fills it (from the stored
// copy, "Config.plist" or a configuration reply) and installs it whole. A reader takes
// one snapshot for its whole operation, so a configuration reply applied on the main
// thread meanwhile never changes an address under a reader on another thread (the
// upload worker).

#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct ServerRoles {
    std::string configServer;      // the configuration request and most calls
    std::string httpServer;        // accounts and the upload's permission check
    std::string httpUploadServer;  // uploads and publishing
    std::string payServer;
    std::string pmServer;          // private messages
    std::string flipServer;        // moderation
    std::string shareServer;       // share pages
    std::string tcpUploadServer;   // carried, used by nobody
    std::string apnsServer;        // carried, used by nobody

    // Whether `url` goes to one of the roles the application's calls use: same scheme,
    // host and port as the role's address. The common headers, the signature and the
    // referer tag go only there, never to an outside host.
    bool isOwnServer(std::string_view url) const;

    // The value in force (never null): one snapshot per operation.
    static std::shared_ptr<const ServerRoles> current();
    // Puts `roles` in force.
    static void install(ServerRoles roles);
    // Puts in force a copy of the current value edited by `change`.
    static void update(const std::function<void(ServerRoles&)>& change);
};
