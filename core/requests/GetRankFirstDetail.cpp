/*
 * Fetches the leaders of the rank lists without parameters; the request object itself is passed to
 * RequestService.
 */
#include "core/requests/GetRankFirstDetail.h"

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"

std::string GetRankFirstDetail::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/getFirstDetail";
}

void GetRankFirstDetail::getRankFirstDetail() {
    RequestService::instance().requestWithRequestBase(*this);
}
