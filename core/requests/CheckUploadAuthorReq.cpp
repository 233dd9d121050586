/*
 * Asks the account server about upload rights. cacheType is not touched here, so whatever the
 * object already holds applies.
 */
#include "core/requests/CheckUploadAuthorReq.h"

#include "core/config/QvConfigService.h"

std::string CheckUploadAuthorReq::getRelativeURLPath() const {
    return QvConfigService::httpServer() + "/get_userAuthorityState";
}

void CheckUploadAuthorReq::checkUploadAuthor(const Arg& authorityType) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "authorityType", authorityType);
    send(std::move(p));
}
