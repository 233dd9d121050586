/*
 * Asks for a page of videos that match a keyword.
 */
#include "core/requests/SearchVideoReq.h"

#include "core/config/QvConfigService.h"

std::string SearchVideoReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/search_video"; }

// Takes its arguments in the same order as SearchUserForKey, so a change to one order is best made
// in both.
void SearchVideoReq::SearchVideoForKey(const Arg& keyword, const Arg& count, const Arg& cursor, const Arg& relative) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "keyword", keyword);
    putParam(p, "count", count);
    putParam(p, "relative", relative);
    putParam(p, "cursor", cursor);
    send(std::move(p));
}
