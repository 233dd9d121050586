/*
 * Fetches new private messages for whoever is signed in when the call is made.
 */
#include "core/requests/GetNewPrivateMessageReq.h"

#include "core/config/QvConfigService.h"
#include "core/user/QvCurrentUserInfo.h"

std::string GetNewPrivateMessageReq::getRelativeURLPath() const { return QvConfigService::pmServer() + "/pm/new"; }

void GetNewPrivateMessageReq::getNewPrivateMessage(int64_t count) {
    nlohmann::json p = nlohmann::json::object();
    putParam(p, "quvela_userid", QvCurrentUserInfo::getQvUserId());
    // Assigned directly, so a count of 0 is sent too.
    p["count"] = count;
    send(std::move(p));
}
