/*
 * Sends the request that ends the agreement, straight through RequestService because there is no
 * body to build.
 */
#include "core/requests/TerminateAnAgreementReq.h"

#include "core/config/QvConfigService.h"
#include "core/request/RequestService.h"

std::string TerminateAnAgreementReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/terminateAnAgreement";
}

void TerminateAnAgreementReq::terminateAnAgreement() {
    // Has to be set before the hand-over below.
    cacheType = RequestCacheTypeNone;  // changes state on the server
    RequestService::instance().requestWithRequestBase(*this);
}
