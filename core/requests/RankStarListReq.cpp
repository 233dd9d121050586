/*
 * Asks for a page of the star ranking, with optional paging values and a required type.
 */
#include "core/requests/RankStarListReq.h"

#include "core/config/QvConfigService.h"

std::string RankStarListReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/top_stars"; }

void RankStarListReq::getRankStarList(const Arg& cursor, const Arg& count, int64_t type) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "next_cursor", cursor);
    putParam(p, "count", count);
    // A plain integer has no absent state, so this key is always there.
    p["type"] = type;
    send(std::move(p));
}
