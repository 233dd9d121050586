/*
 * Sends a black list change for one target user to the main server.
 */
#include "core/requests/BlackAction.h"

#include "core/config/QvConfigService.h"

std::string BlackAction::getRelativeURLPath() const { return QvConfigService::configServer() + "/blacklist/black"; }

void BlackAction::blackActionType(const Arg& action, const Arg& userId, const Arg& toUserId) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "quvela_userid", userId);
    putParam(p, "action", action);
    putParam(p, "target_userid", toUserId);
    // Set before send: offline, the change then fails and is not answered by an earlier reply.
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
