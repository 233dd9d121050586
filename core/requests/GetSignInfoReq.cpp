/*
 * Fetches the state of the author agreement; having no parameters, it skips send and uses
 * RequestService directly.
 */
#include "core/requests/GetSignInfoReq.h"

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"

std::string GetSignInfoReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/getSignInfo"; }

void GetSignInfoReq::getSignInfo() { RequestService::instance().requestWithRequestBase(*this); }
