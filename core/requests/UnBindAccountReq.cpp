/*
 * Sends the unbinding of one outside account, named by its type and user id, to the account server
 * and keeps the reply out of the cache.
 */
#include "core/requests/UnBindAccountReq.h"

#include "core/config/QvConfigService.h"

std::string UnBindAccountReq::getRelativeURLPath() const { return QvConfigService::httpServer() + "/unbind_account"; }

void UnBindAccountReq::unBindAccount(const Arg& thirdType, const Arg& user_id) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "third_type", thirdType);
    putParam(p, "user_id", user_id);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
