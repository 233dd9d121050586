/*
 * Asks for a page of video messages, where the caller chooses only the cursor.
 */
#include "core/requests/MsgVideoListReq.h"

#include "core/config/QvConfigService.h"

std::string MsgVideoListReq::getRelativeURLPath() const { return QvConfigService::configServer() + "/my_messages"; }

void MsgVideoListReq::getMsgVideoList(const Arg& cursor) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "cursor", cursor);
    // Direction and page size are fixed, and the size is text, not a number.
    p["relative"] = "after";
    p["count"] = "20";
    send(std::move(p));
}
