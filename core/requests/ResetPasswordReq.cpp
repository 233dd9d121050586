#include "core/requests/ResetPasswordReq.h"

#include "core/config/QvConfigService.h"

std::string ResetPasswordReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/reset_password"; }

void ResetPasswordReq::resetPasswordWithAccount(const Arg& account, const Arg& validateCode, const Arg& password) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "account", account);
    putParam(p, "validate_code", validateCode);
    putParam(p, "password", password);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    requestMethod = "post";            // kept out of the address: credentials go in the body
    send(std::move(p));
}
