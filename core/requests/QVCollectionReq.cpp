/*
 * Asks for a page of the user's liked videos.
 */
#include "core/requests/QVCollectionReq.h"

#include "core/config/QvConfigService.h"

std::string QVCollectionReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/user/likes"; }

// The cursor is the second argument; one passed first would be dropped without a sign.
void QVCollectionReq::getCollectionVideoList(const Arg& unused, const Arg& cursor, const Arg& count) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "count", count);
    putParam(p, "cursor", cursor);
    send(std::move(p));
}
