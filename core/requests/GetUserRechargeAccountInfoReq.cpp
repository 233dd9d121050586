/*
 * Fetches the account that receives an exchange; there is nothing to fill in, so the request goes
 * to RequestService as it stands.
 */
#include "core/requests/GetUserRechargeAccountInfoReq.h"

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"

std::string GetUserRechargeAccountInfoReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/getUserRechargeAccountInfo";
}

void GetUserRechargeAccountInfoReq::getUserRechargeAccountInfo() {
    RequestService::instance().requestWithRequestBase(*this);
}
