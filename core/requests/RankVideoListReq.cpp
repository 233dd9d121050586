/*
 * Asks for a page of the video ranking, with optional paging values and a required type.
 */
#include "core/requests/RankVideoListReq.h"

#include "core/config/QvConfigService.h"

std::string RankVideoListReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/getVideoRank"; }

void RankVideoListReq::getRankVideoList(const Arg& cursor, const Arg& count, int64_t type) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "next_cursor", cursor);
    putParam(p, "count", count);
    // Stays a JSON number, unlike the text values above.
    p["type"] = type;
    send(std::move(p));
}
