#pragma once
// The user's black list: "%@/blacklist/list" on the main server.

#include "core/request/RequestBase.h"

class BlackListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("BlackList")
    std::string getRelativeURLPath() const override;
    // Puts "count", "quvela_userid", "relative" and "cursor", each when given.
    void blackListCount(const Arg& count, const Arg& userId, const Arg& cursor, const Arg& relative);
    std::string className() const override { return "BlackListReq"; }
};
