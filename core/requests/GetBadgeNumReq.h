#pragma once
// The badge counts: "%@/badges" on the main server.

#include "core/request/RequestBase.h"

class GetBadgeNumReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getBadgesNum")
    std::string getRelativeURLPath() const override;
    // No parameters: hands the request on and leaves params as they were.
    void getBadgesNum();
    std::string className() const override { return "GetBadgeNumReq"; }
};
