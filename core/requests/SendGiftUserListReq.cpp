/*
 * Asks for the users who sent gifts, narrowed by user and video and continued from a cursor.
 */
#include "core/requests/SendGiftUserListReq.h"

#include "core/config/QvConfigService.h"

std::string SendGiftUserListReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/top_defender";
}

void SendGiftUserListReq::getSendGiftUserList(const Arg& uid, const Arg& videoId, const Arg& cursor) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "uid", uid);
    putParam(p, "vid", videoId);
    // The cursor's key is "next_cur" here, not "cursor".
    putParam(p, "next_cur", cursor);
    send(std::move(p));
}
