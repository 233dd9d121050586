/*
 * Fetches the guards of a user or a video.
 */
#include "core/requests/GetGuardListReq.h"

#include "core/config/QvConfigService.h"

std::string GetGuardListReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/top_defender"; }

void GetGuardListReq::getGuardList(const Arg& uid, const Arg& vId, const Arg& cursor) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "uid", uid);
    putParam(p, "vid", vId);
    // The position goes out as "next_cursor", where the other lists use "cursor".
    putParam(p, "next_cursor", cursor);
    send(std::move(p));
}
