#pragma once
// A private message or greeting: "%@/pm/send" on the private-message server.

#include "core/request/RequestBase.h"

class SendMessageReq : public RequestBase {
public:
    QV_REQUEST_TYPE("sendMessage")
    std::string getRelativeURLPath() const override;
    // Puts "from_userid" (the signed-in user; whenever there is one), "to_userid" and
    // "pm_content" when given, "pm_type" (a number, always), "key" when given and, with
    // addUserInfo, "userinfo" (the device report with the nickname). Never answered from
    // the response cache, never stored there.
    void sendMessage(const Arg& toUserId, const Arg& content, int64_t pmType, const Arg& key, const Arg& nickName,
                     bool addUserInfo);
    std::string className() const override { return "SendMessageReq"; }
};
