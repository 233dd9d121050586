#pragma once
// The video messages (likes, comments, gifts): "%@/my_messages" on the main server.

#include "core/request/RequestBase.h"

class MsgVideoListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getMsgVideoList")
    std::string getRelativeURLPath() const override;
    // Puts, each when given unless marked: "cursor", "relative" = "after", "count" = "20".
    void getMsgVideoList(const Arg& cursor);
    std::string className() const override { return "MsgVideoListReq"; }
};
