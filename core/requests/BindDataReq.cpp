/*
 * Asks the account server for the user's bound outside accounts. The cache type is left as the
 * request has it, so a stored reply may answer.
 */
#include "core/requests/BindDataReq.h"

#include "core/config/QvConfigService.h"
#include "core/requests/QvRequestHelper.h"
#include "core/user/QvCurrentUserInfo.h"

std::string BindDataReq::getRelativeURLPath() const { return QvConfigService::httpServer() + "/user_thirdpart_status"; }

void BindDataReq::getUserThirdStatus() {
    nlohmann::json p = nlohmann::json::object();
    QvRequestHelper::putGiven(p, "quvela_userid", QvCurrentUserInfo::getQvUserId());
    send(std::move(p));
}
