/*
 * Asks the main server for a part of the black list. The cache type is not changed here, so a
 * stored reply may answer, also offline.
 */
#include "core/requests/BlackListReq.h"

#include "core/config/QvConfigService.h"

std::string BlackListReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/blacklist/list"; }

void BlackListReq::blackListCount(const Arg& count, const Arg& userId, const Arg& cursor, const Arg& relative) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "count", count);
    putParam(p, "quvela_userid", userId);
    putParam(p, "relative", relative);
    putParam(p, "cursor", cursor);
    send(std::move(p));
}
