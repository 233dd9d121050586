/*
 * Asks for a page of users that match a keyword.
 */
#include "core/requests/SearchUserReq.h"

#include "core/config/QvConfigService.h"

std::string SearchUserReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/search_user"; }

// Cursor comes before relative here but after it in the puts; all four share one type, so a swap
// compiles.
void SearchUserReq::SearchUserForKey(const Arg& keyword, const Arg& count, const Arg& cursor, const Arg& relative) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "keyword", keyword);
    putParam(p, "count", count);
    putParam(p, "relative", relative);
    putParam(p, "cursor", cursor);
    send(std::move(p));
}
