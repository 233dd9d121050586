/*
 * Asks the main server to delete video messages.
 */
#include "core/requests/DelegateVideoMessageReq.h"

#include "core/config/QvConfigService.h"
#include "core/requests/QvRequestHelper.h"

std::string DelegateVideoMessageReq::getRelativeURLPath() const {
    return QvConfigService::configServer() + "/delete_messages";
}

void DelegateVideoMessageReq::delegateVideoMessageWithMessageId(const Arg& messageId) {
    nlohmann::json p = nlohmann::json::object();
    // putGiven rather than putParam, because an empty id must still reach the server as a
    // "messageid" key.
    QvRequestHelper::putGiven(p, "messageid", messageId);
    cacheType = RequestCacheTypeNone;  // changes state on the server
    send(std::move(p));
}
