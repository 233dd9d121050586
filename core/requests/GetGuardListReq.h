#pragma once
// The guards of a user or video: "%@/top_defender" on the main server.

#include "core/request/RequestBase.h"

class GetGuardListReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getGuardList")
    std::string getRelativeURLPath() const override;
    // Puts "uid", "vid" and "next_cursor", each when given.
    void getGuardList(const Arg& uid, const Arg& vId, const Arg& cursor);
    std::string className() const override { return "GetGuardListReq"; }
};
