/*
 * Fetches the badge counts with no parameters, passing itself directly to RequestService instead
 * of calling send.
 */
#include "core/requests/GetBadgeNumReq.h"

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"

std::string GetBadgeNumReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/badges"; }

void GetBadgeNumReq::getBadgesNum() { RequestService::instance().requestWithRequestBase(*this); }
