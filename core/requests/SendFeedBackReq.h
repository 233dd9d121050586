#pragma once
// Feedback, sent as a private message to the system account: "%@/pm/send" on the
// private-message server.

#include "core/request/RequestBase.h"

class SendFeedBackReq : public RequestBase {
public:
    QV_REQUEST_TYPE("sendFeedBackMessage")
    std::string getRelativeURLPath() const override;
    // Puts "from_userid" (the signed-in user; whenever there is one), "to_userid" and
    // "pm_content" when given, "pm_type" (a number, always), "key" when given and
    // "userinfo" (the device report with the nickname and the phone, always). Never
    // answered from the response cache, never stored there.
    void sendMessage(const Arg& toUserId, const Arg& content, int64_t pmType, const Arg& key, const Arg& nickName,
                     const Arg& phone);
    std::string className() const override { return "SendFeedBackReq"; }
};
