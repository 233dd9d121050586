#pragma once
// The author agreement state: "%@/getSignInfo" on the main server.

#include "core/request/RequestBase.h"

class GetSignInfoReq : public RequestBase {
public:
    QV_REQUEST_TYPE("getSignInfo")
    std::string getRelativeURLPath() const override;
    // No parameters: hands the request on and leaves params as they were.
    void getSignInfo();
    std::string className() const override { return "GetSignInfoReq"; }
};
