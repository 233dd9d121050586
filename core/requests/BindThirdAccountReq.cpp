/*
 * Sends the details of an account binding to the account server, leaving out values that are not
 * given.
 */
#include "core/requests/BindThirdAccountReq.h"

#include "core/config/QvConfigService.h"

std::string BindThirdAccountReq::getRelativeURLPath() const { return QvConfigService::httpServer() + "/bind_account"; }

void BindThirdAccountReq::bindThirdAccount(const Arg& thirdType, const Arg& third_id, const Arg& third_token,
                                           const Arg& user_id, const Arg& verification_code) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "third_type", thirdType);
    putParam(p, "third_id", third_id);
    putParam(p, "third_token", third_token);
    putParam(p, "user_id", user_id);
    putParam(p, "verification_code", verification_code);
    // Read by RequestService once the request is sent, so it comes first. Without the server, the
    // binding fails with the offline error.
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
