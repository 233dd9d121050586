/*
 * Gathers one feedback message into a JSON object and sends it to the private-message server, with
 * a device report attached to every message.
 */
#include "core/requests/SendFeedBackReq.h"

#include "core/config/QvConfigService.h"
#include "core/requests/QvRequestHelper.h"
#include "core/user/QvCurrentUserInfo.h"

std::string SendFeedBackReq::getRelativeURLPath() const { return QvConfigService::pmServer() + "/pm/send"; }

void SendFeedBackReq::sendMessage(const Arg& toUserId, const Arg& content, int64_t pmType, const Arg& key,
                                  const Arg& nickName, const Arg& phone) {
    nlohmann::json p = nlohmann::json::object();
    // An id that is present but empty still goes out here, whereas putParam leaves an empty text
    // out.
    QvRequestHelper::putGiven(p, "from_userid", QvCurrentUserInfo::getQvUserId());
    putParam(p, "to_userid", toUserId);
    putParam(p, "pm_content", content);
    p["pm_type"] = pmType;
    putParam(p, "key", key);
    p["userinfo"] = QvRequestHelper::deviceReport(nickName, phone);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
