#pragma once
// Popular users: "%@/top_user" on the main server.

#include "core/request/RequestBase.h"

class HotUserReq : public RequestBase {
public:
    QV_REQUEST_TYPE("HotUserList")
    std::string getRelativeURLPath() const override;
    // Puts "relative", "type", "count", "cursor" and "isRandom", each when given.
    void getHotUserList(const Arg& type, const Arg& count, const Arg& cursor, const Arg& isRandom, const Arg& relative);
    std::string className() const override { return "HotUserReq"; }
};
