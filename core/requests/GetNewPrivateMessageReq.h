#pragma once
// New private messages of the signed-in user: "%@/pm/new" on the private-message server.

#include "core/request/RequestBase.h"

class GetNewPrivateMessageReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getNewPrivateMessage")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "quvela_userid" (the signed-in user), "count" (count as a
    // number, always).
    void getNewPrivateMessage(int64_t count);
    std::string className() const override { return "GetNewPrivateMessageReq"; }
};
