/*
 * Asks for one page of the hot feed, with the paging values gathered in a JSON object that starts
 * empty on each call.
 */
#include "core/requests/HotListReq.h"

#include "core/config/QvConfigService.h"

std::string HotListReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/top_video"; }

// All five arguments share one type, so two swapped values still compile; match them to the keys
// below.
void HotListReq::getHotVideoList(const Arg& type, const Arg& cursor, const Arg& randCursor, const Arg& count,
                                 const Arg& relative) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "relative", relative);
    putParam(p, "type", type);
    putParam(p, "cursor", cursor);
    putParam(p, "rand_cursor", randCursor);
    putParam(p, "count", count);
    send(std::move(p));
}
