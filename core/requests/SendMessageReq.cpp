/*
 * Sends one private message to the same address as SendFeedBackReq, but with the device report
 * optional and without a phone in it.
 */
#include "core/requests/SendMessageReq.h"

#include "core/config/QvConfigService.h"
#include "core/requests/QvRequestHelper.h"
#include "core/user/QvCurrentUserInfo.h"

std::string SendMessageReq::getRelativeURLPath() const { return QvConfigService::pmServer() + "/pm/send"; }

void SendMessageReq::sendMessage(const Arg& toUserId, const Arg& content, int64_t pmType, const Arg& key,
                                 const Arg& nickName, bool addUserInfo) {
    nlohmann::json p = nlohmann::json::object();
    QvRequestHelper::putGiven(p, "from_userid", QvCurrentUserInfo::getQvUserId());
    putParam(p, "to_userid", toUserId);
    putParam(p, "pm_content", content);
    p["pm_type"] = pmType;
    putParam(p, "key", key);
    // nickName is used only here, so without addUserInfo it is dropped and the body has no
    // "userinfo" key at all.
    if (addUserInfo) p["userinfo"] = QvRequestHelper::deviceReport(nickName);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
