/*
 * Fetches the open conditions for signing, with no arguments and no JSON object; the request goes
 * directly to RequestService.
 */
#include "core/requests/GetCurrentSignConditionReq.h"

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"

std::string GetCurrentSignConditionReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/getCurrentSignCondition";
}

void GetCurrentSignConditionReq::getCurrentSignCondition() {
    RequestService::instance().requestWithRequestBase(*this);
}
