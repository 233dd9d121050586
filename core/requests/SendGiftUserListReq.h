#pragma once
// The users who sent gifts: "%@/top_defender" on the main server.

#include "core/request/RequestBase.h"

class SendGiftUserListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getSendGiftUserList")
    std::string getRelativeURLPath() const override;
    // Puts "uid", "vid" and "next_cur", each when given.
    void getSendGiftUserList(const Arg& uid, const Arg& videoId, const Arg& cursor);
    std::string className() const override { return "SendGiftUserListReq"; }
};
