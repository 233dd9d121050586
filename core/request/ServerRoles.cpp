/*
 * Keeps the server addresses in one snapshot per application context and tells whether an address
 * belongs to them. Changes go through install or update, and the request layer asks isOwnServer
 * before it signs a call.
 */
#include "core/request/ServerRoles.h"

#include "platform/foundation/AppContext.h"
#include "platform/foundation/Snapshot.h"
#include "platform/foundation/Url.h"

namespace {

// The roles in force in the application context (read by workers, which the context
// joins before it goes).
struct InForce {
    kit::Snapshot<ServerRoles> roles;
};
kit::Snapshot<ServerRoles>& inForce() { return kit::AppContext::current().get<InForce>().roles; }

}  // namespace

bool ServerRoles::isOwnServer(std::string_view url) const {
    auto target = kit::Url::parse(url);
    // An address that does not parse or is not a web address counts as foreign.
    if (!target || !target->isWeb()) return false;
    // A new role must be listed here before calls to it are signed; tcpUploadServer and apnsServer
    // are not.
    for (const std::string* base :
         {&configServer, &httpServer, &httpUploadServer, &payServer, &pmServer, &flipServer, &shareServer}) {
        auto own = kit::Url::parse(*base);
        if (own && own->isWeb() && own->sameOrigin(*target)) return true;
    }
    return false;
}

std::shared_ptr<const ServerRoles> ServerRoles::current() { return inForce().get(); }

void ServerRoles::install(ServerRoles roles) { inForce().set(std::move(roles)); }

void ServerRoles::update(const std::function<void(ServerRoles&)>& change) { inForce().update(change); }
