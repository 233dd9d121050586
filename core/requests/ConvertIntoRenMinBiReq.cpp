/*
 * Asks the main server to exchange an amount of gold beans.
 */
#include "core/requests/ConvertIntoRenMinBiReq.h"

#include "core/config/QvConfigService.h"

std::string ConvertIntoRenMinBiReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/convertIntoRenMinBi";
}

void ConvertIntoRenMinBiReq::convertIntoRenMinBiWithCount(const Arg& goldBeanNum) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "goldBeanNum", goldBeanNum);
    // A reply from the cache would report an exchange that did not take place.
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
