/*
 * Asks the main server to start password recovery for an account.
 */
#include "core/requests/ForgetPwdReq.h"

#include "core/config/QvConfigService.h"

std::string ForgetPwdReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/forget_pwd"; }

void ForgetPwdReq::forgetPwdWithAccount(const Arg& account) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "account", account);
    // A repeated request for the same account must reach the server again.
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
