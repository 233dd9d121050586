/*
 * Asks for a page of the rich-man ranking; cursor and count are optional, the type is not.
 */
#include "core/requests/RankRichManListReq.h"

#include "core/config/QvConfigService.h"

std::string RankRichManListReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/getBillionaireRank";
}

void RankRichManListReq::getRankRichManList(const Arg& cursor, const Arg& count, int64_t type) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "next_cursor", cursor);
    putParam(p, "count", count);
    // Put directly as a JSON number, so 0 is sent too.
    p["type"] = type;
    send(std::move(p));
}
